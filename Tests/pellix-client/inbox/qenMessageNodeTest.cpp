// The chat bubble: the composed texts (escaping, attachments, previews, calls, audio, photos), the
// author line, the geometry and colours, the delivery marks and the new banner, the read
// acknowledgement after 1.5 s on screen, what a tap on an attachment does, and an audio note's
// bubble that grows by its player's words when there is no speaker.
#include "pellix-client/inbox/qenMessageNode.h"

#include "core/rendering/qenColorPreset.h"
#include "core/system/qenSystem.h"
#include "repo/qenDatumExtAudioData.h"
#include "repo/qenDatumExtAudioInfo.h"
#include "repo/qenDatumExtCube.h"
#include "repo/qenDatumExtThumb.h"
#include "repo/qenGadgetDatumAudioPlayer.h"
#include "repo/qenGadgetImageViewer.h"

#include "qenMessagingFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace message_node_test {

using qen::ContactNode;
using qen::Datum;
using qen::Float2;
using qen::Float4;
using qen::GUID;
using qen::MessageNode;
using qen::Rect;
using qen::SmartPointer;
using qen::SyncEvent;
using qen::test::RecordedDraw;

bool same(const Rect& a, const Rect& b) {
    return a.leftTop.x == b.leftTop.x && a.leftTop.y == b.leftTop.y && a.rightBottom.x == b.rightBottom.x &&
           a.rightBottom.y == b.rightBottom.y;
}

class MessageNodeTest : public qen::test::MessagingTest {
protected:
    SmartPointer<MessageNode> bubble(SyncEvent* e, bool preview = false, Datum* with = nullptr) {
        qen::DatumExtContact* contact = with ? with->getContact() : nullptr;
        return SmartPointer<MessageNode>(new MessageNode(list.get(), e, contact, preview));
    }
    // Laid out with a content area width wide (a full row's side columns are 20 each; a preview
    // has none).
    void layOut(MessageNode* node, float width = 500) {
        const float column = node->m_plain ? 0 : 20;
        node->setBounds(Rect{Float2(-column, 0), Float2(width + column, 1000)});
        node->validateLayout();
        ASSERT_FLOAT_EQ(node->m_contentRect.leftTop.x, 0);
        ASSERT_FLOAT_EQ(node->m_contentRect.rightBottom.x, width);
    }
    std::string text(SyncEvent* e, bool preview = false) {
        return bubble(e, preview)->m_messageText.getText();
    }

    // An accessible series of patient DOE^JOHN, study "Head", series "Axial".
    Datum* series() {
        Datum* item = image("P1", "1.2", "1");
        item->ext->dicom->studyDescription = "Head";
        item->ext->dicom->seriesDescription = "Axial";
        return item;
    }
};

