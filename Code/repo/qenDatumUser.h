// qen::DatumUser: the interface of whatever holds a data item open (an image view, the audio
// player or recorder). The item lists its users in order of arrival and owns none of them.
#pragma once

namespace qen {

class DatumUser {
public:
    virtual ~DatumUser() = default;
    // True while the user records into the item (the audio recorder does).
    virtual bool DatumUser_isRecording() { return false; }
};

} // namespace qen
