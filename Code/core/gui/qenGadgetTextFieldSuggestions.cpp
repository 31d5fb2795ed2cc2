// qen::GadgetTextField's suggestions: the field borrows the application's one drop-down list,
// fills it with its remembered entries and takes back a picked, swiped or clearing row.
#include "core/gui/qenGadgetDropdown.h"
#include "core/gui/qenGadgetTextField.h"
#include "core/gui/qenTheme.h"
#include "core/system/qenApplication.h"
#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"

namespace qen {

namespace {

GadgetDropdown* sharedDropdown() {
    Application* app = internal::g_system ? internal::g_system->getApplication() : nullptr;
    return app ? app->getDropdownGadget() : nullptr;
}

} // namespace

void GadgetTextField::setDropdownContents(const Vector<String>& contents) {
    if (isSecret()) {
        QEN_LOG_WARNING << "qen::GadgetTextField::setDropdownContents: a secret field takes no suggestions";
        return;
    }
    m_dropdownContents = contents;
}

void GadgetTextField::slotShowDropdown() {
    GadgetDropdown* dropdown = sharedDropdown();
    if (!dropdown)
        return;
    if (dropdown->isActive() && dropdown->m_trackedGadget.get() == this) {
        dropdown->setActive(false);
        dropdown->trackGadget(nullptr);
        return;
    }
    // Remembered entries of a secret field would show what was typed in it.
    if (isSecret())
        return;
    dropdown->setContents(m_dropdownContents);
    dropdown->delegateLineDeleted.connect(this, &GadgetTextField::slotDropdownLineDeleted);
    dropdown->delegateLineSelected.connect(this, &GadgetTextField::slotDropdownLineSelected);
    dropdown->delegateClear.connect(this, &GadgetTextField::slotClearButtonClicked);
    dropdown->setActive(true);
    dropdown->trackGadget(this);
    const Theme* t = internal::g_system ? internal::g_system->getTheme() : nullptr;
    dropdown->m_targetInset = Float2(0, t ? float(t->m_sizeB) * 0.5f : 0.0f);
}

void GadgetTextField::slotDropdownLineDeleted(int index) {
    signalLineDeleted.send(index);
}

void GadgetTextField::slotDropdownLineSelected(int index) {
    if (GadgetDropdown* dropdown = sharedDropdown())
        dropdown->setActive(false);
    if (index < 0 || size_t(index) >= m_dropdownContents.size())
        return;
    // A copy: a receiver of the signals may set new contents.
    const String picked = m_dropdownContents[size_t(index)];
    setText(picked.c_str());
    signalTextChanged.send();
    signalLineSelected.send(index);
}

} // namespace qen
