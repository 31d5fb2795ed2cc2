// kova::SliceNavigationController: turns the geometry of what a view shows (its input world time
// geometry, the bounding geometry of the view's data) into the stack of planes the view steps
// through, for the chosen view direction, and publishes that stack, the slice and the time step to
// its receivers (the view's renderer, kovaBaseRenderer.h) as ITK events. Its slice stepper's
// position is the slice shown, its time stepper's the time step; every move of either is sent on and
// asks the rendering manager to render all views.
#pragma once

#include "core-kova/kovaBaseController.h"
#include "core-kova/kovaRenderingManager.h"
#include "core-kova/kovaTimeGeometry.h"

#include <itkCommand.h>
#include <itkEventObject.h>

#include <map>
#include <vector>

// The events that carry the created world geometry, each a class of its own name.
#define KOVA_TIME_GEOMETRY_EVENT(name)                                                                       \
    class name : public TimeGeometryEvent {                                                                  \
    public:                                                                                                  \
        name(TimeGeometry* timeGeometry = nullptr, unsigned int pos = 0)                                     \
            : TimeGeometryEvent(timeGeometry, pos) {}                                                        \
        const char* GetEventName() const override { return #name; }                                          \
        bool CheckEvent(const itk::EventObject* e) const override {                                          \
            return dynamic_cast<const name*>(e) != nullptr;                                                  \
        }                                                                                                    \
        itk::EventObject* MakeObject() const override { return new name(GetTimeGeometry(), GetPos()); }      \
    }

namespace kova {

class BaseRenderer;
class SlicedGeometry3D;

class SliceNavigationController : public BaseController {
public:
    KOVA_CLASS(SliceNavigationController, BaseController);
    itkFactorylessNewMacro(Self);

    // Axial, sagittal and frontal are passed on as plane orientations; Native keeps the slicing of
    // the input geometry.
    enum ViewDirection : int { Axial = 0, Sagittal = 1, Frontal = 2, Native = 3 };

    // The events carry the created world geometry (counted) and a position.
    class TimeGeometryEvent : public itk::AnyEvent {
    public:
        TimeGeometryEvent(TimeGeometry* timeGeometry = nullptr, unsigned int pos = 0)
            : m_TimeGeometry(timeGeometry)
            , m_Pos(pos) {}
        TimeGeometryEvent(const TimeGeometryEvent& other)
            : itk::AnyEvent(other)
            , m_TimeGeometry(other.m_TimeGeometry)
            , m_Pos(other.m_Pos) {}
        const char* GetEventName() const override { return "TimeGeometryEvent"; }
        bool CheckEvent(const itk::EventObject* e) const override {
            return dynamic_cast<const TimeGeometryEvent*>(e) != nullptr;
        }
        itk::EventObject* MakeObject() const override { return new TimeGeometryEvent(m_TimeGeometry, m_Pos); }
        TimeGeometry* GetTimeGeometry() const { return m_TimeGeometry; }
        unsigned int GetPos() const { return m_Pos; }

    private:
        TimeGeometry::Pointer m_TimeGeometry;
        unsigned int m_Pos;
    };

    // The created world geometry with position 0.
    KOVA_TIME_GEOMETRY_EVENT(GeometrySendEvent);
    // The created world geometry with the slice position.
    KOVA_TIME_GEOMETRY_EVENT(GeometryUpdateEvent);
    KOVA_TIME_GEOMETRY_EVENT(GeometrySliceEvent);
    // The created world geometry with the time position.
    KOVA_TIME_GEOMETRY_EVENT(GeometryTimeEvent);

    virtual const BaseGeometry* GetInputWorldGeometry3D() const { return m_InputWorldGeometry3D; }
    virtual const TimeGeometry* GetInputWorldTimeGeometry() const { return m_InputWorldTimeGeometry; }
    // A geometry whose world box has no extent is dropped (the input becomes null) with the warning
    // "setting an empty bounding-box".
    virtual void SetInputWorldTimeGeometry(const TimeGeometry* geometry);
    virtual const TimeGeometry* GetCreatedWorldGeometry() const { return m_CreatedWorldGeometry; }

    itkSetEnumMacro(ViewDirection, ViewDirection);
    virtual ViewDirection GetViewDirection() const { return m_ViewDirection; }
    itkSetEnumMacro(DefaultViewDirection, ViewDirection);
    virtual ViewDirection GetDefaultViewDirection() const { return m_DefaultViewDirection; }
    // Without Modified().
    virtual void SetViewDirectionToDefault() { m_ViewDirection = m_DefaultViewDirection; }

    // Builds for the view direction: axial from below (top and frontside false, rotated), every other
    // direction from the top and front side.
    virtual void Update();
    // Rebuilds the stack when the input or a setting changed since the last rebuild, then sends the
    // stack, the slice and the time step and sets the slice stepper's range. A view direction outside
    // 0 to 3 throws ITK's error "unknown ViewDirection".
    virtual void Update(ViewDirection viewDirection, bool top = true, bool frontside = true,
                        bool rotated = false);

    // All sends do nothing while Update runs. The slice and time sends need a created world geometry
    // and end with a request to render all views.
    virtual void SendCreatedWorldGeometry();
    virtual void SendCreatedWorldGeometryUpdate();
    virtual void SendSlice();
    virtual void SendTime();

    // Counted; the manager asked for renders, before the renderer's and the singleton.
    itkSetObjectMacro(RenderingManager, RenderingManager);
    RenderingManager* GetRenderingManager() const;
    // Not counted.
    void SetRenderer(BaseRenderer* renderer) { m_Renderer = renderer; }
    BaseRenderer* GetRenderer() const { return m_Renderer; }

    // Receivers for chaining controllers.
    virtual void SetGeometry(const itk::EventObject& event);
    virtual void SetGeometrySlice(const itk::EventObject& event);
    virtual void SetGeometryTime(const itk::EventObject& event);

    // The slice stepper's range along the stack's axis in millimetres, or invalid for oblique slicing.
    void AdjustSliceStepperRange();
    // Moves the slice stepper to the slice nearest the point, then sends the update event.
    void SelectSliceByPoint(const Point3D& point);

    itkSetMacro(SliceLocked, bool);
    virtual bool GetSliceLocked() const { return m_SliceLocked; }
    virtual void SliceLockedOn() { SetSliceLocked(true); }
    virtual void SliceLockedOff() { SetSliceLocked(false); }
    itkSetMacro(SliceRotationLocked, bool);
    virtual bool GetSliceRotationLocked() const { return m_SliceRotationLocked; }
    virtual void SliceRotationLockedOn() { SetSliceRotationLocked(true); }
    virtual void SliceRotationLockedOff() { SetSliceRotationLocked(false); }
    itkSetMacro(Top, bool);
    virtual bool GetTop() const { return m_Top; }
    virtual void TopOn() { SetTop(true); }
    virtual void TopOff() { SetTop(false); }
    itkSetMacro(FrontSide, bool);
    virtual bool GetFrontSide() const { return m_FrontSide; }
    virtual void FrontSideOn() { SetFrontSide(true); }
    virtual void FrontSideOff() { SetFrontSide(false); }
    itkSetMacro(Rotated, bool);
    virtual bool GetRotated() const { return m_Rotated; }
    virtual void RotatedOn() { SetRotated(true); }
    virtual void RotatedOff() { SetRotated(false); }

    // Subscriptions of a receiver to the events; the tags are kept per receiver so that
    // DisconnectGeometryEvents can end them.
    template <class T>
    void ConnectGeometrySendEvent(T* receiver) {
        Observe(receiver, GeometrySendEvent(), &T::SetGeometry);
    }
    template <class T>
    void ConnectGeometrySliceEvent(T* receiver, bool connectSendEvent = true) {
        Observe(receiver, GeometrySliceEvent(), &T::SetGeometrySlice);
        if (connectSendEvent)
            ConnectGeometrySendEvent(receiver);
    }
    template <class T>
    void ConnectGeometryUpdateEvent(T* receiver) {
        Observe(receiver, GeometryUpdateEvent(), &T::UpdateGeometry);
    }
    template <class T>
    void ConnectGeometryTimeEvent(T* receiver, bool connectSendEvent = true) {
        Observe(receiver, GeometryTimeEvent(), &T::SetGeometryTime);
        if (connectSendEvent)
            ConnectGeometrySendEvent(receiver);
    }
    // Ends every subscription of the receiver: a receiver that dies before the controller calls it.
    void DisconnectGeometryEvents(const void* receiver);

protected:
    explicit SliceNavigationController(const char* type = nullptr);
    ~SliceNavigationController() override;

private:
    template <class T>
    void Observe(T* receiver, const itk::EventObject& event, void (T::*method)(const itk::EventObject&)) {
        typename itk::ReceptorMemberCommand<T>::Pointer command = itk::ReceptorMemberCommand<T>::New();
        command->SetCallbackFunction(receiver, method);
        m_ReceiverToObserverTagsMap[receiver].push_back(AddObserver(event, command));
    }
    // The created world geometry's stack for the time stepper's position, or null.
    SlicedGeometry3D* CreatedStack() const;
    // The manager SendSlice and SendTime ask for renders.
    RenderingManager* ManagerForRequests() const;

    BaseGeometry::ConstPointer m_InputWorldGeometry3D;
    TimeGeometry::ConstPointer m_InputWorldTimeGeometry;
    TimeGeometry::Pointer m_CreatedWorldGeometry;
    ViewDirection m_ViewDirection = Axial;
    ViewDirection m_DefaultViewDirection = Axial;
    itk::SmartPointer<RenderingManager> m_RenderingManager;
    BaseRenderer* m_Renderer = nullptr;
    bool m_Top = false;
    bool m_FrontSide = false;
    bool m_Rotated = false;
    bool m_BlockUpdate = false;
    bool m_SliceLocked = false;
    bool m_SliceRotationLocked = false;
    std::map<const void*, std::vector<unsigned long>> m_ReceiverToObserverTagsMap;
    unsigned long m_SliceObserverTag = 0;
    unsigned long m_TimeObserverTag = 0;
};

} // namespace kova

#undef KOVA_TIME_GEOMETRY_EVENT
