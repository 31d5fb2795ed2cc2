// qen::test::TestSliceView: a 2D view driven as the viewer's render-window gadget drives one: its set-up
// (the toolkit window, storage and plane node with the cross-line mapper), the view mode, the scene
// (volume node with the slice mapper, the other views' plane nodes), thick slabs, the level window and
// the frame (cube table linked around PrepareRender and Render, lines collected, the frame copied into
// the bound framebuffer). Also the display node of a volume as the repository builds it: an image that
// addresses no voxels of its own. Needs the picture rig's GL context current for frames.
#pragma once

#include "core-kova/kovaGenericProperty.h"
#include "core-kova/kovaImage.h"
#include "core-kova/kovaQenGeometry2DDataMapper2D.h"
#include "core-kova/kovaQenImageVtkMapper2D.h"
#include "core-kova/kovaQenRenderWindow.h"
#include "core-kova/kovaRenderingManager.h"
#include "core-kova/kovaResliceMethodProperty.h"
#include "core-kova/kovaSliceNavigationController.h"
#include "core-kova/kovaStandaloneDataStorage.h"
#include "core-kova/kovaStepper.h"
#include "core-kova/vtkQenImageReslice.h"
#include "core-kova/vtkQenRenderWindow.h"
#include "support/qenTestCubeVolume.h"

#include <sys/mman.h>
#include <unistd.h>
#include <vtkRenderer.h>
#include <vtkSmartPointer.h>

#include <array>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <vector>

namespace qen::test {

// The display node of a volume, built as the repository's cube data item builds it: the image with the
// volume's sizes and pixel type, spacing on step 0's geometry, a placeholder imported by reference in
// place of voxel memory (a page that faults on any access: nothing may read it), then the origin; the
// node with "binary" false, its level window and the image. The mappers are the view's business.
struct VolumeNode {
    // Unsigned 16-bit grey, or 8-bit RGB for `colour`.
    VolumeNode(const std::array<unsigned, 3>& sizes, const std::array<float, 3>& spacing,
               const std::array<float, 3>& origin, bool colour = false)
        : VolumeNode(sizes, spacing, origin,
                     colour ? kova::MakeScalarPixelType(kova::ComponentType::UnsignedChar, 3)
                            : kova::MakeScalarPixelType(kova::ComponentType::UnsignedShort)) {}
    VolumeNode(const std::array<unsigned, 3>& sizes, const std::array<float, 3>& spacing,
               const std::array<float, 3>& origin, const kova::PixelType& type) {
        const bool colour = type.GetNumberOfComponents() == 3;
        page = mmap(nullptr, PageBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (page == MAP_FAILED)
            throw std::runtime_error("mmap failed");
        image = kova::Image::New();
        image->Initialize(type, 3, sizes.data(), 1);
        kova::Vector3D s;
        kova::Point3D o;
        for (int i = 0; i < 3; ++i)
            s[i] = spacing[size_t(i)], o[i] = origin[size_t(i)];
        image->GetGeometry(0)->SetSpacing(s, false);
        image->SetImportChannel(page, 0, kova::Image::ReferenceImportedMemory);
        image->GetGeometry(0)->SetOrigin(o);
        node = kova::DataNode::New();
        node->SetBoolProperty("binary", false);
        kova::LevelWindow levelWindow(127.5f, 255.0f);
        levelWindow.SetRangeMinMax(0, colour ? 255.0f : 4095.0f);
        levelWindow.SetToMaxWindowSize();
        node->SetLevelWindow(levelWindow, nullptr, "levelwindow");
        node->SetData(image);
    }
    ~VolumeNode() {
        node = nullptr;
        image = nullptr;
        munmap(page, PageBytes);
    }
    VolumeNode(const VolumeNode&) = delete;
    VolumeNode& operator=(const VolumeNode&) = delete;

    static constexpr size_t PageBytes = 4096;
    void* page = nullptr;
    kova::Image::Pointer image;
    kova::DataNode::Pointer node;
};

class TestSliceView {
public:
    // The gadget's constructor: window, toolkit wrapper, storage, display constraint off, and the
    // view's own plane node (invisible here, excluded from the bounds) carrying the cross-line mapper.
    TestSliceView(int width, int height)
        : window(vtkSmartPointer<vtkQenRenderWindow>::New()) {
        window->SetSize(width, height);
        wrapper = kova::QenRenderWindow::New(window);
        storage = kova::StandaloneDataStorage::New();
        renderer()->SetDataStorage(storage);
        renderer()->GetDisplayGeometry()->SetConstrainZoomingAndPanning(false);
        // The gadget turns erasing off because the framework has drawn the background; here each
        // frame starts from the cleared background so that pictures do not depend on earlier frames.
        kova::DataNode* plane = planeNode();
        plane->SetVisibility(false, renderer());
        plane->SetBoolProperty("includeInBoundingBox", false);
        plane->SetIntProperty("xresolution", 1);
        plane->SetIntProperty("yresolution", 1);
        crossLines = kova::QenGeometry2DDataMapper2D::New();
        plane->SetMapper(1, crossLines);
        crossLines->SetDatastorageAndGeometryBaseNode(storage.GetPointer(), plane);
    }
    // The mappers give their GL resources back while the window still knows its renderer.
    ~TestSliceView() {
        window->Finalize();
        storage->Remove(storage->GetAll());
        crossLines = nullptr;
        wrapper = nullptr;
        storage = nullptr;
    }
    TestSliceView(const TestSliceView&) = delete;
    TestSliceView& operator=(const TestSliceView&) = delete;

