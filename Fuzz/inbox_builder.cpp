// Fuzz target for the inbox tree builder: the input becomes the items of a repository on a memory
// store (arbitrary DICOM texts and dates, flags, extensions, access marks, and presentation states
// referring to any item, themselves included), which the builder turns into the inbox tree; then
// it rebuilds from the tree it made (every row carried over), and once more after the first item
// went. The builder must stay inside its rows whatever the items hold, and a rebuild from
// unchanged items must give the same tree.
//
// The first byte holds the build's switches (bit 0 favourites only; bits 1 to 5 which of the
// search and identity filters are set); the texts of the set ones follow, each a length byte and
// its bytes. The rest is a program of operations (first byte modulo 12, operands from the bytes
// that follow), each on the newest item:
//   0 k        a new item: access for the user unless k & 1; an image extension unless k & 2
//   1 f n ...  DICOM text f of the table below, n bytes
//   2 f        the item's flags
//   3 r        a presentation state referring to item r (modulo the count, the item itself
//              included); r = 255 refers to nothing
//   4 k        a structured report, or (k & 1) a contact of user k
//   5 k        hidden (k & 1), favourite (k & 2), viewed (k & 4), import failed (k & 8), in the
//              share pool (k & 16), import time k << 20
//   6 y m d    study date, or the series date when y is odd
//   7 n ...    institution name (n bytes)
//   8 n ...    sequence name (n bytes)
//   9 d        image: dimension interpretation and frame count
//   10         pseudonymised
//   11         no DICOM extension
#include "core/db/qenMemoryStore.h"
#include "core/gui/qenGadgetTreeList.h"
#include "core/system/qenSystem.h"
#include "core/types/qenGUID.h"
#include "core/types/qenItem.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenString.h"
#include "pellix-client/inbox/qenContactNode.h"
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
#include "repo_fuzz_support.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

using qen::Datum;
using qen::DatumExtDICOM;
using qen::GUID;
using qen::SmartPointer;
using qen::String;

// Institution Name.
constexpr uint32_t TagInstitutionName = 0x00080080;

String DatumExtDICOM::*const Texts[] = {
    &DatumExtDICOM::patientID,    &DatumExtDICOM::patientName,       &DatumExtDICOM::patientBirth,
    &DatumExtDICOM::patientSex,   &DatumExtDICOM::studyInstanceUID,  &DatumExtDICOM::studyDescription,
    &DatumExtDICOM::studyID,      &DatumExtDICOM::seriesInstanceUID, &DatumExtDICOM::seriesDescription,
    &DatumExtDICOM::seriesNumber, &DatumExtDICOM::modality,
};

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
    bool more() const { return pos < size; }
    uint8_t byte() { return pos < size ? data[pos++] : 0; }
    String text() {
        size_t n = std::min<size_t>(byte(), size - pos);
        String out(std::string(reinterpret_cast<const char*>(data + pos), n));
        pos += n;
        return out;
    }
};

GUID numbered(uint64_t n) {
    GUID g;
    g.setWord(0, n);
    g.setWord(3, 0xF022);
    return g;
}

const GUID User = numbered(0xAA);

// One line per row: what the tree shows and how its rows behave.
void print(qen::GadgetTreeListNode* row, std::ostringstream& out, int depth) {
    for (const SmartPointer<qen::GadgetTreeListNode>& child : row->m_nodes) {
        out << depth << ' ';
        if (qen::PatientNode* node = dynamic_cast<qen::PatientNode*>(child.get())) {
            const qen::PatientNodePrivate& p = *node->m_private;
            out << p.m_type << '|' << p.m_key << '|' << p.m_titleText.getText() << '|' << p.m_info << '|'
                << p.m_lastEventTime << '|' << node->m_hiddenCount << '|' << node->isActive() << '|'
                << p.m_missingSeries << '|' << p.m_datum.get();
        } else if (qen::ContactNode* contact = dynamic_cast<qen::ContactNode*>(child.get())) {
            out << "contact|" << contact->getTitleText();
        }
        out << '\n';
        print(child.get(), out, depth + 1);
    }
}

std::string outline(qen::GadgetTreeListNode* root) {
    std::ostringstream out;
    print(root, out, 0);
    return out.str();
}

DatumExtDICOM& dicomOf(Datum* item) {
    if (!item->ext->dicom)
        item->ext->dicom = new DatumExtDICOM();
    return *item->ext->dicom;
}

void addTag(Datum* item, uint32_t tag, const String& value) {
    qen::Item v;
    v.addString(value);
    dicomOf(item).extraTags[tag] = v;
}

