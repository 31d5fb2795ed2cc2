// The inbox's data item row: the age of the latest post (refreshed once per second of frame time,
// hidden-item notes, a clamp for clocks far off), the remaining-info refresh (hidden counts,
// series dates, fading out rows without items), the layout metrics, the thumbnail strip (aspect
// fit, where it stops, broken and missing pictures, key-image mark), the series details and upload
// state, favourites of the signed-in user, and the move construction of a rebuild.
#include "pellix-client/inbox/qenPatientNode.h"

#include "core/gui/qenGadgetTreeList.h"
#include "core/gui/qenTheme.h"
#include "core/io/qenResourceDirectory.h"
#include "core/io/qenResourceLocator.h"
#include "core/rendering/qenColorPreset.h"
#include "core/system/qenSystemInternals.h"
#include "core/types/qenGregorianDate.h"
#include "core/types/qenItem.h"
#include "core/types/qenPacket.h"
#include "glue-opengl/qenRendererOpenGL.h"
#include "repo/qenDatum.h"
#include "repo/qenDatumFixtures.h"
#include "repo/qenRepositoryProtocol.h"
#include "support/qenFrameClockFixture.h"
#include "support/qenGLTestContext.h"
#include "support/qenGoldenImage.h"
#include "support/qenRecordingRenderer.h"
#include "support/qenWidgetTheme.h"

#include "pellix-client/qenShellFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

using qen::Datum;
using qen::Float2;
using qen::Float4;
using qen::PatientNode;
using qen::Rect;
using qen::SmartPointer;
using qen::String;
using qen::ZadiviVavivu;
using qen::test::RecordedDraw;

// 100-ns ticks.
constexpr int64_t Second = 10000000;
// Being int64_t, this makes products such as 3 * 1440 * Minute 64-bit: that one is 2592000000000
// ticks, far beyond the range of int.
constexpr int64_t Minute = 60 * Second;
// Some time in 2022.
constexpr int64_t Now = 133000000000000000;

// The expected strings of the tests are built from these entries, so a change here changes what
// they must compare with. setTr is a static call: the entries belong to no single fixture and stay
// set after a test ends.
void useInboxTranslations() {
    const char* pairs[][2] = {
        {"lastminute", "now"},
        {"minutes", "%d min"},
        {"hours-minutes", "%d h %d min"},
        {"days-hours", "%d d %d h"},
        {"presentation-state-lower", "presentation state"},
        {"presentation-state-s", "%d presentation states"},
        {"study-lower", "study"},
        {"studies", "%d studies"},
        {"hidden", "hidden"},
        {"series-date", "Series date"},
        {"columns", "Columns"},
        {"rows", "Rows"},
        {"images", "Images"},
        {"sending-to-server", "sending"},
        {"pacs-upload-in-progress", "uploading"},
        {"pacs-upload-success", "uploaded"},
        {"export-failed", "failed"},
    };
    for (const auto& pair : pairs)
        qen::Object::setTr(pair[0], pair[1]);
}

// What the System's steps do for the sprites that render passes ask to prefetch (one at a time),
// done at once: render passes run until no sprite waits, each waiting one's texture made between
// them.
void makePrefetchedTextures(qen::System& system, const std::function<void()>& renderPass) {
    // Each round serves at most one waiting sprite. The bound of 64 ends the loop even when the
    // passes go on asking for pictures.
    for (int i = 0; i < 64; ++i) {
        renderPass();
        // The local pointer holds the sprite for as long as its texture is being made, whatever
        // happens to the slot meanwhile. An empty slot after a pass means that nothing waits any
        // more.
        SmartPointer<qen::Sprite> sprite(system.internals->prefetchSprite.get());
        if (!sprite)
            return;
        sprite->getTexture(system.internals->prefetchRenderer.get(), system.internals->prefetchSize);
        // Emptying the slot makes room for the next waiting sprite. If it stayed filled, each
        // round would find the same sprite again and the early return would not be reached.
        system.internals->prefetchSprite = nullptr;
    }
}

// Rows, their items and a recording renderer over the test text font (line height 20) as every
// font of the theme, sizes A 40, B 8, C 24, D 8 at a pixel scale of 1.
class PatientNodeTest : public qen::test::FrameClockTest {
protected:
    // The base class goes first, since the lines after it use system(). The own sizes and fonts
    // follow setWidgetTheme so that they win over what it sets. Frame time 5000 and the UTC time
    // Now are the start values from which the tests count their ages, refreshes and fades.
    void SetUp() override {
        FrameClockTest::SetUp();
        system().resourceLocator->addResourcePackagesFromDirectory(qen::getBuildResourceDirectory());
        qen::Theme* theme = system().getTheme();
        qen::test::setWidgetTheme(theme);
        theme->m_sizeC = 24;
        font = qen::test::useTestTextFont(theme);
        theme->m_fontMediumLarge = font;
        theme->m_fontLarge = font;
        useInboxTranslations();
        beginStep(5000);
        setUTC(Now);
        system().getUTCDateTime();
        renderer.start();
    }
    // The rows are let go before the base class tears down. Left to the member destructors they
    // would go only after it.
    void TearDown() override {
        rows.clear();
        FrameClockTest::TearDown();
    }

