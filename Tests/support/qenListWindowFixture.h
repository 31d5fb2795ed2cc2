// qen::test::PatientListShellTest: the list window in the booted shell with a signed-in local user,
// driven through the Linux input path. It holds what the list window's tests share: the start-up
// (the widget theme, what the test prepares before the boot, the boot with the user signed in),
// the series, presentation states and contacts they add for the user, the taps and the lookups of
// the rows the list shows.
#pragma once

#include "core/gui/qenGadgetAbout.h"
#include "core/gui/qenGadgetTreeList.h"
#include "core/gui/qenTheme.h"
#include "pellix-client/inbox/qenContactNode.h"
#include "pellix-client/inbox/qenInboxNode.h"
#include "pellix-client/inbox/qenPatientList.h"
#include "pellix-client/inbox/qenPatientNode.h"
#include "pellix-client/qenShellFixture.h"
#include "pellix-client/qenShellInputSteps.h"
#include "pellix-client/qenZadiviVavivu.h"
#include "pellix/qenMessagingLogic.h"
#include "pellix/qenPellixViewerLogic.h"
#include "repo-kova/qenVolumeDataNode.h"
#include "repo/qenDatum.h"
#include "repo/qenDatumExtContact.h"
#include "repo/qenDatumExtDICOM.h"
#include "repo/qenDatumExtMeta.h"
#include "repo/qenDatumExtPresentationState.h"
#include "repo/qenRecordBytes.h"
#include "repo/qenRepository.h"
#include "support/qenPhantomDatum.h"
#include "support/qenWidgetTheme.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <string>

namespace qen::test {

// A series of the user: the phantom with the patient, study and series texts the inbox groups its
// rows by and the import time it orders them by.
inline Datum* addInboxSeries(Repository& repository, const GUID& user, uint64_t serial, const char* patientID,
                             const char* patientName, const char* studyUID, const char* seriesNumber,
                             int64_t importTime, const PhantomDatumOptions& options = {}) {
    Datum* item = addPhantomDatum(repository, user, options, serial);
    DatumExtDICOM& dicom = *item->ext->dicom;
    dicom.patientID = patientID;
    dicom.patientName = patientName;
    dicom.studyInstanceUID = studyUID;
    dicom.seriesNumber = seriesNumber;
    dicom.seriesInstanceUID = String(studyUID) + "." + seriesNumber;
    item->ext->meta = new DatumExtMeta();
    item->ext->meta->importTime = importTime;
    return item;
}

// A presentation state of the series of, in its patient's study, which the user may see.
inline Datum* addPresentationState(Repository& repository, const GUID& user, Datum* of, const GUID& guid,
                                   int64_t importTime) {
    SmartPointer<Datum> item(new Datum());
    item->datumGUID = guid;
    item->ext->meta = new DatumExtMeta();
    item->ext->meta->importTime = importTime;
    item->grantAccess(user);
    SmartPointer<DatumExtDICOM> dicom(new DatumExtDICOM());
    dicom->patientID = of->ext->dicom->patientID;
    dicom->patientName = of->ext->dicom->patientName;
    dicom->studyInstanceUID = of->ext->dicom->studyInstanceUID;
    dicom->seriesInstanceUID = of->ext->dicom->seriesInstanceUID + ".99";
    dicom->modality = "PR";
    item->ext->dicom = dicom;
    item->ext->presentationState = new DatumExtPresentationState();
    DatumExtPresentationState::Reference reference;
    reference.datumGUID = of->datumGUID;
    item->ext->presentationState->qenReferences.push_back(reference);
    repository.addDatum(item.get());
    return item.get();
}

// A contact of the user (a person or a group) among the messaging logic's contacts.
inline Datum* addContactItem(MessagingLogic& messaging, const GUID& user, const GUID& guid, const GUID& with,
                             const char* name, bool group) {
    SmartPointer<Datum> item(new Datum());
    item->datumGUID = guid;
    item->ext->meta = new DatumExtMeta();
    SmartPointer<DatumExtContact> ext(new DatumExtContact());
    ext->userGUID = with;
    ext->userName = name;
    ext->userFlags = group ? DatumExtContact::FlagGroup : 0;
    item->setContact(ext.get());
    item->grantAccess(user);
    messaging.m_contactsRepository->addDatum(item.get());
    return item.get();
}

// The row under parent that shows the item.
inline PatientNode* rowOf(GadgetTreeListNode* parent, Datum* item) {
    for (const SmartPointer<GadgetTreeListNode>& n : parent->m_nodes)
        if (auto* row = dynamic_cast<PatientNode*>(n.get()); row && row->m_private->m_datum.get() == item)
            return row;
    return nullptr;
}
// The first inbox row under parent (a patient row's first study).
inline PatientNode* firstPatientChild(GadgetTreeListNode* parent) {
    if (!parent)
        return nullptr;
    for (const SmartPointer<GadgetTreeListNode>& n : parent->m_nodes)
        if (auto* row = dynamic_cast<PatientNode*>(n.get()))
            return row;
    return nullptr;
}

class PatientListShellTest : public ShellInputSteps<ShellTest> {
protected:
    // The widget theme, prepare(), then the shell booted with the user signed in; the test's own
    // items follow in its SetUp.
    void SetUp() override {
        now = 5000;
        ShellInputSteps::SetUp();
        if (HasFatalFailure())
            return;
        setWidgetTheme(system().getTheme());
        prepare();
        bootSignedIn();
    }
    // What the shell needs before it boots: the test text font and the volume data nodes, unless a
    // test prepares otherwise.
    virtual void prepare() {
        font = useTestTextFont(system().getTheme());
        installVolumeDataNodes();
    }
    // Boots the shell and signs the local user in, its environment accepted; then the list
    // window's members are set, unless signing in failed fatally.
    void bootSignedIn() {
        shell = boot();
        logic = shell->getLogic();
        signInLocally(logic);
        if (HasFatalFailure())
            return;
        logic->acceptCurrentEnviroment();
        shell->getEnvironmentWarning()->setActiveSkipAnim(false);
        list = shell->getPatientList();
        tree = list->m_treeList.get();
        user = logic->m_localUserGUID;
    }
    void TearDown() override {
        list = nullptr;
        tree = nullptr;
        ShellInputSteps::TearDown();
    }

