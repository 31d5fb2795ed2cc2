// qen::AnnotationController: the per-view owner of the annotations drawn on the slices of the
// view's data item. It adds notes, measurements, arrows, angles, regions of interest, remote
// angles and length ratios to the slice shown, names them uniquely, keeps at most one selected,
// selects and deletes them for the shell and the annotation list window, and tells the shell
// which annotation buttons to enable. The annotations themselves live in the item's list
// (qen::DatumExtensions::annotations); the controller holds none of them.
//
// The controller is no gadget: the view's information layer sets its bounds and calls onLayout,
// onTouch and onRender. Touch editing (qenAnnotationControllerTouch.cpp), drawing with the
// measurement texts (qenAnnotationControllerDraw.cpp) and the note's keyboard entry
// (qenAnnotationControllerKeyboard.cpp) build on this model. Main thread only.
#pragma once

#include "core/gui/qenKeyboardReceiver.h"
#include "core/rendering/qenRect.h"
#include "core/types/qenContainers.h"
#include "core/types/qenMath.h"
#include "core/types/qenObject.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenString.h"
#include "core/types/qenWeakPointer.h"
#include "pellix-client/qenGadgetRenderWindow.h"
#include "repo/qenDatumExtAnno.h"

namespace qen {

class Datum;
class PrimActor;
class RectActor;
class Renderer;
class Sprite;
class Theme;
class TouchState;
class View;

class AnnotationController : public Object, public KeyboardReceiver {
    QEN_OBJECT(AnnotationController)
public:
    // Nothing selected; the placeholder text and the shared handle sprite are fetched.
    explicit AnnotationController(View* view);
    ~AnnotationController() override;

    // Adds an annotation of the type (Note ... LengthRatio) to the slice the view shows, placed
    // around the view's centre, named "<kind> n" with the first free n, and selects it. Nothing
    // without a shown item; a type outside 1-7 logs "annotation type not supported" and adds,
    // names and selects nothing.
    void addAnnotation(DatumExtAnno::Type type);
    // Selects an annotation of the shown item and turns the render window to its view mode, then
    // its slice. An annotation not in the item's list is ignored.
    void select(DatumExtAnno* annotation);
    // Ends the selection and hides the keyboard when this controller holds it.
    void deselect();
    // Removes the annotation from the shown item's list (the selected one as
    // slotDeleteSelectedAnnotation does); the annotation list is rebuilt.
    void deleteAnnotation(DatumExtAnno* annotation);
    // Ends the selection, hides the keyboard and removes the selected annotation.
    void slotDeleteSelectedAnnotation();
    // Whether the shown item has annotations, and whether one of them is selected.
    void getButtonStates(bool& hasAnnotations, bool& hasSelection);
    // origin := the top-left corner of bounds.
    void onLayout();

    // ---- touch editing (qenAnnotationControllerTouch.cpp) ----

    // Selects the annotation a touch begins on, drags the selected annotation's handles (a whole
    // angle by its vertex, a region with its axes kept perpendicular), opens the keyboard on a
    // double tap of a selected note, and drops the selection on a touch that begins elsewhere in
    // bounds. Nothing without a shown item.
    void onTouch(TouchState* ts);
    // The annotation of the shown slice and view mode nearest to q (view pixels), within 64
    // pixels; the earlier in the list on equal distances; null when none.
    DatumExtAnno* getClosestAnnotation(const Float2& q);
    // The touch-state test: (x, y) in screen pixels picks the controller's touchCandidate.
    static bool isClosestAnnotation(float x, float y, void* controller);
    // The radius around a handle within which a touch takes it: 1.37 x size A + 4 x (size B / 2).
    static float handleTouchRadius(const Theme& theme);

    // ---- drawing (qenAnnotationControllerDraw.cpp) ----

    // Draws the annotations of the shown slice and view mode inside bounds, the selected one
    // last, and writes their measurement texts (angle, region, remote angle, length ratio).
    void onRender(Renderer* renderer);
    // The texts and counts of the drawing. A number that is not finite is written as U+2014.
    // Segments of an angle's arc: one per 5.625 degrees, rounded up.
    static int arcSegmentCount(float innerDegrees);
    // "%.1fmm".
    static String measurementText(float millimetres);
    // tr("inner") : inner deg, new line, tr("outer") : outer deg, two decimals each.
    static String angleText(float inner, float outer);
    // "%.2f" degrees.
    static String remoteAngleText(float inner);
    // A length ratio's two texts from the lines' millimetres m and display lengths l.
    static void lengthRatioTexts(float m1, float m2, float l1, float l2, String& first, String& second);
    // The region's statistics, or tr("roi-no-pixels-included") when it holds no pixel.
    static String regionText(const GadgetRenderWindow::Roi2DFeatures& features);

