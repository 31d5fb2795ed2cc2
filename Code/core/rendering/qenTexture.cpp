// qen::Texture: the state every back end's texture starts with, and its expiry alarm's end.
#include "core/rendering/qenTexture.h"

#include "core/system/qenSystem.h"

namespace qen {

Texture::Texture(Renderer* renderer)
    : m_expiryAlarm(new Alarm)
    , m_timeStamp(internal::g_system ? internal::g_system->frameTime.load() : 0)
    , m_renderer(renderer) {}

Texture::~Texture() {
    // While armed the scheduler holds the alarm too: cancelling drops that reference, so the
    // alarm dies with the texture instead of firing later.
    m_expiryAlarm->cancel();
}

} // namespace qen
