// qen::GadgetRenderWindow: the gadget of a view that shows the view's data item through the imaging
// toolkit. It owns one toolkit render window (renderer, slice navigation, camera) and one node store
// per view, sets the toolkit up for one of four view modes (three 2D slice orientations and a 3D
// view), rebuilds the scene only when it was marked, and draws the toolkit's picture inside the
// shell's render pass with the volume's brick table linked only for that render. The slice planes
// of the other views of the same item show as cross lines (2D) or textured planes (3D).
#pragma once

#include "core-kova/kovaGLMapper.h"
#include "core-kova/kovaQenRenderWindow.h"
#include "core-kova/kovaStandaloneDataStorage.h"
#include "core-kova/vtkQenRenderWindow.h"
#include "core/rendering/qenRect.h"
#include "core/types/qenContainers.h"
#include "core/types/qenGUID.h"
#include "core/types/qenMath.h"
#include "core/types/qenSignal.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenString.h"
#include "pellix-client/qenGadgetView.h"

#include <vtkSmartPointer.h>

#include <cstdint>
#include <vector>

class vtkImageData;
class vtkOpenGLTexture;
class vtkQenOpenGLTexture;

namespace kova {
class DataNode;
class QenImageVtkMapper2D;
class SliceNavigationController;
class VtkPropRenderer;
} // namespace kova

namespace qen {

class Datum;
class DatumExtImage;
class GadgetVideo;
class PrimActor;
class Renderer;
class TouchButton;
class TouchState;
class View;
class ZadiviVavivu;

class GadgetRenderWindow : public GadgetView {
    QEN_OBJECT(GadgetRenderWindow)
public:
    // 0 transversal, 1 coronal, 2 sagittal, 3 3D; -1 before the first selection.
    using ViewMode = int;
    enum : int { Transversal = 0, Coronal = 1, Sagittal = 2, Volume3D = 3 };
    // 0 "free", 1 "1:1", 2 "1:2", 3 "real", 4 "1:4".
    using ZoomMode = int;

    explicit GadgetRenderWindow(View* view);
    ~GadgetRenderWindow() override;

    // ---- gadget passes ----

    // Draws the view (the rendering bracket, then the cross lines).
    void onRender(Renderer* renderer) override;
    // The per-frame step: plane colour, scene build, level/window hand-over, fixed zoom.
    void onTimer(float dt) override;
    // Places the toolkit viewport and the video gadget on the gadget's bounds. A view in "free" zoom
    // that shows its fit (nobody zoomed or panned it since) is fitted again at its new size.
    void onLayout() override;
    // Turns the touches that begin on the view into view actions: a double tap resets the view;
    // in 2D one finger goes to the shell's active tool and two fingers pan and pinch; in 3D one
    // finger rotates the camera and two zoom and roll it; four fingers swiping vertically send
    // signalSwipe. Mouse pointers pan, zoom and turn the slice wheel (qenGadgetRenderWindowTouch.cpp).
    void onTouch(TouchState* ts) override;

    // ---- scene ----

    // The toolkit renderer's size and viewport for a gadget rectangle in framebuffer pixels.
    void kovaSetViewport(const Rect& r);
    // Empties the node store and marks the scene for the next timer step; `full` also re-initialises
    // the view geometry there (and is never cleared here).
    void postUpdate(bool full);
    // The scene build; the argument is not used.
    void updateScene(bool unused);

    // ---- view modes ----

    // The per-mode set-up of the toolkit (direction, mapper slot, middle slice, own plane, geometry).
    void kovaSelectViewMode(ViewMode mode);
    // 0 -> 1 -> 2 -> (3 on a tablet) -> 0; nothing while no mode was selected.
    void kovaSelectNextViewMode();
    ViewMode kovaGetViewMode() const { return m_viewMode; }
    // Stores the mode without setting the toolkit up; kovaResetAll does that.
    void setViewMode(ViewMode mode) { m_viewMode = mode; }
    // Fixed zoom when one is active, the current mode again, thick slabs off, level/window reset.
    void kovaResetAll();

    // ---- pending values of the next full scene build ----

    // World area (millimetres) to show; applied when its width is not zero.
    void setPendingDisplayedArea(const Rect& area) { m_pendingDisplayedArea = area; }
    const Rect& getPendingDisplayedArea() const { return m_pendingDisplayedArea; }
    // Slice index to show; -1 keeps the default slice.
    void setPendingSlicePosition(int slice) { m_pendingSlicePosition = slice; }
    int getPendingSlicePosition() const { return m_pendingSlicePosition; }

