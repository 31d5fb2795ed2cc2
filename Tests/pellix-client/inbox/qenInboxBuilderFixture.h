// The ground of the inbox tree tests: a tree list of the test theme, a repository on a SQLite
// store in a temporary directory, readable translations, items made field by field, and the tree
// printed as an outline (type, key, title, info, time, hidden count and row flags per row).
#pragma once

#include "core/gui/qenGadgetTreeList.h"
#include "core/io/qenResourceDirectory.h"
#include "core/io/qenResourceLocator.h"
#include "core/types/qenGUID.h"
#include "core/types/qenItem.h"
#include "glue-sqlite/qenSQLiteStore.h"
#include "pellix-client/inbox/qenContactNode.h"
#include "pellix-client/inbox/qenInboxNode.h"
#include "pellix-client/inbox/qenPatientNode.h"
#include "pellix-client/inbox/qenSrvInfoNode.h"
#include "repo/qenDatum.h"
#include "repo/qenDatumExtAccess.h"
#include "repo/qenDatumExtContact.h"
#include "repo/qenDatumExtDICOM.h"
#include "repo/qenDatumExtImage.h"
#include "repo/qenDatumExtMeta.h"
#include "repo/qenDatumExtPolicy.h"
#include "repo/qenDatumExtPresentationState.h"
#include "repo/qenDatumExtStructuredReport.h"
#include "repo/qenDatumFixtures.h"
#include "repo/qenRepository.h"
#include "support/qenTemporaryDirectory.h"
#include "support/qenTreeListTestSupport.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace qen::test {

// The texts the builder tests read, fixed so that their expectations do not follow the shipped
// wording; dropBuilderTranslations gives the shipped ones back to the tests that follow.
inline const std::vector<std::pair<const char*, const char*>>& builderTranslations() {
    static const std::vector<std::pair<const char*, const char*>> pairs = {
        {"patient", "Patient"},
        {"patient-unknown", "Unknown"},
        {"patient-no-dicom-metadata", "No DICOM"},
        {"pseudonym", "Pseudonym"},
        {"dicom-gender-m", "male"},
        {"dicom-gender-f", "female"},
        {"dicom-gender-o", "other"},
        {"study", "Study"},
        {"study-unknown", "Unknown study"},
        {"study-noid", "no study ID"},
        {"series", "Series"},
        {"series-unknown", "Unknown series"},
        {"series-noid", "no series ID"},
        {"report", "Report"},
        {"presentation-state", "State"},
        {"modality", "Modality"},
        {"missing-series", "series missing"},
        {"series-pending", "%d pending"},
        {"no-entry", "nothing found"},
        {"series-lower", "series"},
        {"hidden", "hidden"},
        {"series-s", "%d series%s"},
        {"inbox", "Inbox"},
        {"favorites", "Favourites"},
        {"contacts", "Contacts"},
        {"sending-to-server", "sending"},
        {"pacs-upload-in-progress", "uploading"},
        {"pacs-upload-success", "uploaded"},
        {"export-failed", "export failed"},
        {"month-mar", "Mar"},
    };
    return pairs;
}

inline void useBuilderTranslations() {
    for (const auto& [key, text] : builderTranslations())
        Object::setTr(key, text);
}

inline void dropBuilderTranslations() {
    for (const auto& [key, text] : builderTranslations())
        Object::setTr(key, nullptr);
}

// The tree list of the tree-list tests (qenTreeListTestSupport.h), made once the build's
// translations are found: a text the list asks for at construction (its cancel button's) would
// otherwise stay cached as missing for every test that runs after these in the process.
class InboxBuilderTest : public FrameClockTest {
protected:
    void SetUp() override {
        FrameClockTest::SetUp();
        system().resourceLocator->addResourcePackagesFromDirectory(getBuildResourceDirectory());
        setWidgetTheme(system().getTheme(), {.f = 48, .g = 12});
        font = useTestTextFont(system().getTheme());
        beginStep(5000);
        list = new GadgetTreeList();
        root->insertChild(list.get());
        root->setBounds(Rect{Float2(0, 0), Float2(400, 600)});
        top = new TestRow(list.get());
        list->setRootNode(top.get(), nullptr);
        renderer.start();
        useBuilderTranslations();
        store = new SQLiteStore((temp / "store.qen").c_str(), true, nullptr);
        ASSERT_TRUE(store->good());
        Item key(store.get());
        key.addString("repository");
        repository = new Repository(Repository::Usage::Main, key, nullptr);
        repository->sharePoolGUID = guid(0xE0);
        inbox = new InboxNode(list.get(), InboxNode::Inbox);
        current = inbox.get();
        info = new SrvInfoNode(list.get());
        user = guid(0xAA);
    }
    void TearDown() override {
        inbox = nullptr;
        current = nullptr;
        info = nullptr;
        repository = nullptr;
        store = nullptr;
        list = nullptr;
        top = nullptr;
        root = nullptr;
        dropBuilderTranslations();
        FrameClockTest::TearDown();
    }

