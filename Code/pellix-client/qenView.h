// qen::View: one image view of the client. It shows one data item of the repository in its
// render window, owns the gadgets and the annotation controller of that view, belongs to one
// set of coacting views, and carries the item's access policy that the user interface obeys.
// The repository asks it, as a DatumUserView, which slice and axis it shows, so the cubes it
// needs come first. Loading (setDatum) and the policy are in qenView.cpp, the restore from a
// hanging item in qenViewHanging.cpp.
//
// Main thread only.
#pragma once

#include "core/gui/qenGadget.h"
#include "core/media/qenTimeline.h"
#include "core/rendering/qenRect.h"
#include "core/types/qenObject.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenString.h"
#include "repo/qenDatum.h"
#include "repo/qenDatumUser.h"

namespace kova {
class DataNode;
}

namespace qen {

class AnnotationController;
class DatumExtAnno;
class DatumExtPresentationState;
class GadgetInformationLayer;
class GadgetMessageOverlay;
class GadgetPresentationState;
class GadgetRenderWindow;
class GadgetStructuredReport;
class Item;
class PellixViewerLogic;
class TextActor;
class ViewSet;
class ZadiviVavivu;

class View : public Object, public DatumUserView {
    QEN_OBJECT(View)
public:
    // How setDatum shows an item. Every caller starts from these defaults and sets what it wants.
    struct ViewParameters {
        // 0 transversal, 1 coronal, 2 sagittal, 3 3D; -1 picks the least used mode of the item.
        int viewMode = 0;
        // Slice shown after the scene is built; -1 keeps the default slice.
        int slicePosition = -1;
        // World millimetres; applied only when both extents are non-zero.
        Rect displayedArea;
        // Applied together unless both are zero (either sign).
        float level = 0;
        float window = 0;
        // Applied when 0 or more (0 switches thick slabs off).
        int thickSlices = 0;
        // Becomes the view's auxiliary item (the presentation state whose series is shown).
        SmartPointer<Datum> auxiliaryDatum;
    };

    // shell: the owner, which creates, keeps and clears its views (plain; it outlives them).
    explicit View(ZadiviVavivu* shell);
    ~View() override;

    // Shows datum with the parameters, or clears the view when datum is null.
    void setDatum(Datum* datum, const ViewParameters& parameters);
    // Restores the view from a hanging item: which item to show and how.
    void deserializeFromItem(const Item& item);

    Datum* getDatum() const;
    Datum* getAuxiliaryDatum() const;
    // The shown item's imaging-toolkit node, or null when nothing is shown.
    kova::DataNode* getDataNode() const;
    Gadget* getGUI() const { return m_container.get(); }
    ZadiviVavivu* getZadiviVavivu() const { return m_shell; }
    GadgetRenderWindow* getRenderWindow() const { return m_renderWindow.get(); }
    GadgetPresentationState* getPresentationStateOverlay() const { return m_presentationStateOverlay.get(); }
    GadgetStructuredReport* getStructuredReportGadget() const { return m_structuredReport.get(); }
    GadgetInformationLayer* getInformationLayer() const { return m_informationLayer.get(); }
    GadgetMessageOverlay* getMessageOverlay() const { return m_messageOverlay.get(); }
    AnnotationController* getAnnotationController() const { return m_annotationController.get(); }
    ViewSet* getCoactingSet() const { return m_coactingSet.get(); }

    // The repository's questions: the slice shown along the axis (transversal slices counted
    // from the other end of the volume; -1 in 3D), and the axis (2, 1, 0 for modes 0, 1, 2).
    int DatumUserView_getSlice() override;
    int DatumUserView_getAxis() override;
    // Only a transversal view can be saved as a presentation state.
    bool isPresentationStatePossible();

    // --- presentation states (qenViewPresentationState.cpp)
    // The presentation-state extension of the auxiliary item (the state shown), or null.
    DatumExtPresentationState* getExtPresentationState() const;
    // Why the shown item cannot carry a presentation state (a key image or a shared view), as the
    // translation key of the reason: it has no DICOM record, or no policy, which says where its
    // states go. Null when it can, or when nothing is shown.
    const char* presentationStateRefusal() const;
    // The same reason, with one log line saying that a state was refused and why.
    const char* refusePresentationState();
    // A new item (modality "PR", not in the repository) holding what the view shows: the
    // objects of a shown state, then the annotations of the current slice and view mode; null
    // without a shown item with DICOM and policy extensions. area: image pixel corners; a zero
    // width is replaced by the visible area (the caller sees the area used).
    SmartPointer<Datum> generatePresentationState(Rect& area);
    // Generates, names, adds to the shown item's repository and stores the state; the converted
    // annotations then leave the shown item. Null (and the overlay's words: the reason of a
    // refusal, else the save-error message; nothing when nothing is shown) when no state could be
    // made.
    SmartPointer<Datum> savePresentationState(String name, Rect& area);
    // Converts the annotations of datum on the current slice and view mode into state's objects;
    // the annotations stay with datum.
    void convertAnnotations(Datum* datum, DatumExtPresentationState* state);
    // One annotation's graphic and text objects, appended to state.
    void convertExtAnno(DatumExtAnno* annotation, DatumExtPresentationState* state);

    // Asks the render window to have the annotations recomputed after its next render.
    void postRerender();
    // Marks every annotation of the shown item, so the next draw rebuilds it (a region its
    // outline and statistics). Nothing without a shown item.
    void forceRecomputeOfAnnotations();

    // The coact button: moves the view into the active view's set, or out into a set of its own.
    void slotToggleCoacting();