    // A settled (not fading) row, the child of parent when given.
    PatientNode* row(PatientNode::Type type, PatientNode* parent = nullptr, Datum* datum = nullptr) {
        // The row gets no tree list (nullptr), so layout and rendering are driven by hand through
        // layOut() and render(). Skipping the animation puts the new row at the end of its
        // fade-in; otherwise opacity and height would depend on the frame time.
        SmartPointer<PatientNode> node(new PatientNode(nullptr, type));
        node->m_animColor.skipAnimation();
        node->m_private->m_datum = datum;
        node->m_private->m_titleText.setText("Title");
        if (parent)
            parent->insertNode(node.get());
        // The fixture keeps a reference, so the raw pointer returned here stays usable until
        // TearDown, also for rows without a parent.
        rows.push_back(node);
        return node.get();
    }
    // An image series of w x h pixels of sx x sy mm with a thumbnail.
    SmartPointer<Datum> series(int w = 512, int h = 256, double sx = 1, double sy = 1,
                               bool thumbnail = true) {
        // Extents and spacing are written over a valid 512 x 256 extension, which lets a test put
        // in values such as 0 or -512 directly. The third argument, 30, is the image count that
        // the Details test expects to read.
        SmartPointer<Datum> datum(new Datum());
        datum->ext->image = qen::test::imageExtension(512, 256, 30, 104);
        datum->ext->image->extents[0] = w;
        datum->ext->image->extents[1] = h;
        datum->ext->image->spacing[0] = sx;
        datum->ext->image->spacing[1] = sy;
        if (thumbnail)
            datum->ext->thumb = qen::test::thumbExtension(8);
        // Callers often write series().get() and drop the returned pointer at the end of the
        // statement. The entry in items keeps the datum alive for the row that was given it.
        items.push_back(datum);
        return datum;
    }
    SmartPointer<Datum> presentationState() {
        // What makes this datum a presentation state is the extension alone; it has no image and
        // no thumbnail. It is kept in items for the same reason as a series.
        SmartPointer<Datum> datum(new Datum());
        datum->ext->presentationState = new qen::DatumExtPresentationState();
        items.push_back(datum);
        return datum;
    }
    // Lays the row out at that width from x 0, y 0.
    static void layOut(PatientNode* node, float width) {
        // The 1000 is only the height offered. The height that the row takes for itself is read
        // from m_layoutBounds afterwards.
        node->setBounds(Rect{Float2(0, 0), Float2(width, 1000)});
        node->postLayout();
        node->validateLayout();
    }
    // Lays the row out so that its content rectangle is `width` wide.
    static void layOutContent(PatientNode* node, float width) {
        // The first layout serves to measure how much narrower the content is than the row, the
        // second corrects for it. Were the content 350 wide at 400, a wanted 250 would need a row
        // of 400 + 250 - 350 = 300. This holds only while the margin does not depend on the width,
        // which the assertion checks. A failed ASSERT leaves this helper only, not the calling
        // test.
        layOut(node, 400);
        layOut(node, 400 + width - node->m_contentRect.width());
        ASSERT_FLOAT_EQ(node->m_contentRect.width(), width);
    }
    std::vector<RecordedDraw> render(PatientNode* node) {
        // Clearing first limits the result to a single pass. The draws are returned as a copy, so
        // a later render() does not change what a test already holds.
        renderer.draws.clear();
        node->onRender(&renderer);
        return {renderer.draws.begin(), renderer.draws.end()};
    }
    // The pass after every prefetched picture's texture is made and has faded in.
    std::vector<RecordedDraw> renderSettled(PatientNode* node) {
        // Textures have to exist before the clock moves on: the 400 ms are there for the pictures'
        // fade-in, and the pass that is returned then shows them at their final opacity.
        makePrefetchedTextures(system(), [&] { render(node); });
        readClock(system().frameTime + 400);
        return render(node);
    }
    static std::vector<RecordedDraw> tinted(const std::vector<RecordedDraw>& draws, RecordedDraw::Kind kind,
                                            const Float4& tint) {
        // Red, green and blue are compared exactly, so only draws in the unchanged preset colour
        // are found. Alpha is left out of the comparison, and a translucent draw of that colour
        // counts too.
        std::vector<RecordedDraw> found;
        for (const RecordedDraw& d : draws)
            if (d.kind == kind && d.tint.x == tint.x && d.tint.y == tint.y && d.tint.z == tint.z)
                found.push_back(d);
        return found;
    }
    // The pictures drawn in the content rectangle (the favourite star's column left out), drop
    // shadows (dark, translucent) left out.
    static std::vector<RecordedDraw> textures(PatientNode* node, const std::vector<RecordedDraw>& draws) {
        // The alpha limit drops more than shadows: a picture that is still fading in at 0.9 or
        // less is not counted either, which is why most callers pass draws from renderSettled().
        // The star is told apart by its left edge, which lies left of the content.
        std::vector<RecordedDraw> found;
        for (const RecordedDraw& d : draws)
            if (d.kind == RecordedDraw::Texture && d.tint.w > 0.9f &&
                d.rect.leftTop.x >= node->m_contentRect.leftTop.x)
                found.push_back(d);
        return found;
    }
    // The four checks are non-fatal, so a wrong rectangle reports each edge that differs, with the
    // case's name from what.
    static void expectRect(const Rect& a, const Rect& e, const std::string& what) {
        EXPECT_FLOAT_EQ(a.leftTop.x, e.leftTop.x) << what;
        EXPECT_FLOAT_EQ(a.leftTop.y, e.leftTop.y) << what;
        EXPECT_FLOAT_EQ(a.rightBottom.x, e.rightBottom.x) << what;
        EXPECT_FLOAT_EQ(a.rightBottom.y, e.rightBottom.y) << what;
    }

    SmartPointer<qen::BitmapFont> font;
    qen::test::RecordingRenderer renderer;
    std::vector<SmartPointer<PatientNode>> rows;
    // Members are destroyed in reverse order, so the items would go before the rows; TearDown has
    // emptied rows by then.
    std::vector<SmartPointer<Datum>> items;
};

// The age is rounded to the nearest minute by adding half a minute and cutting off: 29 s gives 59
// / 60 = 0, "now", and 30 s gives 60 / 60 = 1. For a time 30 minutes ahead, -1800 s + 30 s = -1770
// s is -29.5 minutes, cut towards zero to -29. The size of the age without its sign picks between
// the minute, hour and day forms.
TEST_F(PatientNodeTest, LatestPost) {
    struct Case {
        int64_t age; // ticks before now
        const char* expected;
    };
    // In the far-off case 2000000000000000000 ticks are about 3333333333 minutes, held at
    // 2147483647. Divided by 1440 this is 1491308 days with 127 minutes left, hence 2 h. The last
    // event time is itself negative there, so a negative time must not be taken for "no time".
    const Case cases[] = {
        {29 * Second, "now"},
        {30 * Second, "1 min"},
        {60 * Minute, "1 h 0 min"},
        {1439 * Minute, "23 h 59 min"},
        {1440 * Minute, "1 d 0 h"},
        {-30 * Minute, "-29 min"},
        {3 * 1440 * Minute + 5 * 60 * Minute + 7 * Minute, "3 d 5 h"},
        // Clocks far off: the minutes are held at ±(2^31 - 1) before the conversion.
        {2000000000000000000, "1491308 d 2 h"},
        {-2000000000000000000, "-1491308 d -2 h"},
    };
    for (const Case& c : cases) {
        for (PatientNode::Type type : {PatientNode::Series, PatientNode::Patient}) {
            // A new row for each case is needed because the frame time stands still at 5000: a row
            // that has worked out its age keeps the text for a second and would ignore the next
            // case.
            PatientNode* node = row(type);
            node->m_private->m_lastEventTime = Now - c.age;
            node->updateLatestPost();
            EXPECT_EQ(node->m_private->m_latestPostText.getText(), c.expected) << c.age;
        }
    }
    // A study row never, a row without time neither.
    PatientNode* study = row(PatientNode::Study);
    // The study gets a valid time, so that the empty text can only come from its type. The stamp
    // staying 0 shows that the update ends before it notes a refresh.
    study->m_private->m_lastEventTime = Now - Minute;
    study->updateLatestPost();
    EXPECT_EQ(study->m_private->m_latestPostText.getText(), "");
    EXPECT_EQ(study->m_private->m_latestPostStamp, 0u);
    PatientNode* timeless = row(PatientNode::Series);
    timeless->updateLatestPost();
    EXPECT_EQ(timeless->m_private->m_latestPostText.getText(), "");
}

TEST_F(PatientNodeTest, LatestPostRefreshesOncePerSecondOfFrameTime) {
    PatientNode* node = row(PatientNode::Series);
    // This first update, at frame time 5000, sets the text and the stamp from which the second is
    // counted.
    node->m_private->m_lastEventTime = Now - 5 * Minute;
    node->updateLatestPost();
    EXPECT_EQ(node->m_private->m_latestPostText.getText(), "5 min");
    // UTC moves on by a whole minute while the frame time barely changes. The age would now be 6
    // minutes, so the text tells whether it was worked out again.
    advanceUTC(Minute);
    system().getUTCDateTime();
    // 5999 is 999 ms after the stamp of 5000 and keeps the old text; 6000 is exactly 1000 ms after
    // it and refreshes. The limit itself thus belongs to the refresh.
    readClock(5999);
    node->updateLatestPost();
    EXPECT_EQ(node->m_private->m_latestPostText.getText(), "5 min");
    readClock(6000);
    node->updateLatestPost();
    EXPECT_EQ(node->m_private->m_latestPostText.getText(), "6 min");
    EXPECT_EQ(node->m_private->m_latestPostStamp, 6000u);
}

