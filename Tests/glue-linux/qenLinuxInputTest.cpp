// qen::LinuxInput: the left button is one finger whose start, previous and current positions
// follow the mouse; the right button, the middle button and Ctrl with the left one are pointer
// touches with their button flags; a wheel notch is a one-snapshot pointer touch worth 120; the
// fingers of a touch screen are one touch each, scaled to the framebuffer; Escape and X1 count a
// back press; other windows' events are not used; a double click ends a double tap; a burst of
// motion costs one snapshot; bad coordinates, ids and deltas are dropped or clamped without
// losing a lift. Through a (hidden) window under Xvfb: polled SDL events reach the input, typed
// text reaches the keyboard receiver whole with its selection, Backspace, Delete and the arrows
// edit, Return confirms a text field, hiding the keyboard stops SDL's text input by the window's
// next read, keys typed behind a tap reach the input the tap chose, and a typed secret is wiped
// before its memory goes.
#include "glue-linux/qenLinuxInput.h"

#include "core/gui/qenGadgetTextEditor.h"
#include "core/gui/qenGadgetTextField.h"
#include "core/system/qenTouchState.h"
#include "glue-linux/qenLinuxGLWindow.h"
#include "support/qenFrameClockFixture.h"
#include "support/qenFreedSecretWatch.h"
#include "support/qenGLTestContext.h"
#include "support/qenKeyboardRecorder.h"
#include "support/qenTouchDriver.h"
#include "support/qenWidgetTheme.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

// A namespace of its own: the unity batches put this file beside others with helpers of the same
// names.
namespace linux_input_test {
namespace {

using qen::Float2;
using qen::IVec2;
using qen::LinuxInput;
using qen::SmartPointer;
using Call = qen::test::KeyboardInputRecorder::Call;

constexpr uint32_t Window = 7;
constexpr uint32_t OtherWindow = 8;
constexpr SDL_TouchID Screen = 5;

// What one touch looked like in one touch pass.
struct Seen {
    Float2 start;
    Float2 previous;
    Float2 position;
    uint32_t flags = 0;
    int32_t value = 0;
    bool began = false;
    bool ended = false;
    int32_t tapCount = 0;
    bool doubleTapEnd = false;
};
using Pass = std::vector<Seen>;

SDL_Event button(Uint32 type, Uint8 which, int x, int y, uint32_t window = Window) {
    SDL_Event e{};
    e.type = type;
    e.button.windowID = window;
    e.button.button = which;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    e.button.x = x;
    e.button.y = y;
    return e;
}
SDL_Event down(Uint8 which, int x, int y, uint32_t window = Window) {
    return button(SDL_MOUSEBUTTONDOWN, which, x, y, window);
}
SDL_Event up(Uint8 which, int x, int y, uint32_t window = Window) {
    return button(SDL_MOUSEBUTTONUP, which, x, y, window);
}
SDL_Event motion(int x, int y, uint32_t window = Window) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = window;
    e.motion.x = x;
    e.motion.y = y;
    return e;
}
SDL_Event wheel(int notches, int x, int y, uint32_t window = Window) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.windowID = window;
    e.wheel.y = notches;
    e.wheel.preciseY = float(notches);
    e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    e.wheel.mouseX = x;
    e.wheel.mouseY = y;
    return e;
}
SDL_Event finger(Uint32 type, SDL_FingerID id, float x, float y, SDL_TouchID device = Screen,
                 uint32_t window = Window) {
    SDL_Event e{};
    e.type = type;
    e.tfinger.touchId = device;
    e.tfinger.fingerId = id;
    e.tfinger.x = x;
    e.tfinger.y = y;
    e.tfinger.pressure = 1;
    e.tfinger.windowID = window;
    return e;
}
SDL_Event key(SDL_Keycode sym, Uint16 mod = KMOD_NONE, Uint8 repeat = 0, uint32_t window = Window) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.windowID = window;
    e.key.state = SDL_PRESSED;
    e.key.repeat = repeat;
    e.key.keysym.sym = sym;
    e.key.keysym.scancode = SDL_GetScancodeFromKey(sym);
    e.key.keysym.mod = mod;
    return e;
}
SDL_Event text(const char* typed, uint32_t window = Window) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = window;
    std::strncpy(e.text.text, typed, sizeof(e.text.text) - 1);
    return e;
}

class LinuxInputTest : public qen::test::FrameClockTest {
protected:
    void SetUp() override {
        FrameClockTest::SetUp();
        system().processFramebufferSizeChange(800, 600);
        beginStep(now);
        input = new LinuxInput(Window);
    }
    void TearDown() override {
        input = nullptr;
        SDL_SetModState(KMOD_NONE);
        FrameClockTest::TearDown();
    }