    // The note's keyboard entry (qenAnnotationControllerKeyboard.cpp).
    // Gives the note the keyboard with its text and the caret after its last character; a new
    // note gets it at once, a selected one on a double tap.
    void openNoteKeyboard(DatumExtAnno& note);
    // Where a note's bubble draws the caret: the source index, in the bubble's markup, of the
    // character after the caret (the end of the text when the caret stands at the end).
    static int noteCursorIndex(const String& text, int caret);
    void processKeyboardInput(const char* text, const IVec2<int>& selection) override;
    void processKeyboardSelection(const IVec2<int>& selection) override;
    void processKeyboardEnd() override;

    // The owning view (weak: the view owns the controller).
    WeakPointer<View> view;
    // The selected annotation; null by itself when the item's list drops it.
    WeakPointer<DatumExtAnno> selected;
    // The view's rectangle in screen pixels, set by the information layer before onLayout.
    Rect bounds{};
    // The top-left corner of bounds.
    Float2 origin{0, 0};
    // The annotation under test while a touch picks one.
    WeakPointer<DatumExtAnno> touchCandidate;
    // tr("insert-note"), shown in an empty note.
    String placeholderText;
    // The selection the keyboard reported last.
    IVec2<int> keyboardSelection{0, 0};
    // The handle picture every controller draws, fetched again by each constructor. Weak: the
    // System's sprite cache owns it for the System's life, so nothing outlives the System.
    static WeakPointer<Sprite> s_spriteTouchHandle;

private:
    // The view's shown item, or null.
    Datum* datum() const;
    // The display geometry of the view's 2D renderer, or null.
    kova::DisplayGeometry* display() const;
    // Whether the annotation lies on the slice and in the view mode the render window shows.
    bool isOnShownSlice(const DatumExtAnno& annotation) const;
    // The screen point of a world position, and back (through the view's display geometry).
    Float2 screenPoint(const Float2& world) const;
    Float2 worldPoint(const Float2& screen) const;

    // Drawing by kind (qenAnnotationControllerDraw.cpp).
    void renderAnnotation(Renderer* renderer, DatumExtAnno& annotation, bool isSelected);
    void renderNote(Renderer* renderer, DatumExtAnno& annotation, bool isSelected);
    void renderMeasurement(Renderer* renderer, DatumExtAnno& annotation, bool isSelected);
    void renderArrow(Renderer* renderer, DatumExtAnno& annotation, bool isSelected);
    void renderAngle(Renderer* renderer, DatumExtAnno& annotation, bool isSelected);
    void renderRegionOfInterest(Renderer* renderer, DatumExtAnno& annotation, bool isSelected);
    void renderRemoteAngleAndLengthRatio(Renderer* renderer, DatumExtAnno& annotation, bool isSelected);
    void drawEndSquare(Renderer* renderer, const Float2& p, const Float4& color);
    void drawHandleSprite(Renderer* renderer, const Float2& p);
    // The points as segments (mode 0) or a strip (mode 2), moved by offset.
    void drawLines(Renderer* renderer, const Float4& color, int mode, const Float2* points, size_t count,
                   const Float2& offset = Float2(0, 0));

    // Touch editing by kind (qenAnnotationControllerTouch.cpp).
    void editSelected(TouchState* ts, DatumExtAnno& annotation);
    // Gives the handle at screen point p a touch that begins within the touch radius, then takes
    // the handle's touch of this frame: true, with its movement, when it lies inside bounds.
    bool serveHandle(TouchState* ts, DatumExtAnno::Handle* handle, const Float2& p, Float2& delta);
    void editRegionOfInterest(TouchState* ts, DatumExtAnno& annotation);
    // Marks the shell's annotation list window for a rebuild.
    static void markAnnotationListForRebuild();
    // Unlinks the first entry of the item's list that holds the annotation.
    static void removeFromList(Datum* datum, DatumExtAnno* annotation);
    // "<base> n" with the first n that no annotation of the item carries (byte-wise).
    static String uniqueName(const Datum* datum, const String& base);

    // The actors every annotation is drawn with; remade never, reconfigured per draw.
    SmartPointer<RectActor> m_squareActor;
    SmartPointer<RectActor> m_handleActor;
    SmartPointer<PrimActor> m_lineActor;
    // Scratch points of the segments of one annotation.
    Vector<Float2> m_scratch;
};

} // namespace qen
