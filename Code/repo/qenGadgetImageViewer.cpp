// qen::GadgetImageViewer: the thumbnail, the download mark or progress, and the full picture
// decoded from the item's cubes once the item is complete.
#include "repo/qenGadgetImageViewer.h"

#include "core/gui/qenTheme.h"
#include "core/media/qenImage.h"
#include "core/rendering/qenColorPreset.h"
#include "core/rendering/qenRenderer.h"
#include "core/rendering/qenTexture.h"
#include "core/system/qenSystem.h"
#include "repo/qenDatum.h"
#include "repo/qenDatumExtCube.h"
#include "repo/qenDatumExtImage.h"
#include "repo/qenDatumExtThumb.h"
#include "repo/qenDatumProgressActor.h"

#include <cstring>
#include <vector>

namespace qen {

namespace {

// A coordinate as a whole pixel, halves away from zero.
int pixel(float v) {
    // The cast truncates toward zero, so the half is added with the sign of v: 2.5 becomes 3.0 and
    // gives 3, -2.5 becomes -3.0 and gives -3, where adding 0.5 to both would give -2.
    return int(v >= 0 ? v + 0.5f : v - 0.5f);
}

// The full picture is built as one RGB8 plane: only a single-slice RGB8 item fits it (the dense
// copy writes the item's own elements, so any other item would overrun the plane).
bool decodable(const Datum& item) {
    // An item without an image part or without cubes is refused here, so onRender may dereference
    // both after this check. A depth of 0 passes like a depth of 1.
    const DatumExtImage* image = item.ext->image.get();
    return image && item.ext->cube && image->internalFormat == DatumExtImage::FormatRGB8 &&
           image->extents[0] > 0 && image->extents[1] > 0 && image->extents[2] <= 1;
}

} // namespace

GadgetImageViewerInternals::GadgetImageViewerInternals() {
    // Embedded actors that references may pass through must never be deleted by one.
    m_imageActor.increaseReferenceCount();
    m_downloadIcon.increaseReferenceCount();
    m_circle.increaseReferenceCount();
    m_downloadIcon.setSprite("icon-downloadstart.png");
    m_downloadIcon.m_scaleMode = RectActor::ScaleFit;
    m_downloadIcon.m_scale = 0.7f;
    m_downloadIcon.m_color = ColorPreset::BrightGray;
    m_circle.setSprite("icon-circle.png");
    m_circle.m_scaleMode = RectActor::ScaleFit;
    m_circle.m_color = ColorPreset::White;
    m_circle.m_color.w *= 0.25f;
}

GadgetImageViewer::GadgetImageViewer()
    : m_internals(new GadgetImageViewerInternals()) {
    // Without a System nothing is connected, and the texture is then dropped only by setDatum and
    // onRender.
    if (internal::g_system)
        internal::g_system->signalFreeCaches.connect(this, &GadgetImageViewer::slotFreeCaches);
}

// Defined here, where Datum and Texture are complete types, because destroying the internals
// releases smart pointers to both.
GadgetImageViewer::~GadgetImageViewer() = default;

void GadgetImageViewer::setDatum(Datum* item) {
    GadgetImageViewerInternals& p = *m_internals;
    if (item == p.m_datum.get())
        return;
    p.m_datum = item;
    // onRender builds a texture only while m_texture is null, so one kept from the previous item
    // would be shown for the new one.
    dropTexture();
    p.m_imageActor.m_sprite = nullptr;
}

void GadgetImageViewer::slotFreeCaches() {
    dropTexture();
}

// The actor names the texture too, so both are cleared together. An item still on screen gets its
// picture decoded again by the next onRender.
void GadgetImageViewer::dropTexture() {
    m_internals->m_texture = nullptr;
    m_internals->m_imageActor.m_texture = nullptr;
}

void GadgetImageViewer::onTouch(TouchState* ts) {
    Gadget::onTouch(ts);
}

void GadgetImageViewer::onLayout() {
    Gadget::onLayout();
    GadgetImageViewerInternals& p = *m_internals;
    const float a = currentThemeSizes().A;
    const Rect& b = m_bounds;
    // Leaves a strip of height A free above and below: bounds from y 0 to 400 with an A of 40 give
    // the picture 40 to 360. onRender tests visibility and places the progress with this same
    // rectangle.
    p.m_imageActor.m_bounds =
        Rect{Float2(b.leftTop.x, b.leftTop.y + a), Float2(b.rightBottom.x, b.rightBottom.y - a)};
    const Float2 centre = (b.leftTop + b.rightBottom) * 0.5f;
    const Rect mark{centre - Float2(a, a) * 0.5f, centre + Float2(a, a) * 0.5f};
    p.m_circle.m_bounds = mark;
    p.m_downloadIcon.m_bounds = mark;
}

void GadgetImageViewer::onRender(Renderer* r) {
    GadgetImageViewerInternals& p = *m_internals;
    Datum* item = p.m_datum.get();
    if (!r || !item)
        return;
    const Rect& area = p.m_imageActor.m_bounds;
    // The clip is pushed only to learn whether the area is visible and popped at once, so nothing
    // is drawn under it and the clip stack stays balanced.
    r->pushClip(IVec4<int>(pixel(area.leftTop.x), pixel(area.leftTop.y), pixel(area.rightBottom.x),
                           pixel(area.rightBottom.y)));
    const bool offScreen = r->isClipEmpty();
    r->popClip();
    if (offScreen) {
        dropTexture();
        p.m_imageActor.m_sprite = nullptr;
        return;
    }

    const bool complete = item->isLocalComplete();
    // A complete item that is not decodable falls through to its thumbnail.
    if (complete && decodable(*item)) {
        // The decoding runs inside the frame, once per texture. A failed build leaves m_texture
        // null, so the next visible frame tries again.
        if (!p.m_texture) {
            const DatumExtImage& extent = *item->ext->image;
            const int width = extent.extents[0], height = extent.extents[1];
            SmartPointer<Texture> texture(r->createTextureInternal());
            Image image(DatumExtImage::FormatRGB8, IVec2<int>(width, height));
            const size_t row = size_t(width) * 3;
            bool filled;
            // The cubes are written as rows without gaps, so they go straight into the plane only
            // if its rows have none either. A width of 101 needs 303 bytes; rows padded to 304
            // take the detour through dense.
            if (size_t(image.m_planeRowBytes[0]) == row) {
                filled = item->ext->cube->unfill(image.m_planeData[0]);
            } else {
                std::vector<unsigned char> dense(row * size_t(height));
                filled = item->ext->cube->unfill(dense.data());
                // With those numbers row 2 moves from byte 606 to byte 608. After a failed unfill
                // nothing is copied.
                for (int y = 0; filled && y < height; ++y)
                    std::memcpy(image.m_planeData[0] + size_t(y) * size_t(image.m_planeRowBytes[0]),
                                dense.data() + size_t(y) * row, row);
            }
            if (texture && filled) {
                texture->uploadData(image);
                p.m_texture = texture;
            }
        }
        p.m_imageActor.m_texture = p.m_texture;
        p.m_imageActor.m_sprite = nullptr;
    } else if (item->ext->thumb && item->ext->thumb->sprite) {
        p.m_imageActor.m_sprite = item->ext->thumb->sprite;
        // An item can stop being complete after its picture was built, for example when its local
        // data is deleted, so the old texture must not stay.
        dropTexture();
    } else {
        dropTexture();
        p.m_imageActor.m_sprite = nullptr;
    }

    if (p.m_imageActor.m_texture || p.m_imageActor.m_sprite)
        p.m_imageActor.onRender(r);

    if (item->downloadMask == 0) {
        // The mark offers the download of what is missing; a complete item that only keeps its
        // thumbnail has nothing to download.
        if (p.m_imageActor.m_sprite && !complete) {
            // The circle is drawn first so that the icon lies on top of it.
            p.m_circle.onRender(r);
            p.m_downloadIcon.onRender(r);
        }
    } else if (item->getDownloadedRatio() < 1.0f) {
        const ThemeSizes s = currentThemeSizes();
        // Made anew for each frame and held by a reference, which releases it at the end of the
        // block; the viewer keeps no progress state of its own.
        SmartPointer<DatumProgressActor> progress(new DatumProgressActor());
        progress->m_datum = item;
        progress->setBounds(area);
        progress->m_barHeight = 0.5f * s.B;
        progress->m_iconSize = s.A;
        progress->m_alwaysShowBar = false;
        progress->onRender(r);
    }
}

} // namespace qen
