// qen::Datum's remote clients: the list of repository clients in its sync record, through which
// the item can be fetched, and how dead or disconnected clients leave it.
#include "repo/qenDatumSync.h"
#include "core/system/qenLogging.h"
#include "net/qenPeer.h"
#include "repo/qenDatum.h"

namespace qen {

void Datum::addRemote(RepositoryClient* client) {
    if (!client) {
        QEN_LOG_ERROR << "null repository client";
        return;
    }
    if (!client->peer) {
        QEN_LOG_WARNING << "repository client contains no peer";
        return;
    }
    List<WeakPointer<RepositoryClient>>& remotes = sync()->remotes;
    for (const WeakPointer<RepositoryClient>& remote : remotes) {
        if (remote.get() == client)
            return;
    }
    remotes.push_back(WeakPointer<RepositoryClient>(client));
}

void Datum::removeRemote(RepositoryClient* client) {
    if (!m_sync || !client)
        return;
    for (WeakPointer<RepositoryClient>& remote : m_sync->remotes) {
        if (remote.get() == client)
            remote = WeakPointer<RepositoryClient>();
    }
}

void Datum::cleanupRemoteList() {
    if (!m_sync)
        return;
    m_sync->remotes.remove_if(
        [](const WeakPointer<RepositoryClient>& remote) { return !remote.get() || !remote.get()->peer; });
}

RepositoryClient* Datum::firstRemote() {
    cleanupRemoteList();
    if (!m_sync || m_sync->remotes.empty())
        return nullptr;
    return m_sync->remotes.front().get();
}

bool Datum::isRemoteAvailable() {
    return firstRemote() != nullptr;
}

float Datum::getRemoteConnectionQuality() {
    RepositoryClient* client = firstRemote();
    return client ? client->peer->getConnectionQuality() : 0.0f;
}

} // namespace qen