    qen::TouchState* touches() { return system().getTouchState(); }

    // The event handled at the clock's time ms.
    bool at(uint64_t ms, const SDL_Event& event) {
        setClock(ms);
        return input->handleEvent(event);
    }
    bool send(const SDL_Event& event) { return at(now, event); }

    // A step at ms: every pending snapshot gets its touch pass, oldest first.
    std::vector<Pass> step(uint64_t ms) {
        now = ms;
        beginStep(ms);
        std::vector<Pass> passes;
        while (touches()->prepareNewTouches()) {
            Pass pass;
            for (const auto& t : touches()->getAllTouches().active)
                pass.push_back({t->startPosition, t->previousPosition, t->position, t->flags, t->value,
                                t->began, t->ended, t->tapCount, t->isDoubleTapEnd()});
            passes.push_back(pass);
            touches()->processedTick();
        }
        return passes;
    }
    std::vector<Pass> step() { return step(now + 16); }

    uint64_t now = 1000;
    SmartPointer<LinuxInput> input;
};

TEST_F(LinuxInputTest, LeftButtonIsOneFingerWhosePositionsFollowTheMouse) {
    EXPECT_TRUE(send(down(SDL_BUTTON_LEFT, 10, 20)));
    std::vector<Pass> passes = step();
    ASSERT_EQ(passes.size(), 1u);
    ASSERT_EQ(passes[0].size(), 1u);
    EXPECT_TRUE(passes[0][0].began);
    EXPECT_EQ(passes[0][0].flags, 0u);
    EXPECT_EQ(passes[0][0].position, Float2(10, 20));

    EXPECT_TRUE(send(motion(30, 40)));
    EXPECT_TRUE(send(motion(50, 60)));
    EXPECT_FALSE(send(motion(50, 60))); // no movement, nothing new
    passes = step();
    ASSERT_EQ(passes.size(), 1u);
    ASSERT_EQ(passes[0].size(), 1u);
    EXPECT_FALSE(passes[0][0].began);
    EXPECT_EQ(passes[0][0].start, Float2(10, 20));
    EXPECT_EQ(passes[0][0].previous, Float2(10, 20));
    EXPECT_EQ(passes[0][0].position, Float2(50, 60));

    // Released a little further on: the touch moves there, then ends.
    EXPECT_TRUE(send(up(SDL_BUTTON_LEFT, 55, 65)));
    passes = step();
    ASSERT_EQ(passes.size(), 2u);
    ASSERT_EQ(passes[0].size(), 1u);
    EXPECT_EQ(passes[0][0].previous, Float2(50, 60));
    EXPECT_EQ(passes[0][0].position, Float2(55, 65));
    EXPECT_FALSE(passes[0][0].ended);
    ASSERT_EQ(passes[1].size(), 1u);
    EXPECT_TRUE(passes[1][0].ended);
    EXPECT_EQ(passes[1][0].start, Float2(10, 20));

    // A hovering mouse touches nothing.
    EXPECT_FALSE(send(motion(70, 80)));
    EXPECT_FALSE(touches()->isTouched());
}

TEST_F(LinuxInputTest, ButtonsAndCtrlChooseThePointerFlags) {
    struct Row {
        const char* name;
        Uint8 button;
        SDL_Keymod mod;
        uint32_t flags;
    };
    const Row rows[] = {
        {"left", SDL_BUTTON_LEFT, KMOD_NONE, 0x00},         {"right", SDL_BUTTON_RIGHT, KMOD_NONE, 0x0C},
        {"middle", SDL_BUTTON_MIDDLE, KMOD_NONE, 0x0A},     {"ctrl+left", SDL_BUTTON_LEFT, KMOD_LCTRL, 0x0A},
        {"ctrl+right", SDL_BUTTON_RIGHT, KMOD_RCTRL, 0x0C},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SDL_SetModState(row.mod);
        EXPECT_TRUE(send(down(row.button, 100, 100)));
        // A second button while one holds the pointer is not used.
        EXPECT_FALSE(
            send(down(row.button == SDL_BUTTON_LEFT ? SDL_BUTTON_RIGHT : SDL_BUTTON_LEFT, 100, 100)));
        EXPECT_TRUE(send(motion(120, 90)));
        std::vector<Pass> passes = step();
        ASSERT_EQ(passes.size(), 2u);
        for (const Pass& pass : passes) {
            ASSERT_EQ(pass.size(), 1u);
            EXPECT_EQ(pass[0].flags, row.flags);
        }
        EXPECT_EQ(passes[1][0].position, Float2(120, 90));
        SDL_SetModState(KMOD_NONE);
        EXPECT_TRUE(send(up(row.button, 120, 90)));
        passes = step(now + 2000); // far from the next row's press: never a further tap
        ASSERT_EQ(passes.size(), 1u);
        EXPECT_TRUE(passes[0][0].ended);
    }
}

