// Fuzz target for the chat bubble: every field of a message that another user (or the server)
// controls goes into a bubble, which is built, laid out and drawn (recording renderer): any
// flags, status and times, bodies up to 64 kB of any bytes (invalid UTF-8, unbalanced braces,
// markup codes), sender, group and attachment GUIDs zero, known or unknown, attachments that
// are series, states, reports or photos with any extent and spacing, in preview and full
// bubbles of any width. The bubble must stay inside its texts and rectangles whatever it gets.
//
// Input: byte 0 preview and sender/group choice, bytes 1-4 flags, 5 status, 6 attachment
// choice, 7-8 content width, 9-12 photo extents, 13 spacing choice, then the body.
#include "core/gui/qenGadgetTreeList.h"
#include "core/system/qenSystem.h"
#include "core/types/qenGUID.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenString.h"
#include "pellix-client/inbox/qenContactNode.h"
#include "pellix-client/inbox/qenMessageNode.h"
#include "pellix-client/inbox/qenMessagingContext.h"
#include "repo/qenDatum.h"
#include "repo/qenDatumExtAccess.h"
#include "repo/qenDatumExtContact.h"
#include "repo/qenDatumExtDICOM.h"
#include "repo/qenDatumExtImage.h"
#include "repo/qenDatumExtPresentationState.h"
#include "repo/qenDatumExtStructuredReport.h"
#include "repo/qenRepository.h"
#include "support/qenRecordingRenderer.h"
#include "sync-repo/qenSyncEvent.h"
#include "sync-repo/qenSyncMessage.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace qen {

namespace {

MessagingContext g_context;

} // namespace

// The bubble's session: the fuzz target's repository and user, no messaging logic and no shell.
const MessagingContext& messagingContext() {
    return g_context;
}

void overrideMessagingContext(const MessagingContext*) {}

} // namespace qen

namespace {

const qen::GUID User = [] {
    qen::GUID g;
    g.setWord(0, 0xAA);
    return g;
}();

qen::SmartPointer<qen::GadgetTreeList> g_list;
qen::SmartPointer<qen::Repository> g_repository;
qen::SmartPointer<qen::Datum> g_photo;
qen::SmartPointer<qen::Datum> g_group;
qen::GUID g_attachments[7];

qen::GUID numbered(uint64_t n) {
    qen::GUID g;
    g.setWord(0, n);
    g.setWord(3, 0xF022);
    return g;
}

qen::Datum* addItem(uint64_t n, bool access = true) {
    qen::SmartPointer<qen::Datum> d(new qen::Datum());
    d->datumGUID = numbered(n);
    if (access)
        d->grantAccess(User);
    g_repository->addDatum(d.get());
    return d.get();
}

qen::SmartPointer<qen::DatumExtDICOM> dicom(const char* name) {
    qen::SmartPointer<qen::DatumExtDICOM> ext(new qen::DatumExtDICOM());
    ext->patientName = name;
    ext->studyDescription = "{study";
    ext->seriesDescription = "series}";
    return ext;
}

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
    uint8_t byte() { return pos < size ? data[pos++] : 0; }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qen::System::initialize();
    g_list = new qen::GadgetTreeList();
    g_repository = new qen::Repository(qen::Repository::Usage::Main);
    // A series, a state of it, a state of nothing, a report, an item without access, a photo.
    qen::Datum* series = addItem(1);
    series->ext->dicom = dicom("DOE^{font:x}");
    series->ext->image =
        qen::DatumExtImage::create2D(qen::DatumExtImage::FormatRGB8, {64, 64}, qen::Float2(1, 1));
    qen::Datum* state = addItem(2);
    state->ext->dicom = dicom("STATE");
    state->ext->presentationState = new qen::DatumExtPresentationState();
    qen::DatumExtPresentationState::Reference reference;
    reference.datumGUID = series->datumGUID;
    state->ext->presentationState->qenReferences.push_back(reference);
    state->ext->presentationState->contentDescription = "{eol}{env:HOME}";
    qen::Datum* orphan = addItem(3);
    orphan->ext->dicom = dicom("ORPHAN");
    orphan->ext->presentationState = new qen::DatumExtPresentationState();
    qen::Datum* report = addItem(4);
    report->ext->dicom = dicom("REPORT");
    report->ext->structuredReport = new qen::DatumExtStructuredReport();
    qen::Datum* forbidden = addItem(5, false);
    g_photo = addItem(6);
    g_photo->ext->image =
        qen::DatumExtImage::create2D(qen::DatumExtImage::FormatRGB8, {400, 300}, qen::Float2(1, 1));
    for (int i = 0; i < 6; ++i)
        g_attachments[i] = numbered(uint64_t(i + 1));
    g_attachments[6] = numbered(0x999); // not in the repository
    (void)forbidden;
    g_group = new qen::Datum();
    qen::SmartPointer<qen::DatumExtContact> contact(new qen::DatumExtContact());
    contact->userGUID = numbered(0x60);
    contact->userName = "Ward";
    contact->userFlags = qen::DatumExtContact::FlagGroup;
    g_group->setContact(contact.get());
    qen::g_context.user = User;
    qen::g_context.repository = g_repository.get();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 70000)
        return 0;
    Reader in{data, size};
    const uint8_t mode = in.byte();
    const bool preview = mode & 1;
    uint32_t flags = 0;
    for (int i = 0; i < 4; ++i)
        flags = flags << 8 | in.byte();
    qen::SmartPointer<qen::SyncMessage> message(new qen::SyncMessage());
    message->flags = int32_t(flags);
    message->status = int8_t(in.byte());
    const uint8_t attachment = in.byte();
    message->attachedDatumGUID = attachment < 7 ? g_attachments[attachment] : qen::GUID();
    const float width = float(in.byte() << 8 | in.byte()) - 1000.0f;
    g_photo->ext->image->extents[0] = int32_t(in.byte() << 8 | in.byte()) - 100;
    g_photo->ext->image->extents[1] = int32_t(in.byte() << 8 | in.byte()) - 100;
    const uint8_t spacing = in.byte();
    const double spacings[] = {1.0, 0.0, -1.0, 1e-300, 1e300, NAN, INFINITY, 0.5};
    g_photo->ext->image->spacing[0] = spacings[spacing % 8];
    g_photo->ext->image->spacing[1] = spacings[(spacing >> 3) % 8];
    message->senderGUID = (mode & 2) ? User : (mode & 4) ? numbered(0x61) : qen::GUID();
    message->groupGUID = (mode & 8) ? numbered(0x60) : qen::GUID();
    message->createTime = int64_t(uint64_t(mode) << 56);
    if (in.pos < size)
        message->body = qen::String(std::string(reinterpret_cast<const char*>(data + in.pos), size - in.pos));

    qen::SmartPointer<qen::SyncEvent> event(new qen::SyncEvent(qen::SyncEvent::Create, message.get()));
    g_list->m_rowsArea = qen::Rect{qen::Float2(0, 0), qen::Float2(width, width * 1.5f)};
    qen::SmartPointer<qen::MessageNode> node(new qen::MessageNode(
        g_list.get(), event.get(), (mode & 16) ? g_group->getContact() : nullptr, preview));
    node->setBounds(qen::Rect{qen::Float2(0, 0), qen::Float2(width, 2000)});
    node->validateLayout();
    node->m_visibleMs = (mode & 32) ? 5000 : 0;
    qen::test::RecordingRenderer renderer;
    renderer.start();
    node->onRender(&renderer);
    return 0;
}
