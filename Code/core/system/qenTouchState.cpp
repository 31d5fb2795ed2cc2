// The touch state's passes: taking a snapshot into the touches, selecting and claiming touches,
// iterating over them and settling them; and the tap timing of qen::TouchButton.
#include "core/system/qenTouchState.h"

#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"
#include "core/thread/qenMutex.h"

#include <algorithm>
#include <utility>

namespace qen {

namespace {

// An ended touch stays known this long so that a new touch close by can continue it.
constexpr uint32_t EndedTouchLifetime = 1000;
// A new touch continues an ended one as a further tap when it comes down sooner than this
// after the end, and nearer than FurtherTapDistance to where the ended touch was last seen.
constexpr uint32_t FurtherTapDelay = 500;
constexpr float FurtherTapDistance = 48.0f;
// Limits of a double tap: each tap at most this long, and the gap between them at most so long.
constexpr uint32_t DoubleTapLongestTap = 250;
constexpr uint32_t DoubleTapLongestGap = 500;

uint32_t currentFrameTime() {
    const System* system = internal::g_system;
    return system ? system->frameTime.load() : 0;
}

// Comparisons with NaN are false, so a NaN coordinate is never nearer than any distance.
float distanceSquared(const Float2& a, const Float2& b) {
    // The root is left out, so callers compare with a squared limit: 48 becomes 2304.
    float dx = a.x - b.x;
    float dy = a.y - b.y;
    return dx * dx + dy * dy;
}

// A null owner matches the touches nobody owns, so iteration and transfer calls given null work on
// those.
bool isOwnedBy(const TouchButton& touch, const Object* owner) {
    return touch.owner.get() == owner;
}

} // namespace

uint32_t TouchButton::touchTime() const {
    // Unsigned subtraction stays right when the counter wraps: a begin at 4294967290 and a frame
    // time of 10 give 16.
    return currentFrameTime() - beginTime;
}

// The answer can change when the touch is claimed, since claim may set tapCount back to 1. With a
// first tap from 1000 to 1200 and a second beginning at 1600, the checks see 200 and 400 and pass.
bool TouchButton::isDoubleTapBegin() const {
    return began && !multiTouch && tapCount >= 2 &&
           previousEndTime - previousBeginTime <= DoubleTapLongestTap &&
           beginTime - previousEndTime <= DoubleTapLongestGap;
}

// The gap between the taps needs no test here, because prepareNewTouches raises tapCount only when
// the new tap came within FurtherTapDelay of the end.
bool TouchButton::isDoubleTapEnd() const {
    return ended && !multiTouch && tapCount >= 2 && endTime - beginTime <= DoubleTapLongestTap &&
           previousEndTime - previousBeginTime <= DoubleTapLongestTap;
}

struct TouchStateInternals {
    TouchState::TouchLists touches;
    Mutex mutex; // guards pending only: the platform pushes from its own thread
    Deque<SmartPointer<TouchState::RawTouchList>> pending; // oldest first
    Vector<Rect> clips;

    // Each clip must hold the point, so nested clips act as their intersection; an empty stack
    // accepts every point.
    bool insideClips(const Float2& position) const {
        for (const Rect& clip : clips) {
            if (!clip.contains(position))
                return false;
        }
        return true;
    }

    // The first active touch that a selection may return, with the call's own area test.
    template <class AreaTest>
    TouchButton* findCandidate(bool includeFlagged, const AreaTest& inArea) const {
        // List order decides between several candidates. The touch found is not marked, so calling
        // again without claiming it returns the same one.
        for (const SmartPointer<TouchButton>& pointer : touches.active) {
            TouchButton& touch = *pointer;
            if (!touch.began || touch.owner)
                continue;
            // Wheel turns carry the secondary flag as well, so they are passed over here too.
            if (!includeFlagged && (touch.flags & TouchState::RawFlagSecondary))
                continue;
            if (insideClips(touch.position) && inArea(touch.position))
                return &touch;
        }
        return nullptr;
    }

