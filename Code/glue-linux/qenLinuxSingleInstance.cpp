// Claiming the data folder at start-up, and a second start's hand-over to the client that holds it.
#include "glue-linux/qenLinuxSingleInstance.h"

#include "core/system/qenSystem.h"
#include "core/types/qenWipe.h"
#include "glue-linux/qenLinuxEnvironment.h"
#include "glue-linux/qenLinuxSessionBus.h"

namespace qen {

int LinuxSingleInstance::claim(const String& folder, String& url, String& message) {
    message.clear();
    m_folder = folder;
    // Without a home there is no folder of this user's to claim; the System keeps the
    // directories it chose itself.
    if (folder.empty())
        return -1;
    createPrivateDirectory(folder.c_str());
    String error;
    pid_t holder = 0;
    switch (m_lock.acquire(folder, error, holder)) {
    case LinuxInstanceLock::Result::Taken: {
        String reason;
        const String socket = folder + "/" + LinuxLaunchSocketName;
        if (LinuxLaunchSocket::examine(socket, reason) == LinuxLaunchSocket::FileState::Foreign) {
            wipeString(url);
            message = "pellix: refusing the socket '" + socket + "': " + reason;
            return 1;
        }
        return -1;
    }
    case LinuxInstanceLock::Result::Refused:
        wipeString(url);
        message = "pellix: " + error;
        return 1;
    case LinuxInstanceLock::Result::Busy:
        break;
    }

    const bool askForWindow = url.empty();
    // The bus reaches whichever client owns the client's name; it counts only when that is the
    // holder of this folder.
    bool taken = holder > 0 && (askForWindow ? LinuxSessionBus::forwardRaiseWindow(holder)
                                             : LinuxSessionBus::forwardURL(url, holder));
    if (!taken) {
        switch (LinuxLaunchSocket::handOver(folder, url, error)) {
        case LinuxLaunchSocket::HandOver::Taken:
            taken = true;
            break;
        case LinuxLaunchSocket::HandOver::Refused:
            wipeString(url);
            message = "pellix: " + error;
            return 1;
        case LinuxLaunchSocket::HandOver::NotReached:
            break;
        }
    }
    wipeString(url);
    if (taken)
        return 0;
    message = LinuxAlreadyRunningLine;
    return askForWindow ? 0 : 1;
}

void LinuxSingleInstance::listen(System& system) {
    if (!m_lock.isHeld())
        return;
    m_socket = new LinuxLaunchSocket();
    if (m_socket->listen(m_folder))
        m_socket->attachToSystem(system);
    else
        m_socket = nullptr;
}

void LinuxSingleInstance::stopListening() {
    m_socket = nullptr;
}

} // namespace qen