    kova::VtkPropRenderer* renderer() const { return wrapper->GetRenderer(); }
    kova::DataNode* planeNode() const { return renderer()->GetCurrentWorldPlaneGeometryNode(); }
    kova::SliceNavigationController* navigation() const { return renderer()->GetSliceNavigationController(); }

    // 0 transversal, 1 coronal, 2 sagittal: the direction, the 2D mapper slot, the middle slice and
    // the view initialised on the storage's visible bounds.
    void selectViewMode(int mode) {
        static const kova::SliceNavigationController::ViewDirection directions[3] = {
            kova::SliceNavigationController::Axial, kova::SliceNavigationController::Frontal,
            kova::SliceNavigationController::Sagittal};
        navigation()->SetDefaultViewDirection(directions[mode]);
        renderer()->SetMapperID(1);
        navigation()->Update();
        navigation()->GetSlice()->SetPos(navigation()->GetSlice()->GetSteps() / 2);
        planeNode()->SetVisibility(true);
        initializeView();
    }

    // The gadget's scene: the slice mapper in slot 1 (software level window when asked), the lookup
    // texture (or none) in the renderer's storage, "interpolation", the volume node and the other views'
    // planes (visible here), then the view initialised again and a pending slice applied.
    void updateScene(kova::DataNode* volume, const std::vector<TestSliceView*>& others = {},
                     bool softwareLevelWindow = false, vtkOpenGLTexture* lookup = nullptr,
                     bool interpolation = false, int pendingSlice = -1) {
        kova::QenImageVtkMapper2D* mapper = dynamic_cast<kova::QenImageVtkMapper2D*>(volume->GetMapper(1));
        if (!mapper) {
            kova::QenImageVtkMapper2D::Pointer created = kova::QenImageVtkMapper2D::New();
            volume->SetMapper(1, created);
            mapper = created;
        }
        if (softwareLevelWindow)
            mapper->UseSoftwareLevelWindow(true);
        mapper->GetLocalStorage(renderer())->m_LookupTexture = lookup;
        volume->SetBoolProperty("interpolation", interpolation);
        storage->Add(volume);
        for (TestSliceView* other : others) {
            other->planeNode()->SetVisibility(true, renderer());
            storage->Add(other->planeNode());
        }
        initializeView();
        if (pendingSlice >= 0)
            navigation()->GetSlice()->SetPos(unsigned(pendingSlice));
        this->volume = volume;
    }

    // The slice mapper of the scene's volume.
    kova::QenImageVtkMapper2D* sliceMapper() const {
        return volume ? dynamic_cast<kova::QenImageVtkMapper2D*>(volume->GetMapper(1)) : nullptr;
    }

    // Thick slabs of `count` slices to each side by maximum; below 1 switches them off.
    void setThickSlices(int count) {
        kova::DataNode* plane = planeNode();
        if (count < 1) {
            plane->SetProperty("reslice.thickslices", kova::ResliceMethodProperty::New(0));
        } else {
            plane->SetProperty("reslice.thickslices", kova::ResliceMethodProperty::New(1));
            plane->SetProperty("reslice.thickslices.num", kova::IntProperty::New(count));
        }
        renderer()->SendUpdateSlice();
    }

    // A pending level-window change in HU, handed over in stored values.
    void setLevelWindow(float level, float windowWidth, float intercept = -1024.0f, float slope = 1.0f) {
        if (kova::QenImageVtkMapper2D* mapper = sliceMapper())
            mapper->SetLevelWindowForRenderer(renderer(), (level - windowWidth / 2 - intercept) / slope,
                                              (level + windowWidth / 2 - intercept) / slope);
    }

    // One frame: when the volume links, the toolkit scene renders with a line collector of the view's
    // own and is copied into the bound framebuffer at the origin; the table is unlinked afterwards.
    // False, with nothing drawn, when linking fails.
    bool frame(const std::function<int(IndirectImage*)>& link, const std::function<void()>& unlink) {
        lines.clear();
        if (link(&g_vtkQenResliceIndirectImage) != 1)
            return false;
        kova::GLMapper::g_currentLinePrimActor = &lines;
        wrapper->BeginFrame();
        renderer()->PrepareRender();
        window->Render();
        window->BlitFrameTo(0, 0, window->GetSize()[0], window->GetSize()[1]);
        wrapper->EndFrame();
        unlink();
        kova::GLMapper::g_currentLinePrimActor = nullptr;
        return true;
    }
    bool frame(TestCubeVolume& cubes) {
        return frame(
            [&](IndirectImage* table) {
                cubes.link(*table);
                return 1;
            },
            [&] { cubes.unlink(); });
    }

    vtkSmartPointer<vtkQenRenderWindow> window;
    kova::QenRenderWindow::Pointer wrapper;
    kova::StandaloneDataStorage::Pointer storage;
    kova::QenGeometry2DDataMapper2D::Pointer crossLines;
    kova::DataNode* volume = nullptr;
    // The last frame's cross lines.
    std::vector<kova::GLMapper::RepLine> lines;

private:
    void initializeView() {
        kova::RenderingManager::GetInstance()->InitializeView(
            window, storage->ComputeVisibleBoundingGeometry3D(renderer(), "includeInBoundingBox"), false);
    }
};

} // namespace qen::test
