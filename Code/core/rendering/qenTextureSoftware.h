// qen::TextureSoftware: the texture of qen::RendererSoftware. It keeps its own copy of the last
// image uploaded into it, m_copy, from which the back ends' textured copy reads its texels; the
// uploaded image may change or go away afterwards. Queued copies read m_copy's pixels after the
// draw has returned; they hold them through holdPixels, so that releasing the texture or
// uploading into it again leaves the pixels they have yet to read as they were.
#pragma once

#include "core/media/qenImage.h"
#include "core/rendering/qenTexture.h"
#include "core/types/qenSmartPointer.h"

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

    // A counted reference for a queued copy that reads m_copy's pixels. While any is held, an
    // upload or the texture's end hands the pixel buffer to the held image instead of changing
    // or freeing it; it is freed when the last copy that holds it has run.
    SmartPointer<Image> holdPixels();

    Image m_copy;

private:
    // Gives m_copy's buffer to the held image when a queued copy still holds it, and forgets it.
    void releaseHeldPixels();

    // Holds no pixels of its own until releaseHeldPixels hands it m_copy's buffer.
    SmartPointer<Image> m_held;
};

} // namespace qen