// The note names what the row type hides: presentation states for a series, studies for a patient.
// One hidden item takes the number in front of the singular word, more take the plural format with
// its %d, and 0 adds nothing, not even the empty line. Presentation state rows ignore the count.
TEST_F(PatientNodeTest, LatestPostNotesHiddenItems) {
    struct Case {
        PatientNode::Type type;
        int hidden;
        const char* expected;
    };
    const Case cases[] = {
        {PatientNode::Series, 0, "now"},
        {PatientNode::Series, 1, "now\n\n1 presentation state hidden"},
        {PatientNode::Series, 3, "now\n\n3 presentation states hidden"},
        {PatientNode::Patient, 1, "now\n\n1 study hidden"},
        {PatientNode::Patient, 3, "now\n\n3 studies hidden"},
        {PatientNode::PresentationState, 3, "now"},
    };
    for (const Case& c : cases) {
        PatientNode* node = row(c.type);
        node->m_private->m_lastEventTime = Now;
        // The count is set by hand, since updateLatestPost() only reads it; updateRemainingInfo()
        // is what works it out.
        node->m_hiddenCount = c.hidden;
        node->updateLatestPost();
        EXPECT_EQ(node->m_private->m_latestPostText.getText(), c.expected) << c.type << " " << c.hidden;
    }
}

TEST_F(PatientNodeTest, ATranslationThatDoesNotFitItsArgumentsIsNotUsedAsFormat) {
    // With %s, printf-style formatting would take the integer 7 for the address of a string. The
    // format is therefore checked against its arguments first, and on a mismatch the key and the
    // plain argument are shown instead.
    qen::Object::setTr("minutes", "%s min");
    PatientNode* node = row(PatientNode::Series);
    node->m_private->m_lastEventTime = Now - 7 * Minute;
    node->updateLatestPost();
    EXPECT_EQ(node->m_private->m_latestPostText.getText(), "NOTR:minutes 7");
    // The table outlives this test, so the usable entry is put back for whatever runs next in the
    // same process.
    qen::Object::setTr("minutes", "%d min");
}

// updateRemainingInfo() returns 1 for a row with no item in or below it and 0 otherwise. A
// parent's m_hiddenCount is the number of its direct children that have nothing to show.
TEST_F(PatientNodeTest, RemainingInfo) {
    PatientNode* lonely = row(PatientNode::Patient);
    // The left-over 7 must vanish: the count is worked out anew on each call and not added to.
    lonely->m_hiddenCount = 7;
    EXPECT_EQ(lonely->updateRemainingInfo(), 1);
    EXPECT_EQ(lonely->m_hiddenCount, 0);

    PatientNode* emptyStudies = row(PatientNode::Patient);
    row(PatientNode::Study, emptyStudies);
    row(PatientNode::Study, emptyStudies);
    // Both studies are empty, so 2 are counted as hidden, and the patient, having nothing else,
    // reports itself as empty as well.
    EXPECT_EQ(emptyStudies->updateRemainingInfo(), 1);
    EXPECT_EQ(emptyStudies->m_hiddenCount, 2);

    PatientNode* patient = row(PatientNode::Patient);
    PatientNode* study = row(PatientNode::Study, patient);
    row(PatientNode::Study, patient);
    SmartPointer<Datum> item = series();
    PatientNode* seriesRow = row(PatientNode::Series, study, item.get());
    seriesRow->m_private->m_info = "MR";
    // One study leads to an item and the other does not: the patient stays active, returns 0 and
    // counts 1. The single call on the patient also reaches the series two levels down, whose
    // shown text m_infoText is composed from its m_info.
    EXPECT_EQ(patient->updateRemainingInfo(), 0);
    EXPECT_EQ(patient->m_hiddenCount, 1);
    EXPECT_TRUE(patient->isActive());
    EXPECT_EQ(seriesRow->m_private->m_infoText.getText(), "MR");

    // A DICOM date joins the info on a line of its own.
    qen::GregorianDate date;
    date.year = 2024;
    date.month = 3;
    date.day = 5;
    date.hour = 10;
    date.minute = 7;
    date.second = 9;
    item->ext->dicom = qen::test::dicomExtension(0);
    item->ext->dicom->dateAvailable = 1;
    item->ext->dicom->date = date;
    patient->updateRemainingInfo();
    // The expected date comes from the same formatter as the row's, which keeps the test
    // independent of how the date part is written. The search for 10:07:09 still pins the time,
    // with seconds and leading zeros.
    const String stamp = date.formatAsShortTextDateTimeSeconds(nullptr);
    EXPECT_NE(stamp.find("10:07:09"), std::string::npos) << stamp;
    // The separator is the literal marker {eol}, not a newline character. It appears only between
    // two parts: with an empty m_info, as tested next, the text starts with the date label.
    EXPECT_EQ(seriesRow->m_private->m_infoText.getText(), "MR{eol}Series date: " + stamp);
    seriesRow->m_private->m_info = "";
    patient->updateRemainingInfo();
    EXPECT_EQ(seriesRow->m_private->m_infoText.getText(), "Series date: " + stamp);
    // Day 0 is no calendar day. The date line goes away although dateAvailable is still 1, and
    // since m_info is empty too, nothing remains.
    item->ext->dicom->date.day = 0;
    patient->updateRemainingInfo();
    EXPECT_EQ(seriesRow->m_private->m_infoText.getText(), "");
}

TEST_F(PatientNodeTest, ARowWithoutItemsBelowFadesOutAndItsHeightFollows) {
    PatientNode* patient = row(PatientNode::Patient);
    PatientNode* study = row(PatientNode::Study, patient);
    row(PatientNode::Series, study); // no item
    layOut(patient, 400);
    // The row is settled, so this is its full height and the upper limit for the heights measured
    // during the fade.
    const float full = patient->m_layoutBounds.height();
    EXPECT_GT(full, 0);
    // Nothing below the patient carries a datum. One call on the top row makes both the patient
    // and the study inactive, which starts the fade.
    patient->updateRemainingInfo();
    EXPECT_FALSE(patient->isActive());
    EXPECT_FALSE(study->isActive());
    float previous = full;
    // 187 steps of 16 ms take the clock from 5016 to 7992, nearly three seconds. The layout is
    // repeated at each step, as the height follows the fade only when the row is laid out again.
    // It may stand still but never grow, and it must end at exactly 0.
    for (uint64_t ms = 5016; ms < 8000; ms += 16) {
        beginStep(ms);
        layOut(patient, 400);
        EXPECT_LE(patient->m_layoutBounds.height(), previous);
        previous = patient->m_layoutBounds.height();
    }
    EXPECT_EQ(previous, 0.0f);
}

