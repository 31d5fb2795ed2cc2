// Fuzz target for received messaging events as the application logic takes them: chunks of
// bytes, each handed as a received SyncEvent or SyncMessage packet, fitted, read into records,
// stored in the user's local inbox as the incoming query does, then handed to the messaging logic
// (forwarded or starting an announced download), acknowledged as read, and turned into message
// notifications that are shown at the end. Nothing may crash, leave a transaction open, forward a
// hidden announcement or an event without message, or start a download of no item.
//
// Input: chunks of a control byte (bit 0: 0 SyncEvent 991, 1 SyncMessage 993; bit 1 leaves the
// version-suffix flag off), a 16-bit little-endian length and that many payload bytes.
#include "core/db/qenMemoryStore.h"
#include "core/system/qenClock.h"
#include "core/system/qenSystem.h"
#include "core/system/qenSystemInternals.h"
#include "core/types/qenGUID.h"
#include "core/types/qenItem.h"
#include "core/types/qenPacket.h"
#include "core/types/qenSmartPointer.h"
#include "pellix/qenMessagingLogic.h"
#include "pellix/qenNotificationManager.h"
#include "repo/qenDatum.h"
#include "repo/qenDatumExtContact.h"
#include "repo/qenRepository.h"
#include "sync-repo/qenSyncClientHandler.h"
#include "sync-repo/qenSyncEvent.h"
#include "sync-repo/qenSyncMessage.h"
#include "sync-repo/qenSyncProtocol.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int64_t g_microseconds = 1000000;
qen::Clock::TimeOfDay fakeTimeOfDay() {
    return {g_microseconds / 1000000, g_microseconds % 1000000};
}

qen::GUID numbered(uint64_t number) {
    qen::GUID guid;
    guid.setWord(0, number);
    return guid;
}

void addContact(qen::Repository& contacts, uint64_t number, const char* name, int32_t flags) {
    qen::SmartPointer<qen::Datum> datum(new qen::Datum);
    datum->datumGUID = numbered(number);
    qen::SmartPointer<qen::DatumExtContact> contact(new qen::DatumExtContact);
    contact->userGUID = datum->datumGUID;
    contact->userName = name;
    contact->userFlags = flags;
    datum->setContact(contact.get());
    contacts.addDatum(datum.get());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Misfits and refusals log a line each; QEN_FUZZ_LOG=1 keeps them, to follow one input.
    if (!std::getenv("QEN_FUZZ_LOG") && !std::freopen("/dev/null", "w", stdout))
        return 0;
    qen::System::initialize();
    qen::internal::g_system->internals->frameClock = qen::Clock(fakeTimeOfDay);
    qen::internal::g_system->internals->frameClock.reset();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace Sync = qen::SyncProtocol;
    qen::System& system = *qen::internal::g_system;
    qen::SmartPointer<qen::MemoryStore> store(new qen::MemoryStore);
    qen::Item messaging(store.get()), users(store.get());
    messaging.addString("messaging");
    users.addString("clientuserlist");
    // The user is numbered 1 and the device 101; 2 is a known person, 3 a known group.
    const qen::GUID user = numbered(1), device = numbered(101);
    qen::SmartPointer<qen::MessagingLogic> logic(new qen::MessagingLogic(messaging, users));
    logic->m_userGUID = user;
    logic->m_deviceGUID = device;
    logic->m_userItem = users;
    const qen::SyncClientHandler handler(users, user, device);
    handler.initializeDB();
    addContact(*logic->m_contactsRepository, 2, "person", 0);
    addContact(*logic->m_contactsRepository, 3, "group", qen::DatumExtContact::FlagGroup);
    g_microseconds += 10000000;
    system.getTime();
    qen::SmartPointer<qen::NotificationManager> manager(new qen::NotificationManager);

    logic->signalEventReceived.connect([&](const qen::GUID&, const qen::GUID&, qen::SyncEvent* event) {
        if (!event->message || (event->message->flags & qen::MessagingLogic::FlagHiddenAnnouncement))
            __builtin_trap();
        manager->createMessageNotification(user, logic->m_contactsRepository.get(), event);
    });
    logic->signalStartDownload.connect([](const qen::GUID& item, const qen::GUID&) {
        if (item == qen::GUID())
            __builtin_trap();
    });

    qen::SmartPointer<qen::SyncEvent> pending;
    int chunks = 0;
    while (size >= 3 && ++chunks <= 64) {
        const uint8_t control = data[0];
        const size_t length = std::min<size_t>(size - 3, size_t(data[1] | data[2] << 8));
        data += 3;
        size -= 3;
        qen::SmartPointer<qen::Packet> packet(new qen::Packet(unsigned(length)));
        if (length)
            std::memcpy(packet->getFixedData(), data, length);
        data += length;
        size -= length;
        const bool isMessage = control & 1;
        packet->setID(isMessage ? Sync::SyncMessage->getID() : Sync::SyncEvent->getID());
        packet->setFlags((control & 2) ? 0 : qen::Packet::FlagVersionSuffix);

        if (!isMessage) {
            if (packet->fit(Sync::SyncEvent))
                pending = qen::SyncEvent::createFromPacket(packet.get());
        } else if (pending && packet->fit(Sync::SyncMessage)) {
            qen::SmartPointer<qen::SyncEvent> event = std::move(pending);
            event->message = qen::SyncMessage::createFromPacket(packet.get());
            if (event->message)
                handler.handleEvent(event.get());
            logic->slotEventReceived(user, device, event.get());
            logic->slotSendMessageReadACK(event.get());
        }
        if (store->getTransactionDepth() != 0)
            __builtin_trap();
    }
    // The quiet interval passes: what was collected is shown (no delegate is bound).
    g_microseconds += int64_t(qen::NotificationManager::QuietIntervalMs) * 1000;
    system.getTime();
    manager->processEvents();
    if (manager->m_pendingNotification)
        __builtin_trap();
    return 0;
}
