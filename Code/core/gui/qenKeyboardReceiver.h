// qen::KeyboardReceiver: the interface of objects that take the platform keyboard's input.
//
// The platform keyboard owns the editing: a receiver gets the whole text and selection back
// whenever they change, and learns when the keyboard was dismissed.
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

    // The whole edited text and the selection (code points), whenever the platform's text changes.
    virtual void processKeyboardInput(const char* text, const IVec2<int>& selection) = 0;
    virtual void processKeyboardSelection(const IVec2<int>& selection) = 0;
    // The platform dismissed the keyboard.
    virtual void processKeyboardEnd() = 0;
    // Called for the current receiver during the touch pass.
    virtual void checkForTouch(TouchState*) {}
};

} // namespace qen
