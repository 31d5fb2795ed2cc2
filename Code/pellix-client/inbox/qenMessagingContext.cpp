// qen::MessagingContext: the shell's session values for the conversation rows, or an override.
#include "pellix-client/inbox/qenMessagingContext.h"

#include "pellix-client/qenZadiviVavivu.h"
#include "pellix/qenPellixViewerLogic.h"

namespace qen {

namespace {

const MessagingContext* g_override = nullptr;

} // namespace

const MessagingContext& messagingContext() {
    if (g_override)
        return *g_override;
    static MessagingContext shell;
    shell = MessagingContext();
    ZadiviVavivu* app = ZadiviVavivu::getExistingSingleton();
    PellixViewerLogic* logic = app ? app->getLogic() : nullptr;
    if (!logic)
        return shell;
    shell.user = logic->m_localUserGUID;
    shell.device = logic->m_localDeviceGUID;
    shell.repository = logic->m_repository.get();
    shell.audioRepository = logic->m_audioRepository.get();
    shell.messaging = logic->m_messagingLogic.get();
    shell.openDatum = [](Datum* item) {
        if (ZadiviVavivu* shellApp = ZadiviVavivu::getExistingSingleton())
            shellApp->loadDatum(item);
    };
    return shell;
}

void overrideMessagingContext(const MessagingContext* context) {
    g_override = context;
}

} // namespace qen
