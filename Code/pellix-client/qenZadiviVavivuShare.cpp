// qen::ZadiviVavivu: sharing, presentation-state and mail commands. What the active view shows
// becomes a key image for the archive or a state shared with a contact; the views step through
// the states of their series; the feedback button opens a mail.
//
// A cancelled dialog changes nothing. A save that fails changes nothing either, but it is not
// shown as done: the dialog opens again with its description and says that nothing was saved.
// A share needs a contact to go to: without one the user is told so before anything is made.
#include "core/gui/qenGadget.h"
#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"
#include "pellix-client/inbox/qenPatientList.h"
#include "pellix-client/inbox/qenPatientNode.h"
#include "pellix-client/qenGadgetDialog.h"
#include "pellix-client/qenGadgetRenderWindow.h"
#include "pellix-client/qenView.h"
#include "pellix-client/qenViewSet.h"
#include "pellix-client/qenZadiviVavivu.h"
#include "pellix/qenPellixViewerLogic.h"
#include "repo/qenDatum.h"
#include "repo/qenRepository.h"

namespace qen {

bool ZadiviVavivu::prepareForPresentationState() {
    GadgetRenderWindow* window = m_activeView ? m_activeView->getRenderWindow() : nullptr;
    if (!window)
        return false;
    const int mode = window->kovaGetViewMode();
    if (mode < 0 || mode > 2) {
        m_messageDialog->popup(tr("not-possible-in-viewmode"), GadgetDialog::LayoutMessage);
        return false;
    }
    Rect world;
    window->kova2dGetDisplayedAreaInWorld(world);
    window->kova2dWorldToIndex_PRESENTATION_STATES(world.leftTop, m_presentationStateArea[0]);
    window->kova2dWorldToIndex_PRESENTATION_STATES(world.rightBottom, m_presentationStateArea[1]);
    return true;
}

bool ZadiviVavivu::refusedPresentationState() {
    // Said before the description is asked for: typing one for a state that cannot be made
    // would be in vain.
    const char* reason = m_activeView ? m_activeView->refusePresentationState() : nullptr;
    if (reason)
        slotShowMessage(AuthenticationCode::Message, tr(reason));
    return reason != nullptr;
}

void ZadiviVavivu::slotSavePresentationState() {
    if (!m_activeView)
        return;
    if (!m_activeView->isPresentationStatePossible()) {
        slotShowMessage(AuthenticationCode::Message, tr("only-possible-in-axial"));
        return;
    }
    if (!prepareForPresentationState() || refusedPresentationState())
        return;
    m_secondDialog->callerDelegate.connect(this, &ZadiviVavivu::savePresentationStateCallback);
    m_secondDialog->popup(tr("save-as-key-image-to-pacs"), GadgetDialog::LayoutInput);
    m_secondDialog->setOkButtonText(tr("save"));
    m_secondDialog->setEmptyInputText(String(tr("description")));
}

SmartPointer<Datum> ZadiviVavivu::saveActivePresentationState() {
    if (!m_activeView)
        return nullptr;
    Rect area{m_presentationStateArea[0], m_presentationStateArea[1]};
    return m_activeView->savePresentationState(m_secondDialog->getInputText(), area);
}

void ZadiviVavivu::reopenAfterFailedSave(const char* titleKey, void (ZadiviVavivu::*answer)(int)) {
    // The description stays as typed; the dialog's own words say that it was not saved.
    const String description = m_secondDialog->getInputText();
    String text = tr("presentation-state-save-error");
    text += "{eol}";
    // The series lost what a state needs while the dialog was open: the reason, too.
    if (const char* reason = m_activeView ? m_activeView->presentationStateRefusal() : nullptr) {
        text += tr(reason);
        text += "{eol}";
    }
    text += tr(titleKey);
    m_secondDialog->callerDelegate.connect(this, answer);
    m_secondDialog->popup(text.c_str(), GadgetDialog::LayoutInput);
    m_secondDialog->setEmptyInputText(String(tr("description")));
    m_secondDialog->inputField->setText(description.c_str());
}

void ZadiviVavivu::savePresentationStateCallback(int result) {
    if (result != 1)
        return;
    const SmartPointer<Datum> datum = saveActivePresentationState();
    if (!datum) {
        reopenAfterFailedSave("save-as-key-image-to-pacs", &ZadiviVavivu::savePresentationStateCallback);
        m_secondDialog->setOkButtonText(tr("save"));
        return;
    }
    datum->flagDatumForPacsUpload();
    datum->markForUpdateInStore();
    m_patientList->slotServerListUpdated();
    m_patientList->updateList();
    if (m_activeView)
        m_activeView->setDatum(datum.get(), View::ViewParameters());
}

void ZadiviVavivu::queueForShare(Datum* datum, int type) {
    SmartPointer<PatientNode> row(new PatientNode(nullptr, PatientNode::Type(type)));
    row->m_private->m_type = PatientNode::Type(type);
    row->m_private->m_datum = datum;
    m_patientList->appendToShareQueue(row.get());
    m_patientList->switchToContactsTabAtRoot();
    m_patientList->getGUI()->activate();
}

void ZadiviVavivu::slotShare() {
    if (!m_activeView)
        return;
    // Nothing is made, and no description asked for, for a share nobody could receive.
    if (!m_patientList->hasShareContacts()) {
        slotShowMessage(AuthenticationCode::Message, tr("share-no-contacts"));
        return;
    }
    Datum* shown = m_activeView->getDatum();
    if (shown && shown->ext->structuredReport) {
        // A report goes to the contact as it is; no state is made of it.
        queueForShare(shown, PatientNode::PresentationState);
        return;
    }
    if (!prepareForPresentationState() || refusedPresentationState())
        return;
    m_secondDialog->callerDelegate.connect(this, &ZadiviVavivu::sharePresentationStateCallback);
    m_secondDialog->popup(tr("share-ps"), GadgetDialog::LayoutInput);
    m_secondDialog->setEmptyInputText(String(tr("description")));
}

void ZadiviVavivu::sharePresentationStateCallback(int result) {
    if (result != 1)
        return;
    const SmartPointer<Datum> datum = saveActivePresentationState();
    if (!datum) {
        reopenAfterFailedSave("share-ps", &ZadiviVavivu::sharePresentationStateCallback);
        return;
    }
    datum->flags |= Datum::FlagSharedPresentationState;
    datum->flagDatumForShare();
    datum->markForUpdateInStore();
    if (m_activeView)
        m_activeView->setDatum(datum.get(), View::ViewParameters());
    queueForShare(datum.get(), PatientNode::PresentationState);
}

void ZadiviVavivu::slotNextPresentationState() {
    if (!m_activeView || !m_activeView->getCoactingSet())
        return;
    const GUID user = m_logic->m_localUserGUID;
    Repository* repository = m_logic->m_repository.get();
    // Copied: loading an item can change the set's list.
    const Vector<View*> views = m_activeView->getCoactingSet()->m_views;
    for (View* view : views) {
        Datum* shown = view->getDatum();
        if (!shown)
            continue;
        Datum* found = m_patientList->findPresentationStateAfter(shown, view->getAuxiliaryDatum(), user);
        Datum* next = found && repository ? repository->getDatum(found->datumGUID) : nullptr;
        if (!next || !next->hasAccess(user))
            continue;
        view->setDatum(next, View::ViewParameters());
    }
}

void ZadiviVavivu::slotSendMail() {
    System* system = internal::g_system;
    if (!system)
        return;
    if (!system->delegateSendMail.send(tr("feedback-recipient"), tr("feedback-subject"),
                                       tr("feedback-message")))
        slotShowMessage(AuthenticationCode::Message, tr("not-configured"));
}

} // namespace qen