    // The access policy of the shown item (all true while nothing restricts it).
    bool isMultipleViewsAllowed() const { return m_multipleViewsAllowed; }
    bool isMPRAllowed() const { return m_mprAllowed; }
    bool isThickSlicesAllowed() const { return m_thickSlicesAllowed; }
    bool isMeasurementAllowed() const { return m_measurementAllowed; }
    bool isLevelWindowPresetsAllowed() const { return m_levelWindowPresetsAllowed; }
    // A structured report or an item saved for sharing is shown as it is.
    bool isPresentationLocked() const { return m_presentationLocked; }
    // DICOM cine: the shell shows the timeline while shown; running while it plays.
    bool isCineShown() const { return m_cineShown; }
    bool isCineRunning() const { return m_cineRunning; }

    // Cine mode: 1 loop, 2 sweep (any other value holds the time still).
    int getCineMode() const { return m_cineMode; }
    // Milliseconds into the film.
    int getCineTime() const { return m_cineTime; }
    bool isCineSweepForward() const { return m_sweepForward; }
    const Timeline& getCineTimeline() const { return m_timeline; }
    // The shell's cine commands and the timeline's buttons.
    // Starting a film counts its time from the current frame on.
    void setCineRunning(bool running);
    void setCineMode(int mode) { m_cineMode = mode; }
    void setCineShown(bool shown) { m_cineShown = shown; }

    // --- the information layer's contents (qenViewInformation.cpp)
    // Writes the layer's text, scale factor, colours, button states and icons for this frame;
    // the layer calls it at the start of its drawing.
    void updateInformationLayer();
    // Appends value to text, after separator when text is not empty and behind label (in the
    // label colour, then white) when label is not null. An empty value appends nothing.
    static void addLine(String& text, const char* label, const String& value, const String& separator);
    // The colours that tell views of one item apart: red, green, blue, yellow (index 0 to 3).
    static Float4 getViewColor(int index);
    // The colour index of a view in viewMode against the colours taken in mask (four bits):
    // its mode's colour, else yellow, else the next free one; the bit is set in mask.
    static int chooseViewColorIndex(int viewMode, int& mask);

    // --- the per-frame tick and DICOM cine (qenViewCine.cpp)
    // The timeline slider's position (total, time, time + 1): the active view shows the frame
    // at that time; other views ignore it.
    void slotSetTime(float total, float time, float end);
    // The per-frame work of the view (download restart and cine), run by the shell's timer pass.
    void invokeApplicationTick();
    // One cine step at the frame time of the current main-loop step.
    void animateDicomCine();
    // Frame duration (ms) of a film of that many slices: 8000 / slices clamped to 33..1000, or
    // the Frame Time text's leading integer clamped to 1..3000; one frame of 1000 below 2 slices.
    static int cineFrameDuration(int slices, const char* frameTimeText);
    // The cine time after delta ms in mode (1 loop, 2 sweep) within duration; forward is the
    // sweep's direction and turns at either end.
    static int cineStep(int mode, bool& forward, int time, int delta, int duration);
    // The middle of the slice's frame, where a paused film shows on the timeline.
    static int cinePausedTime(const Timeline& timeline, int slice);

private:
    PellixViewerLogic* logic() const;
    // Steps 9 and 10 of loading: the item's policy words clear their flags.
    void applyPolicy(Datum* datum);
    // The least used view mode among the other views that show datum; the lower on a tie.
    int leastUsedViewMode(Datum* datum) const;
    // Shows the series a presentation state refers to (one hop; a state referring to a state
    // counts as a missing series).
    void showPresentationState(Datum* state, const ViewParameters& parameters);
    // Presentation-state helpers (qenViewPresentationState.cpp).
    bool isOnShownSlice(const DatumExtAnno& annotation) const;
    void removeAnnotationsOfShownSlice(Datum* datum);
    Float2 toPresentationState(const Float2& world);
    // A text object boxed by the actor's screen rectangle, or by the anchor (world) without one.
    void appendTextObject(DatumExtPresentationState* state, const String& text, const TextActor* actor,
                          const Float2& anchor);
    // Gives the item back to the logic (the view stops being its user).
    void unload(Datum* datum);
    // Pushes the film's state into the shell's cine timeline.
    void showCineState();

    // Members in declaration order; the destructor releases them in reverse.
    ZadiviVavivu* m_shell = nullptr;
    SmartPointer<ViewSet> m_coactingSet;
    bool m_cineRunning = false;
    bool m_sweepForward = true;
    bool m_cineShown = false;
    int m_cineMode = 1;
    int m_cineTime = 0;
    int m_lastCineStep = 0;
    Timeline m_timeline;
    SmartPointer<Gadget> m_container;
    SmartPointer<Datum> m_datum;
    SmartPointer<Datum> m_auxiliaryDatum;
    SmartPointer<GadgetPresentationState> m_presentationStateOverlay;
    SmartPointer<GadgetStructuredReport> m_structuredReport;
    SmartPointer<GadgetRenderWindow> m_renderWindow;
    SmartPointer<GadgetInformationLayer> m_informationLayer;
    SmartPointer<GadgetMessageOverlay> m_messageOverlay;
    SmartPointer<AnnotationController> m_annotationController;
    bool m_multipleViewsAllowed = true;
    bool m_mprAllowed = true;
    bool m_thickSlicesAllowed = true;
    bool m_measurementAllowed = true;
    bool m_levelWindowPresetsAllowed = true;
    bool m_presentationLocked = false;
    // Depth of presentation-state hops inside the current setDatum (one is followed).
    int m_presentationStateDepth = 0;
};

} // namespace qen
