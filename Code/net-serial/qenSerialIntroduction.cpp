// The introduction bytes of the serial link and the version choice.
#include "net-serial/qenSerialIntroduction.h"

#include <algorithm>

namespace qen {

const unsigned char c_qenTcpProtocolID[8] = {
    'Q', 'E', 'N', 0, SerialIntroduction::LowestVersion, SerialIntroduction::HighestVersion, 0, 0};

int SerialIntroduction::chooseVersion(const unsigned char* introduction, const char*& error) {
    error = nullptr;
    if (introduction[0] != 'Q' || introduction[1] != 'E' || introduction[2] != 'N' || introduction[3] != 0) {
        error = "received corrupted stream, invalid intro";
        return 0;
    }
    const int lowest = introduction[4];
    const int highest = introduction[5];
    if (lowest > highest) {
        error = "received corrupted stream, invalid min max version";
        return 0;
    }
    if (lowest > HighestVersion || highest < LowestVersion) {
        error = "received corrupted stream, no protocol version negotiable";
        return 0;
    }
    // Bytes 6 and 7 are reserved: any value is accepted.
    return std::min(highest, HighestVersion);
}

} // namespace qen
