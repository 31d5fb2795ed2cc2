// qen::MessagingContext: the session values of the application's inbox host, or an override.
#include "pellix-client/inbox/qenMessagingContext.h"

#include "pellix-client/inbox/qenInboxHost.h"
#include "pellix/qenNotificationManager.h"
#include "pellix/qenPellixViewerLogic.h"

namespace qen {

namespace {

const MessagingContext* g_override = nullptr;

} // namespace

const MessagingContext& messagingContext() {
    if (g_override)
        return *g_override;
    static MessagingContext session;
    session = MessagingContext();
    PellixViewerLogic* logic = InboxHost::logic();
    if (!logic)
        return session;
    session.user = logic->m_localUserGUID;
    session.device = logic->m_localDeviceGUID;
    session.repository = logic->m_repository.get();
    session.audioRepository = logic->m_audioRepository.get();
    session.messaging = logic->m_messagingLogic.get();
    session.openDatum = [](Datum* item) {
        if (InboxHost* host = InboxHost::get())
            host->signalOpenItem.send(item);
    };
    // Without the shell's word on what covers the list, the lock and the background still hide it.
    InboxHost* host = InboxHost::get();
    session.inSight = host && host->rowsInSight ? host->rowsInSight() : logic->userCanAccessUI();
    session.readOnScreen = [logic](const GUID& conversation) {
        logic->clearMessageBadgeNumber();
        if (logic->m_notificationManager)
            logic->m_notificationManager->withdrawMessagesOf(conversation);
    };
    session.serverListArriving = logic->isServerListCurrentlyRetrieving();
    session.connected = logic->isCompletelyConnectedAndAuthenticated();
    return session;
}

void overrideMessagingContext(const MessagingContext* context) {
    g_override = context;
}

} // namespace qen
