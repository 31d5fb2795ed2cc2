// The script classes of the gadgets: "Gadget" with its passes, activity, bounds and layer;
// "GadgetLabel" adding views of its two animated colours; "GadgetButton" adding a view of its
// click signal. The script classes have no base classes: each binder fills its class with the
// members of the one it extends first, and the adapters of a base type accept an instance of a
// derived type.
#include "core/gui/qenAnimColor.h"
#include "core/gui/qenGadget.h"
#include "core/gui/qenGadgetButton.h"
#include "core/gui/qenGadgetLabel.h"
#include "core/rendering/qenRenderer.h"
#include "core/system/qenTouchState.h"
#include "glue-squirrel/qenSqBindings.h"
#include "glue-squirrel/qenSqVectors.h"

namespace qenSq {
namespace {

// The click signal is the button's own: its receivers are the button's, and a signal is never
// copied.
SQInteger refuseSignalClickedAssignment(SQVM* vm) {
    return raise(vm, "signalClicked cannot be assigned");
}

// The passes reach the renderer and the touch state without a null test: a call without a real
// one is refused before it gets there.
template <class A, SQFUNCTION Call>
SQInteger requireObject(SQVM* vm) {
    if (sq_gettop(vm) == 3 && !nativeOf<A>(vm, 2))
        return raise(vm, "native method call with an argument of the wrong class");
    return Call(vm);
}

} // namespace
} // namespace qenSq

namespace qen {

using qenSq::addField;
using qenSq::addMethod;
using qenSq::addProperty;
using qenSq::addStatic;
using qenSq::SqGlobal;
using qenSq::SqMember;

void Gadget::bindSqVM(qenSq::Object* scriptClass) {
    Object::bindSqVM(scriptClass);
    addStatic(scriptClass, "getStaticClassName", &SqGlobal<const char*>::Func0, &Gadget::getStaticClassName);
    addMethod(scriptClass, "forwardRender",
              &qenSq::requireObject<Renderer, &SqMember<Gadget, void>::Func1<Renderer*>>,
              &Gadget::forwardRender);
    addMethod(scriptClass, "forwardTouch",
              &qenSq::requireObject<TouchState, &SqMember<Gadget, void>::Func1<TouchState*>>,
              &Gadget::forwardTouch);
    addMethod(scriptClass, "forwardTimer", &SqMember<Gadget, void>::Func1<float>, &Gadget::forwardTimer);
    addMethod(scriptClass, "postLayout", &SqMember<Gadget, void>::Func0, &Gadget::postLayout);
    addMethod(scriptClass, "validateLayout", &SqMember<Gadget, void>::Func0, &Gadget::validateLayout);
    // Virtual: a label fades, a plain gadget only flags.
    addMethod(scriptClass, "setActive", &SqMember<Gadget, void>::Func1<bool>, &Gadget::setActive);
    addMethod(scriptClass, "isActive", &SqMember<Gadget, bool>::Func0C, &Gadget::isActive);
    addMethod(scriptClass, "activate", &SqMember<Gadget, void>::Func0, &Gadget::activate);
    addMethod(scriptClass, "deactivate", &SqMember<Gadget, void>::Func0, &Gadget::deactivate);
    addMethod(scriptClass, "isVisible", &SqMember<Gadget, bool>::Func0, &Gadget::isVisible);
    addMethod(scriptClass, "isBlockingUnderlying", &SqMember<Gadget, bool>::Func0,
              &Gadget::isBlockingUnderlying);
    addMethod(scriptClass, "isTouchable", &SqMember<Gadget, bool>::Func0, &Gadget::isTouchable);
    addProperty(scriptClass, "m_bounds", &Gadget::getBounds, &Gadget::setBounds);
    addMethod(scriptClass, "getBounds", &SqMember<Gadget, const Rect&>::Func0C, &Gadget::getBounds);
    addMethod(scriptClass, "setBounds", &SqMember<Gadget, void>::Func1<const Rect&>, &Gadget::setBounds);
    addProperty(scriptClass, "m_layer", &Gadget::getLayer, &Gadget::setLayer);
    addMethod(scriptClass, "getLayer", &SqMember<Gadget, int>::Func0C, &Gadget::getLayer);
    addMethod(scriptClass, "setLayer", &SqMember<Gadget, void>::Func1<int>, &Gadget::setLayer);
}

void GadgetLabel::bindSqVM(qenSq::Object* scriptClass) {
    Gadget::bindSqVM(scriptClass);
    addStatic(scriptClass, "getStaticClassName", &SqGlobal<const char*>::Func0,
              &GadgetLabel::getStaticClassName);
    // Views: the colour inside the label, changed in place; assigning copies a whole colour in.
    addField(scriptClass, "m_frontColor", &GadgetLabel::m_frontColor);
    addField(scriptClass, "m_backColor", &GadgetLabel::m_backColor);
}

void GadgetButton::bindSqVM(qenSq::Object* scriptClass) {
    GadgetLabel::bindSqVM(scriptClass);
    addStatic(scriptClass, "getStaticClassName", &SqGlobal<const char*>::Func0,
              &GadgetButton::getStaticClassName);
    Signal<void()> GadgetButton::*signal = &GadgetButton::signalClicked;
    qenSq::addAccessor(scriptClass, "signalClicked", &qenSq::MemberAccess<GadgetButton, Signal<void()>>::Get,
                       &qenSq::refuseSignalClickedAssignment, &signal, sizeof(signal));
}

void AnimColor::bindSqVM(qenSq::Object* scriptClass) {
    Object::bindSqVM(scriptClass);
    addStatic(scriptClass, "getStaticClassName", &SqGlobal<const char*>::Func0,
              &AnimColor::getStaticClassName);
}

} // namespace qen
