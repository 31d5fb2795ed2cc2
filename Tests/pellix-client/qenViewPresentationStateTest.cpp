// qen::View's presentation states on the phantom view of qenPresentationStateFixture.h (slice 12,
// transversal, 40/400):
// - Save: the stored record of a save with a measurement, a note without text actor, an arrow
//   on slice 13 and an angle in coronal; the new item in the repository; the caller's area.
// - SaveFromAState: a state saved from a view that shows one keeps its objects first.
// - Conversions: every annotation kind's objects, the two-decimal length.
// - Failures: no item, no policy; annotations leave the series only with a saved state; no log
//   line carries an annotation text or a patient value.
#include "core/gui/qenGadgetButton.h"
#include "core/rendering/qenTextActor.h"
#include "pellix-client/inbox/qenPatientList.h"
#include "pellix-client/qenGadgetInformationLayer.h"
#include "pellix-client/qenGadgetMessageOverlay.h"
#include "pellix-client/qenPresentationStateFixture.h"
#include "pellix-client/qenZadiviVavivu.h"
#include "repo/qenDatumExtDICOM.h"
#include "repo/qenDatumExtPolicy.h"
#include "support/qenLogLines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace view_presentation_state_test {
namespace {

using namespace qen;
using GraphicObject = DatumExtPresentationState::GraphicObject;
using TextObject = DatumExtPresentationState::TextObject;

class ViewPresentationStateSave : public test::PresentationStateFixture<test::ViewTest> {
protected:
    void expectNear(const Float2& actual, const Float2& expected, const char* what, float tolerance = 1e-3f) {
        EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
        EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    }
    // The visible area of the view in presentation-state coordinates, worked out here.
    Rect visibleArea() {
        Rect world;
        window()->kova2dGetDisplayedAreaInWorld(world);
        return Rect{ps(world.leftTop), ps(world.rightBottom)};
    }
    static const char* message(View* v) { return v->getMessageOverlay()->m_text.getText().c_str(); }
};

TEST_F(ViewPresentationStateSave, SaveStoresSliceAreaLevelWindowAndTheShownSlicesAnnotations) {
    show();
    add(DatumExtAnno::Measurement, {{10, 20}, {30.5f, 20}});
    DatumExtAnno* note = add(DatumExtAnno::Note, {{40, 50}});
    note->text = "left lobe";
    DatumExtAnno* arrow = add(DatumExtAnno::Arrow, {{5, 5}, {15, 15}}, Slice + 1);
    DatumExtAnno* angle = add(DatumExtAnno::Angle, {{5, 5}, {15, 15}, {25, 5}}, Slice, 1);
    ASSERT_TRUE(view->isPresentationStatePossible());

    Rect area;
    const SmartPointer<Datum> saved = view->savePresentationState("key image", area);
    ASSERT_TRUE(saved);
    EXPECT_EQ(repository->getDatum(saved->datumGUID), saved.get());
    EXPECT_NE(saved->datumGUID, series->datumGUID);
    EXPECT_TRUE(saved->hasAccess(user));
    EXPECT_EQ(saved->creatorUserGUID, user);
    EXPECT_EQ(saved->uploadMetaUserGUID, user);
    ASSERT_TRUE(saved->ext->dicom);
    EXPECT_EQ(saved->ext->dicom->modality, "PR");
    EXPECT_STREQ(message(view), Object::tr("presentation-state-saved"));

    const SmartPointer<DatumExtPresentationState> stored = storedState(saved.get());
    ASSERT_TRUE(stored) << "record 215 reached the store";
    EXPECT_EQ(stored->contentDescription, "key image");
    ASSERT_EQ(stored->graphicObjects.size(), 1u);
    const GraphicObject& line = stored->graphicObjects[0];
    EXPECT_EQ(line.type, DatumExtPresentationState::TypePolyline);
    ASSERT_EQ(line.points.size(), 2u);
    expectNear(line.points[0], Float2(14.2857f, 227.4286f), "h0");
    expectNear(line.points[1], Float2(43.5714f, 227.4286f), "h1");

    ASSERT_EQ(stored->textObjects.size(), 2u);
    EXPECT_EQ(stored->textObjects[0].text, "20.50mm");
    expectNear(stored->textObjects[0].topLeft, line.points[0], "length box");
    expectNear(stored->textObjects[0].bottomRight, line.points[1], "length box");
    EXPECT_EQ(stored->textObjects[1].text, "left lobe");
    expectNear(stored->textObjects[1].topLeft, ps(Float2(40, 50)), "note without actor: its anchor");
    expectNear(stored->textObjects[1].bottomRight, ps(Float2(40, 50)), "note without actor: its anchor");

    ASSERT_EQ(stored->qenReferences.size(), 1u);
    const DatumExtPresentationState::Reference expected{series->datumGUID, Slice, 0, 0};
    EXPECT_EQ(stored->qenReferences[0], expected);
    EXPECT_TRUE(stored->dicomReferences.empty());
    EXPECT_EQ(stored->level, 40);
    EXPECT_EQ(stored->window, 400);
    EXPECT_EQ(stored->referencedSeriesUID, SeriesUID);
    EXPECT_EQ(stored->referencedSopClassUid, CTImageStorage);

    // A zero width asked for the visible area, in image pixels with rows from the top.
    const Rect visible = visibleArea();
    expectNear(area.leftTop, visible.leftTop, "area used");
    expectNear(area.rightBottom, visible.rightBottom, "area used");
    expectNear(Float2(float(stored->topLeftX), float(stored->topLeftY)), visible.leftTop, "stored area");
    expectNear(Float2(float(stored->bottomRightX), float(stored->bottomRightY)), visible.rightBottom,
               "stored area");

    // The converted annotations left the series; the others stay.
    ASSERT_EQ(series->ext->annotations.size(), 2u);
    EXPECT_EQ(series->ext->annotations.front().get(), arrow);
    EXPECT_EQ(series->ext->annotations.back().get(), angle);
}

TEST_F(ViewPresentationStateSave, AGivenAreaIsStoredUnchanged) {
    show();
    Rect area{Float2(12.5f, 30), Float2(200, 180.25f)};
    const SmartPointer<Datum> saved = view->savePresentationState("", area);
    ASSERT_TRUE(saved);
    const DatumExtPresentationState& state = *saved->ext->presentationState;
    EXPECT_EQ(state.topLeftX, 12.5);
    EXPECT_EQ(state.topLeftY, 30);
    EXPECT_EQ(state.bottomRightX, 200);
    EXPECT_EQ(state.bottomRightY, 180.25);
    EXPECT_EQ(area.leftTop, Float2(12.5f, 30));
}

TEST_F(ViewPresentationStateSave, SavingFromAShownStateKeepsItsObjectsFirst) {
    show();
    add(DatumExtAnno::Measurement, {{10, 20}, {30.5f, 20}});
    Rect area;
    const SmartPointer<Datum> first = view->savePresentationState("first", area);
    ASSERT_TRUE(first);

    view->setDatum(first.get(), defaults());
    layOut();
    ASSERT_EQ(view->getAuxiliaryDatum(), first.get());
    ASSERT_EQ(view->getExtPresentationState(), first->ext->presentationState.get());
    add(DatumExtAnno::Arrow, {{50, 60}, {70, 60}});

    area = Rect();
    const SmartPointer<Datum> second = view->savePresentationState("second", area);
    ASSERT_TRUE(second);
    const DatumExtPresentationState& state = *second->ext->presentationState;
    ASSERT_EQ(state.graphicObjects.size(), 2u);
    EXPECT_EQ(state.graphicObjects[0].type, DatumExtPresentationState::TypePolyline);
    EXPECT_EQ(state.graphicObjects[0].points, first->ext->presentationState->graphicObjects[0].points);
    EXPECT_EQ(state.graphicObjects[1].type, DatumExtPresentationState::TypeArrow);
    expectNear(state.graphicObjects[1].points[0], ps(Float2(50, 60)), "the new arrow after them");
    ASSERT_EQ(state.textObjects.size(), 1u);
    EXPECT_EQ(state.textObjects[0].text, "20.50mm");
    // The new state refers to the series, not to the state it was saved from.
    ASSERT_EQ(state.qenReferences.size(), 1u);
    EXPECT_EQ(state.qenReferences[0].datumGUID, series->datumGUID);
}

// The view's next-state button is offered exactly while the inbox lists a state to step to: none
// before a save, the first of the series from the series, the next (wrapping) from a state.
TEST_F(ViewPresentationStateSave, TheNextStateButtonIsOfferedWhileTheInboxListsAState) {
    show();
    // As after a sign-in: states saved in no pool are not mistaken for shared ones.
    repository->sharePoolGUID = test::guidOf(0x5A, 2);
    GadgetButton* next = view->getInformationLayer()->nextPresentationStateButton.get();
    PatientList* list = shell->getPatientList();
    auto offered = [&] {
        list->slotServerListUpdated();
        list->updateList();
        view->updateInformationLayer();
        return next->isActive();
    };
    EXPECT_FALSE(offered()) << "the series has no state yet";

    add(DatumExtAnno::Measurement, {{10, 20}, {30.5f, 20}});
    Rect area;
    const SmartPointer<Datum> first = view->savePresentationState("first", area);
    ASSERT_TRUE(first);
    view->setDatum(series, defaults());
    layOut();
    EXPECT_TRUE(offered()) << "from the series, to its first state";

    shell->slotNextPresentationState();
    ASSERT_EQ(view->getAuxiliaryDatum(), first.get());
    EXPECT_FALSE(offered()) << "the only state shown: nothing to step to";

    area = Rect();
    const SmartPointer<Datum> second = view->savePresentationState("second", area);
    ASSERT_TRUE(second);
    view->setDatum(first.get(), defaults());
    layOut();
    EXPECT_TRUE(offered()) << "from the first state to the second";
    shell->slotNextPresentationState();
    EXPECT_NE(view->getAuxiliaryDatum(), first.get());
    EXPECT_TRUE(offered()) << "from the last state back to the first";
}

TEST_F(ViewPresentationStateSave, EveryKindConvertsAsTheTableSays) {
    show();
    DatumExtPresentationState state;

    DatumExtAnno* measurement = add(DatumExtAnno::Measurement, {{10, 10}, {22.3456f, 10}});
    view->convertExtAnno(measurement, &state);
    ASSERT_EQ(state.textObjects.size(), 1u);
    EXPECT_EQ(state.textObjects[0].text, "12.35mm") << "two decimals of 12.3456";

    DatumExtAnno* remote = add(DatumExtAnno::RemoteAngle, {{1, 2}, {3, 4}, {5, 6}, {7, 8}});
    remote->text = "90.00\xC2\xB0";
    DatumExtAnno* ratio = add(DatumExtAnno::LengthRatio, {{10, 20}, {30, 20}, {10, 40}, {20, 40}});
    ratio->text = "first";
    ratio->extraText = "second";
    DatumExtAnno* angle = add(DatumExtAnno::Angle, {{50, 50}, {60, 50}, {50, 60}});
    angle->text = "inner";
    angle->outline = {Float2(52, 50), Float2(51.5f, 51.5f), Float2(50, 52)};
    DatumExtAnno* arrow = add(DatumExtAnno::Arrow, {{80, 80}, {90, 95}});

    state = DatumExtPresentationState();
    for (DatumExtAnno* a : {remote, ratio, angle, arrow})
        view->convertExtAnno(a, &state);

    struct Expected {
        int32_t type;
        std::vector<Float2> world;
    };
    const Expected graphics[] = {
        {257, {{1, 2}, {3, 4}, {5, 6}, {7, 8}}},
        {257, {{10, 20}, {30, 20}, {10, 40}, {20, 40}}},
        {257, {{50, 50}, {60, 50}, {50, 50}, {50, 60}, {52, 50}, {51.5f, 51.5f}, {51.5f, 51.5f}, {50, 52}}},
        {264, {{80, 80}, {90, 95}}},
    };
    ASSERT_EQ(state.graphicObjects.size(), std::size(graphics));
    for (size_t i = 0; i < std::size(graphics); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(state.graphicObjects[i].type, graphics[i].type);
        ASSERT_EQ(state.graphicObjects[i].points.size(), graphics[i].world.size());
        for (size_t p = 0; p < graphics[i].world.size(); ++p)
            expectNear(state.graphicObjects[i].points[p], ps(graphics[i].world[p]), "point");
    }
    // Length ratio: the second text first; no text actors drawn, so each box is a handle.
    const char* texts[] = {"90.00\xC2\xB0", "second", "first", "inner"};
    ASSERT_EQ(state.textObjects.size(), std::size(texts));
    for (size_t i = 0; i < std::size(texts); ++i)
        EXPECT_EQ(state.textObjects[i].text, texts[i]) << i;
    expectNear(state.textObjects[1].topLeft, ps(Float2(10, 40)), "second text at its line's first handle");

    // With its text actor drawn, the box is the actor's rectangle on the screen.
    SmartPointer<TextActor> actor(new TextActor);
    const Float2 a = screen(Float2(50, 50)), b = screen(Float2(60, 40));
    actor->setBounds(Rect{a, b});
    angle->renderObjects[0] = actor.get();
    state = DatumExtPresentationState();
    view->convertExtAnno(angle, &state);
    ASSERT_EQ(state.textObjects.size(), 1u);
    expectNear(state.textObjects[0].topLeft, ps(Float2(50, 50)), "actor box", 1e-2f);
    expectNear(state.textObjects[0].bottomRight, ps(Float2(60, 40)), "actor box", 1e-2f);
}

TEST_F(ViewPresentationStateSave, FailuresKeepTheAnnotations) {
    Rect area;
    const std::string before = message(view);
    EXPECT_FALSE(view->savePresentationState("nothing shown", area));
    EXPECT_EQ(message(view), before) << "no message without an item";

    show();
    add(DatumExtAnno::Measurement, {{10, 20}, {30.5f, 20}});
    // Generating alone adds nothing and takes nothing away.
    const size_t items = repository->datums.size();
    ASSERT_TRUE(view->generatePresentationState(area));
    EXPECT_EQ(series->ext->annotations.size(), 1u);
    EXPECT_EQ(repository->datums.size(), items);

    // A series that cannot carry a state: the overlay says why.
    const SmartPointer<DatumExtPolicy> policy = series->ext->policy;
    series->ext->policy = nullptr;
    EXPECT_FALSE(view->generatePresentationState(area));
    EXPECT_FALSE(view->savePresentationState("no policy", area));
    EXPECT_STREQ(message(view), Object::tr("key-image-without-policy"));
    series->ext->policy = policy;
    const SmartPointer<DatumExtDICOM> dicom = series->ext->dicom;
    series->ext->dicom = nullptr;
    EXPECT_FALSE(view->savePresentationState("no DICOM record", area));
    EXPECT_STREQ(message(view), Object::tr("key-image-without-dicom"));
    series->ext->dicom = dicom;
    EXPECT_EQ(series->ext->annotations.size(), 1u) << "a failed save keeps the annotations";
    EXPECT_EQ(repository->datums.size(), items);
}

TEST_F(ViewPresentationStateSave, NoLogLineCarriesAnnotationTextsOrPatientValues) {
    show();
    DatumExtAnno* note = add(DatumExtAnno::Note, {{40, 50}});
    // Invalid UTF-8 makes the save repair the text, which logs a line.
    note->text = "secret finding \xFF";
    test::LogLines log;
    Rect area;
    ASSERT_TRUE(view->savePresentationState("secret description", area));
    storedState(repository->datums.back().get());
    bool repaired = false;
    for (const test::LogLines::Line& line : log.lines()) {
        repaired = repaired || line.text.find("changes=1") != std::string::npos;
        for (const char* secret : {"secret", "Phantom", "PH-0001"})
            EXPECT_EQ(line.text.find(secret), std::string::npos) << line.text;
    }
    EXPECT_TRUE(repaired);
}

} // namespace
} // namespace view_presentation_state_test
