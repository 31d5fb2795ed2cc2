// The ground of the conversation row tests: the inbox builder's (tree list of the test theme,
// repository on a SQLite store, recording renderer), plus the signed-in user's messaging logs in
// the same store, a real messaging logic with its contacts repository, and the context the rows
// read it all from. Messages are stored as the sync's incoming query stores them.
#pragma once

#include "core/system/qenSystemInternals.h"
#include "core/types/qenGUID.h"
#include "core/types/qenItem.h"
#include "pellix-client/inbox/qenContactNode.h"
#include "pellix-client/inbox/qenMessageNode.h"
#include "pellix-client/inbox/qenMessagingContext.h"
#include "pellix/qenMessagingLogic.h"
#include "repo/qenDatumExtContact.h"
#include "sync-repo/qenSyncClientHandler.h"
#include "sync-repo/qenSyncEvent.h"
#include "sync-repo/qenSyncMessage.h"

#include "qenInboxBuilderFixture.h"

#include <vector>

namespace qen::test {

inline void useMessagingTranslations() {
    const char* pairs[][2] = {
        {"attachment", "Attachment"},
        {"series-not-available", "not available"},
        {"attachment-arriving", "arriving"},
        {"attachment-offline", "offline"},
        {"attachment-downloading", "loading %d%%"},
        {"attachment-on-device", "here"},
        {"attachment-offline-partly", "%d%% here, offline"},
        {"attachment-not-downloaded", "not fetched"},
        {"attachment-partly", "%d%% here"},
        {"no-access-rights", "no rights"},
        {"missing-referenced-series", "series gone"},
        {"calling", "Calling"},
        {"incoming-call", "Incoming call"},
        {"audiomessage", "Audio"},
        {"photo", "Photo"},
        {"unknown-author", "Someone"},
    };
    for (const auto& pair : pairs)
        Object::setTr(pair[0], pair[1]);
}

class MessagingTest : public InboxBuilderTest {
protected:
    void SetUp() override {
        InboxBuilderTest::SetUp();
        // The status icon's sprite prefetch holds the drawing renderer, which is a member here:
        // its count must never fall to 0 (nor may the prefetch outlive the test, see TearDown).
        renderer.increaseReferenceCount();
        useMessagingTranslations();
        device = guid(0xD0);
        partner = guid(0xB0);
        rootKey = Item(store.get());
        rootKey.addString("messaging");
        logs = Item(store.get());
        logs.addString("clientuserlist");
        messaging = new MessagingLogic(rootKey, logs);
        messaging->m_userGUID = user;
        messaging->m_deviceGUID = device;
        messaging->m_userItem = logs;
        messaging->m_userItem.addString("list");
        messaging->m_userItem.addGUID(user);
        handler().initializeDB();
        context.user = user;
        context.device = device;
        context.repository = repository.get();
        context.messaging = messaging.get();
        context.openDatum = [this](Datum* item) { opened.push_back(item); };
        overrideMessagingContext(&context);
    }
    void TearDown() override {
        system().internals->prefetchSprite = nullptr;
        system().internals->prefetchRenderer = nullptr;
        overrideMessagingContext(nullptr);
        messaging = nullptr;
        InboxBuilderTest::TearDown();
    }

    SyncClientHandler handler() const { return SyncClientHandler(logs, user, device); }

    // A message event; not stored.
    SmartPointer<SyncEvent> event(const GUID& sender, const char* body, int32_t flags = 0, int32_t status = 1,
                                  const GUID& group = GUID(), const GUID& attached = GUID()) {
        SmartPointer<SyncMessage> message(new SyncMessage());
        message->messageGUID = guid(0x10000 + ++messages);
        message->senderGUID = sender;
        message->receiverGUID = group != GUID() ? GUID() : (sender == user ? partner : user);
        message->groupGUID = group;
        message->createTime = 133590960000000000 + int64_t(messages) * 10000000;
        message->postTime = message->createTime;
        message->status = status;
        message->body = body;
        message->flags = flags;
        message->attachedDatumGUID = attached;
        return SmartPointer<SyncEvent>(new SyncEvent(SyncEvent::Create, message.get()));
    }
    // An incoming message stored at the end of the global inbox, as the sync stores it.
    SmartPointer<SyncEvent> receive(const GUID& sender, const char* body, int32_t flags = 0,
                                    int32_t status = 1, const GUID& group = GUID()) {
        SmartPointer<SyncEvent> e = event(sender, body, flags, status, group);
        e->position = handler().getGlobalInboxEndPosition();
        handler().handleEvent(e.get());
        return e;
    }
    // A contact item of the repository (a conversation) for that user or group.
    Datum* conversation(const GUID& with, const char* name, bool group = false) {
        Datum* item = bare();
        SmartPointer<DatumExtContact> ext(new DatumExtContact());
        ext->userGUID = with;
        ext->userName = name;
        ext->userFlags = group ? DatumExtContact::FlagGroup : 0;
        item->setContact(ext.get());
        return item;
    }
    // The contacts repository's entry for a user (the author line's names).
    void knownContact(const GUID& who, const char* name) {
        SmartPointer<Datum> item(new Datum());
        item->datumGUID = who;
        SmartPointer<DatumExtContact> ext(new DatumExtContact());
        ext->userGUID = who;
        ext->userName = name;
        item->setContact(ext.get());
        messaging->m_contactsRepository->addDatum(item.get());
    }
    int64_t outboxEnd() const { return handler().getOutboxEndPosition(); }

    GUID device;
    GUID partner;
    Item rootKey;
    Item logs;
    SmartPointer<MessagingLogic> messaging;
    MessagingContext context;
    std::vector<Datum*> opened;
    uint64_t messages = 0;
};

} // namespace qen::test
