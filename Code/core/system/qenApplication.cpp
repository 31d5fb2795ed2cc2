// qen::Application: its hidden record of shared interface objects, and Object::application().
#include "core/system/qenApplication.h"

#include "core/gui/qenGadget.h"
#include "core/gui/qenGadgetDropdown.h"
#include "core/gui/qenGadgetHelp.h"
#include "core/rendering/qenRenderer.h"
#include "core/system/qenSystem.h"
#include "core/types/qenSmartPointer.h"

namespace qen {

// Holds the counted references behind Application, whose setters fill the slots and whose getters
// hand out plain pointers from them. Such a pointer is null while its slot is empty, and it
// carries no reference, so a caller that keeps it past the slot's next change needs a reference of
// its own.
struct ApplicationInternals {
    SmartPointer<Renderer> renderer;
    SmartPointer<Gadget> rootGadget;
    SmartPointer<GadgetHelp> helpGadget;
    SmartPointer<GadgetDropdown> dropdownGadget;
};

Application::Application()
    : m_internals(new ApplicationInternals()) {}

Application::~Application() {
    // The overlays go before the tree they float over, and the tree before its renderer.
    m_internals->dropdownGadget.reset();
    m_internals->helpGadget.reset();
    m_internals->rootGadget.reset();
    m_internals->renderer.reset();
    // The record goes last, so m_internals still points to it while releasing the objects above
    // runs their destructors.
    delete m_internals;
}

void Application::setRenderer(Renderer* renderer) {
    m_internals->renderer = renderer;
}

void Application::setRootGadget(Gadget* gadget) {
    m_internals->rootGadget = gadget;
}

void Application::setHelpGadget(GadgetHelp* gadget) {
    m_internals->helpGadget = gadget;
}

void Application::setDropdownGadget(GadgetDropdown* gadget) {
    m_internals->dropdownGadget = gadget;
}

Renderer* Application::getRenderer() const {
    return m_internals->renderer.get();
}

Gadget* Application::getRootGadget() const {
    return m_internals->rootGadget.get();
}

GadgetHelp* Application::getHelpGadget() const {
    return m_internals->helpGadget.get();
}

GadgetDropdown* Application::getDropdownGadget() const {
    return m_internals->dropdownGadget.get();
}

// Null without a System, so code that may run before one exists or after it is gone must test the
// result.
Application* Object::application() {
    return internal::g_system ? internal::g_system->getApplication() : nullptr;
}

} // namespace qen