TEST_F(MessageNodeTest, Text) {
    Datum* accessible = series();
    Datum* forbidden = series();
    forbidden->denyAccess(user);
    Datum* orphanState = state(nullptr);
    orphanState->ext->dicom = new qen::DatumExtDICOM();
    Datum* keptState = state(accessible);
    keptState->ext->dicom = new qen::DatumExtDICOM(*accessible->ext->dicom);
    Datum* plain = bare();
    // Absent names, as the unnamed test studies come: blank, or a name of separators only.
    Datum* unnamed = image("P2", "1.3", "1");
    unnamed->ext->dicom->patientName = "^^";
    unnamed->ext->dicom->studyDescription = " ";
    const GUID missing = guid(0x999);
    struct Row {
        const char* name;
        const char* body;
        int32_t flags;
        GUID attached;
        bool preview;
        std::string expected;
    };
    const Row rows[] = {
        {"braces escaped", "{color:red}x", 0, {}, false, "{!color:red}x"},
        {"markup kept", "{color:red}x", 0x01, {}, false, "{color:red}x"},
        {"markup may not read the environment", "{env:HOME}", 0x01, {}, false, "{!env:HOME}"},
        {"missing item", "see", 0x08, missing, false, "see{eol}Attachment:{eol}not available"},
        {"missing item without body", "", 0x08, missing, false, "Attachment:{eol}not available"},
        {"no access", "see", 0x08, forbidden->datumGUID, false, "see{eol}Attachment{eol}:no rights"},
        {"series", "see", 0x08, accessible->datumGUID, false,
         "see{eol}Patient: DOE^JOHN{eol}Study: Head{eol}Series: Axial{eol}not fetched"},
        {"series without names", "", 0x08, unnamed->datumGUID, false,
         "Patient: Unknown{eol}Study: Unknown study{eol}Series: Unknown series{eol}not fetched"},
        {"state of a series", "", 0x08, keptState->datumGUID, false,
         "Patient: DOE^JOHN{eol}Study: Head{eol}Series: Axial{eol}{tr:presentation-state}{eol}not fetched"},
        {"state without series", "", 0x08, orphanState->datumGUID, false,
         "Patient: Unknown{eol}Study: Unknown study{eol}Attachment:{eol}State{eol}series gone"},
        {"item without DICOM", "see", 0x08, plain->datumGUID, false, "see{eol}"},
        {"zero GUID: no attachment", "see", 0x08, {}, false, "see"},
        {"preview of a series", "see", 0x08, accessible->datumGUID, true, "Attachment"},
        {"preview of a missing item", "see", 0x08, missing, true, "seeAttachment"},
        {"preview of a forbidden item", "see", 0x08, forbidden->datumGUID, true, "seeAttachment"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SmartPointer<SyncEvent> e = event(partner, row.body, row.flags, 1, GUID(), row.attached);
        EXPECT_EQ(text(e.get(), row.preview), row.expected);
    }

    // DICOM texts are outside input: their braces never act.
    accessible->ext->dicom->patientName = "{font:big}EVE";
    SmartPointer<SyncEvent> e = event(partner, "", 0x08, 1, GUID(), accessible->datumGUID);
    EXPECT_EQ(text(e.get()), "Patient: {!font:big}EVE{eol}Study: Head{eol}Series: Axial{eol}not fetched");

    // Calls, audio notes and photos.
    struct Kind {
        const char* name;
        const GUID* sender;
        int32_t flags;
        bool preview;
        const char* expected;
    };
    const Kind kinds[] = {
        {"own call", &user, 0x100, false, "Calling..."},
        {"incoming call", &partner, 0x100, false, "Incoming call"},
        {"audio preview", &partner, 0x02, true, "Audio"},
        {"photo preview", &partner, 0x28, true, "Photo"},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        SmartPointer<SyncEvent> k = event(*kind.sender, "body", kind.flags, 1, GUID(), guid(0x777));
        EXPECT_EQ(text(k.get(), kind.preview), kind.expected);
    }
    SmartPointer<SyncEvent> audio = event(partner, "", 0x02, 1, GUID(), guid(0x778));
    EXPECT_NE(dynamic_cast<qen::GadgetDatumAudioPlayer*>(bubble(audio.get())->m_attachmentGadget.get()),
              nullptr);
    SmartPointer<SyncEvent> photo = event(partner, "", 0x28, 1, GUID(), guid(0x779));
    EXPECT_NE(dynamic_cast<qen::GadgetImageViewer*>(bubble(photo.get())->m_attachmentGadget.get()), nullptr);
    EXPECT_EQ(bubble(photo.get(), true)->m_attachmentGadget, nullptr);
}

// A shared item's bubble tells the item's state as it is now, not as it was when the message
// came. Not on this device: on its way with the server's list, out of reach, not there at all.
// Described: its patient, study and series with where its pixels are (on the device, downloading
// with its progress, out of reach with what is here, not fetched yet, partly here), or no access.
TEST_F(MessageNodeTest, TheSharedItemsTextFollowsItsState) {
    const GUID later = guid(serial + 1);
    SmartPointer<SyncEvent> e = event(partner, "look", 0x08, 1, GUID(), later);
    context.serverListArriving = true;
    SmartPointer<MessageNode> node = bubble(e.get());
    SmartPointer<MessageNode> preview = bubble(e.get(), true);
    EXPECT_EQ(node->m_messageText.getText(), "look{eol}Attachment:{eol}arriving");
    const float arriving = node->getVerticalNodeSize(500);

    struct Step {
        const char* name;
        bool arriving;
        bool connected;
        const char* expected;
    };
    const Step missing[] = {
        {"out of reach", false, false, "look{eol}Attachment:{eol}offline"},
        {"not on the server's list", false, true, "look{eol}Attachment:{eol}not available"},
        {"on its way again", true, true, "look{eol}Attachment:{eol}arriving"},
    };
    for (const Step& step : missing) {
        SCOPED_TRACE(step.name);
        context.serverListArriving = step.arriving;
        context.connected = step.connected;
        node->getVerticalNodeSize(500);
        EXPECT_EQ(node->m_messageText.getText(), step.expected);
    }

    // The list brought it: described, and the bubble grew by the lines. Its volume is two cubes.
    Datum* item = series();
    ASSERT_EQ(item->datumGUID, later);
    item->ext->cube = new qen::DatumExtCube(item);
    ASSERT_EQ(item->ext->cube->m_totalCubes, 2u);
    context.serverListArriving = false;
    EXPECT_GT(node->getVerticalNodeSize(500), arriving);
    const std::string described = "look{eol}Patient: DOE^JOHN{eol}Study: Head{eol}Series: Axial{eol}";
    EXPECT_EQ(node->m_messageText.getText(), described + "not fetched");

    struct State {
        const char* name;
        uint32_t storedCubes;
        int32_t downloadMask;
        bool connected;
        bool access;
        std::string expected;
    };
    const State states[] = {
        {"opened: downloading", 0, 1, true, true, described + "loading 0%"},
        {"half downloaded", 1, 1, true, true, described + "loading 50%"},
        {"the server gone while downloading", 1, 1, false, true, described + "50% here, offline"},
        {"the server gone before a cube came", 0, 1, false, true, described + "offline"},
        {"the server back, the download stopped halfway", 1, 0, true, true, described + "50% here"},
        {"on the device", 2, 0, true, true, described + "here"},
        {"on the device, the server gone", 2, 0, false, true, described + "here"},
        {"no access", 2, 0, true, false, "look{eol}Attachment{eol}:no rights"},
        {"access again", 0, 0, true, true, described + "not fetched"},
    };
    for (const State& state : states) {
        SCOPED_TRACE(state.name);
        item->ext->cube->m_storedCubeCount = state.storedCubes;
        item->downloadMask = state.downloadMask;
        context.connected = state.connected;
        if (state.access)
            item->grantAccess(user);
        else
            item->denyAccess(user);
        node->getVerticalNodeSize(500);
        EXPECT_EQ(node->m_messageText.getText(), state.expected);
    }

    // The preview, laid out by its row, follows at its next drawing, and says no more than the word.
    EXPECT_EQ(preview->m_messageText.getText(), "lookAttachment");
    preview->onRender(&renderer);
    EXPECT_EQ(preview->m_messageText.getText(), "Attachment");

    // A shared state tells where its series' pixels are.
    Datum* shared = state(item);
    shared->ext->dicom->studyDescription = "Head";
    shared->ext->dicom->seriesDescription = "Axial";
    SmartPointer<SyncEvent> s = event(partner, "", 0x08, 1, GUID(), shared->datumGUID);
    SmartPointer<MessageNode> stateBubble = bubble(s.get());
    const std::string stateText =
        "Patient: DOE^JOHN{eol}Study: Head{eol}Series: Axial{eol}{tr:presentation-state}{eol}";
    EXPECT_EQ(stateBubble->m_messageText.getText(), stateText + "not fetched");
    item->downloadMask = 1;
    stateBubble->getVerticalNodeSize(500);
    EXPECT_EQ(stateBubble->m_messageText.getText(), stateText + "loading 0%");
    item->ext->cube->m_storedCubeCount = 2;
    stateBubble->getVerticalNodeSize(500);
    EXPECT_EQ(stateBubble->m_messageText.getText(), stateText + "here");
}

TEST_F(MessageNodeTest, Author) {
    Datum* group = conversation(guid(0x60), "Ward", true);
    Datum* direct = conversation(partner, "Anna");
    knownContact(partner, "Anna {b}Berg");
    SmartPointer<SyncEvent> fromAnna = event(partner, "hi", 0, 1, guid(0x60));
    SmartPointer<SyncEvent> fromStranger = event(guid(0x61), "hi", 0, 1, guid(0x60));
    SmartPointer<SyncEvent> mine = event(user, "hi", 0, 1, guid(0x60));

    SmartPointer<MessageNode> node = bubble(fromAnna.get(), false, group);
    const std::string when = node->getHRCreateTime();
    EXPECT_FALSE(when.empty());
    EXPECT_EQ(node->m_authorText.getText(), "Anna {!b}Berg - " + when);
    EXPECT_EQ(bubble(fromStranger.get(), false, group)->m_authorText.getText(),
              "Someone - " + bubble(fromStranger.get())->getHRCreateTime());
    EXPECT_EQ(bubble(fromAnna.get(), false, direct)->m_authorText.getText(), when);
    SmartPointer<MessageNode> own = bubble(mine.get(), false, group);
    EXPECT_EQ(own->m_authorText.getText(), own->getHRCreateTime());
    EXPECT_TRUE(own->m_own);
    EXPECT_FALSE(node->m_own);
}

TEST_F(MessageNodeTest, Geometry) {
    // A 40, B 8, D 8, line height 20, glyphs 10 apart; a 500 wide content area.
    std::string longText(200, 'x');
    for (size_t i = 9; i < longText.size(); i += 10)
        longText[i] = ' ';
    SmartPointer<SyncEvent> incoming = event(partner, longText.c_str());
    SmartPointer<MessageNode> node = bubble(incoming.get());
    layOut(node.get());
    // maxW = 400 - 16 = 384: the wrapped text fills it.
    const Rect b = node->m_bubble.m_bounds;
    EXPECT_FLOAT_EQ(b.leftTop.x, 0);
    EXPECT_LE(b.width(), 384 + 16);
    EXPECT_GT(b.width(), 300);
    EXPECT_TRUE(same(node->m_touchRect, b));
    EXPECT_FALSE(node->m_statusIcon.m_visible);

    SmartPointer<SyncEvent> own = event(user, longText.c_str());
    SmartPointer<MessageNode> mine = bubble(own.get());
    layOut(mine.get());
    EXPECT_FLOAT_EQ(mine->m_bubble.m_bounds.rightBottom.x, 500);
    EXPECT_LE(mine->m_bubble.m_bounds.width(), 384 + 16);
    EXPECT_GT(mine->m_bubble.m_bounds.width(), 300);
    EXPECT_TRUE(mine->m_statusIcon.m_visible);
    // The status icon closes the author line at the right, one line high.
    EXPECT_FLOAT_EQ(mine->m_statusIcon.m_bounds.rightBottom.x, 500 - 8);
    EXPECT_FLOAT_EQ(mine->m_statusIcon.m_bounds.height(), 20);

    SmartPointer<SyncEvent> audio = event(partner, "spoken", 0x02, 1, GUID(), guid(0x42));
    SmartPointer<MessageNode> note = bubble(audio.get());
    layOut(note.get());
    EXPECT_FLOAT_EQ(note->m_bubble.m_bounds.width(), 320);
    // B + 1.5 A of content and 1.5 B below it.
    EXPECT_FLOAT_EQ(note->m_bubble.m_bounds.height(), 8 + 60 + 12);
    EXPECT_TRUE(same(note->m_attachmentGadget->getBounds(), note->m_bubble.m_bounds));

    // A preview of a shared series: its author line stands beside the attachment's square and
    // holds the whole date, however short the text ("Attachment") beside it.
    Datum* shared = series();
    SmartPointer<SyncEvent> attachment = event(partner, "", 0x08, 1, GUID(), shared->datumGUID);
    SmartPointer<MessageNode> preview = bubble(attachment.get(), true);
    layOut(preview.get());
    const float dateWidth = preview->m_authorText.getActualSize().x;
    EXPECT_GE(preview->m_authorText.m_bounds.width(), dateWidth);
    EXPECT_LE(preview->m_authorText.m_bounds.rightBottom.x, preview->m_attachmentRect.leftTop.x);
    EXPECT_FLOAT_EQ(preview->m_bubble.m_bounds.rightBottom.x, 500);
    EXPECT_FLOAT_EQ(preview->m_attachmentRect.rightBottom.x, 500 - 8);

    // A 400 x 300 photo in a 600 x 800 row area: 0.66 of the area's width, its aspect kept.
    Datum* picture = bare();
    picture->ext->image =
        qen::DatumExtImage::create2D(qen::DatumExtImage::FormatRGB8, {400, 300}, Float2(1, 1));
    list->m_rowsArea = Rect{Float2(0, 0), Float2(600, 800)};
    SmartPointer<SyncEvent> shot = event(partner, "", 0x28, 1, GUID(), picture->datumGUID);
    SmartPointer<MessageNode> photo = bubble(shot.get());
    layOut(photo.get(), 600);
    EXPECT_EQ(photo->m_messageText.getText(), "");
    EXPECT_FLOAT_EQ(photo->m_bubble.m_bounds.width(), 396 + 16);
    EXPECT_FLOAT_EQ(photo->m_attachmentRect.height(), 377);
    // 297 + 2 A tall, the author line and B above, 1.5 B below.
    EXPECT_FLOAT_EQ(photo->m_bubble.m_bounds.height(), 20 + 8 + 377 + 12);

    // An extent of 0 gives no picture: the bubble says "photo".
    picture->ext->image->extents[1] = 0;
    SmartPointer<MessageNode> flat = bubble(shot.get());
    layOut(flat.get(), 600);
    EXPECT_EQ(flat->m_messageText.getText(), "Photo");
    EXPECT_LT(flat->m_bubble.m_bounds.width(), 396);
}

TEST_F(MessageNodeTest, Colours) {
    const Float4 darker(0.25f, 0.25f, 0.25f, 1.0f);
    struct Row {
        const char* name;
        bool own;
        int32_t flags;
        Float4 bubble, author, text;
    };
    const Row rows[] = {
        {"own", true, 0, darker, qen::ColorPreset::Gray, qen::ColorPreset::BrightGray},
        {"own forwarded", true, 0x10, darker, qen::ColorPreset::Gray, qen::ColorPreset::BrightGray},
        {"incoming", false, 0, qen::ColorPreset::Gray, qen::ColorPreset::BrightGray, qen::ColorPreset::White},
        {"incoming forwarded", false, 0x10, Float4(0.375f, 0.375f, 0.375f, 0.75f),
         qen::ColorPreset::BrightGray, qen::ColorPreset::White},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SmartPointer<SyncEvent> e = event(row.own ? user : partner, "text", row.flags);
        SmartPointer<MessageNode> node = bubble(e.get());
        layOut(node.get());
        EXPECT_EQ(node->m_bubble.m_color, row.bubble);
        EXPECT_EQ(node->m_authorText.m_color, row.author);
        EXPECT_EQ(node->m_messageText.m_color, row.text);
        EXPECT_EQ(node->m_bubble.m_sprite.get(),
                  system().getSprite(row.own ? "border-bubble-right.png" : "border-bubble-left.png"));
    }
}

TEST_F(MessageNodeTest, Status) {
    qen::Sprite* check = system().getSprite("icon-check.png");
    qen::Sprite* eye = system().getSprite("icon-eye.png");
    ASSERT_NE(check, nullptr);
    SmartPointer<SyncEvent> own = event(user, "text");
    SmartPointer<MessageNode> node = bubble(own.get());
    layOut(node.get());
    struct Row {
        int32_t status;
        bool shown;
        qen::Sprite* sprite;
    };
    for (const Row& row : {Row{1, false, nullptr}, Row{2, true, check}, Row{3, true, eye}}) {
        SCOPED_TRACE(row.status);
        own->message->status = row.status;
        node->onRender(&renderer);
        EXPECT_EQ(node->m_statusIcon.m_visible, row.shown);
        if (row.sprite) {
            EXPECT_EQ(node->m_statusIcon.m_sprite.get(), row.sprite);
        }
    }

    // The new banner sits in the bubble's bottom-right corner while the message is unread.
    system().getTheme()->m_sizeC = 24;
    auto banners = [&](SyncEvent* e, bool preview) {
        SmartPointer<MessageNode> n = bubble(e, preview);
        layOut(n.get());
        renderer.draws.clear();
        n->onRender(&renderer);
        const Rect b = n->m_bubble.m_bounds;
        const Rect expected{Float2(b.rightBottom.x - 24, b.rightBottom.y - 24 - 4),
                            Float2(b.rightBottom.x, b.rightBottom.y - 4)};
        int found = 0;
        for (const RecordedDraw& draw : renderer.drawsOf(RecordedDraw::Texture))
            found += same(draw.rect, expected);
        return found;
    };
    for (int32_t status : {0, 1, 2}) {
        SmartPointer<SyncEvent> unread = event(partner, "text", 0, status);
        EXPECT_EQ(banners(unread.get(), false), 1) << status;
        EXPECT_EQ(banners(unread.get(), true), 1) << "previews too, status " << status;
    }
    SmartPointer<SyncEvent> read = event(partner, "text", 0, 3);
    EXPECT_EQ(banners(read.get(), false), 0);
    SmartPointer<SyncEvent> mine = event(user, "text", 0, 1);
    EXPECT_EQ(banners(mine.get(), false), 0);
}

TEST_F(MessageNodeTest, ReadAck) {
    Datum* anna = conversation(partner, "Anna");
    SmartPointer<ContactNode> row(new ContactNode(list.get()));
    row->m_private->m_datum = anna;
    SmartPointer<SyncEvent> e = receive(partner, "hello", 0, 2);
    // The row's preview holds its own copy of the same stored message.
    SmartPointer<SyncEvent> copy = handler().getConversation(partner).getEventAt(e->position);
    ASSERT_NE(copy, nullptr);
    row->setLatestMessage(copy.get());
    SmartPointer<MessageNode> node = bubble(e.get(), false, anna);
    row->insertNode(node.get());
    layOut(node.get());
    const int64_t before = outboxEnd();

    node->m_visibleMs = 1500;
    node->onRender(&renderer);
    EXPECT_EQ(e->message->status, 2);
    EXPECT_EQ(outboxEnd(), before);

    node->m_visibleMs = 1516;
    node->onRender(&renderer);
    node->onRender(&renderer);
    EXPECT_EQ(e->message->status, 3);
    // Exactly one acknowledgement: the sender's and the receiver's status updates.
    EXPECT_EQ(outboxEnd(), before + 2);
    EXPECT_EQ(handler().getConversation(partner).getEventAt(e->position)->message->status, 3);
    EXPECT_EQ(copy->message->status, 3) << "the row's preview stops showing it as unread";

    // Own messages and previews never acknowledge.
    SmartPointer<SyncEvent> other = receive(partner, "again", 0, 2);
    SmartPointer<MessageNode> preview = bubble(other.get(), true, anna);
    preview->m_visibleMs = 5000;
    preview->onRender(&renderer);
    SmartPointer<SyncEvent> own = event(user, "mine", 0, 2);
    SmartPointer<MessageNode> mine = bubble(own.get(), false, anna);
    mine->m_visibleMs = 5000;
    mine->onRender(&renderer);
    EXPECT_EQ(other->message->status, 2);
    EXPECT_EQ(own->message->status, 2);
    EXPECT_EQ(outboxEnd(), before + 2);
}

// Drawn while the rows are out of the user's sight (the lock screen over the session, the window
// minimised, another screen over the list), a message is not read; its time on screen counts
// from when the user can see it, and only then is it acknowledged and the new-message count
// cleared.
TEST_F(MessageNodeTest, ReadOnlyWhileInSight) {
    Datum* anna = conversation(partner, "Anna");
    int readOnScreen = 0;
    context.readOnScreen = [&](const GUID& conversation) {
        EXPECT_EQ(conversation, partner);
        ++readOnScreen;
    };
    SmartPointer<SyncEvent> e = receive(partner, "behind the lock", 0, 2);
    SmartPointer<MessageNode> node = bubble(e.get(), false, anna);
    layOut(node.get());
    const int64_t before = outboxEnd();

    context.inSight = false;
    node->m_visibleMs = 60000;
    node->onRender(&renderer);
    EXPECT_EQ(e->message->status, 2);
    EXPECT_EQ(outboxEnd(), before);
    EXPECT_EQ(node->m_visibleMs, 0u) << "the time out of sight does not count";
    EXPECT_EQ(readOnScreen, 0);

    context.inSight = true;
    // While it waits to count as read, the bubble keeps the frames coming: an idle interface
    // would draw none, and its time on screen would stand still.
    beginStep(90000);
    system().changeStamp = 0;
    node->m_visibleMs = 1500;
    node->onRender(&renderer);
    EXPECT_EQ(e->message->status, 2) << "1.5 s in sight are not yet more than 1.5 s";
    EXPECT_EQ(system().changeStamp, 90000u);
    node->m_visibleMs = 1516;
    node->onRender(&renderer);
    node->onRender(&renderer);
    EXPECT_EQ(e->message->status, 3);
    EXPECT_EQ(outboxEnd(), before + 2);
    EXPECT_EQ(readOnScreen, 1);
}

TEST_F(MessageNodeTest, Select) {
    Datum* accessible = series();
    Datum* forbidden = series();
    forbidden->denyAccess(user);
    for (const auto& [flags, attached] : {std::pair<int32_t, GUID>{0, accessible->datumGUID},
                                          {0x08, GUID()},
                                          {0x08, forbidden->datumGUID},
                                          {0x08, guid(0x999)}}) {
        SmartPointer<SyncEvent> e = event(partner, "x", flags, 1, GUID(), attached);
        bubble(e.get())->onSelect();
    }
    EXPECT_TRUE(opened.empty());

    // A photo that is not on the device yet only starts its download.
    Datum* picture = bare();
    picture->ext->image =
        qen::DatumExtImage::create2D(qen::DatumExtImage::FormatRGB8, {97, 61}, Float2(1, 1));
    SmartPointer<SyncEvent> shot = event(partner, "", 0x28, 1, GUID(), picture->datumGUID);
    SmartPointer<MessageNode> photo = bubble(shot.get());
    photo->onSelect();
    EXPECT_TRUE(opened.empty());
    EXPECT_NE(picture->downloadMask, 0);

    SmartPointer<SyncEvent> e = event(partner, "x", 0x08, 1, GUID(), accessible->datumGUID);
    bubble(e.get())->onSelect();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], accessible);
}