    Datum* series(const char* patient, const char* name, const char* study, const char* number,
                  uint64_t serial, int64_t time, const PhantomDatumOptions& options = {}) {
        return addInboxSeries(*logic->m_repository, user, serial, patient, name, study, number, time,
                              options);
    }
    // A contact with the item GUID guidOf(0xC1, serial).
    Datum* contact(const GUID& with, const char* name, bool group, uint64_t serial) {
        return addContactItem(*logic->m_messagingLogic, user, guidOf(0xC1, serial), with, name, group);
    }
    // A number among the program's options, as a setting or a launch would set it.
    void setOption(const char* key, int value) {
        logic->m_options.addString(key);
        logic->m_options.addInteger(value);
    }

    // Main-loop steps without input: settleFrames of them unless told.
    void settle() { settle(settleFrames); }
    void settle(int frames) {
        for (int i = 0; i < frames; ++i)
            frame({});
    }
    static Float2 centre(const Rect& r) {
        return Float2((r.leftTop.x + r.rightBottom.x) / 2, (r.leftTop.y + r.rightBottom.y) / 2);
    }
    // A press held long enough not to count as a double tap of the last one, then the release.
    void tap(Float2 p) {
        frame({mouseButton(SDL_MOUSEBUTTONDOWN, p)}, 600);
        frame({mouseButton(SDL_MOUSEBUTTONUP, p)}, 40);
    }

    GadgetTreeListNode* active() const { return tree->getActiveNode(); }
    // The row of the inbox (or of root) whose key starts with the patient ID.
    PatientNode* patientRow(const char* id, InboxNode* root = nullptr) {
        root = root ? root : list->m_inboxRoot.get();
        for (const SmartPointer<GadgetTreeListNode>& n : root->m_nodes)
            if (auto* row = dynamic_cast<PatientNode*>(n.get());
                row && std::string(row->m_private->m_key.c_str()).rfind(id, 0) == 0)
                return row;
        return nullptr;
    }
    // The first contact row of a group, or of a person.
    ContactNode* contactRow(bool group) {
        for (const SmartPointer<GadgetTreeListNode>& n : list->m_contactsRoot->m_nodes)
            if (auto* row = dynamic_cast<ContactNode*>(n.get());
                row && row->m_private->m_datum && row->m_private->m_datum->getContact()->isGroup() == group)
                return row;
        return nullptr;
    }

    int settleFrames = 30;
    SmartPointer<BitmapFont> font;
    ZadiviVavivu* shell = nullptr;
    PellixViewerLogic* logic = nullptr;
    PatientList* list = nullptr;
    GadgetTreeList* tree = nullptr;
    GUID user;
};

} // namespace qen::test
