// qen::test::TouchDriver: feeds touches to a gadget tree as the frame loop does: one snapshot of
// the fingers that are down goes through TouchState::pushRawTouchList, then a touch pass
// prepares it, hands it to the root gadget, then to the keyboard receiver's checkForTouch, and
// settles the touches. As in the frame loop, the touches' iteration marks are cleared before the
// root, before the keyboard receiver and before a render (a pressed look marks the touches it
// reads, and a mark left over from the last frame would hide an ended touch from its owner).
// Fingers are small numbers.
#pragma once

#include "core/gui/qenGadget.h"
#include "core/gui/qenKeyboardReceiver.h"
#include "core/system/qenSystem.h"
#include "core/system/qenTouchState.h"
#include "core/types/qenSmartPointer.h"

#include <cstdint>
#include <initializer_list>

namespace qen::test {

struct Finger {
    uintptr_t id;
    Float2 position;
    uint32_t flags = 0;
    int32_t value = 0; // a wheel's turn
};

class TouchDriver {
public:
    TouchState* touches() { return internal::g_system->getTouchState(); }

    // The snapshot of the fingers down now (none lifts every finger), then one touch pass over
    // root at the System's current frame time.
    void pass(Gadget* root, std::initializer_list<Finger> fingers) {
        SmartPointer<TouchState::RawTouchList> list(new TouchState::RawTouchList());
        for (const Finger& f : fingers)
            list->touches.push_back({reinterpret_cast<const void*>(f.id), f.position,
                                     internal::g_system->frameTime.load(), f.flags, f.value});
        touches()->pushRawTouchList(list.get());
        takePending(root);
    }
    // The touch pass over root alone: every snapshot queued (by a platform's input) is taken.
    void takePending(Gadget* root) {
        while (touches()->prepareNewTouches()) {
            touches()->clearIterated();
            root->forwardTouch(touches());
            if (KeyboardReceiver* receiver = internal::g_system->getKeyboardReceiver()) {
                touches()->clearIterated();
                receiver->checkForTouch(touches());
            }
            touches()->processedTick();
        }
    }
    // The render pass of the frame loop: fresh iteration marks, then the root draws.
    void render(Gadget* root, Renderer* renderer) {
        touches()->clearIterated();
        root->forwardRender(renderer);
    }
};

} // namespace qen::test
