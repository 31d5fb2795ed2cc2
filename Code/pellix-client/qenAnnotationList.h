// qen::AnnotationList: the window that lists the annotations of the item shown in the active view:
// one row per annotation with its kind's icon, its name and the plane and slice it was made on.
// A tap selects the annotation in the view (which moves to its slice); in edit mode the user marks
// rows to delete them or renames one in a small dialog (qenGadgetAnnotEdit.h). The shell owns the
// one instance and places its tree list (layer 4) and the dialog (layer 7) in the root gadget.
//
// The annotations belong to the item and the view's annotation controller; the window reads them,
// asks the controller to select and delete, and writes a new name into the annotation. Its rows
// are rebuilt lazily, at the tree list's next pass after the rebuild flag was set (by the shell
// when the active view changes, by the controller when an annotation goes).
#pragma once

#include "core/gui/qenGadgetButton.h"
#include "core/gui/qenGadgetTreeList.h"
#include "core/gui/qenGadgetTreeListNode.h"
#include "core/rendering/qenRectActor.h"
#include "core/rendering/qenTextActor.h"
#include "core/types/qenObject.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenString.h"
#include "repo/qenDatumExtAnno.h"

#include <cstddef>
#include <string>

namespace qen {

class Datum;
class GadgetAnnotEdit;

// What an annotation row draws, and the annotation it stands for.
class AnnotNodePrivate : public Object {
    QEN_OBJECT(AnnotNodePrivate)
public:
    AnnotNodePrivate();
    // The fonts from the theme (they may arrive after the row was made), margin and row height.
    void measure();

    SmartPointer<TextActor> m_nameActor;
    SmartPointer<TextActor> m_planeActor;
    SmartPointer<RectActor> m_icon;
    // Half the name's line height, above and below the two lines.
    float m_margin = 0;
    float m_rowHeight = 0;
    // Held, so a row outliving the annotation's place in the item never points at freed memory;
    // the list checks that the item still holds it before acting on it.
    SmartPointer<DatumExtAnno> m_annotation;
};

class AnnotNode : public GadgetTreeListNode {
    QEN_OBJECT(AnnotNode)
public:
    // A markable, tappable row of list, without an annotation (the root row).
    explicit AnnotNode(GadgetTreeList* list);

    // The base row, then the name and icon in Primary when the row's annotation is the active
    // view's selected one (else White), and the plane text.
    void onRender(Renderer* r) override;
    // Icon square of one name line at the left, the name beside it, the plane text below both.
    void onLayout() override;
    // The translation of "annotation-list": the window's header while the root row is shown.
    std::string getTitleText() override;
    float getVerticalNodeSize(float width) override;

    // Points the row at the annotation: its name (shown literally), its kind's icon and its plane
    // text.
    void setAnnotation(DatumExtAnno* annotation);
    DatumExtAnno* getAnnotation() const { return m_d->m_annotation.get(); }

    // "XY", "XZ" or "YZ" for view modes 0, 1 and 2 (nothing for any other), then ", ",
    // tr("slice"), ": " and the slice counted from 1.
    static String planeText(int viewMode, int slicePosition);
    // The sprite of an annotation kind, or null for a kind without an icon.
    static const char* iconSprite(int type);

    SmartPointer<AnnotNodePrivate> m_d;
};

class AnnotationList : public Object {
    QEN_OBJECT(AnnotationList)
public:
    // Layers of the tree list and of the rename dialog in the shell's root gadget.
    static constexpr int Layer = 4;
    static constexpr int EditLayer = 7;
    // The longest name, in bytes, a rename stores: names travel with presentation states.
    static constexpr size_t MaxNameBytes = 1024;

    // The tree list (a movable window on a tablet), the rename dialog and the two edit buttons,
    // all connected; an empty root until the first rebuild.
    AnnotationList();
    ~AnnotationList() override;

    // Opens the window; its rows are rebuilt before it is next drawn.
    void activate();
    // Closes the window (a new item was loaded).
    void deactivate();
    // Rebuilds the rows at the list's next pass (the active view changed, an annotation went).
    void markForRefresh() { m_rebuildPending = true; }
    // The tree list's pass delegate: the rows rebuilt when pending, then updateButtons.
    void updateList();
    // Delete active with at least one marked row, rename with exactly one; when pending.
    void updateButtons();

    void slotSelect(GadgetTreeListNode* node);
    void slotSelectDouble(GadgetTreeListNode* node);
    void slotMarkedSetChanged();
    void slotDelete();
    void slotRename();
    void slotActualRename();
    void slotAddRenameCancel();

    // The name a rename stores for a typed text: repaired to UTF-8 and cut to MaxNameBytes at a
    // character boundary.
    static String cleanName(const String& typed);

    GadgetTreeList* getTreeList() const { return m_treeList.get(); }
    GadgetAnnotEdit* getRenameDialog() const { return m_renameDialog.get(); }
    GadgetButton* getDeleteButton() const { return m_deleteButton.get(); }
    GadgetButton* getRenameButton() const { return m_renameButton.get(); }

private:
    // The item of the shell's active view, or null.
    static Datum* activeDatum();
    // Whether the active view's item still lists the annotation.
    static bool isListed(const DatumExtAnno* annotation);

    SmartPointer<GadgetTreeList> m_treeList;
    SmartPointer<GadgetAnnotEdit> m_renameDialog;
    SmartPointer<DatumExtAnno> m_editedAnnotation;

public:
    // Set from outside (the shell, the annotation controller); cleared by the rebuild.
    bool m_rebuildPending = true;

private:
    bool m_buttonsPending = true;
    SmartPointer<GadgetButton> m_deleteButton;
    SmartPointer<GadgetButton> m_renameButton;
};

} // namespace qen
