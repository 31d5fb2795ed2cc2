// qen::GadgetDialog: the shell's modal dialog: a text (markup allowed) with OK, OK and Cancel, or
// a text input with OK and Cancel; one result receiver (1 OK, 0 otherwise) that the next popup
// replaces.
#pragma once

#include "core/gui/qenGadget.h"
#include "core/types/qenDelegate.h"
#include "core/types/qenString.h"

namespace qen {

class GadgetDialog : public Gadget {
    QEN_OBJECT(GadgetDialog)
public:
    enum Layout { LayoutMessage = 5, LayoutOkCancel = 7, LayoutInput = 15 };

    void popup(const char*, Layout) {}
    void setOkButtonText(const char*) {}
    void setEmptyInputText(const char*) {}
    String getInputText() const { return String(); }

    Delegate<void(int)> delegateResult;
};

} // namespace qen
