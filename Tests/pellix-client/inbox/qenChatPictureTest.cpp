// Pictures of an open conversation drawn by the OpenGL ES renderer in the generated fonts: an own
// read message (eye icon), an unread incoming one (new banner), a forwarded one, an audio note
// and a series with its thumbnail; and a photo not yet downloaded (thumbnail and download mark).
// Probes: the own bubble in 0.25 grey, the forwarded one 0.375 grey at alpha 0.75 over black.
#include "pellix-client/inbox/qenContactNode.h"
#include "pellix-client/inbox/qenMessageNode.h"
#include "pellix-client/inbox/qenMessagingContext.h"

#include "core/gui/qenGadgetTreeList.h"
#include "core/gui/qenTheme.h"
#include "core/io/qenResourceDirectory.h"
#include "core/io/qenResourceLocator.h"
#include "core/rendering/qenColorPreset.h"
#include "core/system/qenSystemInternals.h"
#include "core/types/qenPacket.h"
#include "glue-opengl/qenRendererOpenGL.h"
#include "repo/qenDatum.h"
#include "repo/qenDatumExtContact.h"
#include "repo/qenDatumExtDICOM.h"
#include "repo/qenDatumExtImage.h"
#include "repo/qenDatumExtThumb.h"
#include "repo/qenDatumFixtures.h"
#include "repo/qenRepository.h"
#include "repo/qenRepositoryProtocol.h"
#include "support/qenFrameClockFixture.h"
#include "support/qenGLTestContext.h"
#include "support/qenGoldenImage.h"
#include "support/qenWidgetTheme.h"
#include "sync-repo/qenSyncEvent.h"
#include "sync-repo/qenSyncMessage.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <vector>

namespace chat_picture_test {

using qen::Datum;
using qen::Float2;
using qen::Float4;
using qen::GUID;
using qen::MessageNode;
using qen::Rect;
using qen::SmartPointer;
using qen::SyncEvent;
using qen::test::RGBA;
using qen::test::RGBAPicture;

GUID numbered(uint64_t n) {
    GUID g;
    g.setWord(0, n);
    g.setWord(3, 0xC4A7);
    return g;
}

class ChatPictureTest : public qen::test::FrameClockTest {
protected:
    void SetUp() override {
        FrameClockTest::SetUp();
        std::string why;
        if (!context.open(why))
            QEN_SKIP_WITHOUT_DRAWING(why);
        system().resourceLocator->addResourcePackagesFromDirectory(qen::getBuildResourceDirectory());
        qen::test::useGeneratedFonts(system());
        qen::Theme* theme = system().getTheme();
        qen::test::setWidgetTheme(theme, {.f = 48, .g = 12});
        theme->m_sizeC = 24;
        repository = new qen::Repository(qen::Repository::Usage::Main);
        session.user = numbered(0xAA);
        session.repository = repository.get();
        qen::overrideMessagingContext(&session);
        gl = new qen::RendererOpenGL();
        beginStep(now);
        list = new qen::GadgetTreeList();
        root->insertChild(list.get());
        root->setBounds(Rect{Float2(0, 0), Float2(480, 600)});
        conversation = new Datum();
        SmartPointer<qen::DatumExtContact> contact(new qen::DatumExtContact());
        contact->userGUID = numbered(0xB0);
        contact->userName = "Anna";
        conversation->setContact(contact.get());
        row = new qen::ContactNode(list.get());
        row->m_private->m_datum = conversation;
        row->m_private->m_nameText.setText("Anna");
        list->setRootNode(row.get(), nullptr);
        list->m_closeButton->m_icon->m_prefetch = false;
    }
    void TearDown() override {
        qen::overrideMessagingContext(nullptr);
        list = nullptr;
        row = nullptr;
        root = nullptr;
        gl = nullptr;
        repository = nullptr;
        system().signalFreeCaches.send();
        context.close();
        FrameClockTest::TearDown();
    }