TEST_F(LinuxInputTest, AWheelNotchIsAOneSnapshotPointerTouchWith120PerNotch) {
    struct Row {
        int notches;
        int32_t value;
    };
    const Row rows[] = {
        {1, 120}, {-1, -120}, {3, 360}, {INT_MAX, 10000 * 120}, {INT_MIN, -10000 * 120}, {10001, 10000 * 120},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.notches);
        EXPECT_TRUE(send(wheel(row.notches, 300, 200)));
        const std::vector<Pass> passes = step();
        ASSERT_EQ(passes.size(), 2u);
        ASSERT_EQ(passes[0].size(), 1u);
        EXPECT_EQ(passes[0][0].flags, 0x18u);
        EXPECT_EQ(passes[0][0].value, row.value);
        EXPECT_TRUE(passes[0][0].began);
        EXPECT_EQ(passes[0][0].position, Float2(300, 200));
        ASSERT_EQ(passes[1].size(), 1u);
        EXPECT_TRUE(passes[1][0].ended);
    }
    // A sideways turn, or none, is no notch.
    SDL_Event sideways = wheel(0, 300, 200);
    sideways.wheel.x = 2;
    EXPECT_FALSE(send(sideways));
    EXPECT_FALSE(touches()->isTouched());
}

TEST_F(LinuxInputTest, AWheelNotchWhileAButtonIsHeldLeavesTheHeldTouchAlone) {
    EXPECT_TRUE(send(down(SDL_BUTTON_RIGHT, 10, 10)));
    EXPECT_TRUE(send(wheel(1, 10, 10)));
    const std::vector<Pass> passes = step();
    ASSERT_EQ(passes.size(), 3u);
    EXPECT_EQ(passes[1].size(), 2u);
    ASSERT_EQ(passes[2].size(), 2u);
    int ended = 0;
    for (const Seen& t : passes[2]) {
        ended += t.ended;
        EXPECT_EQ(t.ended, t.flags == 0x18u);
    }
    EXPECT_EQ(ended, 1);
}

TEST_F(LinuxInputTest, FingersOfATouchScreenAreOneTouchEachScaledToTheFramebuffer) {
    EXPECT_TRUE(send(finger(SDL_FINGERDOWN, 1, 0.25f, 0.5f)));
    EXPECT_TRUE(send(finger(SDL_FINGERDOWN, 2, 0.75f, 0.25f)));
    std::vector<Pass> passes = step();
    ASSERT_EQ(passes.size(), 2u);
    ASSERT_EQ(passes[1].size(), 2u);
    EXPECT_EQ(passes[1][0].position, Float2(200, 300));
    EXPECT_EQ(passes[1][1].position, Float2(600, 150));
    EXPECT_EQ(passes[1][1].flags, 0u);

    EXPECT_TRUE(send(finger(SDL_FINGERMOTION, 1, 0.5f, 0.5f)));
    EXPECT_TRUE(send(finger(SDL_FINGERUP, 2, 0.75f, 0.25f)));
    passes = step();
    ASSERT_EQ(passes.size(), 2u);
    ASSERT_EQ(passes[0].size(), 2u);
    EXPECT_EQ(passes[0][0].position, Float2(400, 300));
    EXPECT_EQ(passes[0][0].previous, Float2(200, 300));
    ASSERT_EQ(passes[1].size(), 2u);
    for (const Seen& t : passes[1])
        EXPECT_EQ(t.ended, t.start == Float2(600, 150));

    // SDL's touch copies of mouse events, and its mouse copies of touches, are not used twice.
    EXPECT_FALSE(send(finger(SDL_FINGERDOWN, 9, 0.5f, 0.5f, SDL_MOUSE_TOUCHID)));
    SDL_Event copy = down(SDL_BUTTON_LEFT, 1, 1);
    copy.button.which = SDL_TOUCH_MOUSEID;
    EXPECT_FALSE(send(copy));
    passes = step();
    EXPECT_TRUE(passes.empty());
}

