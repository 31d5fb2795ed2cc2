// qen::AnnotationList with its rows: building the window, the lazy rebuild of the rows from the
// active view's item, selecting, deleting and renaming annotations through the view's controller.
#include "pellix-client/qenAnnotationList.h"

#include "core/gui/qenTheme.h"
#include "core/rendering/qenColorPreset.h"
#include "core/rendering/qenRenderer.h"
#include "core/system/qenSystem.h"
#include "core/types/qenContainers.h"
#include "pellix-client/qenAnnotationController.h"
#include "pellix-client/qenGadgetAnnotEdit.h"
#include "pellix-client/qenLWPresetList.h"
#include "pellix-client/qenView.h"
#include "pellix-client/qenZadiviVavivu.h"
#include "repo/qenDatum.h"

#include <climits>
#include <cmath>
#include <cstdint>

namespace qen {

namespace {

// Rows are never rebuilt inside a slot: slots and outside callers set a flag, and updateList, run
// from the tree list's pass, does the work and then refreshes the buttons. A rebuild makes a new
// root with one row per annotation of the active view's item, each row holding a reference to its
// annotation. The item can drop an annotation while its row is still on screen, so selecting,
// deleting and opening a rename first look it up again with isListed. A rename spans two slots:
// slotRename remembers the annotation and opens the dialog, and slotActualRename stores the name.
const Theme* currentTheme() {
    return internal::g_system ? internal::g_system->getTheme() : nullptr;
}

// Without a system or theme the answer is false, so the list then gets no side panel and closes
// after a selection.
bool onTablet() {
    const Theme* t = currentTheme();
    return t && t->m_tablet;
}

// Looked up afresh on each call, because the active view can change between a rebuild and a tap.
// Null without a shell or an active view, so callers have to check.
View* activeView() {
    ZadiviVavivu* shell = ZadiviVavivu::getExistingSingleton();
    return shell ? shell->getActiveView() : nullptr;
}

AnnotationController* activeController() {
    View* view = activeView();
    return view ? view->getAnnotationController() : nullptr;
}

// Null for a null node and for a node of another class, such as the PresetNode the list starts
// with as its root.
AnnotNode* annotationRow(GadgetTreeListNode* node) {
    return dynamic_cast<AnnotNode*>(node);
}

GadgetButton* editButton(const char* sprite, const char* help, float scale) {
    GadgetButton* button =
        GadgetButton::create(internal::g_system ? internal::g_system->getSprite(sprite) : nullptr);
    button->m_icon->m_scale = scale;
    button->setHelpResource(help);
    return button;
}

} // namespace

// ------------------------------------------------------------------------------------------------
// Rows

AnnotNodePrivate::AnnotNodePrivate()
    : m_nameActor(new TextActor())
    , m_planeActor(new TextActor())
    , m_icon(new RectActor()) {
    // The name is the user's text: plain, so braces and the like show as typed.
    m_nameActor->setParser(TextActor::ParserPlain);
    m_nameActor->setHorizontalAlign(TextActor::AlignLeft);
    m_nameActor->setVerticalAlign(TextActor::AlignTop);
    // A name wider than the row scrolls sideways, so its end is not lost at the row's edge.
    m_nameActor->m_scrollLongLines = true;
    m_planeActor->m_color = ColorPreset::Gray;
    m_planeActor->setParser(TextActor::ParserPlain);
    m_planeActor->setHorizontalAlign(TextActor::AlignLeft);
    m_planeActor->setVerticalAlign(TextActor::AlignTop);
    m_icon->m_scaleMode = RectActor::ScaleFit;
    m_icon->m_scale = 0.8f;
    // Gives the row a margin and a height from the start; getVerticalNodeSize measures again
    // later.
    measure();
}

// With a name line of 20 and a plane line of 14, the margin is 10 and the row height 10 + 20 + 14
// + 10 = 54. Without a theme the actors keep the fonts they have.
void AnnotNodePrivate::measure() {
    if (const Theme* t = currentTheme()) {
        m_nameActor->setFont(t->m_fontMedium.get());
        m_planeActor->setFont(t->m_fontSmall.get());
    }
    // Read only after the fonts are set, since the margin and the row height both derive from the
    // line heights.
    const float nameLine = m_nameActor->getLineHeight();
    m_margin = nameLine / 2;
    m_rowHeight = std::ceil(m_margin + nameLine + m_planeActor->getLineHeight() + m_margin);
}

AnnotNode::AnnotNode(GadgetTreeList* list)
    : GadgetTreeListNode(list)
    , m_d(new AnnotNodePrivate()) {
    m_editModeAvailable = true;
    m_markable = true;
    m_tappable = true;
    m_longPressEditMode = true;
}

const char* AnnotNode::iconSprite(int type) {
    switch (type) {
    case DatumExtAnno::Note:
        return "icon-note.png";
    case DatumExtAnno::Measurement:
        return "icon-measure.png";
    case DatumExtAnno::Arrow:
        return "icon-annot-arrow.png";
    case DatumExtAnno::Angle:
        return "icon-angle.png";
    case DatumExtAnno::RegionOfInterest:
        return "icon-circle-outline.png";
    case DatumExtAnno::RemoteAngle:
        return "icon-remote-angle.png";
    case DatumExtAnno::LengthRatio:
        return "icon-length-ratio.png";
    default:
        return nullptr;
    }
}

String AnnotNode::planeText(int viewMode, int slicePosition) {
    static const char* const planes[3] = {"XY", "XZ", "YZ"};
    // View mode 1 with slice position 0 gives "XZ, slice: 1" where the word translates to itself;
    // view mode 5 gives ", slice: 1". A null translation becomes an empty text, because a null
    // must not reach %s.
    const char* slice = tr("slice");
    String text = viewMode >= 0 && viewMode < 3 ? planes[viewMode] : "";
    // Counted from 1 for the user; widened so the largest slice index cannot overflow.
    text += String::format(", %s: %lld", slice ? slice : "", static_cast<long long>(slicePosition) + 1);
    return text;
}

// Name, kind and slice are read here and not again while drawing, so a changed name shows only
// once a rebuild has made a new row.
void AnnotNode::setAnnotation(DatumExtAnno* annotation) {
    m_d->m_annotation = annotation;
    if (!annotation)
        return;
    m_d->m_nameActor->setText(annotation->name.c_str());
    const char* icon = iconSprite(annotation->type);
    m_d->m_icon->m_sprite = icon && internal::g_system ? internal::g_system->getSprite(icon) : nullptr;
    m_d->m_planeActor->setText(planeText(annotation->viewMode, annotation->slicePosition));
}

void AnnotNode::onRender(Renderer* r) {
    GadgetTreeListNode::onRender(r);
    AnnotationController* controller = activeController();
    // Compared at each draw, so the highlight follows the controller's selection without a
    // rebuild. A row without an annotation never counts as selected, even when the controller has
    // no selection either.
    const bool selected =
        m_d->m_annotation && controller && controller->selected.get() == m_d->m_annotation.get();
    const Float4 color = selected ? ColorPreset::Primary : ColorPreset::White;
    m_d->m_nameActor->m_color = color;
    m_d->m_icon->m_color = color;
    if (!r || r->isClipEmpty())
        return;
    m_d->m_nameActor->onRender(r);
    m_d->m_planeActor->onRender(r);
    m_d->m_icon->onRender(r);
}

// With a content corner at (0, 0), a name line of 20 and a margin of 10, the icon fills (0, 10) to
// (20, 30), the name starts at x = 30 and the plane text at y = 30.
void AnnotNode::onLayout() {
    GadgetTreeListNode::onLayout();
    const float x0 = m_contentRect.leftTop.x, y0 = m_contentRect.leftTop.y;
    const float x1 = m_contentRect.rightBottom.x, y1 = m_contentRect.rightBottom.y;
    const float m = m_d->m_margin;
    const float l = m_d->m_nameActor->getLineHeight();
    m_d->m_icon->m_bounds = Rect{Float2(x0, y0 + m), Float2(x0 + l, y0 + m + l)};
    // The box reaches down to the bottom margin, over the plane text's line; the top alignment set
    // in AnnotNodePrivate keeps the name on the first line.
    m_d->m_nameActor->setBounds(Rect{Float2(x0 + 1.5f * l, y0 + m), Float2(x1, y1 - m)});
    m_d->m_planeActor->setBounds(Rect{Float2(x0, y0 + m + l), Float2(x1, y1 - m)});
}

std::string AnnotNode::getTitleText() {
    const char* title = tr("annotation-list");
    return title ? title : "";
}

// More than a query: it takes the fonts again, resizes the row to the given width from its present
// top left corner and lays it out before returning the height.
float AnnotNode::getVerticalNodeSize(float width) {
    m_d->measure();
    Rect b = m_bounds;
    b.rightBottom.x = b.leftTop.x + width;
    b.rightBottom.y = b.leftTop.y + m_d->m_rowHeight;
    setBounds(b);
    validateLayout();
    return m_d->m_rowHeight;
}

// ------------------------------------------------------------------------------------------------
// The list

AnnotationList::AnnotationList()
    : m_treeList(new GadgetTreeList())
    , m_renameDialog(new GadgetAnnotEdit())
    , m_deleteButton(editButton("icon-trashcan.png", "help-delete-button", 1.0f))
    , m_renameButton(editButton("icon-annotation.png", "help-rename-annotation-button", 0.8f)) {
    GadgetTreeList* list = m_treeList.get();
    if (onTablet())
        list->m_sidePanel = true;
    list->m_rootSprite = internal::g_system ? internal::g_system->getSprite("icon-list.png") : nullptr;
    list->m_rootSpriteScale = 0.8f;
    list->m_rootHelp = "help-annot-list-icon";
    list->m_closeButton->setHelpResource("help-close-window-button");
    // An empty level until the first rebuild puts the item's rows in.
    list->setRootNode(new PresetNode(list), nullptr);
    list->m_filterField->setActiveSkipAnim(false);
    list->m_bottomBar->m_first.insertChild(m_deleteButton.get());
    list->m_bottomBar->m_first.insertChild(m_renameButton.get());
    // Both start off because nothing is marked yet; from here on updateButtons decides.
    m_deleteButton->setActiveSkipAnim(false);
    m_renameButton->setActiveSkipAnim(false);

    // This connection drives all deferred work. Both pending flags start true, so the first pass
    // builds the rows and sets the buttons.
    list->m_delegatePass.connect(this, &AnnotationList::updateList);
    list->m_delegateNodeClicked.connect(this, &AnnotationList::slotSelect);
    list->m_delegateNodeDoubleClicked.connect(this, &AnnotationList::slotSelectDouble);
    list->signalMarksChanged.connect(this, &AnnotationList::slotMarkedSetChanged);
    m_deleteButton->signalClicked.connect(this, &AnnotationList::slotDelete);
    m_renameButton->signalClicked.connect(this, &AnnotationList::slotRename);
    m_renameDialog->signalOk.connect(this, &AnnotationList::slotActualRename);
    m_renameDialog->signalCancel.connect(this, &AnnotationList::slotAddRenameCancel);
}

AnnotationList::~AnnotationList() = default;

Datum* AnnotationList::activeDatum() {
    View* view = activeView();
    return view ? view->getDatum() : nullptr;
}

// A linear search by address, not by name, so annotations with equal names stay distinct. The
// address is a reliable key because the row's reference keeps the object alive, and no new
// annotation can take its place in memory.
bool AnnotationList::isListed(const DatumExtAnno* annotation) {
    Datum* datum = activeDatum();
    if (!datum || !annotation)
        return false;
    for (const SmartPointer<DatumExtAnno>& each : datum->ext->annotations)
        if (each.get() == annotation)
            return true;
    return false;
}

void AnnotationList::activate() {
    m_treeList->activate();
    // The item may have changed while the window was closed.
    m_rebuildPending = true;
}

void AnnotationList::deactivate() {
    m_treeList->deactivate();
}

void AnnotationList::updateList() {
    if (m_rebuildPending) {
        GadgetTreeList* list = m_treeList.get();
        // Held by reference, so the old root lives to the end of the rebuild even after the list
        // has taken the new one.
        const SmartPointer<GadgetTreeListNode> oldRoot = list->m_rootNode;
        SmartPointer<AnnotNode> root(new AnnotNode(list));
        // Carries the scroll position over, so deleting or renaming a row does not throw the user
        // back to the top.
        if (oldRoot)
            root->m_scrollOffset = oldRoot->m_scrollOffset;
        // Without an active item the new root stays empty, which clears the rows of the previous
        // item.
        if (Datum* datum = activeDatum()) {
            // Rising keys keep the item's order and let each insertion find its place at the end
            // at once; equal keys would walk every earlier row, quadratic in the rows.
            int key = 0;
            for (const SmartPointer<DatumExtAnno>& annotation : datum->ext->annotations) {
                SmartPointer<AnnotNode> row(new AnnotNode(list));
                // Three annotations get the keys 0, 1 and 2. At INT_MAX the key stops rising,
                // since a signed overflow would be undefined. It has to be set before insertNode,
                // which places the row by it.
                row->m_sortKey = key < INT_MAX ? key++ : key;
                row->setAnnotation(annotation.get());
                root->insertNode(row.get());
            }
        }
        list->setRootNode(root.get(), nullptr);
        m_rebuildPending = false;
        // The new rows carry no marks, so the button states from the old rows no longer hold. Set
        // before updateButtons below, so the same pass corrects them.
        m_buttonsPending = true;
    }
    // Called on passes without a rebuild too, because a changed mark sets only the buttons flag.
    updateButtons();
}

void AnnotationList::updateButtons() {
    if (!m_buttonsPending)
        return;
    // No mark turns both buttons off, one turns both on, and three leave only delete on. Without
    // an active node the list stays empty, which counts as no mark.
    List<GadgetTreeListNode*> marked;
    if (GadgetTreeListNode* active = m_treeList->getActiveNode())
        active->getMarkedLeafNodes(marked);
    m_deleteButton->setActive(!marked.empty());
    m_renameButton->setActive(marked.size() == 1);
    m_buttonsPending = false;
}

// A row without an annotation, such as the root, is ignored, and so is a tap while no view is
// active.
void AnnotationList::slotSelect(GadgetTreeListNode* node) {
    AnnotationController* controller = activeController();
    AnnotNode* row = annotationRow(node);
    if (!controller || !row || !row->getAnnotation())
        return;
    // The item may have let the annotation go since the rows were built (a presentation state
    // took it): the rows are out of date, and the tap means nothing.
    if (!isListed(row->getAnnotation())) {
        m_rebuildPending = true;
        return;
    }
    controller->select(row->getAnnotation());
    // On a tablet the window stays open beside the view for further selections.
    if (!onTablet())
        m_treeList->deactivate();
}

// Selects nothing itself. It closes the window on a tablet as well, where slotSelect leaves it
// open.
void AnnotationList::slotSelectDouble(GadgetTreeListNode*) {
    if (activeView())
        m_treeList->deactivate();
}

// Only flags the change, so marking many rows before the next pass costs a single count.
void AnnotationList::slotMarkedSetChanged() {
    m_buttonsPending = true;
}

void AnnotationList::slotDelete() {
    GadgetTreeListNode* active = m_treeList->getActiveNode();
    if (!active)
        return;
    List<GadgetTreeListNode*> marked;
    // Gathered before the first deletion. The list holds plain pointers to rows, which stay usable
    // through the loop because the rows are replaced only later, in updateList.
    active->getMarkedLeafNodes(marked);
    if (AnnotationController* controller = activeController()) {
        for (GadgetTreeListNode* node : marked) {
            AnnotNode* row = annotationRow(node);
            // Only what the item still holds: a stale row deletes nothing.
            if (row && isListed(row->getAnnotation()))
                controller->deleteAnnotation(row->getAnnotation());
        }
    }
    // Marks and edit mode are cleared even when no controller was there to delete anything, so the
    // window leaves editing in either case.
    if (GadgetTreeListNode* root = m_treeList->m_rootNode.get())
        root->setMarkedRecursive(false);
    m_treeList->setEditMode(false);
    m_rebuildPending = true;
}

void AnnotationList::slotRename() {
    GadgetTreeListNode* active = m_treeList->getActiveNode();
    if (!active)
        return;
    List<GadgetTreeListNode*> marked;
    active->getMarkedLeafNodes(marked);
    // Counted again here because the button's state is refreshed only on a pass and may lag behind
    // the marks.
    AnnotNode* row = marked.size() == 1 ? annotationRow(marked.front()) : nullptr;
    if (row && isListed(row->getAnnotation())) {
        GadgetAnnotEdit* dialog = m_renameDialog.get();
        const char* ok = tr("ok");
        dialog->setOkText(ok ? ok : "");
        dialog->getNameField()->setText(row->getAnnotation()->name.c_str());
        // A counted reference, so the annotation outlives the time the dialog is open even if the
        // item drops it meanwhile.
        m_editedAnnotation = row->getAnnotation();
        dialog->setActive(true);
    }
    // The marks go with the rebuild.
    m_rebuildPending = true;
}

// The dialog has already closed itself when this runs. The annotation is the one slotRename
// stored; with none stored, only the rebuild is requested. That rebuild is what brings the new
// name into the row.
void AnnotationList::slotActualRename() {
    if (m_editedAnnotation)
        m_editedAnnotation->name = cleanName(m_renameDialog->getNameField()->m_content);
    m_rebuildPending = true;
}

// Nothing to undo: the dialog closes itself before it signals, and the name is written only on ok.
void AnnotationList::slotAddRenameCancel() {}

String AnnotationList::cleanName(const String& typed) {
    // Repaired before the cut, since the search for a character boundary below relies on
    // well-formed UTF-8.
    String name = typed.utf8_fix();
    if (name.size() <= MaxNameBytes)
        return name;
    // The name is longer than the limit here, so name[end] exists. With 1023 plain letters and
    // then a two-byte character, byte 1024 is a continuation byte, end steps back to 1023 and the
    // whole character is dropped.
    size_t end = MaxNameBytes;
    // Back over continuation bytes to the lead byte of the character that would not fit whole.
    while (end > 0 && (uint8_t(name[end]) & 0xC0) == 0x80)
        --end;
    name.resize(end);
    return name;
}

} // namespace qen
