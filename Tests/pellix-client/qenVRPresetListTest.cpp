// The volume-rendering preset list over the shell with the phantom: its eight rows in order under
// their header, a tap on each row through the real input path (SDL mouse events into the shell's
// frame) storing the row's number in the active view and closing the window, nothing done without
// an active view, and the video gadget drawn over a 3D view only for a preset other than 0.
#include "pellix-client/qenVRPresetList.h"
#include "core/gui/qenTheme.h"
#include "pellix-client/inbox/qenPatientList.h"
#include "pellix-client/qenGadgetRenderWindow.h"
#include "pellix-client/qenShellInputSteps.h"
#include "pellix-client/qenVRNode.h"
#include "pellix-client/qenView.h"
#include "pellix-client/qenViewFixture.h"
#include "support/qenRecordingRenderer.h"
#include "support/qenWidgetTheme.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vr_preset_list_test {
namespace {

using qen::Float2;
using qen::SmartPointer;
using qen::VRNode;
using qen::VRPresetList;

class VRPresetListTest : public qen::test::ShellInputSteps<qen::test::ViewTest> {
protected:
    void SetUp() override {
        now = 5000;
        ShellInputSteps::SetUp();
        if (HasFatalFailure())
            return;
        qen::Theme* theme = system().getTheme();
        font = qen::test::useTestTextFont(theme);
        theme->m_sizeA = 20;
        theme->m_sizeB = 8;
        theme->m_sizeC = 40;
        theme->m_sizeD = 8;
        list = shell->getVRPresetList();
        shell->getPatientList()->getGUI()->setActive(false);
    }
    std::vector<VRNode*> rows() {
        std::vector<VRNode*> out;
        for (const auto& n : list->getTreeList()->getActiveNode()->m_nodes)
            out.push_back(dynamic_cast<VRNode*>(n.get()));
        return out;
    }
    void open() {
        list->activate();
        for (int i = 0; i < 40; ++i)
            frame({});
        ASSERT_TRUE(list->getTreeList()->isActive());
    }
    void click(Float2 p) {
        frame({mouseButton(SDL_MOUSEBUTTONDOWN, p)}, 600);
        frame({mouseButton(SDL_MOUSEBUTTONUP, p)}, 40);
    }
    static Float2 centre(const qen::Rect& r) {
        return Float2((r.leftTop.x + r.rightBottom.x) / 2, (r.leftTop.y + r.rightBottom.y) / 2);
    }
    qen::GadgetRenderWindow* window() { return view->getRenderWindow(); }

    SmartPointer<qen::BitmapFont> font;
    VRPresetList* list = nullptr;
};

TEST_F(VRPresetListTest, EightRowsInOrderUnderTheirHeader) {
    const std::vector<std::string> expected = {
        "No volume visualization", "CT Generic", "CT Thorax Large", "CT Thorax Small", "CT Bone",
        "CT Bone Gradient",        "CT Cardiac", "MR Generic"};
    const std::vector<VRNode*> r = rows();
    ASSERT_EQ(r.size(), expected.size());
    for (size_t i = 0; i < r.size(); ++i) {
        ASSERT_NE(r[i], nullptr);
        EXPECT_EQ(r[i]->getName(), expected[i]);
        EXPECT_EQ(r[i]->getType(), int(i));
        EXPECT_EQ(r[i]->m_nameActor->getText(), expected[i]);
        EXPECT_EQ(r[i]->m_secondActor->getText(), "");
        EXPECT_TRUE(r[i]->m_tappable);
    }
    qen::GadgetTreeList* tree = list->getTreeList();
    EXPECT_EQ(tree->getActiveNode(), list->getRootNode());
    EXPECT_EQ(list->getRootNode()->getType(), -1);
    EXPECT_EQ(list->getRootNode()->getName(), "");
    EXPECT_EQ(tree->getActiveNode()->getTitleText(), "Volume Rendering Presets");
    EXPECT_EQ(tree->m_rootSprite.get(), system().getSprite("icon-volumerendering.png"));
    EXPECT_STREQ(list->getDynamicClassName(), "VRPresetList");
    EXPECT_STREQ(r[0]->getDynamicClassName(), "VRNode");
    // In the shell's root, on its layer, closed.
    EXPECT_EQ(tree->m_parent, shell->getRoot());
    EXPECT_EQ(tree->getLayer(), 5);
    EXPECT_FALSE(tree->isActive());
    // A row is the margin's ceiling (half the test font's line of 20) and the two lines high; the
    // empty second line still measures one line.
    EXPECT_FLOAT_EQ(r[1]->getVerticalNodeSize(300), 10 + 20 + 20);
}

TEST_F(VRPresetListTest, ATapSetsTheActiveViewsPresetAndClosesTheWindow) {
    view->setDatum(phantom(), defaults());
    for (const bool tablet : {false, true}) {
        system().getTheme()->m_tablet = tablet;
        list->getTreeList()->m_sidePanel = tablet;
        for (int k : {3, 7, 0, 1}) {
            SCOPED_TRACE(std::string(tablet ? "tablet, row " : "phone, row ") + std::to_string(k));
            window()->setVolumeRenderingPreset(5);
            open();
            click(centre(rows()[size_t(k)]->getBounds()));
            EXPECT_EQ(window()->getVolumeRenderingPreset(), k);
            EXPECT_FALSE(list->getTreeList()->isActive());
        }
    }
}

TEST_F(VRPresetListTest, WithoutAnActiveViewATapChangesNothingAndTheWindowStays) {
    view->setDatum(phantom(), defaults());
    window()->setVolumeRenderingPreset(2);
    open();
    shell->setActiveView(nullptr);
    list->slotSelect(rows()[6]);
    EXPECT_TRUE(list->getTreeList()->isActive());
    EXPECT_EQ(window()->getVolumeRenderingPreset(), 2);
    shell->setActiveView(view);
}

TEST_F(VRPresetListTest, OnlyA3DViewWithAPresetDrawsTheVideo) {
    const struct {
        int viewMode, row;
        bool video;
    } cases[] = {{3, 0, false}, {3, 1, true}, {3, 7, true}, {0, 4, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE("view mode " + std::to_string(c.viewMode) + ", row " + std::to_string(c.row));
        qen::View::ViewParameters parameters = defaults();
        parameters.viewMode = c.viewMode;
        view->setDatum(phantom(), parameters);
        window()->onTimer(1);
        list->slotSelect(rows()[size_t(c.row)]);
        // Outside GL the toolkit draws nothing: what the recorder sees is the video gadget.
        SmartPointer<qen::test::RecordingRenderer> recorder(new qen::test::RecordingRenderer);
        recorder->start();
        window()->onRender(recorder.get());
        recorder->stop();
        EXPECT_EQ(!recorder->draws.empty(), c.video);
        view->setDatum(nullptr, defaults());
    }
}

} // namespace
} // namespace vr_preset_list_test