TEST_F(LinuxInputTest, EscapeAndMouseX1AreTheBackAction) {
    EXPECT_TRUE(send(key(SDLK_ESCAPE)));
    EXPECT_FALSE(send(key(SDLK_ESCAPE, KMOD_NONE, 1))); // the key held down repeats
    EXPECT_EQ(touches()->backPressCount, 1);
    EXPECT_TRUE(send(down(SDL_BUTTON_X1, 5, 5)));
    EXPECT_FALSE(send(up(SDL_BUTTON_X1, 5, 5)));
    EXPECT_EQ(touches()->backPressCount, 2);
    // Without a window manager SDL may know no keyboard focus: such keys are this window's.
    EXPECT_TRUE(send(key(SDLK_ESCAPE, KMOD_NONE, 0, 0)));
    EXPECT_EQ(touches()->backPressCount, 3);
    EXPECT_FALSE(touches()->isTouched());
    // A back press is a user action: the next step is a full one.
    EXPECT_EQ(system().changeStamp, system().frameTime.load());
}

TEST_F(LinuxInputTest, EventsOfAnotherWindowAreNotUsed) {
    const SDL_Event events[] = {
        down(SDL_BUTTON_LEFT, 1, 1, OtherWindow),
        down(SDL_BUTTON_X1, 1, 1, OtherWindow),
        wheel(1, 1, 1, OtherWindow),
        key(SDLK_ESCAPE, KMOD_NONE, 0, OtherWindow),
        finger(SDL_FINGERDOWN, 1, 0.5f, 0.5f, Screen, OtherWindow),
        text("x", OtherWindow),
    };
    for (const SDL_Event& event : events) {
        SCOPED_TRACE(event.type);
        EXPECT_FALSE(send(event));
    }
    EXPECT_FALSE(touches()->isTouched());
    EXPECT_EQ(touches()->backPressCount, 0);
    // Held by this window, the button is not let go by another window's release or motion.
    EXPECT_TRUE(send(down(SDL_BUTTON_LEFT, 1, 1)));
    EXPECT_FALSE(send(motion(9, 9, OtherWindow)));
    EXPECT_FALSE(send(up(SDL_BUTTON_LEFT, 1, 1, OtherWindow)));
    const std::vector<Pass> passes = step();
    ASSERT_EQ(passes.size(), 1u);
    EXPECT_FALSE(passes[0][0].ended);
}

TEST_F(LinuxInputTest, ADoubleClickWithin250msEndsADoubleTap) {
    struct Row {
        uint64_t secondHeld;
        bool doubleTap;
    };
    const Row rows[] = {{100, true}, {250, true}, {400, false}};
    uint64_t t = 1000;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.secondHeld);
        EXPECT_TRUE(at(t, down(SDL_BUTTON_LEFT, 100, 100)));
        step(t + 10);
        EXPECT_TRUE(at(t + 100, up(SDL_BUTTON_LEFT, 100, 100)));
        step(t + 110);
        EXPECT_TRUE(at(t + 300, down(SDL_BUTTON_LEFT, 102, 101)));
        step(t + 310);
        EXPECT_TRUE(at(t + 300 + row.secondHeld, up(SDL_BUTTON_LEFT, 102, 101)));
        // The release lands in the pass of its own step.
        const std::vector<Pass> passes = step(t + 300 + row.secondHeld);
        ASSERT_FALSE(passes.empty());
        const Seen& last = passes.back()[0];
        EXPECT_TRUE(last.ended);
        EXPECT_EQ(last.tapCount, 2);
        EXPECT_EQ(last.doubleTapEnd, row.doubleTap);
        t += 5000;
    }
}

TEST_F(LinuxInputTest, TenThousandMotionsInOneStepAreOneSnapshot) {
    EXPECT_TRUE(send(down(SDL_BUTTON_LEFT, 0, 0)));
    for (int i = 1; i <= 10000; ++i)
        send(motion(i % 800, i % 600));
    EXPECT_TRUE(send(up(SDL_BUTTON_LEFT, 10000 % 800, 10000 % 600)));
    const std::vector<Pass> passes = step();
    // Down, the motion, the release.
    ASSERT_EQ(passes.size(), 3u);
    EXPECT_EQ(passes[1][0].position, Float2(10000 % 800, 10000 % 600));
    EXPECT_TRUE(passes[2][0].ended);
}

