// qen::LinuxSingleInstance: one client per data folder.
//
// Two clients on one folder would both write its local database, and the second's end would
// leave the first writing into a log file that no longer exists. So the program claims its data
// folder before anything opens the database: it takes the folder's lock file
// (qenLinuxInstanceLock.h) for its whole life. A second start on the same folder never opens the
// database; it hands its launch URL to the running client, over the session bus when that client
// owns the client's bus name there, else over the folder's socket (qenLinuxLaunchSocket.h), and
// ends. Without a URL it asks the running client for its window.
#pragma once

#include "core/types/qenSmartPointer.h"
#include "core/types/qenString.h"
#include "glue-linux/qenLinuxInstanceLock.h"
#include "glue-linux/qenLinuxLaunchSocket.h"

namespace qen {

class System;

// What a second start prints when the running client could not be reached.
inline constexpr const char* LinuxAlreadyRunningLine = "pellix: already running for this data folder";

class LinuxSingleInstance {
public:
    LinuxSingleInstance() = default;
    LinuxSingleInstance(const LinuxSingleInstance&) = delete;
    LinuxSingleInstance& operator=(const LinuxSingleInstance&) = delete;

    // Claims the folder for this process. -1 when this start goes on as the folder's client (the
    // lock is held until this object goes). Otherwise the start ends with the status returned
    // after printing `message` on standard error when it is not empty:
    // - the lock file, or the socket file of a client holding the folder, is not ours: 1, with
    //   the reason, so that nobody risks a second writer;
    // - another client holds the folder and took the URL: 0; it could not be reached: 1, with
    //   LinuxAlreadyRunningLine;
    // - without a URL: 0, the running client asked for its window, or with that line when it
    //   could not be asked.
    // The URL is wiped once handed over or refused.
    int claim(const String& folder, String& url, String& message);

    // Listens on the folder's socket for the next starts and reads it in every step; a socket
    // that cannot be made leaves only the session bus's road (its warning says why).
    void listen(System& system);

    // Stops listening and removes the socket; the lock stays until this object goes.
    void stopListening();

private:
    String m_folder;
    LinuxInstanceLock m_lock;
    SmartPointer<LinuxLaunchSocket> m_socket;
};

} // namespace qen