    // ---- level/window ----

    // (level, window) in real values; nothing without a shown item with a data node. The bounds
    // reach the 2D mapper at the next timer step.
    void kovaSetLevelWindow(const Float2& lw);
    // As kovaSetLevelWindow, the window negated for an item shown inverted.
    void kovaSetLevelWindowPreset(const Float2& lw);
    // Level and window from the item (its DICOM window, or its value range); false without a data node.
    bool kovaSetLevelWindowPreset(bool fullRange, bool invert);
    bool kovaResetLevelWindow();
    // The drag step of the level/window tool: delta = (level change, window change), usually the
    // finger's movement in pixels, scaled by the value range. The window keeps its sign, stays
    // within the range and the window always touches the value range.
    void kovaRelativeAdjustLevelWindow(const Float2& delta);
    // (level, window) in real values.
    Float2 kovaGetLevelWindow() const { return Float2(m_level, m_window); }
    // (lower, upper) bound in stored values; lower > upper for an inverted window.
    Float2 kovaGetLevelWindowBounds() const { return Float2(m_lowerBound, m_upperBound); }
    float getLevel() const { return m_level; }
    float getWindow() const { return m_window; }
    // Window bounds in stored values.
    float getLowerBound() const { return m_lowerBound; }
    float getUpperBound() const { return m_upperBound; }

    // ---- thick slabs and slices ----

    // Maximum-intensity slabs of `count` slices to each side; below 1 switches them off.
    void kovaSetThickSlices(int count);
    int kovaGetThickSlices();
    int kovaGetCurrentSlicePosition();
    int kovaGetNumberOfSlices();
    void kovaSetCurrentSlicePosition(int slice);
    // Steps by `step` slices, held within the slices; true when the position changed.
    bool kovaAdjustCurrentSlicePosition(int step);

    // ---- zoom ----

    // Stores a changed zoom mode; a fixed one is applied at the next timer step, "free" fits the view
    // to the data again.
    void setZoomMode(ZoomMode mode);
    ZoomMode getZoomMode() const { return m_zoomMode; }
    // Millimetres per display unit of a zoom mode, 0 when the mode has no fixed scale or without an
    // image extension.
    float getZoomModeScale(ZoomMode mode);
    // "free", "1:1", "1:2", "real", "1:4"; empty for any other mode.
    String getZoomText() const;
    // Millimetres per display unit of the display geometry.
    float kova2dGetScale() const;
    // Moves the shown area by d display units (the picture follows the finger: x negated, y up).
    void kova2dMoveByPixels(const Float2& d);

    // ---- coordinates ----
    // Gadget display: pixels from the gadget's top left, y down. World: millimetres on the current
    // plane. Index: pixels of the current plane geometry. Presentation state: image column and row
    // with the row counted from the top. The output is left untouched when a conversion lacks what
    // it needs (a plane geometry, an image extension with a usable spacing).

    void kova2dDisplayToWorld(const Float2& in, Float2& out) const;
    void kova2dWorldToDisplay(const Float2& in, Float2& out) const;
    void kova2dIndexToWorld(const Float2& in, Float2& out) const;
    void kova2dDisplayToIndex(const Float2& in, Float2& out) const;
    void kova2dIndexToDisplay(const Float2& in, Float2& out) const;
    void kova2dWorldToIndex_PRESENTATION_STATES(const Float2& in, Float2& out);
    void kova2dIndexToDisplay_PRESENTATION_STATES(const Float2& in, Float2& out);
    // The shown area in world millimetres: (origin x, origin y, origin x + width, origin y + height).
    void kova2dGetDisplayedAreaInWorld(Rect& r) const;

    // Ask the view to recompute its annotations after the next render.
    void kovaPostRerender() { m_annotationsStale = true; }

    // ---- region statistics (qenGadgetRenderWindowRoi.cpp) ----