TEST_F(PatientNodeTest, NewRowsFadeInAndFlagsFollowTheType) {
    // Built directly and not with row(), which would skip the fade-in that is tested here. At the
    // moment of creation the factor is 0 while its target is already 1.
    SmartPointer<PatientNode> fresh(new PatientNode(nullptr, PatientNode::Patient));
    EXPECT_TRUE(fresh->isActive());
    EXPECT_EQ(fresh->m_animColor.getClampedAnimFactor(), 0.0f);
    EXPECT_EQ(fresh->m_animColor.getWantAnimFactor(), 1.0f);
    beginStep(9000);
    EXPECT_EQ(fresh->m_animColor.getClampedAnimFactor(), 1.0f);
    for (PatientNode::Type type :
         {PatientNode::Patient, PatientNode::Study, PatientNode::Series, PatientNode::PresentationState}) {
        PatientNode* node = row(type);
        // This relies on the order of the enumerators: Series and PresentationState, the rows that
        // stand for an item, come after Patient and Study. Only item rows can be marked or start
        // the edit mode by a long press.
        const bool item = type >= PatientNode::Series;
        EXPECT_TRUE(node->m_tappable);
        EXPECT_TRUE(node->m_favoriteMarker);
        EXPECT_TRUE(node->m_swipeEnabled);
        EXPECT_FALSE(node->m_separatorAbove);
        EXPECT_EQ(node->m_markable, item) << type;
        EXPECT_EQ(node->m_longPressEditMode, item) << type;
        EXPECT_STREQ(node->m_private->getDynamicClassName(), "PatientNodePrivate");
        EXPECT_STREQ(node->getDynamicClassName(), "PatientNode");
        // None of these rows has a datum. Item rows then answer -1, whereas patient and study rows
        // answer 0, so callers must expect two different values.
        EXPECT_EQ(node->getLastEventTime(), item ? -1 : 0) << type;
    }
}

TEST_F(PatientNodeTest, Layout) {
    SmartPointer<Datum> item = series();
    PatientNode* node = row(PatientNode::Series, nullptr, item.get());
    layOut(node, 400);
    // A reference to the row's own private data, so the values read through p further down are
    // those of the latest layout. L, T and R are copies, still right later because the row is laid
    // out again at the same width.
    const qen::PatientNodePrivate& p = *node->m_private;
    const float L = node->m_contentRect.leftTop.x;
    const float T = node->m_contentRect.leftTop.y;
    const float R = node->m_contentRect.rightBottom.x;
    // g = 10, m = 5 from the line height 20; the title is one line.
    expectRect(p.m_titleText.m_bounds, Rect{Float2(L, T + 10), Float2(R - 8, T + 30)}, "title");
    ASSERT_TRUE(p.m_hasThumbnail);
    // From the top: 10 above the title, 20 for its line, 5 between it and the picture, so the
    // thumbnail starts at 35. It is 64 square and ends at 99; another 10 below makes the row 109
    // high.
    expectRect(p.m_thumbnailRect, Rect{Float2(L, T + 35), Float2(L + 64, T + 99)}, "thumbnail");
    EXPECT_FLOAT_EQ(node->m_layoutBounds.height(), 99 + 10);

    // An info text moves the thumbnail down by its height; a failed import reserves none.
    node->m_private->m_infoText.setText("info");
    layOut(node, 400);
    EXPECT_FLOAT_EQ(p.m_thumbnailRect.leftTop.y, T + 55);
    item->ext->meta = new qen::DatumExtMeta();
    // With a failed import no place is kept for the thumbnail, and the gap of 5 above it goes as
    // well: 10 + 20 for the title + 20 for the info + 10 = 60.
    item->ext->meta->importFailed = 1;
    layOut(node, 400);
    EXPECT_FALSE(p.m_hasThumbnail);
    EXPECT_EQ(node->getLastEventTime(), -1);
    EXPECT_FLOAT_EQ(node->m_layoutBounds.height(), 10 + 20 + 20 + 10);
}

// The picture is fitted by its size in millimetres, extent times spacing, into the inner square of
// 60 (64 less 2 on each side) and centred. 512 x 256 mm becomes 60 x 30 with 15 above and below;
// at half the pixel width it is 256 x 256 mm and fills the square; 100 x 300 mm becomes 20 x 60
// with 20 left and right.
TEST_F(PatientNodeTest, Thumbnails) {
    struct Case {
        const char* name;
        int w, h;
        double sx, sy;
        // The numbers are offsets from the inner square's left top corner, so they do not depend
        // on where the row puts its thumbnail.
        float left, top, right, bottom; // in the inner square; right < 0: no picture
    };
    const Case cases[] = {
        {"wide", 512, 256, 1, 1, 0, 15, 60, 45},
        {"wide pixels of half width", 512, 256, 0.5, 1, 0, 0, 60, 60},
        {"tall", 100, 300, 1, 1, 20, 0, 40, 60},
        {"no extent", 0, 256, 1, 1, 0, 0, -1, 0},
        {"no spacing", 512, 256, 0, 1, 0, 0, -1, 0},
        {"negative extent", -512, 256, 1, 1, 0, 0, -1, 0},
    };
    for (const Case& c : cases) {
        SmartPointer<Datum> item = series(c.w, c.h, c.sx, c.sy);
        PatientNode* node = row(PatientNode::Series, nullptr, item.get());
        layOut(node, 400);
        const std::vector<RecordedDraw> draws = renderSettled(node);
        const Rect r = node->m_private->m_thumbnailRect;
        const Float2 inner = r.leftTop + Float2(2, 2);
        const std::vector<RecordedDraw> backdrops =
            tinted(draws, RecordedDraw::Rect, qen::ColorPreset::Black);
        ASSERT_EQ(backdrops.size(), 1u) << c.name;
        expectRect(backdrops[0].rect, r, c.name);
        const std::vector<RecordedDraw> pictures = textures(node, draws);
        // An extent or spacing that is not positive gives no usable aspect ratio, and the picture
        // is left out. The backdrop and the progress bar are still expected, so the place of the
        // item stays visible.
        if (c.right < 0) {
            EXPECT_TRUE(pictures.empty()) << c.name;
        } else {
            ASSERT_EQ(pictures.size(), 1u) << c.name;
            expectRect(pictures[0].rect,
                       Rect{inner + Float2(c.left, c.top), inner + Float2(c.right, c.bottom)}, c.name);
        }
        // The progress of the incomplete item, offline: the red bar row along the inner bottom.
        const std::vector<RecordedDraw> red = tinted(draws, RecordedDraw::Rect, qen::ColorPreset::WhiteRed);
        ASSERT_EQ(red.size(), 1u) << c.name;
        expectRect(red[0].rect, Rect{Float2(inner.x, inner.y + 58), inner + Float2(60, 60)}, c.name);
    }
}

// Thumbnails are 64 wide and start 74 apart, a gap of 10. The fourth runs from 222 to 286 and is
// drawn only if its right edge lies before the content's: 286 < 286 fails, 286 < 287 holds. The
// first is drawn whatever the width, even in a content of 30.
TEST_F(PatientNodeTest, TheStripStopsBeforeTheRightEdge) {
    struct Case {
        float contentWidth;
        std::vector<float> lefts; // from the content's left
    };
    const Case cases[] = {
        {250, {0, 74, 148}},
        {286, {0, 74, 148}},
        {287, {0, 74, 148, 222}},
        {30, {0}},
    };
    for (const Case& c : cases) {
        PatientNode* study = row(PatientNode::Study);
        // Six series are more than the widest case can show, so it is the width that ends the
        // strip and not a lack of items.
        for (int i = 0; i < 6; ++i)
            row(PatientNode::Series, study, series().get());
        layOutContent(study, c.contentWidth);
        const std::vector<RecordedDraw> backdrops =
            tinted(render(study), RecordedDraw::Rect, qen::ColorPreset::Black);
        std::vector<float> lefts;
        for (const RecordedDraw& d : backdrops)
            lefts.push_back(d.rect.leftTop.x - study->m_contentRect.leftTop.x);
        EXPECT_EQ(lefts, c.lefts) << c.contentWidth;
    }
}

