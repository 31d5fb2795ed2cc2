// qen::Texture: a picture held by a renderer back end. Back ends create textures from
// Renderer::createTextureInternal and fill them with uploadData; sprites keep one per size.
#pragma once

#include "core/system/qenAlarm.h"
#include "core/types/qenFormat.h"
#include "core/types/qenObject.h"
#include "core/types/qenSmartPointer.h"

#include <cstdint>

namespace qen {

class Image;
class Renderer;

class Texture : public Object {
    QEN_OBJECT(Texture)
public:
    // Linear filtering, not valid, not opaque, stamped with the current frame time, with its
    // own expiry alarm.
    explicit Texture(Renderer* renderer);
    // Cancels the expiry alarm, so an armed one never fires for a texture that is gone.
    ~Texture() override;

    // Replaces the content with the image and records its format and size. On success the
    // time stamp becomes the current frame time and m_valid true; a format the back end
    // cannot take leaves m_valid false.
    virtual void uploadData(const Image& image) = 0;

    // The owner (the sprite's texture cache) connects to its signal and re-arms it on every use.
    SmartPointer<Alarm> m_expiryAlarm;
    // Sampling: 2 linear, 4 mipmaps of the nearest level, 8 mipmaps blended (wins over 4);
    // anything else (1 included) nearest without mipmaps.
    int m_flags = 2;
    // False from the start of an upload until it succeeded.
    bool m_valid = false;
    FormatID m_format = 0;
    int m_width = 0;
    int m_height = 0;
    // No transparent pixels.
    bool m_opaque = false;
    // System frame time at construction and at the last successful upload, in milliseconds.
    uint32_t m_timeStamp = 0;
    // The renderer that created the texture; not owned.
    Renderer* m_renderer = nullptr;
};

} // namespace qen