    // The first active touch that passes the filter, marked as iterated when `mark` is set.
    template <class Filter>
    TouchButton* findActive(const Filter& accepts, bool mark) const {
        // Neither the clips nor began matter here: an owner keeps reaching its touch after it has
        // moved out of the clipped area.
        for (const SmartPointer<TouchButton>& pointer : touches.active) {
            TouchButton& touch = *pointer;
            if (accepts(touch)) {
                if (mark)
                    touch.iterated = true;
                return &touch;
            }
        }
        return nullptr;
    }
};

namespace {

// A further tap only counts for the element that owned the tap before it.
TouchButton* claim(TouchButton* touch, Object* owner) {
    if (!touch)
        return nullptr;
    // processedTick stored previousOwner when the earlier tap ended. If A owned that tap and B
    // claims this one, the count drops from 2 to 1 and B sees no double tap.
    if (touch->tapCount > 1 && touch->previousOwner.get() != owner)
        touch->tapCount = 1;
    touch->owner = owner;
    return touch;
}

bool anywhere(const Float2&) {
    return true;
}

} // namespace

TouchState::TouchState()
    : m_internals(std::make_unique<TouchStateInternals>()) {}

// Defined here because unique_ptr needs the complete TouchStateInternals to delete it, and the
// header only declares that type.
TouchState::~TouchState() = default;

void TouchState::pushRawTouchList(RawTouchList* list) {
    if (!list)
        return;
    SmartPointer<RawTouchList> held(list);
    MutexLock lock(m_internals->mutex);
    m_internals->pending.push_back(std::move(held));
}

// One call takes one snapshot, and processedTick must run before the next. Otherwise an ended
// touch is still active, and a new contact with the same id would be taken for its continuation.
bool TouchState::prepareNewTouches() {
    SmartPointer<RawTouchList> list;
    {
        MutexLock lock(m_internals->mutex);
        if (m_internals->pending.empty())
            return false;
        list = std::move(m_internals->pending.front());
        m_internals->pending.pop_front();
    }

    // A snapshot lists only touches that are down, so an end has no time of its own and gets the
    // frame time, while begins use the raw time.
    const uint32_t now = currentFrameTime();
    TouchList& active = m_internals->touches.active;
    TouchList& ended = m_internals->touches.ended;

    // Every touch counts as ended until the snapshot shows it again.
    for (const SmartPointer<TouchButton>& touch : active) {
        touch->ended = true;
        touch->endTime = now;
    }
    std::erase_if(ended, [now](const SmartPointer<TouchButton>& touch) {
        return now - touch->endTime > EndedTouchLifetime;
    });

    for (const RawTouchList::RawTouch& raw : list->touches) {
        auto same =
            std::find_if(active.begin(), active.end(),
                         [&raw](const SmartPointer<TouchButton>& touch) { return touch->id == raw.id; });
        if (same != active.end()) {
            TouchButton& touch = **same;
            touch.began = false;
            touch.ended = false;
            touch.previousPosition = touch.position;
            touch.position = raw.position;
            touch.flags = raw.flags;
            // Raw values add up as increments: 120 at the start and 120 in an update give 240.
            touch.value += raw.value;
            // findCandidate needs began set and no owner, so this offers a touch that is already
            // down once more. beginTime stays, so touchTime still counts from the original press.
            if (raw.flags & RawFlagRestart) {
                touch.began = true;
                touch.owner = nullptr;
            }
            continue;
        }

        if (!(raw.flags & RawFlagSecondary)) {
            auto previous =
                std::find_if(ended.begin(), ended.end(), [&raw](const SmartPointer<TouchButton>& touch) {
                    // After an end at 1000 a raw time of 1499 still matches and 1500 does not. The
                    // latest end stands first, so the most recent fitting touch wins, not the
                    // nearest.
                    return raw.time - touch->endTime < FurtherTapDelay &&
                           distanceSquared(touch->position, raw.position) <
                               FurtherTapDistance * FurtherTapDistance;
                });
            if (previous != ended.end()) {
                // Moved out before the erase so that the object survives it. firstTime and
                // startPosition remain those of the first tap.
                SmartPointer<TouchButton> touch = std::move(*previous);
                ended.erase(previous);
                touch->id = raw.id;
                touch->began = true;
                touch->ended = false;
                touch->previousPosition = touch->position;
                touch->position = raw.position;
                touch->tapCount += 1;
                // The old times must be saved before beginTime is overwritten. A tap from 1000 to
                // 1200 followed by one at 1500 leaves 1000 and 1200 as the previous times and 1500
                // as beginTime.
                touch->previousEndTime = touch->endTime;
                touch->previousBeginTime = touch->beginTime;
                touch->beginTime = raw.time;
                touch->flags = raw.flags;
                touch->value = raw.value;
                // At the front, a further tap is offered to a selection before touches that are
                // new.
                active.insert(active.begin(), std::move(touch));
                continue;
            }
        }

        SmartPointer<TouchButton> touch(new TouchButton());
        touch->id = raw.id;
        touch->began = true;
        touch->position = raw.position;
        touch->previousPosition = raw.position;
        touch->startPosition = raw.position;
        touch->tapCount = 1;
        touch->firstTime = raw.time;
        touch->previousBeginTime = raw.time;
        touch->beginTime = raw.time;
        touch->flags = raw.flags;
        touch->value = raw.value;
        active.push_back(std::move(touch));
    }
    // An empty snapshot also counts as taken: it leaves every active touch marked as ended.
    return true;
}

// Run this after the elements have handled the pass, because ended touches lose their owner here
// and leave the active list that the iterate methods search.
void TouchState::processedTick() {
    TouchList& active = m_internals->touches.active;
    TouchList& ended = m_internals->touches.ended;
    // Settled in list order, each to the front: the last active touch ends up first.
    for (const SmartPointer<TouchButton>& touch : active) {
        touch->began = false;
        if (touch->ended) {
            // Saved before the owner is cleared; claim compares it when a further tap continues
            // this touch.
            touch->previousOwner = touch->owner.get();
            touch->owner = nullptr;
            ended.insert(ended.begin(), touch);
        }
    }
    // Removal waits until the loop is done, since erasing inside it would invalidate its
    // iterators.
    std::erase_if(active, [](const SmartPointer<TouchButton>& touch) { return touch->ended; });
}

bool TouchState::isTouched() {
    // The active list is read without the lock, so this belongs on the thread that runs the
    // passes.
    if (!m_internals->touches.active.empty())
        return true;
    MutexLock lock(m_internals->mutex);
    return !m_internals->pending.empty();
}

const TouchState::TouchLists& TouchState::getAllTouches() const {
    return m_internals->touches;
}

void TouchState::pushClip(const Rect& clip) {
    m_internals->clips.push_back(clip);
}

void TouchState::popClip() {
    if (m_internals->clips.empty()) {
        QEN_LOG_ERROR << "TouchState::popClip without a clip on the stack";
        return;
    }
    m_internals->clips.pop_back();
}

TouchButton* TouchState::checkBegin(bool includeFlagged) {
    return m_internals->findCandidate(includeFlagged, anywhere);
}

TouchButton* TouchState::checkBegin(const Rect& area, bool includeFlagged) {
    return m_internals->findCandidate(includeFlagged,
                                      [&area](const Float2& position) { return area.contains(position); });
}

TouchButton* TouchState::checkBegin(bool (*test)(float x, float y, void* userData), void* userData,
                                    bool includeFlagged) {
    // test must point to a function: it is called for each candidate that passes the other checks,
    // until it accepts one.
    return m_internals->findCandidate(includeFlagged, [test, userData](const Float2& position) {
        return test(position.x, position.y, userData);
    });
}

TouchButton* TouchState::acquireBegin(Object* owner, bool includeFlagged) {
    return claim(checkBegin(includeFlagged), owner);
}

TouchButton* TouchState::acquireBegin(Object* owner, const Rect& area, bool includeFlagged) {
    return claim(checkBegin(area, includeFlagged), owner);
}

TouchButton* TouchState::acquireBegin(Object* owner, const Rect& area, const Rect& otherArea,
                                      bool includeFlagged) {
    return claim(m_internals->findCandidate(includeFlagged,
                                            [&area, &otherArea](const Float2& position) {
                                                // One search over both rectangles keeps the order of
                                                // the touches; two searches would prefer the first
                                                // rectangle.
                                                return area.contains(position) ||
                                                       otherArea.contains(position);
                                            }),
                 owner);
}

TouchButton* TouchState::acquireBegin(Object* owner, const Float2& centre, float radius,
                                      bool includeFlagged) {
    // A radius of zero or less (or NaN) holds no point; squaring it would turn it positive.
    if (!(radius > 0.0f))
        return nullptr;
    return claim(m_internals->findCandidate(includeFlagged,
                                            [&centre, radius](const Float2& position) {
                                                return distanceSquared(position, centre) < radius * radius;
                                            }),
                 owner);
}

TouchButton* TouchState::acquireWheel(Object* owner, const Rect& area) {
    for (const SmartPointer<TouchButton>& pointer : m_internals->touches.active) {
        TouchButton& touch = *pointer;
        // findCandidate with includeFlagged could return a touch of another kind that stands
        // earlier in the list, so the wheel flag is tested here and other touches stay unclaimed.
        if (touch.began && !touch.owner && (touch.flags & RawFlagWheel) &&
            m_internals->insideClips(touch.position) && area.contains(touch.position))
            return claim(&touch, owner);
    }
    return nullptr;
}

// Unlike claim, this leaves tapCount alone. Touches that ended but are not yet settled change
// hands as well, so the new owner becomes their previousOwner.
void TouchState::transferOwner(Object* from, Object* to) {
    for (const SmartPointer<TouchButton>& touch : m_internals->touches.active) {
        if (isOwnedBy(*touch, from))
            touch->owner = to;
    }
}

// A cleared touch is offered again only if it began in this pass or is restarted later.
void TouchState::clearAllOwners() {
    for (const SmartPointer<TouchButton>& touch : m_internals->touches.active)
        touch->owner = nullptr;
}

// One mark per touch serves all the iterate methods, so a touch returned by one is skipped by the
// others until this call.
void TouchState::clearIterated() {
    for (const SmartPointer<TouchButton>& touch : m_internals->touches.active)
        touch->iterated = false;
}

TouchButton* TouchState::iterateBegin() {
    return m_internals->findActive([](const TouchButton& touch) { return !touch.iterated; }, true);
}

TouchButton* TouchState::iterateOwned(Object* owner) {
    return m_internals->findActive(
        [owner](const TouchButton& touch) { return !touch.iterated && isOwnedBy(touch, owner); }, true);
}

// A touch outside the area stays unmarked, so a later call with another area can still return it.
TouchButton* TouchState::iterateOwned(Object* owner, const Rect& area) {
    return m_internals->findActive(
        [owner, &area](const TouchButton& touch) {
            return !touch.iterated && isOwnedBy(touch, owner) && area.contains(touch.position);
        },
        true);
}

// Ended touches remain in the active list until processedTick, so this finds nothing once the pass
// is settled.
TouchButton* TouchState::iterateOwnedEnd(Object* owner) {
    return m_internals->findActive(
        [owner](const TouchButton& touch) {
            return touch.ended && !touch.iterated && isOwnedBy(touch, owner);
        },
        true);
}

TouchButton* TouchState::iterateOwnedEnd(Object* owner, const Rect& area) {
    return m_internals->findActive(
        [owner, &area](const TouchButton& touch) {
            return touch.ended && !touch.iterated && isOwnedBy(touch, owner) && area.contains(touch.position);
        },
        true);
}

TouchButton* TouchState::getFirstOwned(Object* owner) {
    return m_internals->findActive([owner](const TouchButton& touch) { return isOwnedBy(touch, owner); },
                                   false);
}

TouchButton* TouchState::getFirstOwned(Object* owner, const Rect& area) {
    return m_internals->findActive(
        [owner, &area](const TouchButton& touch) {
            return !touch.iterated && isOwnedBy(touch, owner) && area.contains(touch.position);
        },
        false);
}

} // namespace qen
