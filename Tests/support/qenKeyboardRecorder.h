// qen::test::KeyboardRecorder: stands in for the platform keyboard. Bound to the System's show
// and hide delegates while it lives, it records every show (text, keyboard type, selection) and
// hide; type() sends a new text to the System's keyboard receiver as the platform does after
// each key. It lives between the System's initialisation and its end.
// qen::test::KeyboardInputRecorder is the other side: a keyboard receiver that records what the
// platform keyboard hands it (whole texts with their selections, selections, ends), for tests of
// a platform layer's keyboard.
#pragma once

#include "core/gui/qenKeyboardReceiver.h"
#include "core/system/qenSystem.h"
#include "core/types/qenObject.h"
#include "core/types/qenString.h"

#include <string>
#include <vector>

namespace qen::test {

class KeyboardRecorder : public Object {
public:
    struct Event {
        bool shown = false; // false: hidden
        std::string text;
        int type = 0;
        IVec2<int> selection{0, 0};
    };

    KeyboardRecorder() {
        // The test holds the recorder by value; the delegates hold it weakly.
        increaseReferenceCount();
        internal::g_system->delegateShowKeyboard.connect(this, &KeyboardRecorder::show);
        internal::g_system->delegateHideKeyboard.connect(this, &KeyboardRecorder::hide);
    }
    ~KeyboardRecorder() override {
        internal::g_system->delegateShowKeyboard.clear();
        internal::g_system->delegateHideKeyboard.clear();
    }

    void show(const char* text, int type, const IVec2<int>& selection) {
        events.push_back({true, text ? text : "", type, selection});
        shownText = text ? text : "";
        visible = true;
    }
    void hide() {
        events.push_back({false, {}, 0, {0, 0}});
        visible = false;
    }

    // The platform's text changed: the whole text and the selection go to the receiver.
    void type(const char* text, const IVec2<int>& selection) {
        if (KeyboardReceiver* receiver = internal::g_system->getKeyboardReceiver())
            receiver->processKeyboardInput(text, selection);
    }
    void type(const char* text) {
        const int n = int(String(text).utf8_size());
        type(text, IVec2<int>(n, n));
    }
    // The number of shows since the events were last cleared.
    int shows() const {
        int n = 0;
        for (const Event& e : events)
            n += e.shown;
        return n;
    }

    std::vector<Event> events;
    std::string shownText;
    bool visible = false;
};

// A keyboard receiver that records every call in order.
class KeyboardInputRecorder : public Object, public KeyboardReceiver {
public:
    struct Call {
        enum Kind { Input, Selection, End } kind = Input;
        std::string text; // Input only
        IVec2<int> selection{0, 0};
    };

    void processKeyboardInput(const char* text, const IVec2<int>& selection) override {
        calls.push_back({Call::Input, text ? text : "", selection});
    }
    void processKeyboardSelection(const IVec2<int>& selection) override {
        calls.push_back({Call::Selection, {}, selection});
    }
    void processKeyboardEnd() override { calls.push_back({Call::End, {}, {0, 0}}); }

    // The text of the last input call ("" when none came).
    std::string lastText() const {
        for (auto call = calls.rbegin(); call != calls.rend(); ++call) {
            if (call->kind == Call::Input)
                return call->text;
        }
        return {};
    }

    std::vector<Call> calls;
};

} // namespace qen::test
