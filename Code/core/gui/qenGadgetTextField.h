// qen::GadgetTextField: the one-line text input. The field never edits text itself: the
// platform keyboard, which the System shows for it, owns the editing and sends the whole text
// and selection back through the keyboard-receiver operations. The field shows its text
// (masked for secret input), a cursor, a hint while it is empty, a clear button while it has
// the keyboard and a drop-down button when it has suggestions; it keeps the cursor in view by
// scrolling long text sideways and asks an enclosing scroll area to keep it in view. Input
// beyond its maximum length flows on into the next field, so a value split over several fields
// (a date) is typed in one go.
//
// Secret fields (keyboard types 2 and 6): the content is never logged and only stars are drawn;
// every copy the field makes is overwritten before it is released (replaced, cleared, or with
// the field); the touch text never holds it, and suggestions are refused. The platform keyboard
// gets the text, as it must to edit it.
#pragma once

#include "core/gui/qenGadgetButton.h"
#include "core/gui/qenGadgetScrollarea.h"
#include "core/gui/qenGadgetText.h"
#include "core/gui/qenKeyboardReceiver.h"
#include "core/rendering/qenRectActor.h"
#include "core/rendering/qenTextActor.h"
#include "core/types/qenContainers.h"
#include "core/types/qenSignal.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenString.h"
#include "core/types/qenWeakPointer.h"

#include <cstdint>

namespace qen {

class GadgetTextField : public GadgetButton, public KeyboardReceiver {
    QEN_OBJECT(GadgetTextField)
public:
    // Empty, plain keyboard, no limit; both small buttons hidden at once; long-press help off.
    GadgetTextField();
    // A secret content is overwritten first.
    ~GadgetTextField() override;

    // Tint, background, icon, text area, hint, text with its cursor, then the small buttons.
    void onRender(Renderer* r) override;
    // The small buttons and the touch area, then the field's own button handling.
    void onTouch(TouchState* ts) override;
    // Fades the small buttons in and out; while the field has the keyboard it asks an
    // enclosing scroll area to keep it in view.
    void onTimer(float dt) override;
    // Icon square at the left, the text area inset from the background, room at the right for
    // the small buttons growing with their fade, the text inset once more.
    void onLayout() override;

    // The text (null is empty), repaired to UTF-8; the cursor at its end. No signal.
    void setText(const char* text);
    // Empties the text and shows the keyboard for the field.
    void clear();
    // Shows the platform keyboard with the text and selection, then signalKeyboardShown.
    void showKeyboard();
    // Hides the keyboard if this field has it.
    void hideKeyboard();
    // True while the System's keyboard receiver is this field.
    bool hasKeyboard() const;
    // True for the keyboard types whose text is masked (2 secret text, 6 number pad).
    bool isSecret() const { return m_keyboardType == 2 || m_keyboardType == 6; }

    // Suggestions for the drop-down list; a secret field refuses them with a warning.
    void setDropdownContents(const Vector<String>& contents);

    // A tap on the field: the cursor at the tapped place of a shown text, else at the end;
    // then the keyboard.
    void slotSignalClickedTouch(TouchButton* touch);
    void slotClearButtonClicked();
    // Opens the drop-down list with the suggestions (the list itself comes with the drop-down).
    void slotShowDropdown();

    // KeyboardReceiver: the platform's whole text and selection; return and tab end the editing,
    // input beyond m_maxLength flows into an empty next field.
    void processKeyboardInput(const char* text, const IVec2<int>& selection) override;
    void processKeyboardSelection(const IVec2<int>& selection) override;
    void processKeyboardEnd() override;
    // A touch that neither a button nor the touch area owns, and that is no scroll touch,
    // hides the keyboard.
    void checkForTouch(TouchState* ts) override;

    Signal<void()> signalTextChanged;
    // 0 dismissed by the platform, 1 return key, 2 tab key.
    Signal<void(int)> signalEditingEnded;
    Signal<void()> signalKeyboardShown;
    // The touch area's content; never drawn, never given the text.
    SmartPointer<GadgetText> m_touchText;
    SmartPointer<RectActor> m_textArea;
    SmartPointer<GadgetButton> m_clearButton;
    Float4 m_textColor;
    // Markup shown while the text is empty, and instead while empty with the keyboard.
    String m_hintText;
    String m_hintTextEditing;
    // The text (UTF-8); change it through setText.
    String m_content;
    // In code points; the cursor stands at the end.
    IVec2<int32_t> m_selection{0, 0};
    int32_t m_keyboardType = 0;
    // Maximum number of code points; 0 for none.
    int32_t m_maxLength = 0;
    // Receives the input beyond m_maxLength; held weakly, so a field that died is forgotten.
    WeakPointer<GadgetTextField> m_nextField;
    // Covers the text rectangle; takes part in the touch and timer passes only.
    SmartPointer<GadgetScrollarea> m_touchArea;
    SmartPointer<TextActor> m_textActor;
    SmartPointer<GadgetButton> m_dropdownButton;
    // A suggestion was swiped away, or picked, in the drop-down (its index).
    Signal<void(int)> signalLineDeleted;
    Signal<void(int)> signalLineSelected;
    // The text begins with a right-to-left run (set while drawing).
    bool m_startsRightToLeft = false;
    bool m_clearButtonEnabled = true;
    Vector<String> m_dropdownContents;

private:
    // Takes text as the content, overwriting a secret content first.
    void replaceContent(String&& text);
    // The text as drawn: the content, or one star per code point for a secret field.
    const String& shownText();

    // Counts content changes made here, so drawing measures the content again only after one
    // (or when its length changed behind the field's back).
    uint64_t m_contentSerial = 0;
    uint64_t m_shownSerial = ~uint64_t(0);
    size_t m_shownBytes = 0;
    bool m_shownSecret = false;
    String m_stars;
    bool m_shownRightToLeft = false;
};

} // namespace qen
