// qen::StructuredReportCreation: starting, hiding, locking, cancelling and saving a report.
#include "pellix-client/qenStructuredReportCreation.h"

#include "core/rendering/qenColorUtil.h"
#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"
#include "core/types/qenGregorianDate.h"
#include "net/qenRootProtocol.h"
#include "pellix-client/inbox/qenPatientList.h"
#include "pellix-client/qenGadgetDialog.h"
#include "pellix-client/qenView.h"
#include "pellix-client/qenZadiviVavivu.h"
#include "pellix/qenPellixViewerLogic.h"
#include "repo/qenDICOMString.h"
#include "repo/qenDatum.h"
#include "repo/qenDatumExtDICOM.h"
#include "repo/qenDatumExtStructuredReport.h"
#include "repo/qenRepository.h"

namespace qen {

namespace {

// The shell's dialog layout with the message, OK and Cancel.
constexpr int QuestionLayout = 7;
// The report dialog's gadget layer.
constexpr int DialogLayer = 9;

ZadiviVavivu* shell() {
    return ZadiviVavivu::getExistingSingleton();
}

// The key is looked up for translation here, so callers pass the key and not the text. Without a
// shell the message is dropped, so callers need no check of their own.
void showMessage(const char* key) {
    if (ZadiviVavivu* s = shell())
        s->slotShowMessage(AuthenticationCode::Message, Object::tr(key));
}

// The fields have no tags and are told apart by position: kind, name, value, children. A leaf
// passes an empty Item, so every node has the same four fields.
Item node(int32_t kind, const String& name, const String& value, const Item& children) {
    Item item;
    item.addInteger(kind);
    item.addString(name);
    item.addString(value);
    item.addSubItem(children);
    return item;
}

// The label stored is the translated text and not the key, so a saved tree keeps the wording in
// force when it was built.
Item entry(const char* nameKey, const String& value) {
    return node(DatumExtStructuredReport::NodeEntry, String(Object::tr(nameKey)), value, Item());
}

// Compares the study and not the datum, so another series of the same study matches. A null datum
// or one without DICOM data never matches, which makes updateGUI lock the dialog for it.
bool sameStudy(Datum* a, Datum* b) {
    const DatumExtDICOM* x = a ? a->ext->dicom.get() : nullptr;
    const DatumExtDICOM* y = b ? b->ext->dicom.get() : nullptr;
    return x && y && x->studyInstanceUID == y->studyInstanceUID;
}

} // namespace

// ---- the internals ----

StructuredReportCreationInternals::StructuredReportCreationInternals()
    : m_dialog(new GadgetStructuredReportDialog()) {
    m_dialog->setActiveSkipAnim(false);
    m_dialog->setLayer(DialogLayer);
    // During a report Cancel hides the dialog, and only the close icon cancels (with a question).
    m_dialog->m_cancelButton->signalClicked.clear();
    m_dialog->m_cancelButton->signalClicked.connect(this,
                                                    &StructuredReportCreationInternals::slotCloseDialog);
    // Handlers connected earlier are dropped first, so slotCancel and its question are not
    // bypassed by an older reaction to the click.
    m_dialog->m_closeButton->signalClicked.clear();
    m_dialog->m_closeButton->signalClicked.connect(this, &StructuredReportCreationInternals::slotCancel);
}

StructuredReportCreationInternals::~StructuredReportCreationInternals() {
    // The dialog is reference-counted and may outlive this object; an emptied delegate cannot call
    // back into a destroyed receiver.
    m_dialog->resultDelegate.clear();
}

// m_reportDatum is what marks a report as in progress, so clearing it ends the report. save()
// reads it, so this must come after a save. The texts in the dialog are not touched.
void StructuredReportCreationInternals::endReport() {
    m_reportDatum = nullptr;
    m_comparedDatum = nullptr;
}

namespace {

// Either of the two text fields may have the keyboard, so it is hidden for both.
void hideDialogKeyboard(GadgetStructuredReportDialog* dialog) {
    if (System* system = internal::g_system) {
        system->hideKeyboard(dialog->m_reportText.get());
        system->hideKeyboard(dialog->m_seriesDescription.get());
    }
}

} // namespace

// Result 1 saves; any other result ends the report unsaved. A failed save leaves m_reportDatum
// set, so the report goes on and can be saved again.
void StructuredReportCreationInternals::slotStructuredReportCreateDialogNotified(int result) {
    // Holds a reference to this object until the function returns, since the calls below reach
    // into the shell, the list and the views.
    SmartPointer<StructuredReportCreationInternals> self(this);
    if (result != 1) {
        endReport();
        hideDialogKeyboard(m_dialog.get());
        return;
    }
    if (!m_reportDatum)
        return;
    SmartPointer<Datum> saved = save();
    if (!saved) {
        // Not shown as saved: the dialog stays with the report's texts, and the user is told.
        armDialog();
        m_dialog->setActive(true);
        showMessage("report-not-saved");
        return;
    }
    // The report ends before the shell loads the saved datum, so whatever runs during the load
    // already finds no report in progress. The local reference keeps the new datum alive.
    endReport();
    if (ZadiviVavivu* s = shell()) {
        if (PatientList* list = s->getPatientList()) {
            list->slotServerListUpdated();
            list->updateList();
        }
        s->loadDatum(saved.get());
    }
}

// Builds the report as a new datum cloned from the source's metadata and adds it to the source's
// repository. Null means that nothing was added; m_reportDatum and the dialog's texts are left
// alone in both cases, and the caller decides whether the report ends.
SmartPointer<Datum> StructuredReportCreationInternals::save() {
    Datum* source = m_reportDatum.get();
    ZadiviVavivu* s = shell();
    PellixViewerLogic* logic = s ? s->getLogic() : nullptr;
    if (!source || !source->ext->dicom || !source->repository || !logic || !internal::g_system) {
        QEN_LOG_ERROR << "[PELLIX] structured report not saved: its item has no DICOM data or repository";
        return nullptr;
    }
    // The source is used until the report has been added, so it is held here independently of
    // m_reportDatum.
    const SmartPointer<Datum> keepSource(source);
    const GUID user = logic->m_localUserGUID;
    const String userName = logic->getUserDisplayName();
    SmartPointer<Datum> report = source->cloneMetaDataForAuthor(user, userName);
    if (!report || !report->ext->dicom) {
        // The report stays in progress with its texts, so nothing typed is lost.
        QEN_LOG_ERROR << "[PELLIX] structured report not saved: no new series could be made for "
                      << source->asLogTag(false);
        return nullptr;
    }
    const String seriesDescription = m_dialog->getSeriesDescription();
    report->ext->dicom->modality = "SR";
    report->ext->dicom->seriesDescription = seriesDescription;
    SmartPointer<DatumExtStructuredReport> content(new DatumExtStructuredReport());
    // The description read once above serves both as the series description and as the name of the
    // tree's root, so the two agree.
    content->root = StructuredReportCreation::buildContentTree(*source->ext->dicom, seriesDescription,
                                                               m_dialog->getReportText());
    report->ext->structuredReport = content;

    report->increaseVersion(true);
    // The GUID is set before addDatum, so the repository receives the report under its own
    // identity.
    report->datumGUID = internal::g_system->generateGUID();
    source->repository->addDatum(report.get());
    report->grantAccess(user);
    report->flagDatumForPacsUpload();
    report->setUploadMetaUserGUID(user);
    report->markForUpdateInStore();
    report->setCreatorUser(user, userName.c_str());
    QEN_LOG_INFO << "[PELLIX] structured report saved as " << report->asLogTag(false);
    return report;
}

// Needed whenever the dialog is to deliver a result: at the start of a report and again after a
// failed save. The second button reads "hide" because its click goes to slotCloseDialog, which
// keeps the report.
void StructuredReportCreationInternals::armDialog() {
    m_dialog->resultDelegate.connect(
        this, &StructuredReportCreationInternals::slotStructuredReportCreateDialogNotified);
    m_dialog->m_okButton->setContent(tr("save"), nullptr);
    m_dialog->m_cancelButton->setContent(tr("hide"), nullptr);
    m_dialog->postLayout();
}

// Only hides: m_reportDatum and the texts stay, and toggleInputDialog brings the dialog back.
void StructuredReportCreationInternals::slotCloseDialog() {
    m_dialog->setActive(false);
    hideDialogKeyboard(m_dialog.get());
}

// Nothing is cancelled here; the answer arrives in slotCancelNotified. Without a message dialog to
// ask with, the report simply goes on.
void StructuredReportCreationInternals::slotCancel() {
    ZadiviVavivu* s = shell();
    GadgetDialog* question = s ? s->getMessageDialog() : nullptr;
    if (!question)
        return;
    // Connected before the popup, so the answer has its receiver from the start.
    question->callerDelegate.connect(this, &StructuredReportCreationInternals::slotCancelNotified);
    question->popup(tr("really-cancel"), GadgetDialog::Layout(QuestionLayout));
}

// Only result 1 discards the report; any other answer leaves the dialog and the report as they
// were.
void StructuredReportCreationInternals::slotCancelNotified(int result) {
    if (result != 1)
        return;
    m_dialog->setActive(false);
    endReport();
    hideDialogKeyboard(m_dialog.get());
}

// ---- the creation ----

StructuredReportCreation::StructuredReportCreation()
    : m_internals(new StructuredReportCreationInternals()) {}

StructuredReportCreation::~StructuredReportCreation() = default;

// The root is a section named after the series description. Its children are the patient and study
// entries, then a "report" section holding the typed text as one entry: seven children with a
// recorded sex, six without.
Item StructuredReportCreation::buildContentTree(const DatumExtDICOM& dicom, const String& seriesDescription,
                                                const String& reportText) {
    Item content;
    content.addSubItem(entry("content", reportText));
    Item children;
    children.addSubItem(entry("patient-id", dicom.patientID));
    children.addSubItem(entry("patient-name", DICOMString(dicom.patientName).decodeName()));
    children.addSubItem(
        entry("patient-birthdate", DICOMString(dicom.patientBirth).decodeDateAsString(false)));
    // A sex not recorded is left out rather than shown as a value; readers take the entries
    // one by one, whatever their number.
    if (String sex = DICOMString(dicom.patientSex).decodeGender(); !sex.empty())
        children.addSubItem(entry("patient-gender", sex));
    children.addSubItem(entry("study-id", dicom.studyID));
    children.addSubItem(entry("study-description", dicom.studyDescription));
    children.addSubItem(node(DatumExtStructuredReport::NodeSection, String(tr("report")), String(), content));
    return node(DatumExtStructuredReport::NodeSection, seriesDescription, String(), children);
}

namespace {

// A DICOM text from outside, at most this many code points in the dialog's title (a person
// name's component groups hold 64 each): a longer one ends in "..." rather than pushing the
// dialog's fields out of its window.
constexpr size_t TitleFieldCodePoints = 64;

// Counts code points and not bytes, so a multi-byte character is never cut in half. A text of 64
// code points comes back unchanged; one of 65 gives its first 64 and "...".
String shortenedForTitle(const String& text) {
    String result;
    String::const_iterator it = text.begin();
    for (size_t count = 0; count < TitleFieldCodePoints; ++count) {
        const int32_t code = text.utf8_parse(it);
        if (code == 0)
            return result;
        result.utf8_append(code);
    }
    // utf8_parse has moved the iterator past the copied part, so anything left means the text was
    // cut.
    if (it != text.end())
        result += "...";
    return result;
}

// A DICOM text for the title, or the inbox's words for an absent value.
String titleValue(const String& value, const char* absentKey) {
    // A value of spaces alone counts as absent.
    if (value.trim_spaces().empty())
        return Object::tr(absentKey);
    // Shortened first and escaped second: the other way round, the cut could split an escape
    // sequence, and the added characters would count towards the limit.
    return util::escapeMarkup(shortenedForTitle(value));
}

} // namespace

// Braces are markup in this string, so the DICOM values go in through titleValue, which escapes
// them.
String StructuredReportCreation::buildTitleText(const DatumExtDICOM& dicom) {
    String title = "{font:medium-large}{align:left}{color:primary}";
    title += tr("save-report-to-pacs");
    title += "{optional_eol}{eop}";
    title += "{font:medium}{align:left}{color:white}";
    title += tr("patient");
    title += ": {font:medium}{align:left}{color:gray}";
    title += titleValue(DICOMString(dicom.patientName).decodeName(), "patient-unknown");
    title += "{tab}";
    title += "{font:medium}{align:left}{color:white}";
    title += tr("study");
    title += ": {font:medium}{align:left}{color:gray}";
    title += titleValue(dicom.studyDescription, "study-unknown");
    title += "{tab}";
    return title;
}

void StructuredReportCreation::slotCreateStructuredReport() {
    StructuredReportCreationInternals& in = *m_internals;
    // Only one report runs at a time; a second start would replace m_reportDatum and the
    // description of the first.
    if (isReportInProgress()) {
        showMessage("report-in-progress");
        return;
    }
    ZadiviVavivu* s = shell();
    View* view = s ? s->getActiveView() : nullptr;
    Datum* datum = view ? view->getDatum() : nullptr;
    if (!datum)
        return;
    if (!datum->ext->dicom) {
        // Without DICOM there is no patient, study or series to report on.
        showMessage("report-not-possible");
        return;
    }
    in.m_reportDatum = datum;
    // Forgets the last comparison, so the next updateGUI decides afresh whether the dialog is
    // locked.
    in.m_comparedDatum = nullptr;
    in.m_titleText = buildTitleText(*datum->ext->dicom);

    const int64_t now = internal::g_system ? internal::g_system->getUTCDateTimeFast() : 0;
    String description = tr("report");
    description += " ";
    description += GregorianDate(now).formatAsShortTextDate(nullptr);
    GadgetStructuredReportDialog* dialog = in.m_dialog.get();
    // Only a starting value: save() reads the description back from the dialog.
    dialog->setSeriesDescription(description);
    dialog->setTitleText(in.m_titleText.c_str());
    in.armDialog();
    dialog->popup();
}

void StructuredReportCreation::toggleInputDialog() {
    if (!isReportInProgress()) {
        showMessage("no-report-in-progress");
        return;
    }
    GadgetStructuredReportDialog* dialog = m_internals->m_dialog.get();
    if (dialog->isActive()) {
        dialog->setActive(false);
        hideDialogKeyboard(dialog);
    } else {
        dialog->setActive(true);
    }
}

bool StructuredReportCreation::isReportInProgress() const {
    return m_internals->m_reportDatum.get() != nullptr;
}

GadgetStructuredReportDialog* StructuredReportCreation::getInputDialog() const {
    return m_internals->m_dialog.get();
}

// Compares studies only when the active view shows another datum than last time. While the dialog
// is hidden nothing is recorded, so a change of view is caught by the first call after it
// reappears. A view without a datum leaves the lock as it is.
void StructuredReportCreation::updateGUI() {
    StructuredReportCreationInternals& in = *m_internals;
    if (!in.m_dialog->isActive())
        return;
    ZadiviVavivu* s = shell();
    View* view = s ? s->getActiveView() : nullptr;
    Datum* shown = view ? view->getDatum() : nullptr;
    if (!shown || shown == in.m_comparedDatum)
        return;
    in.m_comparedDatum = shown;
    if (sameStudy(in.m_reportDatum.get(), shown))
        in.m_dialog->unlock();
    else
        in.m_dialog->lock(tr("different-study-warning"));
}

} // namespace qen