TEST_F(LinuxInputTest, BadFingerInputIsDroppedWithoutLosingTheLift) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_FALSE(send(finger(SDL_FINGERDOWN, 1, nan, 0.5f)));
    EXPECT_FALSE(send(finger(SDL_FINGERDOWN, 1, 0.5f, inf)));
    EXPECT_FALSE(send(finger(SDL_FINGERDOWN, 1, 1e38f, 0.5f))); // infinite once scaled
    EXPECT_FALSE(touches()->isTouched());
    // Motion and lifts of fingers never seen down.
    EXPECT_FALSE(send(finger(SDL_FINGERMOTION, 3, 0.5f, 0.5f)));
    EXPECT_FALSE(send(finger(SDL_FINGERUP, 3, 0.5f, 0.5f)));

    EXPECT_TRUE(send(finger(SDL_FINGERDOWN, 1, 0.5f, 0.5f)));
    EXPECT_FALSE(send(finger(SDL_FINGERMOTION, 1, nan, nan)));
    std::vector<Pass> passes = step();
    ASSERT_EQ(passes.size(), 1u);
    EXPECT_EQ(passes[0][0].position, Float2(400, 300));

    // The same id down again: the first contact ends, a new one begins where it came down.
    EXPECT_TRUE(send(finger(SDL_FINGERDOWN, 1, 0.1f, 0.1f)));
    passes = step();
    ASSERT_EQ(passes.size(), 2u);
    EXPECT_TRUE(passes[0].empty() || passes[0][0].ended);
    ASSERT_EQ(passes[1].size(), 1u);
    EXPECT_EQ(passes[1][0].position, Float2(80, 60));
    EXPECT_TRUE(passes[1][0].began);

    // A lift at an unusable position still ends the touch where it was.
    EXPECT_TRUE(send(finger(SDL_FINGERUP, 1, inf, nan)));
    passes = step();
    ASSERT_EQ(passes.size(), 1u);
    EXPECT_TRUE(passes[0][0].ended);
    EXPECT_EQ(passes[0][0].position, Float2(80, 60));

    // Fingers beyond the contact limit are ignored; the ones down stay.
    int used = 0;
    for (int id = 100; id < 130; ++id)
        used += send(finger(SDL_FINGERDOWN, id, 0.01f * float(id - 100), 0.5f));
    EXPECT_EQ(used, int(LinuxInput::MaxContacts));
    passes = step();
    ASSERT_FALSE(passes.empty());
    EXPECT_EQ(passes.back().size(), LinuxInput::MaxContacts);
}

// Through a hidden window of the virtual display: SDL's own queue and text input.
class LinuxWindowInputTest : public qen::test::FrameClockTest {
protected:
    void SetUp() override {
        FrameClockTest::SetUp();
        QEN_SKIP_WITHOUT_DISPLAY();
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        beginStep(1000);
        window = new qen::LinuxGLWindow();
        qen::LinuxGLWindow::Options options;
        options.width = 160;
        options.height = 120;
        options.hidden = true;
        ASSERT_TRUE(window->open(options));
        window->attachToSystem();
        input = window->getInput();
        ASSERT_NE(input, nullptr);
        id = input->getWindowID();
        // Whatever the display said about the new window is read now.
        window->pollEvents();
        while (touches()->prepareNewTouches())
            touches()->processedTick();
    }
    void TearDown() override {
        if (window)
            window->close();
        window = nullptr;
        FrameClockTest::TearDown();
    }

    qen::TouchState* touches() { return system().getTouchState(); }

    SmartPointer<qen::LinuxGLWindow> window;
    LinuxInput* input = nullptr;
    uint32_t id = 0;
    uint64_t stepTime = 1000;
};

TEST_F(LinuxWindowInputTest, PolledEventsReachTheInput) {
    EXPECT_EQ(window->getDrawableSize(), IVec2<int>(160, 120));
    SDL_Event press = down(SDL_BUTTON_LEFT, 40, 30, id);
    ASSERT_EQ(SDL_PushEvent(&press), 1);
    SDL_Event back = key(SDLK_ESCAPE, KMOD_NONE, 0, id);
    ASSERT_EQ(SDL_PushEvent(&back), 1);
    window->pollEvents();
    EXPECT_EQ(touches()->backPressCount, 1);
    ASSERT_TRUE(touches()->prepareNewTouches());
    const auto& active = touches()->getAllTouches().active;
    ASSERT_EQ(active.size(), 1u);
    EXPECT_EQ(active[0]->position, Float2(40, 30));
    EXPECT_EQ(active[0]->flags, 0u);
    touches()->processedTick();
    EXPECT_FALSE(touches()->prepareNewTouches());
}

// A gadget whose children keep the bounds they are given.
class PlacedChildren : public qen::Gadget {
public:
    void onLayout() override {}
};

