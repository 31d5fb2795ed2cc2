// qen::NetCode: the reasons with which a connection closes. The numbers appear in the
// "[DISCONNECT]" and "[CONNECT.FAIL]" log lines and are read by the application logic.
#pragma once

#include <cstdint>

namespace qen {

struct NetCode {
    enum Type : int32_t {
        ClosedLocally = 0,
        NetworkShutdown = 2,
        CarrierFailedBeforeConnect = 6,
        ConnectTimeout = 7,
        CorruptedStream = 8,
        CarrierFailed = 9,
        AuthenticationTimeout = 13,
        ResponseTimeout = 14,
        NetworkChanged = 16,
    };
};

} // namespace qen
