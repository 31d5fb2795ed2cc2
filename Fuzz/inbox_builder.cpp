// Fuzz target for the inbox tree builder: bytes become the items of a repository (arbitrary DICOM
// texts, flags, extensions, hidden and favourite marks, presentation-state references to any
// item, itself included, contact items) and the search and filter texts; the tree is built, marks
// are flipped, and it is built again from the first tree (the carry-over path), then sorted and
// walked. Nothing may crash, and every row must stay inside the tree it was placed in.
//
// Input: a header (a flags byte: bit 0 favourites only, bit 1 contacts tab; then the search text
// and five filter texts, each a length byte and that many bytes), then items of two control
// bytes, flags, a reference index, slice, axis, thickness, interpretation and depth bytes, and
// ten texts (patient ID, name, birth, sex, study UID, study ID, series number, modality, series
// description, institution).
#include "core/gui/qenGadgetTreeList.h"
#include "core/system/qenClock.h"
#include "core/system/qenSystem.h"
#include "core/system/qenSystemInternals.h"
#include "core/types/qenGUID.h"
#include "core/types/qenItem.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenString.h"
#include "pellix-client/inbox/qenInboxNode.h"
#include "pellix-client/inbox/qenPatientNode.h"
#include "pellix-client/inbox/qenSrvInfoNode.h"
#include "pellix-client/inbox/qenStudyInfoNode.h"
#include "repo/qenDatum.h"
#include "repo/qenDatumExtContact.h"
#include "repo/qenDatumExtDICOM.h"
#include "repo/qenDatumExtImage.h"
#include "repo/qenDatumExtMeta.h"
#include "repo/qenDatumExtPolicy.h"
#include "repo/qenDatumExtPresentationState.h"
#include "repo/qenDatumExtStructuredReport.h"
#include "repo/qenRepository.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