// What is typed right behind a tap that moves the keyboard, queued in SDL with the tap's press
// and release and read in one step, reaches the input the tap chose, every character of it: from
// a one-line field to a number field (the System hides the keyboard and shows it anew for
// another kind), between fields of one kind, to a password field, into and out of the
// multi-line editor, and behind a tap on the clear button of the field that has the keyboard.
// Whether the step that reads the tap takes touches (a full frame) or leaves them to the next
// (an idle frame, which only notes that the screen was touched) makes no difference.
TEST_F(LinuxWindowInputTest, KeysTypedBehindATapReachTheInputItChose) {
    qen::test::setWidgetTheme(system().getTheme());
    qen::test::TouchDriver driver;
    struct Inputs {
        SmartPointer<qen::Gadget> root{new PlacedChildren()};
        SmartPointer<qen::GadgetTextField> name{new qen::GadgetTextField()};
        SmartPointer<qen::GadgetTextField> level{new qen::GadgetTextField()};
        SmartPointer<qen::GadgetTextField> window{new qen::GadgetTextField()};
        SmartPointer<qen::GadgetTextField> secret{new qen::GadgetTextField()};
        SmartPointer<qen::GadgetTextEditor> notes{new qen::GadgetTextEditor()};
    };
    enum Target { Name, Level, WindowField, Secret, Notes, ClearWindow };
    // What a target is: its text, where a tap on it lands, and how it takes the keyboard.
    struct Input {
        const qen::String* text;
        qen::Rect tapped;
        std::function<void()> showKeyboard;
    };
    const auto inputOf = [](Inputs& in, Target t) {
        const auto input = [](auto& gadget) {
            return Input{&gadget->m_content, gadget->getBounds(), [&gadget] { gadget->showKeyboard(); }};
        };
        switch (t) {
        case Name:
            return input(in.name);
        case Level:
            return input(in.level);
        case Secret:
            return input(in.secret);
        case Notes:
            return input(in.notes);
        case ClearWindow: {
            Input clear = input(in.window);
            clear.tapped = in.window->m_clearButton->getBounds();
            return clear;
        }
        case WindowField:
        default:
            return input(in.window);
        }
    };
    struct Case {
        const char* what;
        Target from;
        Target to;
        const char* typed;
        const char* expected;
    };
    const Case cases[] = {
        {"a one-line field to a number field", Name, Level, "7", "407"},
        {"a number field to a one-line field", Level, Name, "abdomen", "New presetabdomen"},
        {"a number field to another", WindowField, Level, "9", "409"},
        {"a one-line field to a password field", Name, Secret, "pw", "pw"},
        {"a number field to the editor", Level, Notes, "rim", "Check the rim"},
        {"the editor to a one-line field", Notes, Name, "x", "New presetx"},
        {"the clear button of the field that has it", WindowField, ClearWindow, "1200", "1200"},
    };
    for (const Case& c : cases)
        for (const bool touchPassInThatStep : {true, false}) {
            SCOPED_TRACE(testing::Message()
                         << c.what << (touchPassInThatStep ? ", a full frame" : ", an idle frame"));
            Inputs in;
            in.root->setBounds(qen::Rect{Float2(0, 0), Float2(400, 400)});
            qen::GadgetTextField* const fields[] = {in.name.get(), in.level.get(), in.window.get(),
                                                    in.secret.get()};
            const int kinds[] = {0, 3, 3, 2};
            const char* texts[] = {"New preset", "40", "400", ""};
            for (int i = 0; i < 4; ++i) {
                qen::GadgetTextField* field = fields[i];
                field->m_keyboardType = kinds[i];
                field->setText(texts[i]);
                field->setBounds(qen::Rect{Float2(0, 50.0f * float(i)), Float2(400, 50.0f * float(i) + 40)});
                in.root->insertChild(field);
            }
            in.notes->setText("Check the ");
            in.notes->setBounds(qen::Rect{Float2(0, 200), Float2(400, 300)});
            in.root->insertChild(in.notes.get());
            // A step of the program: the window's events, then (on a full frame) the touch pass
            // and the timer pass.
            const auto step = [&](bool touchPass) {
                beginStep(stepTime += 16);
                window->pollEvents();
                if (!touchPass)
                    return;
                driver.takePending(in.root.get());
                in.root->forwardTimer(1);
            };
            inputOf(in, c.from).showKeyboard();
            // The clear button is there to tap once it has faded in beside the text.
            for (int i = 0; c.to == ClearWindow && i < 200 &&
                            in.window->m_clearButton->m_animColor.getClampedAnimFactor() < 1;
                 ++i)
                step(true);
            const std::string before = inputOf(in, c.from).text->c_str();

            const qen::Rect tapped = inputOf(in, c.to).tapped;
            const Float2 p((tapped.leftTop.x + tapped.rightBottom.x) / 2,
                           (tapped.leftTop.y + tapped.rightBottom.y) / 2);
            for (SDL_Event event : {down(SDL_BUTTON_LEFT, int(p.x), int(p.y), id),
                                    up(SDL_BUTTON_LEFT, int(p.x), int(p.y), id), text(c.typed, id)})
                ASSERT_EQ(SDL_PushEvent(&event), 1);
            step(touchPassInThatStep);
            for (int i = 0; i < 3; ++i)
                step(true);
            EXPECT_STREQ(inputOf(in, c.to).text->c_str(), c.expected);
            if (c.to != ClearWindow) {
                EXPECT_EQ(inputOf(in, c.from).text->c_str(), before);
            }
            system().hideKeyboard(nullptr);
            window->pollEvents();
            // The next case's tap is no second tap of this one.
            stepTime += 1000;
        }
}

