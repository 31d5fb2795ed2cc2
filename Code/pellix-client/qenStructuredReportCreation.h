// qen::StructuredReportCreation: writes a short free-text report about the study of the active
// view and saves it as a new "SR" series of that study. It starts a report for the active view's
// item, opens the report dialog, keeps the report while the user looks at other images, locks
// the dialog while the active view shows another study, and on saving builds the report's
// content tree and the new item, which the repository stores and uploads. The shell owns one,
// inserts its dialog into the gadget tree and drives it from its menu entry, its report button
// and its per-frame update.
//
// DICOM texts and the typed report come from outside: the dialog's heading escapes them, and no
// log line carries them.
//
// Main thread only.
#pragma once

#include "core/types/qenItem.h"
#include "core/types/qenObject.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenString.h"
#include "core/types/qenWeakPointer.h"
#include "pellix-client/qenGadgetStructuredReportDialog.h"

namespace qen {

class Datum;
class DatumExtDICOM;

// The report's state and the receiver of its dialog's answers.
class StructuredReportCreationInternals : public Object {
    QEN_OBJECT(StructuredReportCreationInternals)
public:
    StructuredReportCreationInternals();
    ~StructuredReportCreationInternals() override;

    // The dialog's answer: 1 saves, 0 (the back action) ends the report without a question.
    void slotStructuredReportCreateDialogNotified(int result);
    // The hide button: the dialog goes, the report stays with its texts.
    void slotCloseDialog();
    // The close icon: asks "really-cancel" in the shell's dialog first.
    void slotCancel();
    void slotCancelNotified(int result);

    // Clears the report and the compared item.
    void endReport();
    // The dialog's answer comes here, its buttons read "save" and "hide".
    void armDialog();
    // Saves the report as a new item; null, with the report kept, when no item could be made.
    // The dialog's answer then opens it again with its texts and says the report was not saved.
    SmartPointer<Datum> save();

    // The item the report was started for; null when no report is in progress.
    WeakPointer<Datum> m_reportDatum;
    SmartPointer<GadgetStructuredReportDialog> m_dialog;
    String m_titleText;
    // The active view's item at the last study comparison; compared by identity only.
    Datum* m_comparedDatum = nullptr;
};

class StructuredReportCreation : public Object {
    QEN_OBJECT(StructuredReportCreation)
public:
    StructuredReportCreation();
    ~StructuredReportCreation() override;

    // The content tree of a new report: a section named after the series description with the
    // patient's and the study's entries and a report section holding the text as typed. The sex
    // entry is there only when the sex is recorded.
    static Item buildContentTree(const DatumExtDICOM& dicom, const String& seriesDescription,
                                 const String& reportText);
    // The heading of the dialog for the item's DICOM texts, escaped for the markup.
    static String buildTitleText(const DatumExtDICOM& dicom);

    // Starts a report for the active view's item.
    void slotCreateStructuredReport();
    // With a report: hides a shown dialog, shows a hidden one; without: a message.
    void toggleInputDialog();
    bool isReportInProgress() const;
    GadgetStructuredReportDialog* getInputDialog() const;
    // The per-frame study check while the dialog is shown.
    void updateGUI();

    StructuredReportCreationInternals* getInternals() const { return m_internals.get(); }

private:
    SmartPointer<StructuredReportCreationInternals> m_internals;
};

} // namespace qen
