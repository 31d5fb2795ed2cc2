// qen::test::ShellInputSteps<Fixture>: a shell fixture driven through the Linux input path. SDL
// events (mouse, fingers of a touch screen, keys and typed text) are handed to a qen::LinuxInput at
// the start of whole main-loop steps of the shell, each a given number of milliseconds after the
// last.
#pragma once

#include "core/types/qenMath.h"
#include "core/types/qenSmartPointer.h"
#include "glue-linux/qenLinuxInput.h"

#include <SDL.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace qen::test {

template <class Fixture>
class ShellInputSteps : public Fixture {
protected:
    static constexpr uint32_t Window = 7;
    static constexpr SDL_TouchID Screen = 5; // not listed by SDL: a touch screen

    void SetUp() override {
        Fixture::SetUp();
        if (this->HasFatalFailure())
            return;
        input = new LinuxInput(Window);
    }
    void TearDown() override {
        input = nullptr;
        Fixture::TearDown();
    }

    // One main-loop step ms after the last, the events handed to the input at its start.
    void frame(std::initializer_list<SDL_Event> events, uint32_t ms = 16) {
        now += ms;
        this->setClock(now);
        for (const SDL_Event& e : events)
            input->handleEvent(e);
        this->system().changeStamp = uint32_t(now);
        this->system().processEvents(0);
    }

    static SDL_Event mouseButton(Uint32 type, Float2 p, Uint8 which = SDL_BUTTON_LEFT) {
        SDL_Event e{};
        e.type = type;
        e.button.windowID = Window;
        e.button.button = which;
        e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.button.clicks = 1;
        e.button.x = int(p.x);
        e.button.y = int(p.y);
        return e;
    }
    static SDL_Event mouseMotion(Float2 p) {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = Window;
        e.motion.x = int(p.x);
        e.motion.y = int(p.y);
        return e;
    }
    // Notches of the mouse wheel (positive away from the user) with the pointer at p.
    static SDL_Event mouseWheel(int notches, Float2 p) {
        SDL_Event e{};
        e.type = SDL_MOUSEWHEEL;
        e.wheel.windowID = Window;
        e.wheel.y = notches;
        e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
        e.wheel.mouseX = int(p.x);
        e.wheel.mouseY = int(p.y);
        return e;
    }
    // Typed text, as the desktop's text input delivers it.
    static SDL_Event textInput(const char* text) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        e.text.windowID = Window;
        std::strncpy(e.text.text, text, sizeof(e.text.text) - 1);
        return e;
    }
    // A key pressed.
    static SDL_Event keyDown(SDL_Keycode sym) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.windowID = Window;
        e.key.state = SDL_PRESSED;
        e.key.keysym.sym = sym;
        return e;
    }
    // A finger of the touch screen at a framebuffer pixel; SDL gives fingers as fractions of it.
    static SDL_Event finger(Uint32 type, SDL_FingerID id, Float2 pixel, Float2 framebuffer) {
        SDL_Event e{};
        e.type = type;
        e.tfinger.touchId = Screen;
        e.tfinger.fingerId = id;
        e.tfinger.x = pixel.x / framebuffer.x;
        e.tfinger.y = pixel.y / framebuffer.y;
        e.tfinger.pressure = 1;
        e.tfinger.windowID = Window;
        return e;
    }

    SmartPointer<LinuxInput> input;
    uint64_t now = 2000;
};

} // namespace qen::test
