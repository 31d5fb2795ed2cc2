// Helpers of the drawing tests that need no display: a prop that counts the passes it is asked to
// draw, a prop mapper that records its updates and passes into a shared log, and a test overlay and
// layouter that count what the overlay manager asks of them.
#pragma once

#include "core-kova/kovaOverlay.h"
#include "core-kova/kovaOverlayManager.h"
#include "core-kova/kovaVtkMapper.h"
#include "kovaDataTesting.h"

#include <vtkObjectFactory.h>
#include <vtkProp.h>
#include <vtkSmartPointer.h>

#include <array>
#include <string>
#include <vector>

namespace kova::test {

// Data of one time step whose geometry spans the given box (mm).
inline TestData::Pointer BoxData(std::array<float, 6> bounds = {0, 10, 0, 10, 0, 10}) {
    TestData::Pointer data = TestData::New();
    data->InitializeTimeGeometry(1);
    data->GetGeometry(0)->SetBounds(BaseGeometry::BoundsArrayType(bounds.data()));
    data->GetTimeGeometry()->Update();
    return data;
}

// Counts the draws of each pass; says it has translucent geometry when told so.
class CountingProp : public vtkProp {
public:
    static CountingProp* New();
    vtkTypeMacro(CountingProp, vtkProp);

    int RenderOpaqueGeometry(vtkViewport*) override { return ++passes[0], 1; }
    int RenderTranslucentPolygonalGeometry(vtkViewport*) override { return ++passes[1], 1; }
    int RenderOverlay(vtkViewport*) override { return ++passes[2], 1; }
    int RenderVolumetricGeometry(vtkViewport*) override { return ++passes[3], 1; }
    vtkTypeBool HasTranslucentPolygonalGeometry() override { return translucent ? 1 : 0; }

    int passes[4] = {0, 0, 0, 0};
    bool translucent = false;

protected:
    CountingProp() = default;
};
inline vtkStandardNewMacro(CountingProp);

// One entry per call: the mapper's name and what it did ("update", "generate", "reset", "pass0"..).
using CallLog = std::vector<std::string>;

// A prop mapper with one prop for every renderer (none when `withProp` is off).
class RecordingMapper : public VtkMapper {
public:
    KOVA_CLASS(RecordingMapper, VtkMapper);
    itkNewMacro(Self);

    vtkProp* GetVtkProp(BaseRenderer*) override {
        if (!withProp)
            return nullptr;
        return otherProp ? otherProp.Get() : prop.Get();
    }
    void Update(BaseRenderer* renderer) override {
        record("update");
        VtkMapper::Update(renderer);
    }
    void KovaRender(BaseRenderer* renderer, RenderType type) override {
        record("pass" + std::to_string(int(type)));
        VtkMapper::KovaRender(renderer, type);
    }
    bool IsLODEnabled(BaseRenderer*) const override { return lod; }

    std::string name;
    CallLog* log = nullptr;
    bool withProp = true;
    bool lod = false;
    vtkSmartPointer<CountingProp> prop = vtkSmartPointer<CountingProp>::New();
    // Shown instead of the counting prop when set.
    vtkSmartPointer<vtkProp> otherProp;
    OverlayManager::Pointer overlays;
    int generated = 0;
    int resets = 0;

protected:
    RecordingMapper() = default;
    void GenerateDataForRenderer(BaseRenderer*) override { ++generated, record("generate"); }
    void ResetMapper(BaseRenderer*) override { ++resets, record("reset"); }
    OverlayManager* GetOverlayManager() const override { return overlays; }

private:
    void record(const std::string& what) {
        if (log)
            log->push_back(name + ":" + what);
    }
};

// Counts each call of the overlay manager, by renderer and foreground renderer seen.
class CountingOverlay : public Overlay {
public:
    KOVA_CLASS(CountingOverlay, Overlay);
    KOVA_NEW(Self);

    void AttachToRenderer(BaseRenderer*) override { ++attached; }
    void AttachToForegroundRenderer(BaseRenderer*, vtkRenderer* foreground) override {
        ++attachedToForeground;
        lastForeground = foreground;
    }
    void DetachFromRenderer(BaseRenderer*) override { ++detached; }
    void DetachFromForegroundRenderer(BaseRenderer*, vtkRenderer*) override { ++detachedFromForeground; }
    void UpdateForRenderer(BaseRenderer*) override {
        ++updates;
        if (log)
            log->push_back("overlay");
    }

    int attached = 0;
    int attachedToForeground = 0;
    int detached = 0;
    int detachedFromForeground = 0;
    int updates = 0;
    vtkRenderer* lastForeground = nullptr;
    CallLog* log = nullptr;

protected:
    CountingOverlay() = default;
};

class CountingLayouter : public OverlayLayouter {
public:
    KOVA_CLASS(CountingLayouter, OverlayLayouter);
    KOVA_NEW(Self);

    void ComputeLayout() override {
        if (log)
            log->push_back("layout " + name);
    }

    std::string name;
    CallLog* log = nullptr;

protected:
    CountingLayouter() = default;
};

} // namespace kova::test
