// The ownership policies of the framework's bound classes (the gadgets among them), and the one
// signal binding that exists (the no-argument signal's). Every file that makes or uses a class of
// these types includes it, so that each type has one policy everywhere.
#pragma once

#include "core/system/qenSystem.h"
#include "core/system/qenTouchState.h"
#include "core/types/qenSharedQueue.h"
#include "core/types/qenSignal.h"
#include "glue-squirrel/qenSqAdapters.h"

namespace qen {
class AnimColor;
class Gadget;
class GadgetButton;
class GadgetLabel;
} // namespace qen

namespace qenSq {

// Scripts make gadgets of their own and hold them by reference; a copy of a gadget would be a
// second node with the same children.
template <>
struct PolicyOf<qen::Gadget> {
    static constexpr Policy value = Policy::NoCopy;
};
template <>
struct PolicyOf<qen::GadgetLabel> {
    static constexpr Policy value = Policy::NoCopy;
};
template <>
struct PolicyOf<qen::GadgetButton> {
    static constexpr Policy value = Policy::NoCopy;
};
// A label's colours are reached as views only: a colour made or copied by a script would belong
// to no label.
template <>
struct PolicyOf<qen::AnimColor> {
    static constexpr Policy value = Policy::NoConstructor;
};

// Scripts obtain the System and the touch state; they never make or copy one.
template <>
struct PolicyOf<qen::System> {
    static constexpr Policy value = Policy::NoConstructor;
};
// The VM lives inside the System, so its scripts cannot outlive it; a reference per script
// instance would keep the System, and with it the VM, alive for ever.
template <>
struct HoldsReference<qen::System> {
    static constexpr bool value = false;
};
template <>
struct PolicyOf<qen::TouchState> {
    static constexpr Policy value = Policy::NoConstructor;
};
// Scripts may make signals and queues of their own, but not copy one.
template <>
struct PolicyOf<qen::Signal<void()>> {
    static constexpr Policy value = Policy::NoCopy;
};
template <>
struct PolicyOf<qen::SharedQueue<void()>> {
    static constexpr Policy value = Policy::NoCopy;
};

} // namespace qenSq

namespace qen {
template <>
void Signal<void()>::bindSqVM(qenSq::Object* scriptClass);
} // namespace qen
