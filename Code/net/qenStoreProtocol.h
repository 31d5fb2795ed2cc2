// qen::StoreProtocol: the messages of the server's key-value stores, which file qen::Item values
// under qen::Item keys. The client only reads (Get); writing (Set) is declared for completeness.
#pragma once

#include "core/types/qenPacketScheme.h"

namespace qen {
namespace StoreProtocol {

inline constexpr const char* ProtocolName = "StoreProtocol";

struct typeSet : PacketScheme {
    typeSet();
};
struct typeSetSuccess : PacketScheme {
    typeSetSuccess();
};
struct typeSetFail : PacketScheme {
    typeSetFail();
};
struct typeGet : PacketScheme {
    typeGet();
};
struct typeGetSuccess : PacketScheme {
    typeGetSuccess();
};
struct typeGetFail : PacketScheme {
    typeGetFail();
};

// Set, SetSuccess, SetFail and GetFail are declared above but nothing here sends or reads them,
// so they have no pointer.
extern PacketScheme* const Get;
extern PacketScheme* const GetSuccess;

} // namespace StoreProtocol
} // namespace qen
