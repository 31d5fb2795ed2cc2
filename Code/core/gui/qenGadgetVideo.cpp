// qen::GadgetVideo: the queue of pictures, their pacing by the system clock and their textures.
#include "core/gui/qenGadgetVideo.h"

#include "core/rendering/qenRenderer.h"
#include "core/system/qenSystem.h"
#include "core/system/qenTouchState.h"

#include <algorithm>
#include <mutex>

namespace qen {

namespace {
// Queued pictures stand at most a second; times count sixteenths of a millisecond.
constexpr int MaxDurationMs = 1000;
constexpr int32_t SixteenthsPerMs = 16;
// An empty queue banks at most 100 ms for the next picture.
constexpr int32_t MaxBankedCarry = 100 * SixteenthsPerMs;
} // namespace

GadgetVideo::GadgetVideo()
    : m_actor(new RectActor()) {
    m_actor->m_scaleMode = RectActor::ScaleFit;
}

GadgetVideo::~GadgetVideo() = default;

void GadgetVideo::queueImage(int durationMs, Image* image) {
    const int32_t remaining = std::clamp(durationMs, 0, MaxDurationMs) * SixteenthsPerMs;
    MutexLock lock(m_lock);
    m_queue.push_back(Entry{SmartPointer<Image>(image), remaining});
}

int GadgetVideo::getNumQueuedImages() {
    MutexLock lock(m_lock);
    return int(m_queue.size());
}

void GadgetVideo::clear() {
    m_actor->m_texture = nullptr;
    m_backTexture = nullptr;
    m_backTextureLoaded = false;
    // The pictures are released outside the lock: a picture's last reference may go here.
    std::deque<Entry> dropped;
    {
        MutexLock lock(m_lock);
        dropped.swap(m_queue);
    }
}

Texture* GadgetVideo::createTexture() {
    Renderer* renderer = rnd();
    if (!renderer)
        return nullptr;
    Texture* texture = renderer->createTextureInternal();
    if (texture)
        texture->m_opaque = true;
    return texture;
}

void GadgetVideo::onTimer(float) {
    System* system = internal::g_system;
    if (!system)
        return;
    std::unique_lock<Mutex> lock(m_lock);
    const uint32_t now = system->getTime();
    const int n = int(m_queue.size());
    SmartPointer<Image> picture;
    bool due = false;
    if (!m_playing && n > 0) {
        m_playing = true;
        m_lastTickTime = now;
        m_carry = 0;
    }
    if (m_playing) {
        const int32_t elapsed = int32_t(now - m_lastTickTime);
        m_lastTickTime = now;
        // Playing speed by the queue's length: 14/16 while it runs short, 18/16 and 24/16 while
        // pictures pile up.
        int32_t step = SixteenthsPerMs * elapsed;
        if (n <= 1)
            step -= 2 * elapsed;
        else if (n >= 5)
            step += 8 * elapsed;
        else if (n >= 3)
            step += 2 * elapsed;
        m_carry += step;
        if (n == 0) {
            m_carry = std::min(m_carry, MaxBankedCarry);
        } else {
            Entry& head = m_queue.front();
            head.remaining -= m_carry;
            m_carry = 0;
            if (head.remaining > 0) {
                // Not due yet: its picture goes into the back texture while it waits.
                if (!m_backTextureLoaded && head.image)
                    picture = head.image;
            } else {
                // Due: the overshoot is charged to the next picture.
                m_carry = -head.remaining;
                picture = std::move(head.image);
                m_queue.pop_front();
                due = true;
            }
        }
    }
    lock.unlock();

    if (picture && !due) {
        if (!m_backTexture)
            m_backTexture = createTexture();
        if (m_backTexture) {
            m_backTexture->uploadData(*picture);
            m_backTextureLoaded = true;
        }
    } else if (due) {
        if (picture) {
            if (m_backTextureLoaded) {
                std::swap(m_actor->m_texture, m_backTexture);
                m_backTextureLoaded = false;
            } else {
                if (!m_actor->m_texture)
                    m_actor->m_texture = createTexture();
                if (m_actor->m_texture)
                    m_actor->m_texture->uploadData(*picture);
            }
        }
        m_newPictureShown = true;
    }
    // Keeps the main loop making full frames while the video is timed.
    system->changeStamp = system->frameTime.load(std::memory_order_relaxed);
}

void GadgetVideo::onRender(Renderer* r) {
    if (!r)
        return;
    r->pushClip(wholePixels(m_bounds));
    m_actor->m_color = m_actor->m_texture ? Float4(1, 1, 1, 1) : Float4(0.25f, 0.25f, 0.25f, 1);
    if (!r->isClipEmpty())
        m_actor->onRender(r);
    m_newPictureShown = false;
    r->popClip();
}

void GadgetVideo::onTouch(TouchState* t) {
    if (!t)
        return;
    while (t->acquireBegin(this, true)) {
    }
}

void GadgetVideo::onLayout() {
    m_actor->m_bounds = m_bounds;
}

} // namespace qen
