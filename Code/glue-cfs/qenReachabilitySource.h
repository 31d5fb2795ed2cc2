// qen::ReachabilitySource: what tells a socket connection whether its server is reachable and
// whether over a mobile data line. A phone's platform watches its routes; a Linux desktop has no
// mobile line and sets none, so its connections never report one. Tests set a fake that reports
// what they choose. Reports go to qen::CFSNetworkPeer::reachabilityChanged on the main thread.
#pragma once

#include "core/types/qenObject.h"

namespace qen {

class CFSNetworkPeer;

class ReachabilitySource : public Object {
    QEN_OBJECT(ReachabilitySource)

public:
    // Starts reporting on the host of the connection; the first report follows when known.
    virtual void watch(CFSNetworkPeer* peer, const char* host) = 0;
    // Ends the reports to the connection; called once, when it frees its resources.
    virtual void unwatch(CFSNetworkPeer* peer) = 0;
};

} // namespace qen