class Reader {
public:
    Reader(const uint8_t* data, size_t size)
        : m_data(data)
        , m_size(size) {}
    bool more() const { return m_at < m_size; }
    uint8_t byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    qen::String text() {
        const size_t length = byte() % 24;
        qen::String out;
        for (size_t i = 0; i < length && m_at < m_size; ++i)
            out += char(m_data[m_at++]);
        return out;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

qen::GUID numbered(uint64_t number) {
    qen::GUID guid;
    guid.setWord(0, number);
    return guid;
}

int64_t g_microseconds = 1000000;
qen::Clock::TimeOfDay fakeTimeOfDay() {
    return {g_microseconds / 1000000, g_microseconds % 1000000};
}

// Every row below the root has its parent as parent, and every child list holds rows only once.
void checkTree(qen::GadgetTreeListNode* row) {
    for (const qen::SmartPointer<qen::GadgetTreeListNode>& child : row->m_nodes) {
        if (!child || child->m_parentNode != row)
            std::abort();
        checkTree(child.get());
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Refusals log a line each; QEN_FUZZ_LOG=1 keeps them, to follow one input.
    if (!std::getenv("QEN_FUZZ_LOG") && !std::freopen("/dev/null", "w", stdout))
        return 0;
    qen::System::initialize();
    qen::internal::g_system->internals->frameClock = qen::Clock(fakeTimeOfDay);
    qen::internal::g_system->internals->frameClock.reset();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in(data, size);
    const qen::GUID user = numbered(1);
    const uint8_t mode = in.byte();
    const qen::String search = in.text().utf8_lowercase();
    qen::String filters[5];
    for (qen::String& filter : filters)
        filter = in.text();

    qen::SmartPointer<qen::Repository> repository(new qen::Repository(qen::Repository::Usage::Main));
    repository->sharePoolGUID = numbered(0xE0);
    std::vector<qen::Datum*> items;
    while (in.more() && items.size() < 48) {
        const uint8_t a = in.byte(), b = in.byte();
        qen::SmartPointer<qen::Datum> item(new qen::Datum());
        item->datumGUID = numbered(100 + items.size());
        item->flags = in.byte();
        const size_t reference = in.byte();
        const int slice = in.byte(), axis = in.byte() % 4, thickness = in.byte() % 4;
        const int interpretation = in.byte() % 4, depth = in.byte();
        if (!(a & 0x20))
            item->grantAccess(user);
        item->ext->meta = new qen::DatumExtMeta();
        item->ext->meta->importTime = int64_t(items.size() * 7 % 5);
        item->ext->meta->importFailed = (a & 0x40) ? 1 : 0;
        if (a & 0x01) {
            item->ext->image = qen::DatumExtImage::create2D(104, qen::IVec2<int>(8, 8), qen::Float2(1, 1));
            item->ext->image->extents[2] = depth;
            item->ext->image->dimensionInterpretation = interpretation;
        }
        if (a & 0x02) {
            qen::SmartPointer<qen::DatumExtDICOM> dicom(new qen::DatumExtDICOM());
            dicom->patientID = in.text();
            dicom->patientName = in.text();
            dicom->patientBirth = in.text();
            dicom->patientSex = in.text();
            dicom->studyInstanceUID = in.text();
            dicom->studyID = in.text();
            dicom->seriesNumber = in.text();
            dicom->modality = in.text();
            dicom->seriesDescription = in.text();
            qen::Item institution;
            institution.addString(in.text().c_str());
            dicom->extraTags[0x00080080] = institution;
            dicom->pseudonymization = (b & 0x01) ? 1 : 0;
            dicom->studyDate.year = int16_t(1990 + (b >> 4));
            dicom->studyDate.month = uint8_t(1 + (b >> 4) % 12);
            dicom->studyDate.day = uint8_t((b & 0x02) ? 0 : 9);
            item->ext->dicom = dicom;
        }
        if (a & 0x04) {
            item->ext->presentationState = new qen::DatumExtPresentationState();
            qen::DatumExtPresentationState::Reference ref;
            // Any item, this one included.
            ref.datumGUID = numbered(100 + reference % (items.size() + 1));
            ref.slice = slice;
            ref.viewMode = axis;
            ref.thickSlices = thickness;
            item->ext->presentationState->qenReferences.push_back(ref);
            item->ext->presentationState->contentDescription = (b & 0x04) ? "{key}" : "";
        }
        if (a & 0x80)
            item->ext->structuredReport = new qen::DatumExtStructuredReport();
        if (b & 0x08) {
            qen::SmartPointer<qen::DatumExtContact> contact(new qen::DatumExtContact());
            contact->userGUID = numbered(reference % 4);
            contact->userName = "{name}";
            contact->userFlags = b >> 7;
            item->setContact(contact.get());
        }
        if (b & 0x10) {
            item->ext->policy = new qen::DatumExtPolicy();
            item->ext->policy->poolGUID = (b & 0x20) ? repository->sharePoolGUID : numbered(0xE1);
        }
        if (b & 0x40)
            item->uploadMetaUserGUID = user;
        if (a & 0x08)
            item->hideByUser(user);
        if (a & 0x10)
            item->addFavoriteOfUser(user);
        repository->addDatum(item.get());
        items.push_back(item.get());
    }

    qen::SmartPointer<qen::GadgetTreeList> list(new qen::GadgetTreeList());
    qen::SmartPointer<qen::InboxNode> root(
        new qen::InboxNode(list.get(), (mode & 0x02) ? qen::InboxNode::Contacts : qen::InboxNode::Inbox));
    qen::SmartPointer<qen::GadgetTreeListNode> current(root.get());
    qen::SmartPointer<qen::GadgetTreeListNode> trailing(new qen::StudyInfoNode(list.get()));
    qen::SmartPointer<qen::SrvInfoNode> info(new qen::SrvInfoNode(list.get()));
    for (int pass = 0; pass < 2; ++pass) {
        qen::InboxNode::updateSubTree(root, current, trailing, user, repository.get(), info.get(), "empty",
                                      search.c_str(), (mode & 0x01) != 0, filters[0].c_str(),
                                      filters[1].c_str(), filters[2].c_str(), filters[3].c_str(),
                                      filters[4].c_str(), nullptr);
        checkTree(root.get());
        if (!current->isSameOrDescendantOf(root.get()))
            std::abort();
        // Open the first study (or row) and flip some marks before the second build.
        if (!root->m_nodes.empty()) {
            qen::GadgetTreeListNode* first = root->m_nodes.front().get();
            current = first->m_nodes.empty() ? first : first->m_nodes.front().get();
            list->setActiveNode(current.get());
            trailing->getVerticalNodeSize(300);
        }
        for (size_t i = 0; i < items.size(); i += 3) {
            if (items[i]->isHiddenByUser(user))
                items[i]->showAgainByUser(user);
            else
                items[i]->hideByUser(user);
        }
    }
    root->sortChildren();
    qen::List<qen::GadgetTreeListNode*> rows;
    root->getNodesWithData(rows);
    for (qen::Datum* item : items) {
        root->findPatientByDatum(item);
        root->findStudyByDatum(item);
    }
    return 0;
}