    static GUID guid(uint64_t n) {
        GUID g;
        g.setWord(0, n);
        g.setWord(3, 0x5EED);
        return g;
    }

    // An item of the repository that the user may see: a volume with a DICOM extension for the
    // patient, study and series, imported at `time`.
    Datum* image(const char* patientID, const char* studyUID, const char* seriesNumber, int64_t time = 0) {
        Datum* item = bare(time);
        item->ext->image = imageExtension(8, 8, 64, 104);
        SmartPointer<DatumExtDICOM> dicom(new DatumExtDICOM());
        dicom->patientID = patientID;
        dicom->patientName = "DOE^JOHN";
        dicom->studyInstanceUID = studyUID;
        dicom->seriesNumber = seriesNumber;
        dicom->seriesInstanceUID = String(studyUID) + "." + seriesNumber;
        dicom->modality = "CT";
        item->ext->dicom = dicom;
        return item;
    }
    // An item with nothing but access and a meta extension.
    Datum* bare(int64_t time = 0) {
        SmartPointer<Datum> item(new Datum());
        item->datumGUID = guid(++serial);
        item->ext->meta = new DatumExtMeta();
        item->ext->meta->importTime = time;
        item->grantAccess(user);
        repository->addDatum(item.get());
        return item.get();
    }
    // A presentation state of the series' patient and study referring to it (slice, axis,
    // thickness), or to nothing.
    Datum* state(Datum* series, int slice = 0, int axis = 0, int thickness = 0, int64_t time = 0) {
        Datum* item = bare(time);
        item->ext->presentationState = new DatumExtPresentationState();
        if (series) {
            const DatumExtDICOM& of = *series->ext->dicom;
            SmartPointer<DatumExtDICOM> dicom(new DatumExtDICOM());
            dicom->patientID = of.patientID;
            dicom->patientName = of.patientName;
            dicom->studyInstanceUID = of.studyInstanceUID;
            dicom->seriesInstanceUID = of.seriesInstanceUID + ".99";
            dicom->modality = "PR";
            item->ext->dicom = dicom;
            DatumExtPresentationState::Reference reference;
            reference.datumGUID = series->datumGUID;
            reference.slice = slice;
            reference.viewMode = axis;
            reference.thickSlices = thickness;
            item->ext->presentationState->qenReferences.push_back(reference);
        }
        return item;
    }

    void rebuild(const char* search = "", bool favoritesOnly = false, const char* patientID = "",
                 const char* ignoringZeros = "", const char* studyID = "", const char* studyUID = "",
                 const char* seriesNumber = "") {
        InboxNode::updateSubTree(inbox, current, trailing, user, repository.get(), info.get(), "empty inbox",
                                 search, favoritesOnly, patientID, ignoringZeros, studyID, studyUID,
                                 seriesNumber, nullptr);
    }

    // One line per row below the root, two blanks of indent per level.
    static std::string outline(GadgetTreeListNode* row, int depth = 0) {
        std::ostringstream out;
        for (const SmartPointer<GadgetTreeListNode>& child : row->m_nodes) {
            out << std::string(size_t(depth) * 2, ' ');
            if (PatientNode* node = dynamic_cast<PatientNode*>(child.get())) {
                const PatientNodePrivate& p = *node->m_private;
                static const char* const types[] = {"patient", "study", "series", "state"};
                out << types[p.m_type] << " key=\"" << p.m_key << "\" title=\"" << p.m_titleText.getText()
                    << "\" info=\"" << p.m_info << "\" t=" << p.m_lastEventTime
                    << " hidden=" << node->m_hiddenCount << " flags=" << (node->m_markable ? 'm' : '-')
                    << (node->m_favoriteMarker ? 'f' : '-') << (node->m_tappable ? 't' : '-')
                    << (node->m_expanded ? 'e' : '-') << (node->m_skipOnBack ? 'b' : '-')
                    << (node->m_trailingNode ? 'T' : '-') << (p.m_missingSeries ? 'M' : '-')
                    << (node->isActive() ? 'A' : '-') << "\n";
            } else if (ContactNode* contact = dynamic_cast<ContactNode*>(child.get())) {
                out << "contact \"" << contact->m_private->m_nameText.getText() << "\"\n";
            } else {
                out << "row " << child->getDynamicClassName() << "\n";
            }
            out << outline(child.get(), depth + 1);
        }
        return out.str();
    }
    std::string outline() { return outline(inbox.get()); }

    SmartPointer<BitmapFont> font;
    SmartPointer<Gadget> root{new Gadget()};
    SmartPointer<GadgetTreeList> list;
    SmartPointer<TestRow> top;
    RecordingRenderer renderer;
    TemporaryDirectory temp;
    SmartPointer<SQLiteStore> store;
    SmartPointer<Repository> repository;
    SmartPointer<InboxNode> inbox;
    SmartPointer<GadgetTreeListNode> current;
    SmartPointer<GadgetTreeListNode> trailing{new GadgetTreeListNode(nullptr)};
    SmartPointer<SrvInfoNode> info;
    GUID user;
    uint64_t serial = 0;
};

} // namespace qen::test
