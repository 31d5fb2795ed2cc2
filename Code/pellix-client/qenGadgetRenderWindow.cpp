// qen::GadgetRenderWindow: construction, the per-mode set-up of the toolkit, the scene build, the
// timer step. The view's controls are in qenGadgetRenderWindowControls.cpp.
#include "pellix-client/qenGadgetRenderWindow.h"

#include "core-kova/kovaDisplayGeometry.h"
#include "core-kova/kovaGenericProperty.h"
#include "core-kova/kovaQenGeometry2DDataMapper2D.h"
#include "core-kova/kovaQenGeometry2DDataVtkMapper3D.h"
#include "core-kova/kovaQenImageVtkMapper2D.h"
#include "core-kova/kovaQenImageVtkMapper3D.h"
#include "core-kova/kovaRenderingManager.h"
#include "core-kova/kovaResliceMethodProperty.h"
#include "core-kova/kovaSliceNavigationController.h"
#include "core-kova/kovaStepper.h"
#include "core/gui/qenGadgetVideo.h"
#include "core/gui/qenTheme.h"
#include "core/rendering/qenPrimActor.h"
#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"
#include "pellix-client/qenGadgetInformationLayer.h"
#include "pellix-client/qenView.h"
#include "pellix-client/qenZadiviVavivu.h"
#include "repo/qenDatum.h"
#include "repo/qenDatumExtDICOM.h"
#include "repo/qenDatumExtImage.h"

#include <vtkRenderer.h>

#include <algorithm>
#include <cmath>