qen::SmartPointer<qen::GadgetTreeList> g_list;
qen::SmartPointer<qen::GadgetTreeListNode> g_trailing;
qen::SmartPointer<qen::SrvInfoNode> g_info;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::quietStandardOutput();
    qen::System::initialize();
    g_list = new qen::GadgetTreeList();
    g_trailing = new qen::StudyInfoNode(g_list.get());
    g_info = new qen::SrvInfoNode(g_list.get());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > (1 << 16))
        return 0;
    Reader in{data, size};
    const uint8_t switches = in.byte();
    const bool favoritesOnly = switches & 1;
    String filters[5];
    for (int i = 0; i < 5; ++i)
        if (switches & (2 << i))
            filters[i] = in.text();

    SmartPointer<qen::MemoryStore> store(new qen::MemoryStore());
    qen::Item key(store.get());
    key.addString("repository");
    SmartPointer<qen::Repository> repository(new qen::Repository(qen::Repository::Usage::Main, key, nullptr));
    repository->sharePoolGUID = numbered(0xE0);

    std::vector<Datum*> items;
    uint64_t serial = 0;
    auto newItem = [&](uint8_t k) {
        SmartPointer<Datum> item(new Datum());
        item->datumGUID = numbered(++serial);
        item->ext->meta = new qen::DatumExtMeta();
        item->ext->meta->importTime = int64_t(serial);
        if (!(k & 1))
            item->grantAccess(User);
        if (!(k & 2))
            item->ext->image = qen::DatumExtImage::create2D(104, qen::IVec2<int>(8, 8), qen::Float2(1, 1));
        repository->addDatum(item.get());
        items.push_back(item.get());
        return item.get();
    };
    // Every operation works on the newest item; one is made when there is none.
    auto current = [&] { return items.empty() ? newItem(0) : items.back(); };

    while (in.more() && items.size() < 256) {
        switch (in.byte() % 12) {
        case 0:
            newItem(in.byte());
            break;
        case 1: {
            Datum* item = current();
            const size_t field = in.byte() % (sizeof Texts / sizeof Texts[0]);
            dicomOf(item).*Texts[field] = in.text();
            break;
        }
        case 2:
            current()->flags = int32_t(in.byte());
            break;
        case 3: {
            Datum* item = current();
            const uint8_t r = in.byte();
            item->ext->presentationState = new qen::DatumExtPresentationState();
            dicomOf(item);
            if (r != 255) {
                qen::DatumExtPresentationState::Reference reference;
                reference.datumGUID = items[r % items.size()]->datumGUID;
                reference.slice = int8_t(in.byte());
                reference.viewMode = in.byte() % 4;
                reference.thickSlices = int8_t(in.byte());
                item->ext->presentationState->qenReferences.push_back(reference);
            }
            break;
        }
        case 4: {
            Datum* item = current();
            const uint8_t k = in.byte();
            if (k & 1) {
                SmartPointer<qen::DatumExtContact> contact(new qen::DatumExtContact());
                contact->userGUID = numbered(k);
                contact->userName = in.text();
                contact->userFlags = k & 2 ? qen::DatumExtContact::FlagGroup : 0;
                item->setContact(contact.get());
            } else {
                item->ext->structuredReport = new qen::DatumExtStructuredReport();
            }
            break;
        }
        case 5: {
            Datum* item = current();
            const uint8_t k = in.byte();
            if (k & 1)
                item->hideByUser(User);
            if (k & 2)
                item->addFavoriteOfUser(User);
            if (k & 4)
                item->setAsViewedBy(User);
            item->ext->meta->importFailed = (k & 8) ? 1 : 0;
            if (k & 16) {
                item->ext->policy = new qen::DatumExtPolicy();
                item->ext->policy->poolGUID = repository->sharePoolGUID;
            }
            item->ext->meta->importTime = int64_t(k) << 20;
            break;
        }
        case 6: {
            DatumExtDICOM& dicom = dicomOf(current());
            const uint8_t y = in.byte();
            qen::GregorianDate date;
            date.year = int16_t(1500 + y * 3);
            date.month = in.byte() % 16;
            date.day = in.byte() % 40;
            if (y & 1) {
                dicom.date = date;
                dicom.dateAvailable = 1;
            } else {
                dicom.studyDate = date;
            }
            break;
        }
        case 7:
            addTag(current(), TagInstitutionName, in.text());
            break;
        case 8:
            addTag(current(), DatumExtDICOM::TagSequenceName, in.text());
            break;
        case 9:
            if (Datum* item = current(); item->ext->image) {
                const uint8_t d = in.byte();
                item->ext->image->dimensionInterpretation = d % 4;
                item->ext->image->extents[2] = d;
            }
            break;
        case 10:
            dicomOf(current()).pseudonymization = 1;
            break;
        case 11:
            current()->ext->dicom = nullptr;
            break;
        }
    }
    repository->reindex();

    SmartPointer<qen::InboxNode> root(new qen::InboxNode(g_list.get(), qen::InboxNode::Inbox));
    SmartPointer<qen::GadgetTreeListNode> level = root.get();
    auto rebuild = [&] {
        qen::InboxNode::updateSubTree(root, level, g_trailing, User, repository.get(), g_info.get(), "empty",
                                      filters[0].c_str(), favoritesOnly, filters[1].c_str(),
                                      filters[2].c_str(), filters[3].c_str(), filters[4].c_str(), "",
                                      nullptr);
    };
    rebuild();
    const std::string first = outline(root.get());
    // The list shows the first study when there is one: the rebuild keeps it open.
    if (!root->m_nodes.empty() && !root->m_nodes.front()->m_nodes.empty())
        level = root->m_nodes.front()->m_nodes.front().get();
    rebuild();
    if (outline(root.get()) != first)
        std::abort();
    if (!items.empty()) {
        repository->datums.pop_front();
        repository->reindex();
        rebuild();
        fuzz::touch(outline(root.get()).data(), 0);
    }
    return 0;
}
