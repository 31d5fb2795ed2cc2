// qen::test::DropdownTest: the application's drop-down list as the shell sets it up (layer 24,
// closed, in the root gadget, registered with the application) over a root of 640 × 960, with
// theme sizes A 40, B 8, D 8, a pixel scale of 1, driven frame by frame at an injected time
// through real touch passes. Text fields placed at fixed rectangles borrow it.
#pragma once

#include "core/gui/qenGadgetDropdown.h"
#include "core/gui/qenGadgetTextField.h"
#include "core/gui/qenTheme.h"
#include "core/system/qenApplication.h"
#include "support/qenFrameClockFixture.h"
#include "support/qenKeyboardRecorder.h"
#include "support/qenLayoutTestSupport.h"
#include "support/qenRecordingRenderer.h"
#include "support/qenTestTextFont.h"
#include "support/qenTouchDriver.h"
#include "support/qenWidgetTheme.h"

#include <initializer_list>
#include <optional>

namespace qen::test {

class DropdownTest : public FrameClockTest {
protected:
    // The widget sizes without E and G.
    static constexpr WidgetThemeSizes Sizes{.e = 0, .g = 0};
    static constexpr float A = Sizes.a, B = Sizes.b, D = Sizes.d, P = Sizes.pixelScale, W = 640, H = 960;

    void SetUp() override {
        FrameClockTest::SetUp();
        setWidgetTheme(system().getTheme(), Sizes);
        font = useTestTextFont(system().getTheme());
        system().framebufferWidth = int(W);
        system().framebufferHeight = int(H);
        beginStep(now);
        recorder.emplace();
        dropdown = new GadgetDropdown();
        dropdown->setLayer(24);
        dropdown->setActiveSkipAnim(false);
        root->insertChild(dropdown.get());
        system().getApplication()->setDropdownGadget(dropdown.get());
        root->setBounds(rect(0, 0, W, H));
        root->validateLayout();
        renderer.start();
    }
    void TearDown() override {
        system().getApplication()->setDropdownGadget(nullptr);
        dropdown = nullptr;
        root = nullptr;
        recorder.reset();
        FrameClockTest::TearDown();
    }

    // A field with suggestions at a fixed rectangle of the root.
    SmartPointer<GadgetTextField> addField(const Rect& at, std::initializer_list<const char*> suggestions) {
        SmartPointer<GadgetTextField> field(new GadgetTextField());
        SmartPointer<PinnedHolder> holder(new PinnedHolder(at));
        holder->insertChild(field.get());
        root->insertChild(holder.get());
        Vector<String> contents;
        for (const char* s : suggestions)
            contents.push_back(s);
        field->setDropdownContents(contents);
        return field;
    }
    void frame(std::initializer_list<Finger> fingers, float dt = 1, uint32_t ms = 16) {
        beginStep(now += ms);
        driver.pass(root.get(), fingers);
        root->forwardTimer(dt);
        renderer.draws.clear();
        driver.render(root.get(), &renderer);
    }
    void settle(int frames) {
        for (int i = 0; i < frames; ++i)
            frame({});
    }
    void tap(Float2 at) {
        frame({{nextFinger, at}});
        frame({});
        ++nextFinger;
        now += 1000;
    }
    // Takes a field (and its holder) out of the tree.
    void removeField(GadgetTextField* field) { root->removeChild(field->m_parent); }
    // The rows of the open list in order (the clearing row last).
    Vector<GadgetDropdownNode*> rows() const {
        Vector<GadgetDropdownNode*> out;
        for (const auto& n : dropdown->m_list->m_rootNode->m_nodes)
            out.push_back(dynamic_cast<GadgetDropdownNode*>(n.get()));
        return out;
    }
    Float2 centreOf(const Rect& r) const { return (r.leftTop + r.rightBottom) * 0.5f; }

    uint64_t now = 5000;
    uintptr_t nextFinger = 1;
    SmartPointer<BitmapFont> font;
    SmartPointer<Gadget> root{new Gadget()};
    SmartPointer<GadgetDropdown> dropdown;
    std::optional<KeyboardRecorder> recorder;
    TouchDriver driver;
    RecordingRenderer renderer;
};

} // namespace qen::test
