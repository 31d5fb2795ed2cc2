// qen::GadgetDialog: the shell's modal dialog: a message (markup), optionally a text input, and
// up to three buttons (OK, cancel, a small close button). Whoever opens it connects
// callerDelegate and gets one answer when it closes: 1 for OK, 0 for cancel, close or back. The
// receiver is dropped before the answer goes out, so a receiver may connect again and reopen the
// dialog from inside its answer slot.
#pragma once

#include "core/gui/qenGadgetButton.h"
#include "core/gui/qenGadgetTextField.h"
#include "core/gui/qenGadgetWindow.h"
#include "core/rendering/qenRectActor.h"
#include "core/rendering/qenTextActor.h"
#include "core/types/qenDelegate.h"
#include "core/types/qenMath.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenString.h"

namespace qen {

class GadgetDialog : public GadgetWindow {
    QEN_OBJECT(GadgetDialog)
public:
    // Bits, each switching one part or behaviour on; bits not named here are ignored.
    enum Layout : int {
        ShowMessage = 0x1,
        ShowCancel = 0x2,
        ShowOk = 0x4,
        ShowInput = 0x8,
        // A wide window docked at the bottom edge, no dimming, the message in white at the top
        // left.
        BarStyle = 0x20,
        Movable = 0x40,
        // Touches outside the dialog's parts reach the gadgets below.
        NotModal = 0x80,
        ShowClose = 0x100,

        LayoutMessage = ShowMessage | ShowOk,
        LayoutOkCancel = ShowMessage | ShowOk | ShowCancel,
        LayoutInput = ShowMessage | ShowOk | ShowCancel | ShowInput,
    };

    GadgetDialog();
    ~GadgetDialog() override;

    void onRender(Renderer* r) override;
    // The shown parts, the window's drag, then (unless NotModal) every new touch is claimed.
    void onTouch(TouchState* t) override;
    void onBack() override;
    void onLayout() override;

    // Opens the dialog with the markup text (null shows nothing) and the layout; an open dialog
    // takes the new text and layout at once. The input text is emptied.
    void popup(const char* text, Layout layout);
    // Closes the dialog, restores the button labels and the placeholder, and sends the result to
    // the receiver connected at this moment, which is disconnected first.
    void closeAndNotifyCaller(int result);
    void slotOk() { closeAndNotifyCaller(1); }
    void slotCancel() { closeAndNotifyCaller(0); }

    // The input's text; readable after the close until the next popup.
    String getInputText() const;
    // The placeholder shown while the input is empty, for this opening only.
    void setEmptyInputText(const String& text);
    // The OK button's label, for this opening only.
    void setOkButtonText(const char* text);
    // The window's width and height for the current layout and bounds.
    Float2 getDefaultSize();

    Delegate<void(int)> callerDelegate;
    SmartPointer<GadgetButton> okButton;
    SmartPointer<GadgetButton> closeButton;
    SmartPointer<GadgetButton> cancelButton;
    SmartPointer<RectActor> frameRect;
    SmartPointer<RectActor> dimRect;
    SmartPointer<TextActor> messageText;
    SmartPointer<GadgetTextField> inputField;
    int dialogLayout = LayoutMessage;

private:
    bool has(int bit) const { return (dialogLayout & bit) != 0; }
    // The message is laid out and drawn: always outside bar style, in it only while the window
    // is at least 7 A high.
    bool messageShown();
    // The buttons and the input take part only while their bits are set.
    void applyPartActivity();
};

} // namespace qen
