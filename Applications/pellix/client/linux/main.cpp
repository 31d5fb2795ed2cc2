// Program entry of the Linux client.
//
// The log back end is registered before anything else and unregistered last, so every line
// the program writes carries the time since start-up.
#include "core/system/qenLogging.h"

int main(int, char**) {
    qen::LogBackend::registerBackend(false);
    QEN_LOG_INFO << "[SYSTEM] pellix client starting";
    qen::LogBackend::unregisterBackend();
    return 0;
}