// A double click queued whole while the program was busy is taken in one step, as a double tap:
// its second click left for a late next step would count as a tap of its own. Keys after it still
// wait for the next step.
TEST_F(LinuxWindowInputTest, ADoubleClickQueuedInOneStepIsTakenThereAsADoubleTap) {
    SmartPointer<qen::test::KeyboardInputRecorder> field(new qen::test::KeyboardInputRecorder());
    system().showKeyboard(field.get(), "", 1, IVec2<int>(0, 0));
    for (SDL_Event event :
         {down(SDL_BUTTON_LEFT, 40, 90, id), up(SDL_BUTTON_LEFT, 40, 90, id),
          down(SDL_BUTTON_LEFT, 41, 90, id), up(SDL_BUTTON_LEFT, 41, 90, id), text("x", id)})
        ASSERT_EQ(SDL_PushEvent(&event), 1);
    window->pollEvents();
    int passes = 0;
    bool doubleTap = false;
    while (touches()->prepareNewTouches()) {
        ++passes;
        for (const auto& touch : touches()->getAllTouches().active)
            doubleTap = doubleTap || touch->isDoubleTapEnd();
        touches()->processedTick();
    }
    EXPECT_EQ(passes, 4);
    EXPECT_TRUE(doubleTap);
    EXPECT_EQ(field->lastText(), "");
    window->pollEvents();
    EXPECT_EQ(field->lastText(), "x");
}

TEST_F(LinuxWindowInputTest, TypedTextReachesTheReceiverWholeAndTheKeysEditIt) {
    // Text input runs only while a receiver holds the keyboard.
    EXPECT_FALSE(SDL_IsTextInputActive());
    EXPECT_FALSE(input->handleEvent(text("x", id)));
    SmartPointer<qen::test::KeyboardInputRecorder> receiver(new qen::test::KeyboardInputRecorder());
    system().showKeyboard(receiver.get(), "h\xC3\xA9llo", 1, IVec2<int>(5, 5));
    EXPECT_TRUE(SDL_IsTextInputActive());
    EXPECT_EQ(system().keyboardHeight, 0);

    // Through SDL's queue first, then straight in.
    SDL_Event typed = text("!", id);
    ASSERT_EQ(SDL_PushEvent(&typed), 1);
    window->pollEvents();
    struct Row {
        SDL_Event event;
        bool used;
        Call::Kind kind;
        std::string text;
        IVec2<int> selection;
    };
    const Row rows[] = {
        {key(SDLK_BACKSPACE, KMOD_NONE, 0, id), true, Call::Input, "h\xC3\xA9llo", {5, 5}},
        {key(SDLK_LEFT, KMOD_NONE, 0, id), true, Call::Selection, "", {4, 4}},
        {key(SDLK_HOME, KMOD_LSHIFT, 0, id), true, Call::Selection, "", {0, 4}},
        {text("J", id), true, Call::Input, "Jo", {1, 1}},
        {key(SDLK_RIGHT, KMOD_NONE, 0, id), true, Call::Selection, "", {2, 2}},
        {key(SDLK_RIGHT, KMOD_NONE, 0, id), false, Call::Selection, "", {2, 2}},
        {key(SDLK_DELETE, KMOD_NONE, 0, id), false, Call::Input, "", {2, 2}},
        {key(SDLK_LEFT, KMOD_LSHIFT, 0, id), true, Call::Selection, "", {1, 2}},
        {key(SDLK_DELETE, KMOD_NONE, 0, id), true, Call::Input, "J", {1, 1}},
        {text("\xE2\x82\xAC", id), true, Call::Input, "J\xE2\x82\xAC", {2, 2}},
        {key(SDLK_F13, KMOD_NONE, 0, id), false, Call::Input, "", {0, 0}},
        {key(SDLK_RETURN, KMOD_NONE, 0, id), true, Call::Input, "J\xE2\x82\xAC\n", {3, 3}},
    };
    ASSERT_EQ(receiver->calls.size(), 1u);
    EXPECT_EQ(receiver->calls[0].text, "h\xC3\xA9llo!");
    EXPECT_EQ(receiver->calls[0].selection, IVec2<int>(6, 6));
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.event.type << " " << row.event.key.keysym.sym);
        const size_t before = receiver->calls.size();
        EXPECT_EQ(input->handleEvent(row.event), row.used);
        if (!row.used) {
            EXPECT_EQ(receiver->calls.size(), before);
            continue;
        }
        ASSERT_EQ(receiver->calls.size(), before + 1);
        const Call& call = receiver->calls.back();
        EXPECT_EQ(call.kind, row.kind);
        EXPECT_EQ(call.text, row.text);
        EXPECT_EQ(call.selection, row.selection);
    }
    EXPECT_EQ(system().keyboardHeight, 0);

    // Hidden: typing goes nowhere, and SDL's text input stops when the window reads its events
    // next.
    system().hideKeyboard(receiver.get());
    const size_t calls = receiver->calls.size();
    EXPECT_FALSE(input->handleEvent(text("y", id)));
    EXPECT_FALSE(input->handleEvent(key(SDLK_BACKSPACE, KMOD_NONE, 0, id)));
    EXPECT_EQ(receiver->calls.size(), calls);
    window->pollEvents();
    EXPECT_FALSE(SDL_IsTextInputActive());

    // Hidden and shown again before that (the switch to a field of another kind): it runs on.
    system().showKeyboard(receiver.get(), "z", 1, IVec2<int>(1, 1));
    system().hideKeyboard(receiver.get());
    system().showKeyboard(receiver.get(), "z", 3, IVec2<int>(1, 1));
    window->pollEvents();
    EXPECT_TRUE(SDL_IsTextInputActive());

    // A receiver that dies holding the keyboard ends the text input at the next key.
    receiver = nullptr;
    EXPECT_FALSE(input->handleEvent(text("y", id)));
    window->pollEvents();
    EXPECT_FALSE(SDL_IsTextInputActive());
}