// The second series must follow directly at 74, as if the two rows between them were not there.
// The content of 400 has room for five thumbnails (4 * 74 + 64 = 360), so the edge cannot be why
// only two are drawn.
TEST_F(PatientNodeTest, PresentationStatesAndRowsWithoutItemsTakeNoPlace) {
    PatientNode* study = row(PatientNode::Study);
    PatientNode* first = row(PatientNode::Series, study, series().get());
    row(PatientNode::PresentationState, first, presentationState().get());
    row(PatientNode::Series, study); // no item
    row(PatientNode::PresentationState, study, presentationState().get());
    row(PatientNode::Series, study, series().get());
    layOutContent(study, 400);
    const std::vector<RecordedDraw> backdrops =
        tinted(render(study), RecordedDraw::Rect, qen::ColorPreset::Black);
    ASSERT_EQ(backdrops.size(), 2u);
    EXPECT_FLOAT_EQ(backdrops[1].rect.leftTop.x - backdrops[0].rect.leftTop.x, 74);
}

TEST_F(PatientNodeTest, BrokenAndMissingPictures) {
    // A failed import in a study's strip: the broken-series picture over the inner square and no
    // progress.
    PatientNode* study = row(PatientNode::Study);
    // This item has a thumbnail of its own. At 512 x 256 that would be 60 x 30, so the full inner
    // square expected below shows that the broken-series picture is drawn in its place.
    SmartPointer<Datum> failed = series();
    failed->ext->meta = new qen::DatumExtMeta();
    failed->ext->meta->importFailed = 1;
    row(PatientNode::Series, study, failed.get());
    layOutContent(study, 300);
    std::vector<RecordedDraw> draws = renderSettled(study);
    const Rect r = study->m_private->m_thumbnailRect;
    std::vector<RecordedDraw> pictures = textures(study, draws);
    ASSERT_EQ(pictures.size(), 1u);
    expectRect(pictures[0].rect, Rect{r.leftTop + Float2(2, 2), r.rightBottom - Float2(2, 2)}, "broken");
    EXPECT_TRUE(tinted(draws, RecordedDraw::Rect, qen::ColorPreset::WhiteRed).empty());

    // No thumbnail sprite: the backdrop and the progress only.
    SmartPointer<Datum> bare = series(512, 256, 1, 1, false);
    PatientNode* node = row(PatientNode::Series, nullptr, bare.get());
    // Without the star, no picture of the favourite marker is among the draws, and the check for
    // an empty list is about the thumbnail alone.
    node->m_favoriteMarker = false;
    layOut(node, 400);
    draws = renderSettled(node);
    EXPECT_TRUE(textures(node, draws).empty());
    EXPECT_EQ(tinted(draws, RecordedDraw::Rect, qen::ColorPreset::Black).size(), 1u);
    EXPECT_EQ(tinted(draws, RecordedDraw::Rect, qen::ColorPreset::WhiteRed).size(), 1u);
}

TEST_F(PatientNodeTest, KeyImageMarkOnASeriesWithChildren) {
    // The series has no thumbnail sprite and its star is switched off, so any picture found in the
    // content can only be the key-image mark.
    SmartPointer<Datum> item = series(64, 64, 1, 1, false);
    PatientNode* node = row(PatientNode::Series, nullptr, item.get());
    node->m_favoriteMarker = false;
    layOut(node, 400);
    EXPECT_TRUE(textures(node, render(node)).empty()) << "no children, no mark";
    // The mark depends on the row having a child, not on anything in its own item, which stays the
    // same between the two renderings.
    row(PatientNode::PresentationState, node, presentationState().get());
    layOut(node, 400);
    const Rect r = node->m_private->m_thumbnailRect;
    const std::vector<RecordedDraw> pictures = textures(node, render(node));
    ASSERT_EQ(pictures.size(), 1u);
    // {l + nearest(64 / 7), t - nearest(64 * 0.03125), r, b}, 26 high (nearest(25.6)) from its
    // top left, as wide as the square sprite.
    expectRect(pictures[0].rect, Rect{r.leftTop + Float2(9, -2), r.leftTop + Float2(35, 24)}, "key image");
}

TEST_F(PatientNodeTest, NewMark) {
    SmartPointer<Datum> item = series(64, 64, 1, 1, false);
    PatientNode* node = row(PatientNode::Series, nullptr, item.get());
    node->m_favoriteMarker = false;
    node->m_private->m_lastEventTime = Now;
    // m_isNew is worked out by this call from the event time and the item's viewers, so it has to
    // run before the row is rendered.
    node->updateRemainingInfo();
    ASSERT_TRUE(node->m_private->m_isNew) << "nobody has viewed it";
    layOut(node, 400);
    const Rect r = node->m_private->m_thumbnailRect;
    const std::vector<RecordedDraw> pictures = textures(node, renderSettled(node));
    ASSERT_EQ(pictures.size(), 1u);
    // The inner square (60 wide) with its left and top moved in by 15.
    expectRect(pictures[0].rect, Rect{r.leftTop + Float2(17, 17), r.rightBottom - Float2(2, 2)}, "banner");
}

// The geometry lines and the upload state share one text. The images line is there only for
// dimension interpretation 0; with 1 and 2 only columns and rows remain.
TEST_F(PatientNodeTest, Details) {
    const qen::GUID uploader = system().generateGUID();
    struct Case {
        int32_t flags;
        bool withUploader;
        int interpretation;
        const char* expected;
    };
    const char* lines3 = "Columns: 512 (0.25mm)\nRows: 256 (1.00mm)\nImages: 30 (1.25mm)\n";
    // The rows fit this order of tests: 0x04 without 0x08 is uploading, even with 0x02 set (0x06);
    // then 0x02 means failed (0x02, 0x0E); then 0x08 means uploaded (0x08, 0x0C). With none of
    // these bits a known uploader gives "sending" and no uploader gives nothing.
    const Case cases[] = {
        {0x00, false, 0, ""},          {0x00, true, 0, "sending"},   {0x04, true, 0, "uploading"},
        {0x06, false, 0, "uploading"}, {0x0C, true, 0, "uploaded"},  {0x0E, false, 0, "failed"},
        {0x02, false, 0, "failed"},    {0x08, false, 0, "uploaded"}, {0x00, false, 1, ""},
        {0x00, false, 2, ""},
    };
    for (const Case& c : cases) {
        SmartPointer<Datum> item = series(512, 256, 0.25, 1);
        item->ext->image->dimensionInterpretation = c.interpretation;
        item->ext->image->spacing[2] = 1.25;
        item->flags = c.flags;
        if (c.withUploader)
            item->uploadMetaUserGUID = uploader;
        PatientNode* node = row(PatientNode::Series, nullptr, item.get());
        layOut(node, 400);
        // The text is read only after a render pass, because rendering is what fills it in.
        render(node);
        const String geometry =
            c.interpretation == 0 ? lines3 : "Columns: 512 (0.25mm)\nRows: 256 (1.00mm)\n";
        EXPECT_EQ(node->m_private->m_detailText.getText(), geometry + c.expected) << c.flags;
        // Beside the thumbnail, half a line to its right, up to the content's right.
        const Rect r = node->m_private->m_thumbnailRect;
        expectRect(node->m_private->m_detailText.m_bounds,
                   Rect{Float2(r.rightBottom.x + 10, r.leftTop.y),
                        Float2(node->m_contentRect.rightBottom.x, r.rightBottom.y)},
                   "details");
    }

    // A structured report: its verification and completion flags.
    SmartPointer<Datum> report(new Datum());
    report->ext->structuredReport = new qen::DatumExtStructuredReport();
    report->ext->dicom = qen::test::dicomExtension(2);
    qen::Item verified, complete;
    verified.addString("VERIFIED");
    complete.addString("COMPLETE");
    // Verification is listed before completion although 0x0040A491 is the lower of the two tags,
    // so the order of the lines is not that of the tag numbers.
    report->ext->dicom->extraTags[0x0040A493] = verified;
    report->ext->dicom->extraTags[0x0040A491] = complete;
    PatientNode* node = row(PatientNode::Series, nullptr, report.get());
    layOut(node, 400);
    render(node);
    EXPECT_EQ(node->m_private->m_detailText.getText(), "VERIFIED\nCOMPLETE\n");
    report->ext->dicom->extraTags.erase(0x0040A493);
    // Only the rendering is repeated, not the layout. The erased tag disappears from the text all
    // the same, since each pass builds it again from the item.
    render(node);
    EXPECT_EQ(node->m_private->m_detailText.getText(), "COMPLETE\n");
}

