// qen::AnnotationController: the per-view owner of the annotations drawn on the slices of the
// view's data item. It adds notes, measurements, arrows, angles, regions of interest, remote
// angles and length ratios to the slice shown, names them uniquely, keeps at most one selected,
// selects and deletes them for the shell and the annotation list window, and tells the shell
// which annotation buttons to enable. The annotations themselves live in the item's list
// (qen::DatumExtensions::annotations); the controller holds none of them.
//
// The controller is no gadget: the view's information layer sets its bounds and calls onLayout.
// Touch editing, drawing and the note's keyboard entry build on this model. Main thread only.
#pragma once

#include "core/gui/qenKeyboardReceiver.h"
#include "core/rendering/qenRect.h"
#include "core/types/qenMath.h"
#include "core/types/qenObject.h"
#include "core/types/qenString.h"
#include "core/types/qenWeakPointer.h"
#include "repo/qenDatumExtAnno.h"

namespace qen {

class Datum;
class Sprite;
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

    // The note's keyboard entry (qenAnnotationControllerKeyboard.cpp).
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
    // Marks the shell's annotation list window for a rebuild.
    static void markAnnotationListForRebuild();
    // Unlinks the first entry of the item's list that holds the annotation.
    static void removeFromList(Datum* datum, DatumExtAnno* annotation);
    // "<base> n" with the first n that no annotation of the item carries (byte-wise).
    static String uniqueName(const Datum* datum, const String& base);
};

} // namespace qen
