// qen::Texture: the state every back end's texture starts with.
#include "core/rendering/qenTexture.h"

#include "core/system/qenSystem.h"

namespace qen {

Texture::Texture(Renderer* renderer)
    : m_timeStamp(internal::g_system ? internal::g_system->frameTime.load() : 0)
    , m_renderer(renderer) {}

} // namespace qen
