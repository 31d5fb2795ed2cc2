// qen::TextureSoftware: the texture of qen::RendererSoftware. It keeps its own copy of the last
// image uploaded into it, m_copy, from which the back ends' textured copy reads its texels; the
// uploaded image may change or go away afterwards.
#pragma once

#include "core/media/qenImage.h"
#include "core/rendering/qenTexture.h"

namespace qen {

class RendererSoftware;

class TextureSoftware : public Texture {
    QEN_OBJECT(TextureSoftware)
public:
    // m_copy starts empty (format 0, no planes).
    explicit TextureSoftware(RendererSoftware* renderer);
    ~TextureSoftware() override;

    // Replaces m_copy by a copy of the image in a buffer of its own, whatever its format and with
    // all its planes, laid out as qen::Image lays that format and size out. An image whose planes
    // lie outside its own buffer (qen::Image::update) is copied plane by plane, row by row.
    // Records format and size; m_valid is false only when such an image's format has no layout.
    void uploadData(const Image& image) override;

    // Drawn rows read it after the draw has returned: neither upload again nor destroy the texture
    // before the renderer's stop.
    Image m_copy;
};

} // namespace qen
