// qen::KeyboardReceiver: the interface of whatever receives the on-screen keyboard's input
// (text fields, the text editor, the annotation controller). The platform keyboard owns the
// editing and reports the whole text and selection back; the System holds the receiver weakly.
#pragma once

#include "core/types/qenMath.h"

namespace qen {

class TouchState;

// The keyboard a receiver asks the platform for: 1 plain text without autocorrection, 2 secret
// text, 3 numbers and punctuation, 4 URL, 5 e-mail address, 6 number pad, 7 name and phone pad;
// 0 and any other value plain text with autocorrection.
enum KeyboardType : int {};

class KeyboardReceiver {
public:
    virtual ~KeyboardReceiver() = default;

    // The whole edited text (UTF-8) and the selection in code points, on every change.
    virtual void processKeyboardInput(const char* text, const IVec2<int>& selection) = 0;
    virtual void processKeyboardSelection(const IVec2<int>& selection) = 0;
    // The platform dismissed the keyboard.
    virtual void processKeyboardEnd() = 0;
    // Called for the current receiver during the touch pass, so it can end editing on a touch
    // elsewhere.
    virtual void checkForTouch(TouchState*) {}
};

} // namespace qen
