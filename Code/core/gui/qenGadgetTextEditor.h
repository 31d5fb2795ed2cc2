// qen::GadgetTextEditor: the multi-line text input (report texts, descriptions, messages). Like
// the text field it edits nothing itself: the platform keyboard sends the whole text and
// selection back. The editor shows the text wrapped at its width in a scroll area, keeps the
// newlines, draws the cursor and scrolls so that the cursor's line stays in view.
//
// Every selection the editor receives is clamped to the text it holds, also one that the
// platform sent for a text of another length; the editor never indexes with an unclamped value.
#pragma once

#include "core/gui/qenGadgetButton.h"
#include "core/gui/qenGadgetScrollarea.h"
#include "core/gui/qenGadgetText.h"
#include "core/gui/qenKeyboardReceiver.h"
#include "core/rendering/qenRectActor.h"
#include "core/types/qenSignal.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenString.h"

#include <cstdint>

namespace qen {

class GadgetTextEditor : public GadgetButton, public KeyboardReceiver {
    QEN_OBJECT(GadgetTextEditor)
public:
    // Empty, plain keyboard; the text white, left and top aligned, in the medium font.
    GadgetTextEditor();
    ~GadgetTextEditor() override;

    // Tint, background, icon, text area, then the scroll area with the text and its cursor.
    void onRender(Renderer* r) override;
    // The scroll area, then the editor's own button handling (a tap places the cursor).
    void onTouch(TouchState* ts) override;
    // The scroll area and the button; with the keyboard, asks to be kept in view.
    void onTimer(float dt) override;
    // The text field's frame; the scroll area fills the text rectangle.
    void onLayout() override;

    // The text (null is empty), repaired to UTF-8; the cursor at its end. No signal.
    void setText(const char* text);
    // Shows the platform keyboard with the text and selection, then signalKeyboardShown.
    void showKeyboard();
    // Brings the cursor's line to the middle of the view when it lies more than a pixel outside.
    void scrollToCursorIfOutside();
    // True while the System's keyboard receiver is this editor.
    bool hasKeyboard() const;

    // A tap: the cursor at the tapped place of the shown text, else at the end; the keyboard.
    void slotSignalClickedTouch(TouchButton* touch);

    // KeyboardReceiver: the platform's whole text and selection; newlines stay, a tab ends the
    // editing.
    void processKeyboardInput(const char* text, const IVec2<int>& selection) override;
    void processKeyboardSelection(const IVec2<int>& selection) override;
    void processKeyboardEnd() override;
    // A touch that neither a button nor the scroll area owns, and that is no scroll touch,
    // hides the keyboard.
    void checkForTouch(TouchState* ts) override;

    Signal<void()> signalTextChanged;
    // 0 dismissed by the platform, 2 tab key.
    Signal<void(int)> signalEditingEnded;
    Signal<void()> signalKeyboardShown;
    SmartPointer<GadgetText> m_textGadget;
    SmartPointer<RectActor> m_textArea;
    // The text (UTF-8, newlines included); change it through setText.
    String m_content;
    // In code points; the cursor stands at the end.
    IVec2<int32_t> m_selection{0, 0};
    int32_t m_keyboardType = 0;
    SmartPointer<GadgetScrollarea> m_scrollArea;
    // The text begins with a right-to-left run (set while drawing).
    bool m_startsRightToLeft = false;

private:
    // After a change of text, selection or keyboard state: the shown text and cursor, the
    // layouts marked, the cursor's line brought into view.
    void refresh();
    // The cursor as drawn: at the selection's end with the keyboard, hidden otherwise.
    int shownCursor() const;

    // Whether m_content begins with a right-to-left run, measured once per change of it.
    bool m_contentRightToLeft = false;
};

} // namespace qen