TEST_F(PatientNodeTest, Move) {
    PatientNode* parent = row(PatientNode::Patient);
    // Made without row(), whose list would hold a second reference and keep the old row alive
    // after old is set to null. row() would also end the fade that has to be carried over.
    SmartPointer<PatientNode> old(new PatientNode(nullptr, PatientNode::Study));
    old->m_private->m_key = "ABCD";
    old->m_hiddenCount = 4;
    old->m_sortKey = 3;
    beginStep(5100); // a part of the fade-in
    // The factor must lie strictly between 0 and 1. At either end, a move that restarted or
    // finished the fade could go unnoticed.
    const float fade = old->m_animColor.getCurAnimFactor();
    ASSERT_GT(fade, 0.0f);
    ASSERT_LT(fade, 1.0f);

    // The new row takes over the same private object, not a copy, together with the sort key, the
    // flags and the state of the fade. The hidden count is not taken over: it starts at 0 and
    // waits for the next updateRemainingInfo().
    SmartPointer<PatientNode> moved(new PatientNode(qen::GadgetTreeListNode::MoveConstructor, *old));
    EXPECT_EQ(moved->m_private.get(), old->m_private.get());
    EXPECT_EQ(moved->m_hiddenCount, 0);
    EXPECT_EQ(moved->m_sortKey, 3);
    EXPECT_EQ(moved->m_animColor.getCurAnimFactor(), fade) << "no new fade-in";
    EXPECT_TRUE(moved->m_markable == old->m_markable);
    qen::PatientNodePrivate* shared = old->m_private.get();
    // The old row is released while the new one uses the shared data. Key and address must be
    // unchanged afterwards, so the private object lives as long as one of the rows refers to it.
    old = nullptr;
    EXPECT_EQ(moved->m_private.get(), shared);
    EXPECT_EQ(moved->m_private->m_key, "ABCD");
    parent->insertNode(moved.get());

    // Keys must match in full. A shorter and a longer key around "ABCD" show that neither a prefix
    // nor an extension of it is accepted.
    EXPECT_EQ(parent->findNode(String("ABC")), nullptr);
    EXPECT_EQ(parent->findNode(String("ABCD")), moved.get());
    EXPECT_EQ(parent->findNode(String("ABCDE")), nullptr);
    SmartPointer<Datum> item = series();
    PatientNode* child = row(PatientNode::Series, moved.get(), item.get());
    child->m_private->m_key = "deep";
    EXPECT_EQ(parent->findNode(String("deep")), nullptr) << "grandchildren are not searched";
    // The search by item looks at direct children only, just like the search by key: the item is
    // found from its own parent and not from one level higher.
    EXPECT_EQ(parent->findNode(item.get()), nullptr);
    EXPECT_EQ(moved->findNode(item.get()), child);
}

// A study puts its parent's title on a line above its own, and without a parent it gives only its
// own. Series rows answer with an empty string even though row() gave this one the title "Title".
TEST_F(PatientNodeTest, TitleText) {
    PatientNode* patient = row(PatientNode::Patient);
    patient->m_private->m_titleText.setText("Doe, Jane");
    PatientNode* study = row(PatientNode::Study, patient);
    study->m_private->m_titleText.setText("CT Head");
    PatientNode* orphan = row(PatientNode::Study);
    orphan->m_private->m_titleText.setText("Alone");
    EXPECT_EQ(patient->getTitleText(), "Doe, Jane");
    EXPECT_EQ(study->getTitleText(), "Doe, Jane\nCT Head");
    EXPECT_EQ(orphan->getTitleText(), "Alone");
    EXPECT_EQ(row(PatientNode::Series, study)->getTitleText(), "");
}

// Favourites belong to the signed-in user, whom the shell's logic knows.
class PatientNodeFavoriteTest : public qen::test::ShellTest {};

TEST_F(PatientNodeFavoriteTest, Favorite) {
    std::vector<SmartPointer<Datum>> items;
    // The items are numbered in the order of these calls: 0 to 2 are the three series and 3 is the
    // presentation state. The later checks rely on those indices.
    auto item = [&](bool ps) {
        SmartPointer<Datum> datum(new Datum());
        if (ps)
            datum->ext->presentationState = new qen::DatumExtPresentationState();
        items.push_back(datum);
        return datum.get();
    };
    SmartPointer<PatientNode> study(new PatientNode(nullptr, PatientNode::Study));
    // The local pointer ends with the lambda, so the returned raw pointer is good only because the
    // parent keeps the inserted row.
    auto add = [&](PatientNode::Type type, PatientNode* parent, Datum* datum) {
        SmartPointer<PatientNode> node(new PatientNode(nullptr, type));
        node->m_private->m_datum = datum;
        parent->insertNode(node.get());
        return node.get();
    };
    PatientNode* a = add(PatientNode::Series, study.get(), item(false));
    add(PatientNode::Series, study.get(), item(false));
    add(PatientNode::Series, study.get(), item(false));
    add(PatientNode::PresentationState, a, item(true));

    // Nobody signed in: level 0, and setting changes nothing.
    const qen::GUID user = system().generateGUID();
    // Access is granted before anyone signs in, so that the level 0 below comes from there being
    // no signed-in user and not from a lack of access.
    for (const SmartPointer<Datum>& datum : items)
        datum->grantAccess(user);
    EXPECT_EQ(study->getFavoriteLevel(), 0);
    study->setFavoriteLevel(true);
    for (const SmartPointer<Datum>& datum : items)
        EXPECT_FALSE(datum->isFavoriteOfUser(user));

    ZadiviVavivu* app = boot();
    // From here on the rows have a user to ask about. The favourites are still empty, hence 0 once
    // more before any are added.
    app->getLogic()->m_localUserGUID = user;
    EXPECT_EQ(study->getFavoriteLevel(), 0);
    items[0]->addFavoriteOfUser(user);
    items[1]->addFavoriteOfUser(user);
    items[3]->addFavoriteOfUser(user); // the presentation state does not count
    // The level is 0 for none, 1 for some and 2 for all of the items at or below the row. Two of
    // the study's three series are favourites, which makes 1; the row a has just its own, which
    // makes 2.
    EXPECT_EQ(study->getFavoriteLevel(), 1);
    EXPECT_EQ(a->getFavoriteLevel(), 2);
    // The star's tap on a partly favourite row clears all of it.
    study->setFavoriteLevel(study->getFavoriteLevel() == 0);
    for (int i : {0, 1, 2})
        EXPECT_FALSE(items[size_t(i)]->isFavoriteOfUser(user)) << i;
    EXPECT_TRUE(items[3]->isFavoriteOfUser(user)) << "presentation states are left alone";
    // The presentation state is still a favourite here, so a level of 0 shows that it is left out
    // of the count and not only left alone when setting.
    EXPECT_EQ(study->getFavoriteLevel(), 0);
    study->setFavoriteLevel(true);
    EXPECT_EQ(study->getFavoriteLevel(), 2);
    // A row without items counts as having no favourite. A plain "all of them are" test would be
    // true for an empty set and give 2.
    SmartPointer<PatientNode> empty(new PatientNode(nullptr, PatientNode::Study));
    EXPECT_EQ(empty->getFavoriteLevel(), 0);
}

