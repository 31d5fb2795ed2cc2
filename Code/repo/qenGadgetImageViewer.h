// qen::GadgetImageViewer: one two-dimensional image item (a chat photo) inside a rectangle. While
// the item's pixels are not all on the device it shows the thumbnail with a download mark, or the
// download progress while one runs; once complete it decodes the full picture from the item's
// cubes into one texture, kept only while the picture is on screen and dropped when the
// application goes to the background.
#pragma once

#include "core/gui/qenGadget.h"
#include "core/rendering/qenRectActor.h"
#include "core/types/qenSmartPointer.h"

#include <memory>

namespace qen {

class Datum;
class Texture;

struct GadgetImageViewerInternals {
    GadgetImageViewerInternals();

    SmartPointer<Datum> m_datum;
    // The full picture; null until built and whenever it was dropped.
    SmartPointer<Texture> m_texture;
    // The texture or the thumbnail sprite over the image area.
    RectActor m_imageActor;
    RectActor m_downloadIcon;
    RectActor m_circle;
};

class GadgetImageViewer : public Gadget {
    QEN_OBJECT(GadgetImageViewer)
public:
    GadgetImageViewer();
    ~GadgetImageViewer() override;

    void onRender(Renderer* r) override;
    // Only the children's pass: the viewer itself takes no touch.
    void onTouch(TouchState* ts) override;
    void onLayout() override;

    // Shows another item from the next frame; the same item again changes nothing.
    void setDatum(Datum* item);
    // Drops the full picture; the thumbnail stays.
    void slotFreeCaches();

    std::unique_ptr<GadgetImageViewerInternals> m_internals;

private:
    void dropTexture();
};

} // namespace qen