    // The real values (stored value x scale + bias) of the pixels inside a region.
    struct Roi2DFeatures {
        int count = 0;
        float mean = 0;
        float minimum = 0;
        float maximum = 0;
        // Population deviation (divided by count).
        float standardDeviation = 0;
    };
    // The region of `count` points (index coordinates of the current plane: pixel (x, y) covers
    // (x, y) to (x + 1, y + 1)) on the slice the 2D mapper last produced for this view. Its pixel
    // boundary is appended to `outline` (two points a segment). False, with nothing touched,
    // while no slice was produced; false with the outline appended when the view shows no image
    // item or the slice's samples are neither unsigned 16-bit grey nor 8-bit RGB.
    bool computeRoi2DFeatures(Roi2DFeatures& out, int count, Float2* points, Vector<Float2>& outline);
    // The same on a given slice and value mapping. False and nothing touched for a null or empty
    // slice, or one of more than MaxRoiPixels pixels (one warning).
    static bool computeRoi2DFeaturesOfImage(vtkImageData* slice, float scale, float bias, int count,
                                            const Float2* points, Roi2DFeatures& out,
                                            Vector<Float2>& outline);
    // The mask of a region is never larger than the largest slice the 2D mapper makes.
    static constexpr int64_t MaxRoiPixels = int64_t(1) << 24;

    // ---- cross lines ----

    // Draws cross-line records (toolkit display coordinates: from the gadget's lower left, y up) over
    // the gadget with one reused actor, clipped to the gadget's whole pixels.
    void drawCrossLines(Renderer* renderer, const std::vector<kova::GLMapper::RepLine>& lines);
    // The records the plane mappers collected in the last render.
    const std::vector<kova::GLMapper::RepLine>& getCrossLines() const { return m_crossLines; }

    // ---- toolkit access ----

    kova::QenRenderWindow* getToolkitWindow() const { return m_toolkitWindow.GetPointer(); }
    kova::StandaloneDataStorage* getNodeStore() const { return m_nodeStore.GetPointer(); }
    kova::VtkPropRenderer* getToolkitRenderer() const;
    kova::SliceNavigationController* getSliceNavigationController() const;
    // The renderer's own plane node (this view's slice, shown by the other views).
    kova::DataNode* getPlaneNode() const;
    GadgetVideo* getVideoGadget() const { return m_videoGadget.get(); }

    // ---- flags read by the viewer ----

    bool isScenePending() const { return m_scenePending; }
    bool isFullRebuildPending() const { return m_fullRebuild; }
    bool isLevelWindowPending() const { return m_levelWindowPending; }
    bool isZoomFitPending() const { return m_zoomFitPending; }
    bool areAnnotationsStale() const { return m_annotationsStale; }
    int getVolumeRenderingPreset() const { return m_volumeRenderingPreset; }
    void setVolumeRenderingPreset(int preset) { m_volumeRenderingPreset = preset; }

    // Sent by wheel input (float: acceleration) and by a four-finger vertical swipe (int: direction).
    Signal<void(float)> signalWheelAcceleration;
    Signal<void(int)> signalSwipe;
    // The summed movement of the four fingers of a swipe in progress.
    Float2 getSwipeAccumulator() const { return m_swipeAccumulator; }

private:
    // The shown item of the view, its data node, and the node's 2D image mapper, or null.
    Datum* shownDatum() const;
    kova::DataNode* shownDataNode() const;
    kova::QenImageVtkMapper2D* shownSliceMapper() const;
    // Stores level and window; bounds in stored values from them and the level/window-pending
    // flag, unless the item's value mapping is broken.
    void applyLevelWindow(float level, float window);
    // The shown item's image extension when its spacing, scale and bias can be computed with (a
    // broken series is warned about once per item), else null.
    const DatumExtImage* usableImage();
    // Initialises the view on the visible bounds of the node store, fitted; false (nothing
    // initialised) when they are empty or not finite.
    bool initializeViewGeometry();
    // Remembers the display geometry's scale and origin as the view's fit.
    void rememberFit();
    // The display geometry still shows the remembered fit.
    bool showsRememberedFit() const;
    // Applies the pending slice and displayed area after a full re-initialisation.
    void applyPendingSliceAndArea();
    // The fixed-zoom step: scale of the zoom mode, image centred on whole display units.
    void applyFixedZoom();
    // The toolkit part of the render: the bracket with the brick table linked. False when nothing
    // was drawn (no cube extension, or the link failed).
    bool renderToolkit(Renderer* renderer);
    // Copies the library's frame, only this view's viewport, into the bound framebuffer.
    void copyFrame();
    // One warning per item for a volume that cannot be linked, then at most every ten seconds.
    void warnLinkFailure(const Datum* datum);
    // The scene's planes of the other 2D views of the same item.
    void addOtherViewsPlanes(Datum* datum);
    // This view's plane and cross lines take the information layer's frame colour.
    void updatePlaneColor();
    // Asks the view to recompute its annotations.
    void recomputeAnnotations();
    // The touch steps: a double tap's reset, and the camera (3D) or display (2D) actions of this
    // frame's fingers and pointers.
    void resetOnDoubleTap();
    struct FrameTouches;
    void touchVolume(const FrameTouches& frame);
    void touchSlice(const FrameTouches& frame);

