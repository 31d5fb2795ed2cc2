// Helpers of the navigation tests: a recorder of the slice navigation controller's events, a renderer
// entered in the registry for the test's lifetime, and time geometries holding a plain box or a stack
// of axial planes.
#pragma once

#include "core-kova/kovaBaseRenderer.h"
#include "core-kova/kovaGeometry3D.h"
#include "core-kova/kovaProportionalTimeGeometry.h"
#include "core-kova/kovaRenderingManager.h"
#include "core-kova/kovaSliceNavigationController.h"
#include "core-kova/kovaSlicedGeometry3D.h"
#include "kovaDataTesting.h"
#include "kovaGeometryTesting.h"

#include <vtkGenericOpenGLRenderWindow.h>
#include <vtkSmartPointer.h>

#include <string>
#include <vector>

namespace kova::test {

// Records every event of one controller while it lives, in order: the event's name, its position
// and its time geometry.
class NavigationEvents {
public:
    struct Event {
        std::string name;
        unsigned int pos;
        const TimeGeometry* geometry;
    };

    explicit NavigationEvents(SliceNavigationController* controller)
        : m_Controller(controller)
        , m_Tag(controller->AddObserver(
              SliceNavigationController::TimeGeometryEvent(), [this](const itk::EventObject& event) {
                  const auto& e = static_cast<const SliceNavigationController::TimeGeometryEvent&>(event);
                  events.push_back({e.GetEventName(), e.GetPos(), e.GetTimeGeometry()});
              })) {}
    ~NavigationEvents() { m_Controller->RemoveObserver(m_Tag); }
    NavigationEvents(const NavigationEvents&) = delete;
    NavigationEvents& operator=(const NavigationEvents&) = delete;

    // The names in order, joined by spaces.
    std::string names() const {
        std::string text;
        for (const Event& event : events)
            text += (text.empty() ? "" : " ") + event.name;
        return text;
    }

    std::vector<Event> events;

private:
    SliceNavigationController* m_Controller;
    unsigned long m_Tag;
};

// A renderer over its own window, found through the registry until the end of its scope.
struct RegisteredRenderer {
    explicit RegisteredRenderer(const char* name = "view", RenderingManager* manager = nullptr)
        : window(vtkSmartPointer<vtkGenericOpenGLRenderWindow>::New())
        , renderer(TestRenderer::New(name, window, manager)) {
        BaseRenderer::AddInstance(window, renderer);
    }
    ~RegisteredRenderer() { BaseRenderer::RemoveInstance(window); }
    RegisteredRenderer(const RegisteredRenderer&) = delete;
    RegisteredRenderer& operator=(const RegisteredRenderer&) = delete;

    vtkSmartPointer<vtkGenericOpenGLRenderWindow> window;
    TestRenderer::Pointer renderer;
};

// One time step holding the geometry.
inline TimeGeometry::Pointer OneStep(const BaseGeometry* geometry, unsigned int steps = 1) {
    ProportionalTimeGeometry::Pointer timeGeometry = ProportionalTimeGeometry::New();
    timeGeometry->Initialize(geometry, steps);
    return timeGeometry.GetPointer();
}

// A box of the given bounds in millimetres (spacing 1, not an image geometry).
inline TimeGeometry::Pointer Box(std::array<float, 6> bounds, unsigned int steps = 1) {
    Geometry3D::Pointer geometry = Geometry3D::New();
    geometry->SetBounds(BaseGeometry::BoundsArrayType(bounds.data()));
    return OneStep(geometry, steps);
}

// An evenly spaced stack of unit planes with the given normal, its first plane through `origin`.
inline SlicedGeometry3D::Pointer Stack(const Point3D& origin, const Vector3D& normal, float spacing,
                                       unsigned int slices, bool flipped = false) {
    PlaneGeometry::Pointer plane = PlaneGeometry::New();
    plane->InitializePlane(origin, normal);
    SlicedGeometry3D::Pointer stack = SlicedGeometry3D::New();
    stack->InitializeEvenlySpaced(plane, spacing, slices, flipped);
    return stack;
}

} // namespace kova::test
