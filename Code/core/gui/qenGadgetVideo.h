// qen::GadgetVideo: shows a stream of pictures that any thread may queue, each with the time it
// should stand. The timer pass paces them by the system clock (a little faster while pictures pile
// up, slower while they run short), uploads the picture at the head into a back texture while it
// waits and puts it on screen by swapping textures when its time is up.
#pragma once

#include "core/gui/qenGadget.h"
#include "core/media/qenImage.h"
#include "core/rendering/qenRectActor.h"
#include "core/rendering/qenTexture.h"
#include "core/thread/qenMutex.h"
#include "core/types/qenSmartPointer.h"

#include <cstdint>
#include <deque>

namespace qen {

class GadgetVideo : public Gadget {
    QEN_OBJECT(GadgetVideo)
public:
    // A picture waiting for the screen, and how long it still stands before the next is due.
    struct Entry {
        SmartPointer<Image> image; // may be null: a pause without a picture
        int32_t remaining;         // 1/16 ms
    };

    // The actor fits the whole picture inside the gadget.
    GadgetVideo();
    ~GadgetVideo() override;

    // Appends the picture (a reference is taken; null is allowed) to stand duration ms, clamped to
    // 0 to 1000 ms. Any thread.
    void queueImage(int durationMs, Image* image);
    // The number of queued pictures. Any thread.
    int getNumQueuedImages();
    // The screen goes grey at once and every queued picture is dropped; the pacing (playing, last
    // tick time, carry) goes on as it was. Main thread.
    void clear();

    // The picture (white) or grey, clipped to the gadget's whole pixels.
    void onRender(Renderer* r) override;
    // Takes every new touch nobody owns, so nothing under the video receives it.
    void onTouch(TouchState* t) override;
    // Paces the queue by the system clock; dt is not used.
    void onTimer(float dt) override;
    // The actor covers the gadget.
    void onLayout() override;
    bool isBlockingUnderlying() override { return m_active; }

    SmartPointer<RectActor> m_actor; // its m_texture is the picture on screen
    SmartPointer<Texture> m_backTexture;
    // The back texture holds the picture at the head of the queue.
    bool m_backTextureLoaded = false;
    Mutex m_lock; // guards m_queue
    std::deque<Entry> m_queue;
    bool m_playing = false;
    uint32_t m_lastTickTime = 0; // ms of the system clock
    int32_t m_carry = 0;         // 1/16 ms of playing time not yet charged to a picture
    bool m_newPictureShown = false;

private:
    // A new opaque texture of the application's renderer, or null without one.
    static Texture* createTexture();
};

} // namespace qen