TEST_F(LinuxWindowInputTest, ReturnConfirmsATextField) {
    SmartPointer<qen::GadgetTextField> field(new qen::GadgetTextField());
    std::vector<int> ended;
    field->signalEditingEnded.connect([&ended](int how) { ended.push_back(how); });
    field->setText("ab");
    field->showKeyboard();
    ASSERT_TRUE(SDL_IsTextInputActive());
    EXPECT_TRUE(input->handleEvent(text("c", id)));
    EXPECT_EQ(field->m_content, "abc");
    EXPECT_TRUE(input->handleEvent(key(SDLK_RETURN, KMOD_NONE, 0, id)));
    EXPECT_EQ(field->m_content, "abc");
    EXPECT_EQ(ended, std::vector<int>{1});
    EXPECT_EQ(system().getKeyboardReceiver(), nullptr);
    window->pollEvents();
    EXPECT_FALSE(SDL_IsTextInputActive());
}

// Keeps only the last text it was handed, in place, so the test itself frees nothing that held it.
class SecretReceiver : public qen::Object, public qen::KeyboardReceiver {
public:
    void processKeyboardInput(const char* text, const IVec2<int>&) override {
        std::strncpy(last.data(), text, last.size() - 1);
    }
    void processKeyboardSelection(const IVec2<int>&) override {}
    void processKeyboardEnd() override {}
    std::array<char, 64> last{};
};

TEST_F(LinuxWindowInputTest, ATypedSecretIsWipedBeforeItsMemoryGoes) {
    const std::string secret = "correct horse battery staple";
    // The same text as the buffer holds it: one 32-bit code point each.
    std::string codePoints;
    for (const char c : secret)
        codePoints.append(std::string{c, '\0', '\0', '\0'});
    SmartPointer<SecretReceiver> receiver(new SecretReceiver());
    {
        qen::test::FreedSecretWatch released;
        system().showKeyboard(receiver.get(), "", 2, IVec2<int>(0, 0));
        for (const char c : secret)
            input->handleEvent(text(std::string(1, c).c_str(), id));
        input->handleEvent(key(SDLK_BACKSPACE, KMOD_NONE, 0, id));
        system().hideKeyboard(receiver.get());
        released.stop();
        EXPECT_STREQ(receiver->last.data(), "correct horse battery stapl");
        EXPECT_FALSE(released.sawReleased(secret.substr(0, 16)));
        EXPECT_FALSE(released.sawReleased(codePoints.substr(0, 64)));
    }
}

} // namespace
} // namespace linux_input_test
