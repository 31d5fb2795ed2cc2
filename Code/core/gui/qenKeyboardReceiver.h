// qen::KeyboardReceiver: the interface of objects that take the platform keyboard's input.
//
// The platform keyboard owns the editing: a receiver gets the whole text and selection back
// whenever they change, and learns when the keyboard was dismissed.
#pragma once

#include "core/types/qenMath.h"

namespace qen {

class TouchState;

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
