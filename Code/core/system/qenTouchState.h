// qen::TouchState and qen::TouchButton: the touches of a frame, their owners, taps and double taps.
//
// The platform adapter pushes one snapshot of all touches that are down per touch event; the
// application's touch pass replays the snapshots one by one (prepare, offer, settle), so that
// user-interface elements can claim touches that begin in their area and follow them.
#pragma once

#include "core/rendering/qenRect.h"
#include "core/types/qenContainers.h"
#include "core/types/qenMath.h"
#include "core/types/qenObject.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenWeakPointer.h"

#include <cstdint>
#include <memory>

namespace qen {

// One touch as the user-interface elements see it; it lives on as further taps when a new
// touch comes down soon and close by after it ended.
class TouchButton : public Object {
    QEN_OBJECT(TouchButton)
public:
    // The system's frame time minus the begin time (unsigned milliseconds).
    uint32_t touchTime() const;
    // Began in this pass as the second (or later) tap, after a short tap that ended at most
    // 500 ms before.
    bool isDoubleTapBegin() const;
    // Ended in this pass, and both this tap and the one before lasted at most 250 ms.
    bool isDoubleTapEnd() const;

    Float2 position;
    Float2 previousPosition; // position before the latest update
    Float2 startPosition;    // where the touch first came down
    uint32_t flags = 0;      // raw flags of the latest update
    int32_t value = 0;       // raw value at the start plus the raw value of every later update
    uint32_t firstTime = 0;  // when the touch was first created
    uint32_t previousBeginTime = 0;
    uint32_t previousEndTime = 0;
    uint32_t beginTime = 0; // when the current tap began
    uint32_t endTime = 0;   // frame time of the latest preparation; once ended, when it ended
    bool began = false;     // began (or began a further tap) in the current pass
    bool ended = false;     // ended in the current pass
    int32_t tapCount = 0;   // 1 for a new touch, one more for each further tap
    WeakPointer<Object> owner;
    // Set by owners that use the touch in a multi-finger gesture: it never counts as a double tap.
    bool multiTouch = false;
    const void* id = nullptr;          // platform identity of the current raw touch
    bool iterated = false;             // already returned by the current iteration
    WeakPointer<Object> previousOwner; // owner when the touch last ended
};

struct TouchStateInternals;

class TouchState : public Object {
    QEN_OBJECT(TouchState)
public:
    // The touch state's script class: the object base only (defined by the script binding).
    static void bindSqVM(qenSq::Object* scriptClass);

    // Raw flags the platform may set on a touch.
    enum RawFlags : uint32_t {
        // A secondary contact: it never continues an ended touch as a further tap, and the
        // selection operations pass it over unless asked to include it.
        RawFlagSecondary = 0x08,
        // A turn of a pointer's wheel (set with RawFlagSecondary): the touch lasts one snapshot,
        // and its value is the turn, WheelNotch a notch, positive away from the user.
        RawFlagWheel = 0x10,
        // Its ownership starts afresh: the update clears the owner and marks the touch as begun.
        RawFlagRestart = 0x20,
    };
    static constexpr int32_t WheelNotch = 120;

    // One snapshot of every touch that is down, as the platform saw it.
    class RawTouchList : public Object {
        QEN_OBJECT(RawTouchList)
    public:
        struct RawTouch {
            const void* id = nullptr; // identifies the platform touch for its whole life
            Float2 position;
            uint32_t time = 0; // live system clock when the snapshot was taken
            uint32_t flags = 0;
            int32_t value = 0;
        };
        Vector<RawTouch> touches;
    };

    using TouchList = Vector<SmartPointer<TouchButton>>;
    struct TouchLists {
        TouchList active; // new touches at the end, continued touches at the front
        TouchList ended;  // most recently ended first, kept for 1000 ms
    };

    TouchState();
    ~TouchState() override;

    // Any thread: queues the snapshot (taking a reference) for the next pass. Null is ignored.
    void pushRawTouchList(RawTouchList* list);
    // Main thread: takes the oldest pending snapshot into the touches; false when none was pending.
    bool prepareNewTouches();
    // Main thread: settles the touches after a pass (began cleared, ended touches set aside).
    void processedTick();
    // An active touch exists or a snapshot is pending.
    bool isTouched();
    const TouchLists& getAllTouches() const;

    // Selection considers only touches inside every rectangle of the clip stack.
    void pushClip(const Rect& clip);
    // Removes the last rectangle; on an empty stack it logs and does nothing.
    void popClip();

    // The first touch that began in this pass, has no owner, is not secondary (unless
    // includeFlagged), lies inside the clip stack and passes the call's area test; null if none.
    // They do not claim the touch.
    TouchButton* checkBegin(bool includeFlagged);
    TouchButton* checkBegin(const Rect& area, bool includeFlagged);
    TouchButton* checkBegin(bool (*test)(float x, float y, void* userData), void* userData,
                            bool includeFlagged);

    // Select like checkBegin and claim the touch for owner (held weakly). A further tap claimed
    // by another object than the one that owned the tap before counts as a first tap again.
    TouchButton* acquireBegin(Object* owner, bool includeFlagged);
    TouchButton* acquireBegin(Object* owner, const Rect& area, bool includeFlagged);
    // Inside either rectangle.
    TouchButton* acquireBegin(Object* owner, const Rect& area, const Rect& otherArea, bool includeFlagged);
    // At a distance from the centre strictly less than the radius.
    TouchButton* acquireBegin(Object* owner, const Float2& centre, float radius, bool includeFlagged);

    // Claims for owner the first wheel turn (RawFlagWheel) that began in this pass, has no owner,
    // lies inside the clip stack and inside area; null if none. A gadget that scrolls with the
    // wheel takes its turns so, whatever other touches it leaves to the gadgets beneath.
    TouchButton* acquireWheel(Object* owner, const Rect& area);

    // Every active touch owned by from gets the owner to (none when to is null).
    void transferOwner(Object* from, Object* to);
    void clearAllOwners();

    // Iteration over the active touches: each call returns the next touch not yet iterated in
    // this iteration and marks it; clearIterated starts a new iteration.
    void clearIterated();
    TouchButton* iterateBegin();
    TouchButton* iterateOwned(Object* owner);
    TouchButton* iterateOwned(Object* owner, const Rect& area);
    // The same among the touches that ended in this pass.
    TouchButton* iterateOwnedEnd(Object* owner);
    TouchButton* iterateOwnedEnd(Object* owner, const Rect& area);
    // The first active touch owned by owner, iterated or not. Does not mark it.
    TouchButton* getFirstOwned(Object* owner);
    // The first not-iterated active touch owned by owner and inside the area. Does not mark it.
    TouchButton* getFirstOwned(Object* owner, const Rect& area);

    // Back presses queued for the application's touch pass, which counts them down.
    int32_t backPressCount = 0;

private:
    std::unique_ptr<TouchStateInternals> m_internals;
};

} // namespace qen