namespace qen {

namespace {

const kova::SliceNavigationController::ViewDirection DirectionOfMode[3] = {
    kova::SliceNavigationController::Axial, kova::SliceNavigationController::Frontal,
    kova::SliceNavigationController::Sagittal};

// A stack of 2D images (a single picture or a series of unrelated frames) has no other orientation.
bool isImageStack(const Datum* datum) {
    const DatumExtImage* image = datum ? datum->ext->image.get() : nullptr;
    return image && (image->dimensionInterpretation == 1 || image->dimensionInterpretation == 2);
}

// Bounds that InitializeView can fit a camera to: finite and not a point.
bool usableBounds(const kova::TimeGeometry* geometry) {
    if (!geometry || !geometry->GetBoundingBox())
        return false;
    const auto& bounds = geometry->GetBoundingBox()->GetBounds();
    for (const auto value : bounds)
        if (!std::isfinite(double(value)))
            return false;
    const double diagonal = double(geometry->GetBoundingBox()->GetDiagonalLength2());
    return std::isfinite(diagonal) && diagonal > 1e-12;
}

} // namespace

GadgetRenderWindow::GadgetRenderWindow(View* view)
    : GadgetView(view) {
    m_nodeStore = kova::StandaloneDataStorage::New();
    m_vtkWindow = vtkSmartPointer<vtkQenRenderWindow>::New();
    m_toolkitWindow = kova::QenRenderWindow::New(m_vtkWindow);
    kova::VtkPropRenderer* renderer = getToolkitRenderer();
    renderer->GetDisplayGeometry()->SetConstrainZoomingAndPanning(false);
    renderer->SetDataStorage(m_nodeStore);
    // The library renders into a framebuffer of its own, which is copied into the framework's
    // (only the viewport): the framework's clear never reaches it, so the library clears its
    // viewport to the same black itself, or the picture would keep what earlier frames left.
    renderer->GetVtkRenderer()->SetBackground(0, 0, 0);
    renderer->GetVtkRenderer()->SetBackgroundAlpha(1);
    m_videoGadget = new GadgetVideo;

    kova::DataNode* plane = getPlaneNode();
    plane->SetVisibility(false, renderer);
    plane->SetBoolProperty("includeInBoundingBox", false);
    plane->SetIntProperty("xresolution", 1);
    plane->SetIntProperty("yresolution", 1);
    kova::QenGeometry2DDataMapper2D::Pointer crossLines = kova::QenGeometry2DDataMapper2D::New();
    plane->SetMapper(1, crossLines);
    crossLines->SetDatastorageAndGeometryBaseNode(m_nodeStore.GetPointer(), plane);
    kova::QenGeometry2DDataVtkMapper3D::Pointer planeMapper = kova::QenGeometry2DDataVtkMapper3D::New();
    plane->SetMapper(2, planeMapper);
    planeMapper->SetDataStorageForTexture(m_nodeStore);
}

GadgetRenderWindow::~GadgetRenderWindow() {
    m_videoGadget = nullptr;
    // The mappers give their GL resources back while the window still knows its renderer.
    m_vtkWindow->Finalize();
    m_nodeStore->Remove(m_nodeStore->GetAll());
    if (kova::DataNode* plane = getPlaneNode()) {
        plane->SetMapper(1, nullptr);
        plane->SetMapper(2, nullptr);
    }
    m_nodeStore = nullptr;
    m_toolkitWindow = nullptr;
    m_vtkWindow = nullptr;
}

kova::VtkPropRenderer* GadgetRenderWindow::getToolkitRenderer() const {
    return m_toolkitWindow->GetRenderer();
}

kova::SliceNavigationController* GadgetRenderWindow::getSliceNavigationController() const {
    return m_toolkitWindow->GetSliceNavigationController();
}

kova::DataNode* GadgetRenderWindow::getPlaneNode() const {
    return getToolkitRenderer()->GetCurrentWorldPlaneGeometryNode();
}

Datum* GadgetRenderWindow::shownDatum() const {
    const View* view = getView();
    return view ? view->getDatum() : nullptr;
}

kova::DataNode* GadgetRenderWindow::shownDataNode() const {
    const Datum* datum = shownDatum();
    return datum ? datum->getDataNode() : nullptr;
}

kova::QenImageVtkMapper2D* GadgetRenderWindow::shownSliceMapper() const {
    kova::DataNode* node = shownDataNode();
    return node ? dynamic_cast<kova::QenImageVtkMapper2D*>(node->GetMapper(1)) : nullptr;
}

// ------------------------------------------------------------------------------------------------
// Layout

void GadgetRenderWindow::onLayout() {
    // The toolkit's resize keeps the displayed diagonal, which cuts a fitted image whose view
    // became narrower (a grid split, the slice scrollbar appearing) and shrinks one in a view that
    // grew: a view showing its fit is fitted anew, so the whole image shows at every size and a
    // fit is the same picture however the view came to its size. A zoom or pan of the user stays.
    const bool fitted = m_zoomMode == 0 && showsRememberedFit();
    kovaSetViewport(m_bounds);
    if (fitted) {
        getToolkitRenderer()->GetDisplayGeometry()->Fit();
        rememberFit();
    }
    m_videoGadget->setBounds(m_bounds);
    if (m_zoomMode != 0)
        m_zoomFitPending = true;
}

void GadgetRenderWindow::rememberFit() {
    const kova::DisplayGeometry* display = getToolkitRenderer()->GetDisplayGeometry();
    const kova::Vector2D origin = display->GetOriginInMM();
    m_fitScale = float(display->GetScaleFactorMMPerDisplayUnit());
    m_fitOrigin = Float2(float(origin[0]), float(origin[1]));
}

bool GadgetRenderWindow::showsRememberedFit() const {
    const kova::DisplayGeometry* display = getToolkitRenderer()->GetDisplayGeometry();
    const kova::Vector2D origin = display->GetOriginInMM();
    // Unchanged values: whatever moves the picture changes the scale or the origin.
    return m_fitScale > 0 && float(display->GetScaleFactorMMPerDisplayUnit()) == m_fitScale &&
           float(origin[0]) == m_fitOrigin.x && float(origin[1]) == m_fitOrigin.y;
}

void GadgetRenderWindow::kovaSetViewport(const Rect& r) {
    // One rectangle of whole pixels, its edges rounded as the frame is copied (halves away from
    // zero), gives both the display size and the library's viewport: sizes rounded apart from the
    // edges can be a pixel off the rows and columns the library draws, which then draws the image
    // at another scale than the one the measurements take from the display geometry.
    const long x0 = std::lround(r.leftTop.x), y0 = std::lround(r.leftTop.y);
    const long x1 = std::lround(r.rightBottom.x), y1 = std::lround(r.rightBottom.y);
    getToolkitRenderer()->Resize(int(x1 - x0), int(y1 - y0));
    const System* system = internal::g_system;
    const int width = system ? system->getFramebufferWidth() : 0;
    const int height = system ? system->getFramebufferHeight() : 0;
    // Without a framebuffer (a headless run) there is nothing to place the viewport in.
    if (width <= 0 || height <= 0)
        return;
    m_vtkWindow->SetPosition(0, 0);
    m_vtkWindow->SetSize(width, height);
    const double w = width, h = height;
    // The toolkit's y axis points up, the gadget's down.
    getToolkitRenderer()->GetVtkRenderer()->SetViewport(double(x0) / w, 1 - double(y1) / h, double(x1) / w,
                                                        1 - double(y0) / h);
}

// ------------------------------------------------------------------------------------------------
// Scene

void GadgetRenderWindow::postUpdate(bool full) {
    m_nodeStore->Remove(m_nodeStore->GetAll());
    m_scenePending = true;
    if (full)
        m_fullRebuild = true;
    if (m_zoomMode != 0)
        m_zoomFitPending = true;
}

bool GadgetRenderWindow::initializeViewGeometry() {
    const kova::TimeGeometry::Pointer bounds =
        m_nodeStore->ComputeVisibleBoundingGeometry3D(getToolkitRenderer(), "includeInBoundingBox");
    // An empty store has nothing to fit; the view keeps its geometry.
    if (m_nodeStore->GetAll()->empty())
        return false;
    if (!usableBounds(bounds)) {
        // A broken series (zero or non-finite spacing) would give the camera NaN: the scene stays
        // empty, said once per item.
        const Datum* datum = shownDatum();
        const GUID item = datum ? datum->datumGUID : GUID();
        if (m_emptyBoundsWarnedItem != item || item == GUID()) {
            QEN_LOG_WARNING << "[PELLIX] volume bounds empty or not finite, nothing shown"
                            << (datum ? " for " + datum->asLogTag(false) : String());
            m_emptyBoundsWarnedItem = item;
        }
        m_nodeStore->Remove(m_nodeStore->GetAll());
        return false;
    }
    kova::RenderingManager::GetInstance()->InitializeView(m_vtkWindow, bounds, false);
    rememberFit();
    return true;
}

void GadgetRenderWindow::updateScene(bool) {
    System* system = internal::g_system;
    Datum* datum = shownDatum();
    kova::DataNode* node = datum ? datum->getDataNode() : nullptr;
    kova::VtkPropRenderer* renderer = getToolkitRenderer();
    if (node) {
        kova::QenImageVtkMapper2D* mapper = dynamic_cast<kova::QenImageVtkMapper2D*>(node->GetMapper(1));
        if (!mapper) {
            kova::QenImageVtkMapper2D::Pointer created = kova::QenImageVtkMapper2D::New();
            node->SetMapper(1, created);
            mapper = created;
        }
        if (!dynamic_cast<kova::QenImageVtkMapper3D*>(node->GetMapper(2)))
            node->SetMapper(2, kova::QenImageVtkMapper3D::New());
        if (system && system->softwareLevelWindow)
            mapper->UseSoftwareLevelWindow(true);
        // The display-calibration lookup between the level window and the screen, or none.
        const View* view = getView();
        mapper->GetLocalStorage(renderer)->m_LookupTexture =
            qenVtkOpenGLTextureWrapper::selectFor(view ? view->getZadiviVavivu() : nullptr);
        // Pixel zooms show the stored pixels as squares; every other mode (an unknown one counts as
        // "free") smooths them.
        node->SetBoolProperty("interpolation", m_zoomMode != 1 && m_zoomMode != 2 && m_zoomMode != 4);
        node->Modified();
        if (!m_nodeStore->Exists(node))
            m_nodeStore->Add(node);
        addOtherViewsPlanes(datum);
    }
    if (m_fullRebuild) {
        initializeViewGeometry();
        m_fullRebuild = false;
        applyPendingSliceAndArea();
    }
}

void GadgetRenderWindow::addOtherViewsPlanes(Datum* datum) {
    const View* view = getView();
    ZadiviVavivu* shell = view ? view->getZadiviVavivu() : nullptr;
    if (!shell)
        return;
    kova::VtkPropRenderer* renderer = getToolkitRenderer();
    for (const SmartPointer<View>& other : shell->getViews()) {
        if (!other || other.get() == view || other->getDatum() != datum)
            continue;
        GadgetRenderWindow* window = other->getRenderWindow();
        const ViewMode mode = window ? window->kovaGetViewMode() : -1;
        if (mode < 0 || mode > 2 || mode == m_viewMode)
            continue;
        kova::DataNode* plane = window->getPlaneNode();
        plane->SetVisibility(true, renderer);
        if (!m_nodeStore->Exists(plane))
            m_nodeStore->Add(plane);
    }
}

void GadgetRenderWindow::applyPendingSliceAndArea() {
    kova::Stepper* slice = getSliceNavigationController()->GetSlice();
    const Datum* datum = shownDatum();
    if (m_pendingSlicePosition != -1) {
        slice->SetPos(unsigned(std::max(m_pendingSlicePosition, 0)));
        m_pendingSlicePosition = -1;
    } else if (datum && datum->ext->dicom && datum->ext->dicom->modality.contains("PDF")) {
        // A document opens on its first page.
        slice->SetPos(0);
    }
    const Rect area = m_pendingDisplayedArea;
    const float areaWidth = area.rightBottom.x - area.leftTop.x;
    const float areaHeight = area.rightBottom.y - area.leftTop.y;
    if (areaWidth == 0)
        return;
    kova::DisplayGeometry* display = getToolkitRenderer()->GetDisplayGeometry();
    const kova::Vector2D size = display->GetSizeInMM();
    const float w = float(size[0]), h = float(size[1]);
    kova::Vector2D origin;
    origin[0] = (area.leftTop.x + area.rightBottom.x) / 2 - w / 2;
    origin[1] = (area.leftTop.y + area.rightBottom.y) / 2 - h / 2;
    display->SetOriginInMM(origin);
    float factor = 1;
    if (areaHeight != 0)
        factor = std::min(h / std::abs(areaHeight), w / std::abs(areaWidth));
    kova::Point2D centreMM, centreDisplay;
    centreMM[0] = origin[0] + w / 2;
    centreMM[1] = origin[1] + h / 2;
    display->WorldToDisplay(centreMM, centreDisplay);
    display->Zoom(factor, centreDisplay);
    m_pendingDisplayedArea = Rect{};
}

// ------------------------------------------------------------------------------------------------
// View modes

void GadgetRenderWindow::kovaSelectViewMode(ViewMode mode) {
    if (isImageStack(shownDatum()))
        mode = 0;
    m_viewMode = mode;
    kova::SliceNavigationController* navigation = getSliceNavigationController();
    kova::VtkPropRenderer* renderer = getToolkitRenderer();
    if (mode >= 0 && mode <= 2) {
        navigation->SetDefaultViewDirection(DirectionOfMode[mode]);
        renderer->SetMapperID(1);
    } else if (mode == 3) {
        renderer->SetMapperID(2);
    }
    navigation->Update();
    if (mode == 3) {
        getPlaneNode()->SetVisibility(false);
    } else {
        navigation->GetSlice()->SetPos(navigation->GetSlice()->GetSteps() / 2);
        getPlaneNode()->SetVisibility(true);
    }
    initializeViewGeometry();
}

void GadgetRenderWindow::kovaSelectNextViewMode() {
    const System* system = internal::g_system;
    const bool tablet = system && const_cast<System*>(system)->getTheme()->m_tablet;
    switch (m_viewMode) {
    case 0:
        kovaSelectViewMode(1);
        break;
    case 1:
        kovaSelectViewMode(2);
        break;
    case 2:
        kovaSelectViewMode(tablet ? 3 : 0);
        break;
    case 3:
        kovaSelectViewMode(0);
        break;
    default:
        break;
    }
}

void GadgetRenderWindow::kovaResetAll() {
    if (m_zoomMode != 0)
        m_zoomFitPending = true;
    kovaSelectViewMode(m_viewMode);
    kovaSetThickSlices(0);
    kovaResetLevelWindow();
}

// ------------------------------------------------------------------------------------------------
// Timer step

void GadgetRenderWindow::onTimer(float) {
    updatePlaneColor();
    if (m_scenePending) {
        updateScene(false);
        m_scenePending = false;
    }
    if (m_levelWindowPending) {
        if (kova::QenImageVtkMapper2D* mapper = shownSliceMapper()) {
            mapper->SetLevelWindowForRenderer(getToolkitRenderer(), m_lowerBound, m_upperBound);
            m_levelWindowPending = false;
        }
    }
    if (m_zoomFitPending) {
        applyFixedZoom();
        m_zoomFitPending = false;
    }
}

void GadgetRenderWindow::updatePlaneColor() {
    const View* view = getView();
    GadgetInformationLayer* layer = view ? view->getInformationLayer() : nullptr;
    if (!layer)
        return;
    const Float4& colour = layer->frameColor.getColor();
    const float rgb[3] = {colour.x, colour.y, colour.z};
    // A new property marks the node modified: only a changed colour is set, so a settled colour
    // does not make the mappers of the other views rebuild every frame.
    float current[3];
    kova::DataNode* plane = getPlaneNode();
    if (!plane->GetColor(current) || current[0] != rgb[0] || current[1] != rgb[1] || current[2] != rgb[2])
        plane->SetColor(rgb);
}

} // namespace qen
