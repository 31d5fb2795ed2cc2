// qen::ImageRotation: turns an image by quarter turns, optionally mirrored, as the work of
// qen::Image::rotateFrom. A concurrent task queue of its own copies each plane in bands of
// destination rows on the worker threads; run() returns when every band is done.
#pragma once

#include "core/media/qenImage.h"
#include "core/thread/qenTaskQueue.h"

namespace qen {

class ImageRotation : public TaskQueue {
    QEN_OBJECT(ImageRotation)
public:
    // Where the destination pixel at column j, row i of a plane comes from: source column
    // x0 + i * rx + j * cx and row y0 + i * ry + j * cy.
    struct Steps {
        int x0, y0;
        int cx, cy;
        int rx, ry;
    };
    // The steps for a source plane of the given size; only bits 0 and 1 of the rotation count.
    static Steps getSteps(const IVec2<int>& sourceSize, bool mirror, int rotation);
    // Row bands per plane for a destination `height` rows high: 1 below 8 rows, else one per
    // 8 rows up to 8 bands.
    static int getBandCount(int height);
    // The destination rows [x, y) of band `band` of `bands` over a plane `height` rows high.
    static IVec2<int> getBandRows(int band, int height, int bands);

    // Gives the destination the source's format and the turned size (its pixels not yet written).
    // The source must not be the destination.
    ImageRotation(Image* destination, const Image* source, bool mirror, int rotation);
    ~ImageRotation() override = default;

    // Queues the bands of every plane, then waits until all of them have run. Planes of a format
    // without a copy routine stay as initialised.
    void run();

    int getBandCount() const { return m_bandCount; }

private:
    template <class T>
    void rotateImage(int plane);

    const Image* m_source;
    Image* m_destination;
    bool m_mirror;
    int m_rotation;
    int m_bandCount;
};

} // namespace qen