    vtkSmartPointer<vtkQenRenderWindow> m_vtkWindow;
    kova::QenRenderWindow::Pointer m_toolkitWindow;
    kova::StandaloneDataStorage::Pointer m_nodeStore;
    bool m_scenePending = false;
    bool m_fullRebuild = false;
    bool m_levelWindowPending = false;
    float m_lowerBound = 0;
    float m_upperBound = 0;
    Float2 m_swipeAccumulator{0, 0};
    ViewMode m_viewMode = -1;
    float m_level = 0;
    float m_window = 0;
    Rect m_pendingDisplayedArea{};
    int m_pendingSlicePosition = -1;
    SmartPointer<GadgetVideo> m_videoGadget;
    bool m_annotationsStale = false;
    ZoomMode m_zoomMode = 0;
    bool m_zoomFitPending = false;
    // The last fit (millimetres per display unit, origin in millimetres); scale 0 before the first.
    float m_fitScale = 0;
    Float2 m_fitOrigin{0, 0};

public:
    // The volume-rendering preset list's choice (0 none); with another preset a 3D view draws its
    // video gadget over the scene.
    int m_volumeRenderingPreset = 0;

private:
    // The cross lines of the current render (collected by the plane mappers).
    std::vector<kova::GLMapper::RepLine> m_crossLines;
    // The one actor every cross line is drawn with.
    SmartPointer<PrimActor> m_lineActor;
    // Link failures: logged once per item, then at most every LinkWarningIntervalMs.
    static constexpr uint32_t LinkWarningIntervalMs = 10000;
    GUID m_linkWarnedItem;
    uint32_t m_linkWarnedAt = 0;
    // The empty-bounds warning, once per item.
    GUID m_emptyBoundsWarnedItem;
    // The broken-series warning, once per item.
    GUID m_brokenSeriesWarnedItem;
};

// The display-calibration lookup as the 2D mapper's second texture ("texture2"): one wrapper for
// the whole process, registered as the named object "dicom_calibration_texture" and made anew when
// the logic's lookup version changes (qenGadgetRenderWindowCalibration.cpp).
class qenVtkOpenGLTextureWrapper : public Object {
    QEN_OBJECT(qenVtkOpenGLTextureWrapper)
public:
    static constexpr const char* NamedObject = "dicom_calibration_texture";
    // Longer lookups make no texture (more columns than a GL texture may have).
    static constexpr size_t MaxEntries = 65536;

    // Keeps the lookup version and creates the empty texture.
    explicit qenVtkOpenGLTextureWrapper(int version);
    ~qenVtkOpenGLTextureWrapper() override;

    // N × 2 pixels of three unsigned bytes for N entries: with v = entry × 255, row 0 holds
    // floor(v + 0.25) and row 1 floor(v + 0.75), limited to 0..255; a non-finite entry gives 0.
    static vtkSmartPointer<vtkImageData> createLookupImage(const Vector<float>& lookup);
    // The texture a scene build hands the 2D mapper: the registered wrapper's when calibrated and
    // its version is current; otherwise the registration goes and, when calibrated, a new wrapper
    // is built from lookup and registered. Null when not calibrated, and for a lookup of no or of
    // more than MaxEntries entries (one error line).
    static vtkOpenGLTexture* select(bool calibrated, const Vector<float>& lookup, int version);
    // select with the shell's mode and its logic's lookup; null without a shell or logic.
    static vtkOpenGLTexture* selectFor(const ZadiviVavivu* shell);
    // The registered wrapper, or null when none (or an object of another class) is registered.
    static qenVtkOpenGLTextureWrapper* registered();

    int getVersion() const { return m_version; }
    vtkOpenGLTexture* getTexture() const;

private:
    int m_version;
    vtkSmartPointer<vtkQenOpenGLTexture> m_texture;
};

} // namespace qen
