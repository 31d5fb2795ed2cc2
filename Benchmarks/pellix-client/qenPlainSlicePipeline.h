// The shell benchmarks' peer: a plain VTK pipeline over voxels held contiguously
// (vtkImageReslice -> vtkImageMapToWindowLevelColors -> vtkImageActor), cutting axial slices at
// window 400, level 40 (stored as HU + 1024) into a square window of its own.
#pragma once

#include "core-kova/vtkQenRenderWindow.h"
#include "glue-opengl/qenGLFunctions.h"

#include <vtkCamera.h>
#include <vtkImageActor.h>
#include <vtkImageData.h>
#include <vtkImageMapToWindowLevelColors.h>
#include <vtkImageMapper3D.h>
#include <vtkImageReslice.h>
#include <vtkMatrix4x4.h>
#include <vtkNew.h>
#include <vtkRenderer.h>
#include <vtkSmartPointer.h>

#include <array>
#include <cstdint>

namespace qen::bench {

struct PlainSlicePipeline {
    // `voxel(x, y, z)` gives each stored value of a volume of `dimensions` voxels; slice `first`
    // is cut before the first frame.
    template <class Voxel>
    PlainSlicePipeline(const std::array<int, 3>& dimensions, const std::array<double, 3>& spacing,
                       int windowSize, int first, const Voxel& voxel)
        : m_windowSize(windowSize)
        , m_sliceSpacing(spacing[2]) {
        image->SetDimensions(dimensions[0], dimensions[1], dimensions[2]);
        image->SetSpacing(spacing[0], spacing[1], spacing[2]);
        image->AllocateScalars(VTK_UNSIGNED_SHORT, 1);
        auto* voxels = static_cast<uint16_t*>(image->GetScalarPointer());
        for (int z = 0; z < dimensions[2]; ++z)
            for (int y = 0; y < dimensions[1]; ++y)
                for (int x = 0; x < dimensions[0]; ++x)
                    *voxels++ = voxel(x, y, z);
        reslice->SetInputData(image);
        reslice->SetInterpolationModeToNearestNeighbor();
        reslice->SetOutputDimensionality(2);
        reslice->SetOutputExtent(0, dimensions[0] - 1, 0, dimensions[1] - 1, 0, 0);
        reslice->SetOutputSpacing(1, 1, 1);
        reslice->SetOutputOrigin(0, 0, 0);
        colours->SetInputConnection(reslice->GetOutputPort());
        colours->SetWindow(400);
        colours->SetLevel(40 + 1024);
        actor->GetMapper()->SetInputConnection(colours->GetOutputPort());
        window->SetSize(windowSize, windowSize);
        window->AddRenderer(renderer);
        renderer->AddActor(actor);
        slice(first);
        colours->Update();
        renderer->ResetCamera();
        renderer->GetActiveCamera()->ParallelProjectionOn();
    }
    ~PlainSlicePipeline() { window->Finalize(); }
    void slice(int z) {
        axes->Identity();
        axes->SetElement(2, 3, m_sliceSpacing * z);
        reslice->SetResliceAxes(axes);
    }
    // One frame, finished before it returns.
    void frame() {
        window->Render();
        window->BlitFrameTo(0, 0, m_windowSize, m_windowSize);
        qen::gl.Finish();
    }

    int m_windowSize;
    double m_sliceSpacing;
    vtkNew<vtkImageData> image;
    vtkNew<vtkMatrix4x4> axes;
    vtkNew<vtkImageReslice> reslice;
    vtkNew<vtkImageMapToWindowLevelColors> colours;
    vtkNew<vtkImageActor> actor;
    vtkNew<vtkRenderer> renderer;
    vtkSmartPointer<vtkQenRenderWindow> window = vtkSmartPointer<vtkQenRenderWindow>::New();
};

} // namespace qen::bench
