// qen::GadgetStructuredReportDialog: the movable window in which the user writes a structured
// report: a heading set by the owner, a one-line series description, a multi-line report text,
// OK and Cancel at the bottom right and a close icon at the top right. It answers once through
// resultDelegate (1 OK, 0 cancel or back) and can be locked with a warning, in which state only
// Cancel and the close icon react. It knows nothing of reports or studies: the report creation
// (qenStructuredReportCreation.h) owns it, relabels its buttons and rewires two of them.
//
// Main thread only.
#pragma once

#include "core/gui/qenGadgetButton.h"
#include "core/gui/qenGadgetTextEditor.h"
#include "core/gui/qenGadgetTextField.h"
#include "core/gui/qenGadgetWindow.h"
#include "core/rendering/qenRectActor.h"
#include "core/rendering/qenTextActor.h"
#include "core/types/qenDelegate.h"
#include "core/types/qenMath.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenString.h"

namespace qen {

class GadgetStructuredReportDialog : public GadgetWindow {
    QEN_OBJECT(GadgetStructuredReportDialog)
public:
    GadgetStructuredReportDialog();
    ~GadgetStructuredReportDialog() override;

    // Frame, heading, inputs and buttons under the window's colour; the warning untinted on top.
    void onRender(Renderer* r) override;
    // Unless locked OK and the inputs; Cancel and the close icon always; then the drag, and
    // every new touch left over is claimed.
    void onTouch(TouchState* t) override;
    void onBack() override;
    void onLayout() override;

    // Unlocked, placed anew, the report text emptied with the keyboard on it, faded in.
    void popup();
    void setTitleText(const char* markup);
    void setSeriesDescription(const String& text);
    String getSeriesDescription() const;
    // UTF-8, newlines as typed.
    String getReportText() const;
    // Only Cancel and the close icon react; the text is shown over the window (it is drawn
    // through the markup parser: callers pass their own texts, not outside ones). Hides the
    // keyboard.
    void lock(const char* warning);
    void unlock();
    bool isLocked() const { return m_locked; }

    void slotOk();
    void slotCancel();
    // Fades out, unlocks, restores the labels and sends result to the receiver connected now,
    // which is disconnected first; a second call notifies nobody.
    void closeAndNotifyCaller(int result);
    // (W - 1.5 A, 10 A) of the bounds when they are at least 10 A high, else the bounds' size.
    Float2 getDefaultSize();
    // The window is lower than 10 A: no heading, only the input with the keyboard.
    bool isSmall();

    Delegate<void(int)> resultDelegate;
    SmartPointer<GadgetButton> m_okButton;
    SmartPointer<GadgetButton> m_closeButton;
    SmartPointer<GadgetButton> m_cancelButton;
    SmartPointer<RectActor> m_frameRect;
    SmartPointer<TextActor> m_title;
    SmartPointer<GadgetTextEditor> m_reportText;
    SmartPointer<GadgetTextField> m_seriesDescription;
    bool m_locked = false;
    TextActor m_warning;
    // Whether each input took part in the last layout (a small window shows one at most).
    bool m_reportTextShown = true;
    bool m_seriesDescriptionShown = true;

private:
    // The window's colour turns to rgb, keeping its fade.
    void tintWindow(const Float4& rgb);
};

} // namespace qen