    MessageNode* add(bool own, const char* body, int32_t flags, int32_t status,
                     const GUID& attached = GUID()) {
        SmartPointer<qen::SyncMessage> message(new qen::SyncMessage());
        message->senderGUID = own ? session.user : numbered(0xB0);
        message->receiverGUID = own ? numbered(0xB0) : session.user;
        // A time outside the calendar: the author line's date is the same in every time zone
        // and needs no month names.
        message->createTime = INT64_MIN + int64_t(++count);
        message->status = status;
        message->body = body;
        message->flags = flags;
        message->attachedDatumGUID = attached;
        SmartPointer<SyncEvent> event(new SyncEvent(SyncEvent::Create, message.get()));
        event->position = count;
        SmartPointer<MessageNode> node(
            new MessageNode(list.get(), event.get(), conversation->getContact(), false));
        row->insertNode(node.get());
        return node.get();
    }
    // An accessible item with a thumbnail of a bright disc on a grey ramp.
    Datum* thumbnailed(int w, int h, int32_t format) {
        SmartPointer<Datum> datum(new Datum());
        datum->datumGUID = numbered(0x500 + uint64_t(++count));
        datum->ext->image = qen::test::imageExtension(w, h, 1, format);
        datum->ext->thumb = qen::test::discThumbExtension();
        datum->grantAccess(session.user);
        repository->addDatum(datum.get());
        return datum.get();
    }
    void render() {
        root->validateLayout();
        context.bindTarget();
        gl->start();
        gl->clearInternal(Float4(0, 0, 0, 1));
        root->forwardRender(gl.get());
    }
    RGBAPicture draw() {
        list->setActiveNode(row.get());
        row->m_visibleMs = 0;
        context.setTarget(480, 600);
        for (int i = 0; i < 30; ++i) {
            beginStep(now += 16);
            root->forwardTimer(1);
            render();
            for (int k = 0; k < 64; ++k) {
                SmartPointer<qen::Sprite> sprite(system().internals->prefetchSprite.get());
                if (!sprite)
                    break;
                sprite->getTexture(system().internals->prefetchRenderer.get(),
                                   system().internals->prefetchSize);
                system().internals->prefetchSprite = nullptr;
                render();
            }
        }
        beginStep(now += 400);
        render();
        return context.readPixels();
    }
    // The bubble's bottom padding in the middle (no text there, clear of the sprite's smoothed
    // edge), and the list's background just beside the bubble.
    static RGBA bubbleColour(const RGBAPicture& picture, MessageNode* node) {
        const Rect& b = node->m_bubble.m_bounds;
        return picture.pixel(int(0.5f * (b.leftTop.x + b.rightBottom.x)), int(b.rightBottom.y) - 8);
    }
    static RGBA besides(const RGBAPicture& picture, MessageNode* node) {
        const Rect& b = node->m_bubble.m_bounds;
        return picture.pixel(int(b.rightBottom.x) + 10, int(b.rightBottom.y) - 8);
    }
    // Red, green and blue within tolerance of a grey level.
    static bool grey(const RGBA& p, float level, int tolerance = 3) {
        for (int c = 0; c < 3; ++c)
            if (std::abs(int(p[c]) - int(std::lround(level))) > tolerance)
                return false;
        return true;
    }

    qen::test::GLTestContext context;
    SmartPointer<qen::RendererOpenGL> gl;
    SmartPointer<qen::Repository> repository;
    qen::MessagingContext session;
    uint64_t now = 5000;
    uint64_t count = 0;
    SmartPointer<qen::Gadget> root{new qen::Gadget()};
    SmartPointer<qen::GadgetTreeList> list;
    SmartPointer<qen::ContactNode> row;
    SmartPointer<Datum> conversation;
};

TEST_F(ChatPictureTest, Bubbles) {
    Datum* series = thumbnailed(64, 64, 104);
    series->ext->dicom = new qen::DatumExtDICOM();
    series->ext->dicom->patientName = "DOE^JANE";
    series->ext->dicom->studyDescription = "CT Head";
    series->ext->dicom->seriesDescription = "axial";
    qen::Object::setTr("patient", "Patient");
    qen::Object::setTr("study", "Study");
    qen::Object::setTr("series", "Series");
    MessageNode* own = add(true, "Seen it, thanks.", 0, 3);
    MessageNode* unread = add(false, "Please look at the scan.", 0, 1);
    MessageNode* forwarded = add(false, "Forwarded: ward round at 9", 0x10, 3);
    add(true, "", 0x02, 2, numbered(0x77));
    add(false, "", 0x08, 3, series->datumGUID);
    const RGBAPicture picture = draw();
    EXPECT_TRUE(qen::test::matchesGolden("chat_bubbles", picture));

    EXPECT_TRUE(grey(bubbleColour(picture, own), 0.25f * 255)) << int(bubbleColour(picture, own)[0]);
    EXPECT_TRUE(grey(bubbleColour(picture, unread), 0.5f * 255)) << int(bubbleColour(picture, unread)[0]);
    // 0.375 at alpha 0.75 over the list's background.
    const float under = float(besides(picture, forwarded)[0]);
    EXPECT_TRUE(grey(bubbleColour(picture, forwarded), 0.375f * 0.75f * 255 + 0.25f * under))
        << int(bubbleColour(picture, forwarded)[0]) << " over " << under;
    EXPECT_EQ(own->m_statusIcon.m_sprite.get(), system().getSprite("icon-eye.png"));
}

TEST_F(ChatPictureTest, Photo) {
    list->m_rowsArea = Rect{Float2(0, 0), Float2(480, 600)};
    Datum* photo = thumbnailed(400, 300, qen::DatumExtImage::FormatRGB8);
    add(false, "", 0x28, 3, photo->datumGUID);
    const RGBAPicture picture = draw();
    EXPECT_TRUE(qen::test::matchesGolden("chat_photo", picture));
}

} // namespace chat_picture_test