// ---- pictures ----

using qen::test::colorBytes;
using qen::test::pixelNear;
using qen::test::RGBA;
using qen::test::RGBAPicture;

// Rows in a tree list drawn by the OpenGL ES renderer in the generated fonts, with the shell's
// logic for the signed-in user whose favourites the stars show.
class PatientNodePictureTest : public qen::test::ShellTest {
protected:
    // The drawing context is opened first, and without one the test is skipped with the reason.
    // The user is set in the logic before any row is drawn, as the stars are looked up for that
    // user, and the renderer is made only once the context is open.
    void SetUp() override {
        ShellTest::SetUp();
        std::string why;
        if (!context.open(why))
            QEN_SKIP_WITHOUT_DRAWING(why);
        qen::test::useGeneratedFonts(system());
        qen::Theme* theme = system().getTheme();
        qen::test::setWidgetTheme(theme, {.f = 48, .g = 12});
        theme->m_sizeC = 24;
        theme->m_fontMediumLarge = system().getFont("font-tahoma-20");
        useInboxTranslations();
        setUTC(Now);
        system().getUTCDateTime();
        user = system().generateGUID();
        boot(false)->getLogic()->m_localUserGUID = user;
        gl = new qen::RendererOpenGL();
        beginStep(now);
        list = new qen::GadgetTreeList();
        root->insertChild(list.get());
        root->setBounds(Rect{Float2(0, 0), Float2(480, 600)});
        top = new qen::GadgetNodeTitle(list.get());
        top->m_title = "Inbox";
        // This title node is the root of the list; the tests insert their top-level rows below it.
        list->setRootNode(top.get(), nullptr);
        list->m_closeButton->m_icon->m_prefetch = false;
    }
    // googletest calls this also after a skip in SetUp, when list and gl are still null. Widgets
    // go first, then the renderer, then the caches, and only then is the context closed, because
    // OpenGL objects can be deleted only while their context exists.
    void TearDown() override {
        list = nullptr;
        top = nullptr;
        root = nullptr;
        gl = nullptr;
        system().signalFreeCaches.send();
        context.close();
        ShellTest::TearDown();
    }

    PatientNode* add(PatientNode::Type type, const char* title, const char* info,
                     qen::GadgetTreeListNode* parent, Datum* datum = nullptr) {
        PatientNode* node = new PatientNode(list.get(), type);
        node->m_private->m_titleText.setText(title);
        node->m_private->m_info = info;
        node->m_private->m_datum = datum;
        // The sort key rises with each call, so siblings carry keys in the order in which a test
        // adds them. In a nested call the inner row is made first and gets the lower key.
        node->m_sortKey = key++;
        parent->insertNode(node);
        return node;
    }
    // An image series half downloaded (4 of 8 cubes) with a thumbnail of a bright disc on grey.
    Datum* halfDownloaded(int w, int h, double sx, double sy) {
        SmartPointer<Datum> datum(new Datum());
        datum->ext->image = qen::test::imageExtension(w, h, 64, 104);
        datum->ext->image->spacing[0] = sx;
        datum->ext->image->spacing[1] = sy;
        // The cube extension is built from the datum after its image is set, and its total is read
        // right away: half of 8 cubes is 4, which the progress bar shows as half its width.
        datum->ext->cube = new qen::DatumExtCube(datum.get());
        datum->ext->cube->m_storedCubeCount = datum->ext->cube->m_totalCubes / 2;
        datum->ext->thumb = qen::test::discThumbExtension();
        datum->ext->thumb->sprite->getSize();
        datum->grantAccess(user);
        items.push_back(datum);
        return datum.get();
    }
    Datum* presentationState() {
        SmartPointer<Datum> datum(new Datum());
        datum->ext->presentationState = new qen::DatumExtPresentationState();
        datum->grantAccess(user);
        items.push_back(datum);
        return datum.get();
    }
    // Each frame moves the clock by 16 ms and then lets the timers run before drawing. 30 frames
    // are 480 ms and 60 are 960 ms of animation.
    void frames(int count) {
        for (int i = 0; i < count; ++i) {
            beginStep(now += 16);
            system().getUTCDateTime();
            root->forwardTimer(1);
            render();
        }
    }
    void render() {
        // The layout has to be settled before drawing, because the rows draw into the rectangles
        // it works out. The target is bound before the clear, so that the clear and the draws land
        // in the same picture.
        root->validateLayout();
        context.bindTarget();
        gl->start();
        gl->clearInternal(Float4(0, 0, 0, 1));
        root->forwardRender(gl.get());
    }
    // Every prefetched picture made and faded in, then the frame read back.
    RGBAPicture draw() {
        // The target has the size of the root's bounds, 480 x 600, so layout coordinates can be
        // used directly as pixel positions in the picture that is read back.
        context.setTarget(480, 600);
        makePrefetchedTextures(system(), [&] { render(); });
        beginStep(now += 400);
        render();
        return context.readPixels();
    }
    // The brightest pixel inside r.
    static RGBA brightest(const RGBAPicture& picture, const Rect& r) {
        // Text edges are blended with the background, so the brightest pixel is taken as one that
        // a glyph covers fully, and thus as the text colour. For an empty rectangle the result is
        // 0 in all four channels.
        RGBA best{0, 0, 0, 0};
        for (int y = int(r.leftTop.y); y < int(r.rightBottom.y); ++y)
            for (int x = int(r.leftTop.x); x < int(r.rightBottom.x); ++x) {
                const RGBA p = picture.pixel(x, y);
                if (p[0] + p[1] + p[2] > best[0] + best[1] + best[2])
                    best = p;
            }
        return best;
    }

    qen::test::GLTestContext context;
    SmartPointer<qen::RendererOpenGL> gl;
    qen::GUID user;
    // Frame time in milliseconds, shared by frames() and draw(). Both only add to it, so
    // animations continue from one call to the next and never run backwards.
    uint64_t now = 5000;
    int key = 0;
    SmartPointer<qen::Gadget> root{new qen::Gadget()};
    SmartPointer<qen::GadgetTreeList> list;
    SmartPointer<qen::GadgetNodeTitle> top;
    std::vector<SmartPointer<Datum>> items;
};

