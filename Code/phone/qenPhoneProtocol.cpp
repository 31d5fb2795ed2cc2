// qen::PhoneProtocol: the member declarations of the call messages and their static scheme
// objects, built before main.
#include "phone/qenPhoneProtocol.h"

#include "core/types/qenGUID.h"

namespace qen {
namespace PhoneProtocol {
namespace PhoneSession {

typeSelectPartner::typeSelectPartner()
    : PacketScheme(ProtocolName, SessionName, "SelectPartner", 102) {
    add<GUID>("partnerGUID", 1);
    closeVersion();
}

typeAudioFrame::typeAudioFrame()
    : PacketScheme(ProtocolName, SessionName, "AudioFrame", 101, AudioFrameCargoLimit) {
    closeVersion();
}

namespace {

typeSelectPartner instanceSelectPartner;
typeAudioFrame instanceAudioFrame;

} // namespace

PacketScheme* const SelectPartner = &instanceSelectPartner;
PacketScheme* const AudioFrame = &instanceAudioFrame;

} // namespace PhoneSession
} // namespace PhoneProtocol
} // namespace qen
