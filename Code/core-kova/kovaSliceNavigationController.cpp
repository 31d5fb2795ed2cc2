// kova::SliceNavigationController: building the stack of planes for a view direction, the sends that
// carry it to the renderer, the slice stepper's range and the choice of a slice by a point.
#include "core-kova/kovaSliceNavigationController.h"

#include "core-kova/kovaBaseRenderer.h"
#include "core-kova/kovaException.h"
#include "core-kova/kovaProportionalTimeGeometry.h"
#include "core-kova/kovaRenderingManager.h"
#include "core-kova/kovaSlicedGeometry3D.h"

#include <cmath>
#include <limits>

namespace kova {

namespace {

// The squared diagonal of a time geometry's world box, 0 when there is no box.
double squaredDiagonal(const TimeGeometry* geometry) {
    const TimeGeometry::BoundingBoxType* box = geometry ? geometry->GetBoundingBox() : nullptr;
    return box ? double(box->GetDiagonalLength2()) : 0.0;
}

} // namespace

// Both steppers are watched for ITK's ModifiedEvent, so a change made to a stepper by anyone ends
// in SendSlice or SendTime without the caller asking for it. The commands hold a plain pointer to
// this controller, which is why the two tags are kept and the destructor takes the observers off
// again.
SliceNavigationController::SliceNavigationController(const char* type)
    : BaseController(type) {
    using Command = itk::SimpleMemberCommand<SliceNavigationController>;
    Command::Pointer sliceChanged = Command::New();
    sliceChanged->SetCallbackFunction(this, &SliceNavigationController::SendSlice);
    m_SliceObserverTag = GetSlice()->AddObserver(itk::ModifiedEvent(), sliceChanged);
    Command::Pointer timeChanged = Command::New();
    timeChanged->SetCallbackFunction(this, &SliceNavigationController::SendTime);
    m_TimeObserverTag = GetTime()->AddObserver(itk::ModifiedEvent(), timeChanged);
    GetSlice()->SetUnitName("mm");
    GetTime()->SetUnitName("ms");
}

SliceNavigationController::~SliceNavigationController() {
    // The steppers may outlive the controller in someone else's hands: their moves must not reach it.
    GetSlice()->RemoveObserver(m_SliceObserverTag);
    GetTime()->RemoveObserver(m_TimeObserverTag);
    // The stacks this controller made point back at it without a count; one kept elsewhere and
    // rotated later must not reach a dead controller.
    if (m_CreatedWorldGeometry)
        for (TimeGeometry::TimeStepType t = 0; t < m_CreatedWorldGeometry->CountTimeSteps(); ++t)
            if (auto* stack = dynamic_cast<SlicedGeometry3D*>(
                    m_CreatedWorldGeometry->GetGeometryForTimeStep(t).GetPointer()))
                if (stack->GetSliceNavigationController() == this)
                    stack->SetSliceNavigationController(nullptr);
}

void SliceNavigationController::SetInputWorldTimeGeometry(const TimeGeometry* geometry) {
    // The comparison is negated so that a diagonal that is not a number is refused as well, which
    // a plain "less than eps" would let through. Passing null is a valid way to clear the input
    // and gives no warning.
    if (geometry && !(squaredDiagonal(geometry) >= double(eps))) {
        geometry = nullptr;
        itkWarningMacro("setting an empty bounding-box");
    }
    // Tested after the drop above: an empty geometry given while the input is already null changes
    // nothing and causes no rebuild.
    if (geometry == m_InputWorldTimeGeometry.GetPointer())
        return;
    m_InputWorldTimeGeometry = geometry;
    // A time geometry replaces a single 3D input. Modified() then lifts this object's time above
    // m_LastUpdateTime, which makes the next Update rebuild the stack.
    m_InputWorldGeometry3D = nullptr;
    Modified();
}

RenderingManager* SliceNavigationController::GetRenderingManager() const {
    return m_RenderingManager;
}

RenderingManager* SliceNavigationController::ManagerForRequests() const {
    if (m_RenderingManager)
        return m_RenderingManager;
    if (m_Renderer && m_Renderer->GetRenderingManager())
        return m_Renderer->GetRenderingManager();
    return RenderingManager::GetInstance();
}

// The flags passed on here are stored by the other Update, so values set earlier through SetTop,
// SetFrontSide or SetRotated are replaced.
void SliceNavigationController::Update() {
    if (m_BlockUpdate)
        return;
    if (m_ViewDirection == Axial)
        Update(Axial, false, false, true);
    else
        Update(m_ViewDirection, true, true, false);
}

void SliceNavigationController::Update(ViewDirection viewDirection, bool top, bool frontside, bool rotated) {
    TimeGeometry::ConstPointer worldTimeGeometry = m_InputWorldTimeGeometry;
    // With no input at all nothing is built or sent, and a stack created earlier stays in place.
    if (m_BlockUpdate || (!m_InputWorldTimeGeometry && !m_InputWorldGeometry3D))
        return;
    if (worldTimeGeometry && worldTimeGeometry->CountTimeSteps() == 0)
        return;

    // The stepper changes further down fire the observers set in the constructor. While this flag
    // is set, SendSlice and SendTime return at once, so receivers never see a half-built stack.
    m_BlockUpdate = true;
    // The block must not outlive a view direction this controller does not know.
    struct Unblock {
        bool& flag;
        ~Unblock() { flag = false; }
    } unblock{m_BlockUpdate};

    // A geometry changed in place does not touch this controller's own time. Modified() carries
    // the change over, so that the single test against m_LastUpdateTime below covers input and
    // settings alike.
    if (worldTimeGeometry && m_LastUpdateTime < worldTimeGeometry->GetMTime())
        Modified();
    if (m_InputWorldGeometry3D && m_LastUpdateTime < m_InputWorldGeometry3D->GetMTime())
        Modified();
    // ITK's set macros call Modified() only when the value differs, so repeating an Update with
    // the same arguments skips the rebuild and only sends again.
    SetViewDirection(viewDirection);
    SetTop(top);
    SetFrontSide(frontside);
    SetRotated(rotated);

    if (m_LastUpdateTime < GetMTime()) {
        m_LastUpdateTime = GetMTime();
        BaseGeometry::ConstPointer currentGeometry = m_InputWorldGeometry3D;
        if (worldTimeGeometry) {
            // The time stepper may still stand on a step of the previous input. If the new
            // geometry has no such step, for example position 7 with 5 steps, step 0 supplies the
            // planes.
            const unsigned int timePos = GetTime()->GetPos();
            currentGeometry = worldTimeGeometry->GetGeometryForTimeStep(
                worldTimeGeometry->IsValidTimeStep(timePos) ? timePos : 0);
        }
        m_CreatedWorldGeometry = nullptr;

        SlicedGeometry3D::Pointer slicedWorldGeometry;
        const auto buildStack = [&](ViewDirection direction) {
            slicedWorldGeometry = SlicedGeometry3D::New();
            slicedWorldGeometry->InitializePlanes(currentGeometry,
                                                  static_cast<PlaneGeometry::PlaneOrientation>(direction),
                                                  top, frontside, rotated);
            slicedWorldGeometry->SetSliceNavigationController(this);
        };
        switch (viewDirection) {
        case Axial:
        case Sagittal:
        case Frontal:
            buildStack(viewDirection);
            break;
        case Native: {
            // The input is const, so the slicing is taken from a clone. The clone also stands in
            // for the input when the times are read below, and m_CreatedWorldGeometry holds it
            // only until the new time geometry replaces it.
            TimeGeometry::Pointer clone = worldTimeGeometry ? worldTimeGeometry->Clone() : nullptr;
            m_CreatedWorldGeometry = clone;
            worldTimeGeometry = clone.GetPointer();
            if (clone)
                slicedWorldGeometry = dynamic_cast<SlicedGeometry3D*>(
                    clone->GetGeometryForTimeStep(GetTime()->GetPos()).GetPointer());
            // Reached when there is only a 3D input or when the time step is not a stack of
            // slices: there is no slicing to keep, so an axial one is built with the flags given.
            if (!slicedWorldGeometry)
                buildStack(Axial);
            break;
        }
        default:
            KOVA_THROW_ITK_ERROR(this, "unknown ViewDirection");
        }

        // Position 0 fits any new number of slices, so it is set before the count changes. Every
        // rebuild therefore starts again at the first slice.
        GetSlice()->SetPos(0);
        GetSlice()->SetSteps(slicedWorldGeometry->GetSlices());

        ProportionalTimeGeometry::Pointer created = ProportionalTimeGeometry::New();
        // Without a time geometry the created one has a single step, and the time stepper is left
        // with no steps and no valid range.
        if (!worldTimeGeometry) {
            created->Initialize(slicedWorldGeometry, 1);
            GetTime()->SetSteps(0);
            GetTime()->SetPos(0);
            GetTime()->InvalidateRange();
        } else {
            const TimeGeometry::TimeStepType steps = worldTimeGeometry->CountTimeSteps();
            GetTime()->SetSteps(steps);
            GetTime()->SetPos(0);
            const TimeGeometry::TimeBounds bounds = worldTimeGeometry->GetTimeBounds();
            GetTime()->SetRange(bounds[0], bounds[1]);
            // The position was just set to 0, so t0 and t1 are the times of the first two steps.
            // Their difference becomes the duration of every created step: input steps at 0, 40
            // and 100 ms give created steps at 0, 40 and 80 ms.
            const ScalarType t0 = worldTimeGeometry->TimeStepToTimePoint(GetTime()->GetPos());
            const ScalarType t1 = worldTimeGeometry->TimeStepToTimePoint(GetTime()->GetPos() + 1);
            created->Initialize(slicedWorldGeometry, steps);
            created->SetFirstTimePoint(t0);
            created->SetStepDuration(t1 - t0);
        }
        m_CreatedWorldGeometry = created;
    }

    // Opened by hand because the sends below do nothing while it is set, and the guard object acts
    // only when the function returns. The geometry goes first, since the slice and time positions
    // refer to it.
    m_BlockUpdate = false;
    SendCreatedWorldGeometry();
    SendSlice();
    SendTime();
    AdjustSliceStepperRange();
}

// The geometry is not tested here, so a receiver has to cope with an event that carries null. No
// render is requested either; in Update the two sends that follow do that.
void SliceNavigationController::SendCreatedWorldGeometry() {
    if (m_BlockUpdate)
        return;
    InvokeEvent(GeometrySendEvent(m_CreatedWorldGeometry, 0));
}

void SliceNavigationController::SendCreatedWorldGeometryUpdate() {
    if (m_BlockUpdate)
        return;
    InvokeEvent(GeometryUpdateEvent(m_CreatedWorldGeometry, GetSlice()->GetPos()));
}

// Called by Update and by the slice stepper's observer. It only requests a render, after the
// receivers have handled the event.
void SliceNavigationController::SendSlice() {
    if (m_BlockUpdate || !m_CreatedWorldGeometry)
        return;
    InvokeEvent(GeometrySliceEvent(m_CreatedWorldGeometry, GetSlice()->GetPos()));
    if (RenderingManager* manager = ManagerForRequests())
        manager->RequestUpdateAll(RenderingManager::AllWindows);
}

void SliceNavigationController::SendTime() {
    if (m_BlockUpdate || !m_CreatedWorldGeometry)
        return;
    InvokeEvent(GeometryTimeEvent(m_CreatedWorldGeometry, GetTime()->GetPos()));
    if (RenderingManager* manager = ManagerForRequests())
        manager->RequestUpdateAll(RenderingManager::AllWindows);
}

void SliceNavigationController::SetGeometry(const itk::EventObject&) {}

// Only the index is taken over: slice 12 of the sender becomes position 12 here, whatever the
// spacing of the two stacks. Moving the stepper fires SendSlice, which passes the change on to
// this controller's own receivers.
void SliceNavigationController::SetGeometrySlice(const itk::EventObject& event) {
    if (const auto* sliceEvent = dynamic_cast<const TimeGeometryEvent*>(&event))
        GetSlice()->SetPos(sliceEvent->GetPos());
}

void SliceNavigationController::SetGeometryTime(const itk::EventObject& event) {
    const auto* timeEvent = dynamic_cast<const TimeGeometryEvent*>(&event);
    if (!timeEvent || !m_CreatedWorldGeometry || !timeEvent->GetTimeGeometry())
        return;
    // Goes through the time point because the two geometries may have steps of different length.
    // With both starting at 0, step 3 of 20 ms each is 60 ms, which is step 2 where steps last 30
    // ms.
    const ScalarType timePoint = timeEvent->GetTimeGeometry()->TimeStepToTimePoint(timeEvent->GetPos());
    GetTime()->SetPos(m_CreatedWorldGeometry->TimePointToTimeStep(timePoint));
}

SlicedGeometry3D* SliceNavigationController::CreatedStack() const {
    if (!m_CreatedWorldGeometry)
        return nullptr;
    return dynamic_cast<SlicedGeometry3D*>(
        m_CreatedWorldGeometry->GetGeometryForTimeStep(GetTime()->GetPos()).GetPointer());
}

void SliceNavigationController::AdjustSliceStepperRange() {
    const SlicedGeometry3D* stack = CreatedStack();
    if (!stack)
        return;
    const Vector3D& direction = stack->GetDirectionVector();
    bool zero[3];
    int zeros = 0;
    for (unsigned int i = 0; i < 3; ++i) {
        // The tolerance keeps rounding left over from a rotation from making a straight stack
        // count as oblique.
        zero[i] = std::abs(double(direction[i])) < 1e-9;
        zeros += zero[i] ? 1 : 0;
    }
    // Exactly two zero components mean the stack runs along one world axis. Direction (0, 0.7,
    // 0.7) has one zero and (0, 0, 0) has three, and both leave the stepper without a range.
    if (zeros != 2) {
        GetSlice()->InvalidateRange();
        return;
    }
    const unsigned int axis = !zero[2] ? 2 : !zero[1] ? 1 : 0;
    const ScalarType origin = stack->GetOrigin()[axis];
    const ScalarType extent = stack->GetExtentInMM(axis);
    // A stack running against the axis lies below its origin.
    if (direction[axis] < 0)
        GetSlice()->SetRange(origin - extent, origin);
    else
        GetSlice()->SetRange(origin, origin + extent);
}

void SliceNavigationController::SelectSliceByPoint(const Point3D& point) {
    const SlicedGeometry3D* stack = CreatedStack();
    if (!stack)
        return;
    double bestSlice = -1;
    if (stack->GetEvenlySpaced()) {
        const PlaneGeometry* first = stack->GetPlaneGeometry(0);
        if (first) {
            Point3D projected;
            first->Project(point, projected);
            // The distance below has no sign, so without this test a point 6 mm behind the first
            // plane would select slice 2 at 3 mm spacing. Such a point keeps -1 and ends at slice
            // 0.
            if (Dot(stack->GetDirectionVector(), point - projected) >= 0) {
                const ScalarType distance = std::abs(first->SignedDistance(point));
                // Rounds to the nearest plane, halves upward: 7.6 mm at 3 mm spacing is 2.53 and
                // selects slice 3, and 4.5 mm is 1.5 and selects slice 2.
                bestSlice = std::floor(double(distance / stack->GetSpacing()[2]) + 0.5);
            }
        }
    } else {
        // Uneven stacks have no spacing to divide by, so every plane is measured. Squared
        // distances suffice, as they sort in the same order as the distances.
        double bestDistance = std::numeric_limits<double>::max();
        for (unsigned int s = 0; s < stack->GetSlices(); ++s) {
            const PlaneGeometry* plane = stack->GetPlaneGeometry(static_cast<int>(s));
            if (!plane)
                continue;
            Point3D projected;
            plane->Project(point, projected);
            double sum = 0;
            for (unsigned int i = 0; i < 3; ++i) {
                const double d = double(point[i]) - double(projected[i]);
                sum += d * d;
            }
            // Compared in ScalarType's precision. On a tie the strict comparison keeps the lower
            // slice.
            const double distance = static_cast<ScalarType>(sum);
            if (distance < bestDistance) {
                bestDistance = distance;
                bestSlice = s;
            }
        }
    }
    // The stepper clamps to its last step; a slice beyond the unsigned range asks for the last one as
    // well, and none found (or a point that is not a number) for the first.
    unsigned int pos = 0;
    // Converting a double beyond the unsigned range is undefined in C++, so the limit is tested
    // before the cast.
    if (bestSlice >= 0)
        pos = bestSlice < 4294967295.0 ? static_cast<unsigned int>(bestSlice) : 4294967295u;
    GetSlice()->SetPos(pos);
    // Sent even if the stepper already stood on that slice.
    SendCreatedWorldGeometryUpdate();
}

// The address must be the one given to the Connect calls; an unknown or already disconnected
// receiver is ignored. Connecting both slice and time events with their defaults leaves four tags,
// two of them for the send event, and all are removed here.
void SliceNavigationController::DisconnectGeometryEvents(const void* receiver) {
    const auto entry = m_ReceiverToObserverTagsMap.find(receiver);
    if (entry == m_ReceiverToObserverTagsMap.end())
        return;
    for (unsigned long tag : entry->second)
        RemoveObserver(tag);
    m_ReceiverToObserverTagsMap.erase(entry);
}

} // namespace kova
