// The introduction of the serial link: the eight bytes each side sends first, raw, and the
// choice of the protocol version from the peer's eight. Peers rely on these bytes exactly.
//
// Bytes: "QEN" and a zero byte, the lowest and the highest protocol version the sender speaks
// (this side: 1 and 2), two reserved bytes that the receiver ignores.
#pragma once

namespace qen {

// The introduction this side sends.
extern const unsigned char c_qenTcpProtocolID[8];

struct SerialIntroduction {
    static constexpr unsigned Length = 8;
    static constexpr int LowestVersion = 1;
    static constexpr int HighestVersion = 2;

    // The version both sides speak (the higher of the common ones), or 0 when the peer's
    // introduction is refused; `error` then names why, in the link's log text.
    static int chooseVersion(const unsigned char* introduction, const char*& error);
};

} // namespace qen