// A desktop without a speaker: the play button of an audio note makes its player say so, and the
// bubble (the list asks it for its height on every pass) grows by the words at once, its author
// line below them; the player's track stays where it was.
TEST_F(MessageNodeTest, AnAudioNoteWithoutASpeakerGrowsByThePlayersWords) {
    temp.makeDirectory("audio");
    SmartPointer<qen::Repository> notes(new qen::Repository(qen::Repository::Usage::AudioNotes));
    notes->cacheDirectory = temp / "audio";
    context.audioRepository = notes.get();
    Datum* note = notes->createDatum();
    note->ext->audioInfo = new qen::DatumExtAudioInfo();
    note->ext->audioInfo->sampleRate = 16000;
    note->ext->audioInfo->compressionFormat = 407;
    note->ext->audioData = new qen::DatumExtAudioData(note);
    // The player never decodes it: without a speaker it stops before.
    const std::string frame(40, '\x7F');
    ASSERT_TRUE(note->ext->audioData->appendFrame(
        {reinterpret_cast<const unsigned char*>(frame.data()), uint32_t(frame.size())}));
    note->ext->audioInfo->totalFrames = 1;
    note->finalVersion = true;
    // The desktop's factory finds no sound output.
    system().delegateCreateAudioOutput.connect(
        +[](const qen::AudioOutputParameters&) -> qen::AudioOutput* { return nullptr; });
    qen::Object::setTr("speaker-not-found",
                       "No speaker was found: voice messages cannot be played without one.");

    SmartPointer<SyncEvent> audio = event(partner, "", 0x02, 1, GUID(), note->datumGUID);
    SmartPointer<MessageNode> node = bubble(audio.get());
    layOut(node.get());
    auto* player = dynamic_cast<qen::GadgetDatumAudioPlayer*>(node->m_attachmentGadget.get());
    ASSERT_NE(player, nullptr);
    player->validateLayout();
    const Rect track = player->getTrackRect();
    const float height = node->m_bubble.m_bounds.height();
    EXPECT_FLOAT_EQ(height, 80);
    const float row = node->getVerticalNodeSize(540);

    player->getPlayButton()->signalClicked.send();
    EXPECT_FALSE(player->isPlaying());
    ASSERT_EQ(player->getNoticeText(), std::string(qen::Object::tr("speaker-not-found")));
    const float words = player->getNoticeHeight(320);
    ASSERT_GE(words, 40);
    EXPECT_FLOAT_EQ(node->getVerticalNodeSize(540), row + words);
    EXPECT_FLOAT_EQ(node->m_bubble.m_bounds.height(), height + words);
    EXPECT_TRUE(same(player->getBounds(), node->m_bubble.m_bounds));
    player->validateLayout();
    EXPECT_TRUE(same(player->getTrackRect(), track));
    const Rect& notice = player->getNoticeActor()->m_bounds;
    EXPECT_GE(notice.leftTop.y, track.rightBottom.y);
    EXPECT_LE(notice.rightBottom.y, node->m_authorText.m_bounds.leftTop.y);
    EXPECT_LE(notice.rightBottom.x, node->m_bubble.m_bounds.rightBottom.x);
    // The bubble's drawing shows the words there, in yellow (over their shadow).
    renderer.draws.clear();
    node->onRender(&renderer);
    int shown = 0;
    for (const RecordedDraw& draw : renderer.drawsOf(RecordedDraw::Text))
        if (draw.text == player->getNoticeText() && draw.tint == qen::ColorPreset::Yellow) {
            ++shown;
            EXPECT_TRUE(same(draw.rect, notice));
        }
    EXPECT_EQ(shown, 1);
    qen::Object::setTr("speaker-not-found", nullptr);
    context.audioRepository = nullptr;
}

} // namespace message_node_test
