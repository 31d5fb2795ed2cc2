// qen::InboxHost: the registration among the named singletons and the reads through it.
#include "pellix-client/inbox/qenInboxHost.h"

#include "core/gui/qenGadgetTreeList.h"
#include "pellix/qenPellixViewerLogic.h"

namespace qen {

InboxHost* InboxHost::get() {
    // Another object under the name is no host.
    return dynamic_cast<InboxHost*>(Object::getSingleton(NamedObject));
}

void InboxHost::install(InboxHost* host) {
    Object::setSingleton(NamedObject, host);
}

PellixViewerLogic* InboxHost::logic() {
    InboxHost* host = get();
    return host ? host->m_logic : nullptr;
}

GUID InboxHost::signedInUser() {
    PellixViewerLogic* logic = InboxHost::logic();
    return logic ? logic->m_localUserGUID : GUID();
}

const InboxWindow* InboxWindow::of(const GadgetTreeList* list) {
    return list ? dynamic_cast<const InboxWindow*>(list->m_owner.get()) : nullptr;
}

} // namespace qen