TEST_F(PatientNodePictureTest, InboxRows) {
    PatientNode* patient = add(PatientNode::Patient, "Doe, Jane", "PID-42, 1970-01-02", top.get());
    patient->m_private->m_lastEventTime = Now - 75 * Minute;
    // The patient needs an item somewhere below it, otherwise updateRemainingInfo() would make it
    // inactive and fade it out of the picture.
    add(PatientNode::Series, "", "", add(PatientNode::Study, "", "", patient), halfDownloaded(64, 64, 1, 1));
    PatientNode* study = add(PatientNode::Study, "CT Head", "3 series", top.get());
    add(PatientNode::Series, "", "", study, halfDownloaded(512, 512, 0.5, 0.5));
    add(PatientNode::Series, "", "", study, halfDownloaded(512, 256, 1, 1));
    add(PatientNode::PresentationState, "", "", study, presentationState());
    PatientNode* series =
        add(PatientNode::Series, "MR T2 axial", "MR, 12 bit", top.get(), halfDownloaded(256, 512, 1, 1));
    series->m_private->m_lastEventTime = Now - 3 * Minute;
    add(PatientNode::PresentationState, "Key images", "", series, presentationState());
    PatientNode* state = add(PatientNode::PresentationState, "Measurements", "Saved by Dr. Who", top.get(),
                             presentationState());
    state->m_private->m_lastEventTime = Now - 2 * Minute;
    for (PatientNode* node : {patient, study, series, state}) {
        // This fills the info text from m_info and decides whether the row is new; ending the
        // fade-in then lets the colours be compared at full strength.
        node->updateRemainingInfo();
        node->m_animColor.skipAnimation();
    }
    ASSERT_TRUE(series->m_private->m_isNew);
    list->updateGadgets();
    frames(30);
    const RGBAPicture picture = draw();
    EXPECT_TRUE(qen::test::matchesGolden("inbox_rows", picture));

    // Titles: patient and series White, study and presentation state BrightGray; info Gray.
    const auto& ps = *patient->m_private;
    EXPECT_TRUE(
        pixelNear(brightest(picture, ps.m_titleText.m_bounds), colorBytes(qen::ColorPreset::White), 8));
    EXPECT_TRUE(pixelNear(brightest(picture, study->m_private->m_titleText.m_bounds),
                          colorBytes(qen::ColorPreset::BrightGray), 8));
    EXPECT_TRUE(pixelNear(brightest(picture, series->m_private->m_titleText.m_bounds),
                          colorBytes(qen::ColorPreset::White), 8));
    EXPECT_TRUE(pixelNear(brightest(picture, state->m_private->m_titleText.m_bounds),
                          colorBytes(qen::ColorPreset::BrightGray), 8));
    Rect info = ps.m_infoText.m_bounds;
    // Only the top 14 pixels are searched, so that nothing brighter lower down in these bounds can
    // stand for the info's colour.
    info.rightBottom.y = info.leftTop.y + 14;
    EXPECT_TRUE(pixelNear(brightest(picture, info), colorBytes(qen::ColorPreset::Gray), 8));
    EXPECT_EQ(ps.m_latestPostText.getText(), "1 h 15 min");
    // The study's strip: two thumbnails; each has its black backdrop ring (2 px) and the bar,
    // half of the inner width, in dimmed green along the inner bottom.
    const Rect r = study->m_private->m_thumbnailRect;
    // One pixel in from the corner lies within the ring of 2 that the picture leaves free, so the
    // black backdrop must show there.
    EXPECT_TRUE(pixelNear(picture.pixel(int(r.leftTop.x) + 1, int(r.leftTop.y) + 1), {0, 0, 0, 255}));
    const Float4 dim(qen::ColorPreset::WhiteGreen.x * 0.65f, qen::ColorPreset::WhiteGreen.y * 0.65f,
                     qen::ColorPreset::WhiteGreen.z * 0.65f, 1);
    // The inner square ends 2 above the thumbnail's bottom and the bar is 2 high, covering the
    // pixel rows at -4 and -3. The samples at 4 from the left and 4 from the right are inside the
    // inner square, one in the finished half and one in the open half.
    const int barY = int(r.rightBottom.y) - 3;
    EXPECT_TRUE(pixelNear(picture.pixel(int(r.leftTop.x) + 4, barY), colorBytes(dim), 2));
    EXPECT_TRUE(
        pixelNear(picture.pixel(int(r.rightBottom.x) - 4, barY), colorBytes(qen::ColorPreset::WhiteRed), 2));
}

TEST_F(PatientNodePictureTest, InboxRowEdit) {
    PatientNode* none = add(PatientNode::Patient, "No favourite", "", top.get());
    PatientNode* some = add(PatientNode::Patient, "Some favourites", "", top.get());
    PatientNode* all = add(PatientNode::Patient, "All favourites", "", top.get());
    PatientNode* a = add(PatientNode::Series, "", "", none, halfDownloaded(64, 64, 1, 1));
    Datum* b1 = halfDownloaded(64, 64, 1, 1);
    Datum* b2 = halfDownloaded(64, 64, 1, 1);
    add(PatientNode::Series, "", "", some, b1);
    add(PatientNode::Series, "", "", some, b2);
    Datum* c1 = halfDownloaded(64, 64, 1, 1);
    add(PatientNode::Series, "", "", all, c1);
    // One of one, one of two and none: this gives the three patients the levels 2, 1 and 0 that
    // the assertions below confirm before anything is drawn.
    b1->addFavoriteOfUser(user);
    c1->addFavoriteOfUser(user);
    ASSERT_EQ(none->getFavoriteLevel(), 0);
    ASSERT_EQ(some->getFavoriteLevel(), 1);
    ASSERT_EQ(all->getFavoriteLevel(), 2);
    (void)a;
    PatientNode* marked =
        add(PatientNode::Series, "Marked series", "MR", top.get(), halfDownloaded(64, 64, 1, 1));
    PatientNode* unmarked =
        add(PatientNode::Series, "Unmarked series", "CT", top.get(), halfDownloaded(64, 64, 1, 1));
    for (PatientNode* node : {none, some, all, marked, unmarked})
        node->m_animColor.skipAnimation();
    list->updateGadgets();
    list->setEditMode(true);
    marked->m_marked = true;
    // 60 frames, 960 ms, give the change to edit mode time to finish before the picture is taken.
    frames(60);
    const RGBAPicture picture = draw();
    EXPECT_TRUE(qen::test::matchesGolden("inbox_row_edit", picture));

    // Patient rows keep their stars in edit mode: Gray empty at level 0, Primary at 1 and 2.
    const RGBA primary = colorBytes(qen::ColorPreset::Primary);
    // One pixel close to Primary anywhere in the marker column is enough, since the blended edges
    // of the star differ from the pure colour. The test tells an empty star from a coloured one,
    // but not level 1 from level 2; that difference is left to the golden picture.
    auto starInk = [&](PatientNode* node) {
        const Rect column = node->m_markerActor.m_bounds;
        bool ink = false;
        for (int y = int(column.leftTop.y); y < int(column.rightBottom.y); ++y)
            for (int x = int(column.leftTop.x); x < int(column.rightBottom.x); ++x)
                ink = ink || pixelNear(picture.pixel(x, y), primary, 12);
        return ink;
    };
    EXPECT_FALSE(starInk(none));
    EXPECT_TRUE(starInk(some));
    EXPECT_TRUE(starInk(all));
    // Series rows show edit markers, the marked one in Secondary.
    const RGBA secondary = colorBytes(qen::ColorPreset::Secondary);
    // The edit markers sit in the same column as the stars, so the same search is done with
    // Secondary. The unmarked row must have no such pixel.
    auto markerInk = [&](PatientNode* node) {
        const Rect column = node->m_markerActor.m_bounds;
        bool ink = false;
        for (int y = int(column.leftTop.y); y < int(column.rightBottom.y); ++y)
            for (int x = int(column.leftTop.x); x < int(column.rightBottom.x); ++x)
                ink = ink || pixelNear(picture.pixel(x, y), secondary, 12);
        return ink;
    };
    EXPECT_TRUE(markerInk(marked));
    EXPECT_FALSE(markerInk(unmarked));
}

} // namespace
