// Helpers of the data-model tests: a concrete data object whose steps can be marked empty and whose
// release and grafts are counted, a test mapper and a named test renderer over its own window, a
// capture of ITK's output window, what a call threw as std::invalid_argument, and small meshes.
#pragma once

#include "core-kova/kovaBaseData.h"
#include "core-kova/kovaBaseRenderer.h"
#include "core-kova/kovaGeometry3D.h"
#include "core-kova/kovaMapper.h"

#include <itkOutputWindow.h>
#include <vtkCellArray.h>
#include <vtkGenericOpenGLRenderWindow.h>
#include <vtkNew.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include <array>
#include <functional>
#include <initializer_list>
#include <set>
#include <stdexcept>
#include <string>

namespace kova::test {

class TestData : public BaseData {
public:
    KOVA_CLASS(TestData, BaseData);
    KOVA_NEW(Self);

    void SetRequestedRegionToLargestPossibleRegion() override { ++regionRequests; }
    bool RequestedRegionIsOutsideOfTheBufferedRegion() override { return false; }
    bool VerifyRequestedRegion() override { return true; }
    void SetRequestedRegion(const itk::DataObject*) override {}
    // ReleaseData() ends here.
    void Initialize() override { ++releases; }
    void Graft(const itk::DataObject* data) override { grafted = data; }

    bool IsEmptyTimeStep(unsigned int t) const override {
        return BaseData::IsEmptyTimeStep(t) || emptySteps.count(t) != 0;
    }

    // The protected operations of the base, for the tests.
    using BaseData::ClearData;
    using BaseData::InitializeTimeGeometry;

    std::set<unsigned int> emptySteps;
    int regionRequests = 0;
    int releases = 0;
    const itk::DataObject* grafted = nullptr;

protected:
    TestData() = default;
    TestData(const TestData& other)
        : BaseData(other) {}
    itk::LightObject::Pointer InternalClone() const override {
        return AdoptNew(new Self(*this)).GetPointer();
    }
};

class TestMapper : public Mapper {
public:
    KOVA_CLASS(TestMapper, Mapper);
    KOVA_NEW(Self);
    bool IsVtkBased() const override { return false; }
    void KovaRender(BaseRenderer*, RenderType) override {}
    void ApplyColorAndOpacityProperties(BaseRenderer*, vtkActor*) override {}

protected:
    TestMapper() = default;
};

// A renderer over a render window that is never rendered: its own new one unless one is given.
class TestRenderer : public BaseRenderer {
public:
    KOVA_CLASS(TestRenderer, BaseRenderer);
    static Pointer New(const char* name, vtkRenderWindow* window = nullptr,
                       RenderingManager* manager = nullptr) {
        vtkSmartPointer<vtkRenderWindow> ownWindow = window;
        if (!ownWindow)
            ownWindow = vtkSmartPointer<vtkGenericOpenGLRenderWindow>::New();
        return AdoptNew(new Self(name, ownWindow, manager));
    }
    void Update() override { ++updates; }

    using BaseRenderer::SetCurrentWorldGeometry;
    using BaseRenderer::SetCurrentWorldPlaneGeometry;

    int updates = 0;

protected:
    TestRenderer(const char* name, vtkRenderWindow* window, RenderingManager* manager)
        : BaseRenderer(name, window, manager) {}
};

// Collects what ITK writes to its output window while it lives, with warnings switched on.
class ItkOutputCapture {
public:
    ItkOutputCapture()
        : m_Previous(itk::OutputWindow::GetInstance())
        , m_PreviousDisplay(itk::Object::GetGlobalWarningDisplay()) {
        Window::Pointer window = Window::New();
        window->text = &m_Text;
        itk::OutputWindow::SetInstance(window);
        itk::Object::SetGlobalWarningDisplay(true);
    }
    ~ItkOutputCapture() {
        itk::OutputWindow::SetInstance(m_Previous);
        itk::Object::SetGlobalWarningDisplay(m_PreviousDisplay);
    }
    ItkOutputCapture(const ItkOutputCapture&) = delete;
    ItkOutputCapture& operator=(const ItkOutputCapture&) = delete;

    const std::string& text() const { return m_Text; }
    // How often the text contains `part`.
    int count(const std::string& part) const {
        int found = 0;
        for (auto at = m_Text.find(part); at != std::string::npos; at = m_Text.find(part, at + part.size()))
            ++found;
        return found;
    }

private:
    class Window : public itk::OutputWindow {
    public:
        using Pointer = itk::SmartPointer<Window>;
        itkSimpleNewMacro(Window);
        void DisplayText(const char* t) override { *text += t; }
        std::string* text = nullptr;
    };

    std::string m_Text;
    itk::OutputWindow::Pointer m_Previous;
    bool m_PreviousDisplay;
};

// The text of the std::invalid_argument a call threw, or "nothing".
inline std::string InvalidArgument(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::invalid_argument& error) {
        return error.what();
    }
    return "nothing";
}

// A geometry of 100 × 100 × 10 voxels of the given spacing at the origin, as an image has it.
inline Geometry3D::Pointer ImageLikeGeometry(float spacing = 1.0f) {
    Geometry3D::Pointer geometry = Geometry3D::New();
    const float bounds[6] = {0, 100, 0, 100, 0, 10};
    geometry->SetBounds(BaseGeometry::BoundsArrayType(bounds));
    Vector3D voxel;
    voxel.Fill(spacing);
    geometry->SetSpacing(voxel);
    geometry->ImageGeometryOn();
    return geometry;
}

// The kind of the one cell a test mesh has over all its points.
enum class Cells { None, Vertex, Line, Polygon, Strip };

inline vtkSmartPointer<vtkPolyData> Mesh(std::initializer_list<std::array<double, 3>> points,
                                         Cells cells = Cells::Polygon) {
    vtkNew<vtkPoints> meshPoints;
    vtkNew<vtkCellArray> cell;
    cell->InsertNextCell(static_cast<int>(points.size()));
    for (const std::array<double, 3>& point : points)
        cell->InsertCellPoint(meshPoints->InsertNextPoint(point.data()));
    vtkSmartPointer<vtkPolyData> mesh = vtkSmartPointer<vtkPolyData>::New();
    mesh->SetPoints(meshPoints);
    switch (cells) {
    case Cells::None:
        break;
    case Cells::Vertex:
        mesh->SetVerts(cell);
        break;
    case Cells::Line:
        mesh->SetLines(cell);
        break;
    case Cells::Polygon:
        mesh->SetPolys(cell);
        break;
    case Cells::Strip:
        mesh->SetStrips(cell);
        break;
    }
    return mesh;
}

// A triangle, for tests that only need some mesh.
inline vtkSmartPointer<vtkPolyData> Triangle(double z = 0) {
    return Mesh({{0, 0, z}, {1, 0, z}, {0, 1, z}});
}

} // namespace kova::test
