// qen::GadgetAnnotEdit: the modal panel in which the user types a new name for an annotation. The
// annotation list window (qenAnnotationList.h) owns it, fills its name field, opens it and listens
// to its ok and cancel signals; the panel only collects the text and refuses none. While shown it
// shades what lies below and lets no touch through; the level/window preset edit panel
// (qenGadgetLWEdit.h) is its larger sibling.
#pragma once

#include "core/gui/qenGadgetAnimColor.h"
#include "core/gui/qenGadgetButton.h"
#include "core/gui/qenGadgetLabelExt.h"
#include "core/gui/qenGadgetTextField.h"
#include "core/rendering/qenRectActor.h"
#include "core/types/qenSignal.h"
#include "core/types/qenSmartPointer.h"

namespace qen {

class GadgetAnnotEdit : public GadgetAnimColor {
    QEN_OBJECT(GadgetAnnotEdit)
public:
    using Field = GadgetLabelExt<GadgetTextField>;

    GadgetAnnotEdit();
    ~GadgetAnnotEdit() override;

    // Shade, frame, then the name field and the two buttons under the panel's fade.
    void onRender(Renderer* r) override;
    // The field and the buttons, then every touch still free is claimed.
    void onTouch(TouchState* t) override;
    // The fade and the parts; an open panel whose field lost the keyboard closes without a
    // signal (the user dismissed the keyboard).
    void onTimer(float dt) override;
    void onLayout() override;
    // The fade; opening shows the keyboard for the name field, closing hides it.
    void setActive(bool active) override;

    void setOkText(const char* text);
    GadgetTextField* getNameField() { return &m_nameField->m_field; }

    // Close, then announce: the listener runs with the panel already inactive.
    void slotOk();
    void slotCancel();
    // The name field's text-changed receiver; the panel checks nothing while typing.
    void slotNewText() {}

    Signal<void()> signalOk;
    Signal<void()> signalCancel;
    SmartPointer<RectActor> m_frame;
    SmartPointer<RectActor> m_shade;
    SmartPointer<Field> m_nameField;
    SmartPointer<GadgetButton> m_okButton;
    SmartPointer<GadgetButton> m_cancelButton;
};

} // namespace qen
