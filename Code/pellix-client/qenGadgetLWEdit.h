// qen::GadgetLWEdit: the modal panel in which the user names a new level/window preset or
// changes the name, level and window of one. The preset list (qenLWPresetList.h) owns it, fills
// its fields, opens it and listens to its ok and cancel signals; the panel only collects the
// texts and checks them. While shown it shades what lies below and lets no touch through.
#pragma once

#include "core/gui/qenGadgetAnimColor.h"
#include "core/gui/qenGadgetButton.h"
#include "core/gui/qenGadgetLabelExt.h"
#include "core/gui/qenGadgetTextField.h"
#include "core/rendering/qenRectActor.h"
#include "core/types/qenSignal.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenString.h"

namespace qen {

class GadgetLWEdit : public GadgetAnimColor {
    QEN_OBJECT(GadgetLWEdit)
public:
    using Field = GadgetLabelExt<GadgetTextField>;

    GadgetLWEdit();
    ~GadgetLWEdit() override;

    // Shade, frame, the three fields and the two buttons under the panel's fade.
    void onRender(Renderer* r) override;
    // Fields and buttons, then every touch still free is claimed.
    void onTouch(TouchState* t) override;
    void onTimer(float dt) override;
    void onLayout() override;
    // The fade; opening shows the keyboard for the name, closing hides any field's keyboard.
    void setActive(bool active) override;

    void setOkText(const char* text);
    // False with message set to the failing rule's translation: an empty name or one of more
    // than 100 bytes ("invalid-preset-name"), a level or window that is not numeric
    // ("invalid-level", "invalid-window"). True leaves message alone.
    bool validContent(String& message) const;
    void setFieldTexts(const char* name, const char* level, const char* window);
    String getNameText() const { return m_nameField->m_field.m_content; }
    String getLevelText() const { return m_levelField->m_field.m_content; }
    String getWindowText() const { return m_windowField->m_field.m_content; }

    // Close, then announce.
    void slotOk();
    void slotCancel();

    Signal<void()> signalOk;
    Signal<void()> signalCancel;
    // Set by the list: the dialog fills a preset that was just added (else a rename).
    bool m_adding = false;
    SmartPointer<RectActor> m_frame;
    SmartPointer<RectActor> m_shade;
    SmartPointer<Field> m_nameField;
    SmartPointer<Field> m_levelField;
    SmartPointer<Field> m_windowField;
    SmartPointer<GadgetButton> m_okButton;
    SmartPointer<GadgetButton> m_cancelButton;
};

} // namespace qen
