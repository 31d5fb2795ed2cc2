// qen::StoreProtocol: the member declarations of the key-value store messages and their static
// scheme objects, built before main.
#include "net/qenStoreProtocol.h"

#include "net/qenProtocolMembers.h"

#include <cstdint>

namespace qen {
namespace StoreProtocol {

using namespace protocol;

// Each constructor adds its message's members and then closes the version, so a new member belongs
// before closeVersion. Keys and values travel as blobs, while both failure messages carry a code
// and a description. One static object is built per message, and callers reach two of them through
// pointers.
typeSet::typeSet()
    : PacketScheme(ProtocolName, nullptr, "Set", 5000) {
    addBlob(*this, "key");
    addBlob(*this, "value");
    closeVersion();
}

typeSetSuccess::typeSetSuccess()
    : PacketScheme(ProtocolName, nullptr, "SetSuccess", 5001) {
    closeVersion();
}

typeSetFail::typeSetFail()
    : PacketScheme(ProtocolName, nullptr, "SetFail", 5002) {
    add<int32_t>("code", 1);
    addText(*this, "description");
    closeVersion();
}

typeGet::typeGet()
    : PacketScheme(ProtocolName, nullptr, "Get", 5010) {
    addBlob(*this, "key");
    closeVersion();
}

typeGetSuccess::typeGetSuccess()
    : PacketScheme(ProtocolName, nullptr, "GetSuccess", 5011) {
    addBlob(*this, "value");
    closeVersion();
}

typeGetFail::typeGetFail()
    : PacketScheme(ProtocolName, nullptr, "GetFail", 5012) {
    add<int32_t>("code", 1);
    addText(*this, "description");
    closeVersion();
}

namespace {

typeSet instanceSet;
typeSetSuccess instanceSetSuccess;
typeSetFail instanceSetFail;
typeGet instanceGet;
typeGetSuccess instanceGetSuccess;
typeGetFail instanceGetFail;

} // namespace

// The addresses are constants, so both pointers are set before the constructors above run; the
// schemes they point to are usable only afterwards.
PacketScheme* const Get = &instanceGet;
PacketScheme* const GetSuccess = &instanceGetSuccess;

} // namespace StoreProtocol
} // namespace qen
