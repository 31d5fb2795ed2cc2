// qen::LWPresetList with its rows: building the window, the lazy rebuild of the rows, applying a
// preset to the active view, the edits (add, rename, delete, move) and the delayed save.
#include "pellix-client/qenLWPresetList.h"

#include "core/gui/qenTheme.h"
#include "core/rendering/qenColorPreset.h"
#include "core/rendering/qenColorUtil.h"
#include "core/rendering/qenRenderer.h"
#include "core/rendering/qenSprite.h"
#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"
#include "core/types/qenItem.h"
#include "pellix-client/qenGadgetDialog.h"
#include "pellix-client/qenGadgetLWEdit.h"
#include "pellix-client/qenGadgetRenderWindow.h"
#include "pellix-client/qenView.h"
#include "pellix-client/qenZadiviVavivu.h"
#include "pellix/qenPellixViewerLogic.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <utility>

namespace qen {

namespace {

// Saved once the presets have rested this long.
constexpr uint32_t SaveDelayMs = 1000;

Theme* theme() {
    return internal::g_system ? internal::g_system->getTheme() : nullptr;
}

// Without a theme the answer is false, so the list then behaves as on a phone and closes after a
// choice.
bool isTablet() {
    const Theme* t = theme();
    return t && t->m_tablet;
}

uint32_t frameTime() {
    return internal::g_system ? internal::g_system->frameTime.load() : 0;
}

// Null when there is no shell, no active view or no render window; the slots that need a window
// then do nothing.
GadgetRenderWindow* activeRenderWindow() {
    ZadiviVavivu* shell = ZadiviVavivu::getExistingSingleton();
    View* view = shell ? shell->getActiveView() : nullptr;
    return view ? view->getRenderWindow() : nullptr;
}

Item presetsKey() {
    ZadiviVavivu* shell = ZadiviVavivu::getExistingSingleton();
    PellixViewerLogic* logic = shell ? shell->getLogic() : nullptr;
    return logic ? logic->getLWPresetList() : Item();
}

// At most max bytes of text, cut before a character that would not fit whole.
String cutAtCharacter(const String& text, size_t max) {
    if (text.size() <= max)
        return text;
    size_t end = max;
    // Step back over continuation bytes to the lead byte of the cut character.
    while (end > 0 && (uint8_t(text[end]) & 0xC0) == 0x80)
        --end;
    // With a limit of 4, "abcé" (5 bytes, the last two being é) steps back from the second byte of
    // é to its lead byte at 3 and yields "abc".
    return text.substr(0, end);
}

Sprite* spriteNamed(const char* name) {
    return internal::g_system ? internal::g_system->getSprite(name) : nullptr;
}

GadgetButton* iconButton(const char* sprite, const char* help, float scale, int orientation) {
    GadgetButton* button = GadgetButton::create(spriteNamed(sprite));
    button->m_icon->m_scale = scale;
    button->m_icon->m_orientation = orientation;
    button->setHelpResource(help);
    return button;
}

// Null for the row of default buttons and for a null node, which is how the loops below tell
// preset rows from the rest.
PresetNode* presetRow(GadgetTreeListNode* node) {
    return dynamic_cast<PresetNode*>(node);
}

} // namespace

// ------------------------------------------------------------------------------------------------
// Rows

PresetNodePrivate::PresetNodePrivate()
    : m_nameActor(new TextActor())
    , m_levelWindowActor(new TextActor()) {
    // measure() gives both their theme fonts.
    m_nameActor->m_color = ColorPreset::White;
    // The name is the user's text, escaped before it gets here.
    m_nameActor->setParser(TextActor::ParserMarkup);
    m_nameActor->setHorizontalAlign(TextActor::AlignLeft);
    m_nameActor->setVerticalAlign(TextActor::AlignTop);
    // A name wider than the row scrolls sideways, so its end is not lost at the row's edge.
    m_nameActor->m_scrollLongLines = true;
    m_levelWindowActor->m_color = ColorPreset::Gray;
    m_levelWindowActor->setHorizontalAlign(TextActor::AlignLeft);
    m_levelWindowActor->setVerticalAlign(TextActor::AlignTop);
    measure();
}

void PresetNodePrivate::measure() {
    const Theme* t = theme();
    if (t) {
        // The theme's fonts may arrive or change after the row was made.
        m_nameActor->setFont(t->m_fontMedium.get());
        m_levelWindowActor->setFont(t->m_fontSmall.get());
    }
    const float nameLine = m_nameActor->getLineHeight();
    m_margin = nameLine / 2;
    // Half a name line of margin above and below the two texts, rounded up to a whole unit: lines
    // of 20 and 15 give 10 + 20 + 15 + 10 = 55.
    m_rowHeight = std::ceil(m_margin + nameLine + m_levelWindowActor->getLineHeight() + m_margin);
}

PresetNode::PresetNode(GadgetTreeList* list)
    : GadgetTreeListNode(list)
    , m_d(new PresetNodePrivate()) {
    m_editModeAvailable = true;
    m_markable = true;
    m_tappable = true;
    m_longPressEditMode = true;
}

void PresetNode::setPreset(LWPresetEntry* preset) {
    // The row borrows the entry, which belongs to the list's m_presets. Whoever removes the entry
    // must clear this pointer or rebuild the rows before it is used again.
    m_d->m_preset = preset;
    if (!preset)
        return;
    // Cut first, escape second: the limit then counts the user's own bytes, and the cut cannot
    // land inside an escape sequence.
    m_d->m_nameActor->setText(
        util::escapeMarkup(cutAtCharacter(preset->presetName, LWPresetList::MaxNameBytes)));
    m_d->m_levelWindowActor->setText(
        String::format("L: %.0f, W: %.0f", double(preset->level), double(preset->window)));
}

void PresetNode::onRender(Renderer* r) {
    GadgetTreeListNode::onRender(r);
    if (!r || r->isClipEmpty())
        return;
    m_d->m_nameActor->onRender(r);
    if (!r->isClipEmpty())
        m_d->m_levelWindowActor->onRender(r);
}

void PresetNode::onLayout() {
    GadgetTreeListNode::onLayout();
    Rect name = m_contentRect;
    name.leftTop.y += m_d->m_margin;
    name.rightBottom.y -= m_d->m_margin;
    m_d->m_nameActor->setBounds(name);
    Rect levelWindow = name;
    // The second text starts one name line lower in the same box, so both share the left edge and
    // the lower margin.
    levelWindow.leftTop.y += m_d->m_nameActor->getLineHeight();
    m_d->m_levelWindowActor->setBounds(levelWindow);
}

std::string PresetNode::getTitleText() {
    return "Level Window";
}

float PresetNode::getVerticalNodeSize(float width) {
    // Measured again on each query because the fonts may have changed; the row then lays itself
    // out at the width asked for, keeping its left top corner.
    m_d->measure();
    Rect b = m_bounds;
    b.rightBottom.x = b.leftTop.x + width;
    b.rightBottom.y = b.leftTop.y + m_d->m_rowHeight;
    setBounds(b);
    validateLayout();
    return m_d->m_rowHeight;
}

PresetDefaultNode::PresetDefaultNode(GadgetTreeList* list)
    : GadgetTreeListNode(list)
    , m_dicomButton(GadgetButton::create("DICOM", nullptr))
    , m_fullButton(GadgetButton::create(tr("full"), nullptr))
    , m_invertButton(GadgetButton::create(tr("invert"), nullptr)) {
    m_dicomButton->setHelpResource("help-dicom-button");
    m_fullButton->setHelpResource("help-full-button");
    m_invertButton->setHelpResource("help-invert-button");
    insertChild(m_dicomButton.get());
    insertChild(m_fullButton.get());
    insertChild(m_invertButton.get());
}

void PresetDefaultNode::onLayout() {
    GadgetTreeListNode::onLayout();
    const Theme* t = theme();
    const float d = t ? float(t->m_sizeD) : 0.0f;
    const Rect inner{m_bounds.leftTop + Float2(d, d), m_bounds.rightBottom - Float2(d, d)};
    // Three equal parts with a gap of d between buttons, half taken from each neighbour. An inner
    // width of 300 with d = 10 gives 0 to 95, 105 to 195 and 205 to 300.
    const float third = inner.width() / 3;
    const float x0 = inner.leftTop.x, top = inner.leftTop.y, bottom = inner.rightBottom.y;
    m_dicomButton->setBounds(Rect{Float2(x0, top), Float2(x0 + third - d / 2, bottom)});
    m_fullButton->setBounds(Rect{Float2(x0 + third + d / 2, top), Float2(x0 + 2 * third - d / 2, bottom)});
    m_invertButton->setBounds(Rect{Float2(x0 + 2 * third + d / 2, top), Float2(inner.rightBottom.x, bottom)});
}

float PresetDefaultNode::getVerticalNodeSize(float width) {
    const Theme* t = theme();
    // onLayout takes m_sizeD off at the top and the bottom, which leaves the buttons a height of
    // exactly m_sizeC.
    const float height = t ? float(t->m_sizeC + 2 * t->m_sizeD) : 0.0f;
    Rect b = m_bounds;
    b.rightBottom.x = b.leftTop.x + width;
    b.rightBottom.y = b.leftTop.y + height;
    setBounds(b);
    validateLayout();
    return height;
}

std::string PresetDefaultNode::getTitleText() {
    return "Level Window";
}

// ------------------------------------------------------------------------------------------------
// The list

LWPresetList::LWPresetList()
    : m_treeList(new GadgetTreeList())
    , m_editDialog(new GadgetLWEdit())
    , m_newButton(iconButton("icon-plus.png", "help-newpreset-button", 1.0f, 0))
    , m_deleteButton(iconButton("icon-trashcan.png", "help-delete-button", 1.0f, 0))
    , m_renameButton(iconButton("icon-annotation.png", "help-rename-button", 0.8f, 0))
    , m_moveUpButton(iconButton("icon-arrow-left.png", "help-moveup-button", 0.8f, 1))
    , m_moveDownButton(iconButton("icon-arrow-left.png", "help-movedown-button", 0.8f, 3)) {
    GadgetTreeList* list = m_treeList.get();
    if (isTablet())
        list->m_sidePanel = true;
    list->m_rootSprite = spriteNamed("icon-levelwindow-presets.png");
    list->m_rootHelp = "help-level-button";
    list->m_closeButton->setHelpResource("help-close-window-button");
    // A root without rows, standing in until updateList builds the one with the presets.
    list->setRootNode(new PresetNode(list), nullptr);
    list->m_filterField->setActiveSkipAnim(false);
    list->m_bottomBar->m_first.insertChild(m_newButton.get());
    list->m_bottomBar->m_first.insertChild(m_deleteButton.get());
    list->m_bottomBar->m_first.insertChild(m_renameButton.get());
    list->m_bottomBar->m_second.insertChild(m_moveUpButton.get());
    list->m_bottomBar->m_second.insertChild(m_moveDownButton.get());
    for (GadgetButton* b :
         {m_deleteButton.get(), m_renameButton.get(), m_moveUpButton.get(), m_moveDownButton.get()})
        b->setActiveSkipAnim(false);

    // The edits below mostly set flags; this delegate is where the rows and buttons catch up, so
    // several edits before a pass cost one rebuild.
    list->m_delegatePass.connect(this, &LWPresetList::updateList);
    list->m_delegateNodeClicked.connect(this, &LWPresetList::slotSelect);
    list->m_delegateNodeDoubleClicked.connect(this, &LWPresetList::slotSelectDouble);
    list->signalMarksChanged.connect(this, &LWPresetList::slotMarkedSetChanged);
    m_newButton->signalClicked.connect(this, &LWPresetList::slotAdd);
    m_deleteButton->signalClicked.connect(this, &LWPresetList::slotDelete);
    m_renameButton->signalClicked.connect(this, &LWPresetList::slotRename);
    m_moveUpButton->signalClicked.connect(this, &LWPresetList::slotMoveUp);
    m_moveDownButton->signalClicked.connect(this, &LWPresetList::slotMoveDown);
    m_editDialog->signalOk.connect(this, &LWPresetList::slotAddRenameApply);
    m_editDialog->signalCancel.connect(this, &LWPresetList::slotAddRenameCancel);

    // The defaults step in whenever reading yields no presets. They are not flagged as unsaved, so
    // they reach the store with the first change and not before.
    readFromStore(presetsKey());
    if (m_presets.empty())
        setDefault();
    if (internal::g_system)
        internal::g_system->signalSyncUnsaved.connect(this, &LWPresetList::syncUnsaved);
}

LWPresetList::~LWPresetList() = default;

void LWPresetList::activate() {
    m_treeList->activate();
}

void LWPresetList::readFromStore(const Item& root) {
    lwpresets::read(root, m_presets);
}

void LWPresetList::writeToStore(const Item& root) {
    lwpresets::write(root, m_presets);
}

void LWPresetList::setDefault() {
    // The arguments are level, window and name. The name is translated here and from then on is
    // ordinary preset text that the user can edit.
    m_presets.emplace_back(300.0f, 1500.0f, tr("bones"));
    m_presets.emplace_back(42.0f, 155.0f, tr("brain"));
    m_presets.emplace_back(-500.0f, 1500.0f, tr("lungs"));
    m_presets.emplace_back(100.0f, 200.0f, tr("liver"));
    m_presets.emplace_back(56.0f, 342.0f, tr("soft-tissue"));
}

void LWPresetList::change() {
    m_rebuildPending = true;
    m_unsaved = true;
    // Each change restarts the delay, so a run of quick edits ends in a single save.
    m_lastChange = frameTime();
}

void LWPresetList::tick() {
    // The unsigned difference survives a wrap of the clock: a change at 4294967000 seen at 800 is
    // 1096 ms old and gets saved. An age of exactly 1000 still waits.
    if (m_unsaved && uint32_t(frameTime() - m_lastChange) > SaveDelayMs)
        syncUnsaved();
}

void LWPresetList::syncUnsaved() {
    if (!m_unsaved)
        return;
    writeToStore(presetsKey());
    m_unsaved = false;
}

void LWPresetList::updateList() {
    if (m_rebuildPending) {
        GadgetTreeList* list = m_treeList.get();
        // Holds the old root, and with it its rows, while the marks and scroll offset are copied
        // and after the list has switched to the new root.
        SmartPointer<GadgetTreeListNode> oldRoot = list->m_rootNode;
        // Marks are carried over by the address of the entry, not by position or name. This works
        // because surviving entries keep their addresses when others are added or removed; a
        // container that moves its elements would break this and the rows' pointers.
        std::map<const LWPresetEntry*, bool> marks;
        if (oldRoot)
            for (const SmartPointer<GadgetTreeListNode>& child : oldRoot->m_nodes)
                if (PresetNode* row = presetRow(child.get()))
                    marks[row->m_d->m_preset] = row->m_marked;

        SmartPointer<PresetNode> root(new PresetNode(list));
        if (oldRoot)
            root->m_scrollOffset = oldRoot->m_scrollOffset;
        for (LWPresetEntry& preset : m_presets) {
            SmartPointer<PresetNode> row(new PresetNode(list));
            const auto mark = marks.find(&preset);
            if (mark != marks.end())
                row->m_marked = mark->second;
            // The row shows copies of the entry's texts made here, so an edited entry looks
            // unchanged until the next rebuild.
            row->setPreset(&preset);
            root->insertNode(row.get());
        }

        SmartPointer<PresetDefaultNode> defaults(new PresetDefaultNode(list));
        if (ZadiviVavivu* shell = ZadiviVavivu::getExistingSingleton()) {
            defaults->m_dicomButton->signalClicked.connect(shell, &ZadiviVavivu::slotLWPDefaultPressed);
            defaults->m_fullButton->signalClicked.connect(shell, &ZadiviVavivu::slotLWPFullPressed);
            defaults->m_invertButton->signalClicked.connect(shell, &ZadiviVavivu::slotLWPFullInvertPressed);
        }
        // On a phone the list covers the work, so a default button also closes it; the tablet's
        // side panel stays open.
        if (!isTablet()) {
            Gadget* window = list;
            defaults->m_dicomButton->signalClicked.connect(window, &Gadget::deactivate);
            defaults->m_fullButton->signalClicked.connect(window, &Gadget::deactivate);
            defaults->m_invertButton->signalClicked.connect(window, &Gadget::deactivate);
        }
        // Puts the default buttons at index 0. The move loops count on this and treat index 1 as
        // the first preset.
        root->insertNodeFront(defaults.get());
        list->setRootNode(root.get(), nullptr);
        m_rebuildPending = false;
        // The new rows can hold other marks than the old ones, for instance after a delete, so the
        // buttons are worked out again right below.
        m_buttonsPending = true;
    }
    updateButtons();
}

void LWPresetList::updateButtons() {
    if (!m_buttonsPending)
        return;
    List<GadgetTreeListNode*> marked;
    // Without an active node the set stays empty, which switches off all four buttons that act on
    // marks.
    if (GadgetTreeListNode* active = m_treeList->getActiveNode())
        active->getMarkedLeafNodes(marked);
    const bool any = !marked.empty();
    m_deleteButton->setActive(any);
    m_moveUpButton->setActive(any);
    m_moveDownButton->setActive(any);
    // The dialog edits one entry, so renaming needs exactly one marked row, while delete and move
    // accept several.
    m_renameButton->setActive(marked.size() == 1);
    m_buttonsPending = false;
}

// ---- choosing ----

void LWPresetList::slotSelect(GadgetTreeListNode* node) {
    GadgetRenderWindow* window = node ? activeRenderWindow() : nullptr;
    PresetNode* row = presetRow(node);
    // Also ends here for the default buttons' row, which is no PresetNode, and for a row whose
    // preset was deleted before the rows were rebuilt.
    if (!window || !row || !row->m_d->m_preset)
        return;
    const LWPresetEntry& preset = *row->m_d->m_preset;
    window->kovaSetLevelWindowPreset(Float2(lwpresets::finiteOrZero(preset.level, "level"),
                                            lwpresets::finiteOrZero(preset.window, "window")));
    if (!isTablet())
        m_treeList->deactivate();
}

void LWPresetList::slotSelectDouble(GadgetTreeListNode*) {
    // Applies nothing itself, that is slotSelect's work; it closes the list, on a tablet too.
    if (activeRenderWindow())
        m_treeList->deactivate();
}

void LWPresetList::slotMarkedSetChanged() {
    m_buttonsPending = true;
}

// ---- editing ----

void LWPresetList::swapRows(GadgetTreeListNode* a, GadgetTreeListNode* b) {
    // Both nodes must be preset rows, as the callers have checked; the casts are not tested again
    // here.
    PresetNode* first = presetRow(a);
    PresetNode* second = presetRow(b);
    LWPresetEntry* p = first->m_d->m_preset;
    LWPresetEntry* q = second->m_d->m_preset;
    if (p && q)
        std::swap(*p, *q);
    // The mark follows its preset, so a second press moves the same presets on.
    std::swap(first->m_marked, second->m_marked);
}

void LWPresetList::slotMoveUp() {
    GadgetTreeListNode* root = m_treeList->getActiveNode();
    if (!root)
        return;
    const Vector<SmartPointer<GadgetTreeListNode>>& rows = root->m_nodes;
    // Going downwards carries a marked block up by one step as a whole: A, B*, C* becomes B*, A,
    // C* and then B*, C*, A. A marked preset already at the top stays, as there is no preset row
    // above it to swap with.
    for (size_t i = 1; i + 1 < rows.size(); ++i) {
        GadgetTreeListNode* current = rows[i].get();
        GadgetTreeListNode* next = rows[i + 1].get();
        if (presetRow(current) && presetRow(next) && next->m_marked && !current->m_marked)
            swapRows(current, next);
    }
    change();
}

void LWPresetList::slotMoveDown() {
    GadgetTreeListNode* root = m_treeList->getActiveNode();
    if (!root)
        return;
    const Vector<SmartPointer<GadgetTreeListNode>>& rows = root->m_nodes;
    // The mirror of slotMoveUp, from the end backwards: A*, B*, C becomes A*, C, B* and then C,
    // A*, B*. The last index used is 2, whose neighbour 1 is the first preset; with fewer than
    // three rows the loop does not run.
    for (size_t i = rows.size(); i-- > 2;) {
        GadgetTreeListNode* current = rows[i].get();
        GadgetTreeListNode* previous = rows[i - 1].get();
        if (presetRow(current) && presetRow(previous) && previous->m_marked && !current->m_marked)
            swapRows(current, previous);
    }
    change();
}

void LWPresetList::slotDelete() {
    GadgetTreeListNode* root = m_treeList->getActiveNode();
    if (!root)
        return;
    List<GadgetTreeListNode*> marked;
    root->getMarkedLeafNodes(marked);
    for (GadgetTreeListNode* node : marked) {
        PresetNode* row = presetRow(node);
        if (!row || !row->m_d->m_preset)
            continue;
        const LWPresetEntry* gone = row->m_d->m_preset;
        // Compared by address, so another preset with the same name and values is kept.
        m_presets.remove_if([gone](const LWPresetEntry& p) { return &p == gone; });
        // An edit dialog may still refer to this entry; with the pointer cleared,
        // slotAddRenameApply writes nothing instead of writing into freed memory.
        if (m_editingEntry == gone)
            m_editingEntry = nullptr;
        // The row lives on until the rebuild, and a null preset makes slotSelect, slotRename and
        // swapRows pass over it.
        row->m_d->m_preset = nullptr;
    }
    root->setMarkedRecursive(false);
    change();
}

void LWPresetList::fillDialog(const LWPresetEntry& preset, bool adding) {
    GadgetLWEdit* dialog = m_editDialog.get();
    dialog->setOkText("Ok");
    // The fields show whole numbers, so a level of 42.6 appears as 43, and confirming the dialog
    // stores 43.
    dialog->setFieldTexts(preset.presetName.c_str(), String::format("%.0f", double(preset.level)).c_str(),
                          String::format("%.0f", double(preset.window)).c_str());
    // Tells slotAddRenameCancel whether the entry was made for this dialog and has to go, or
    // existed before and stays.
    dialog->m_adding = adding;
    dialog->setActive(true);
}

void LWPresetList::slotAdd() {
    GadgetRenderWindow* window = activeRenderWindow();
    if (!window)
        return;
    const Float2 lw = window->kovaGetLevelWindow();
    // Starts from what the active view shows, with the window's sign dropped: level 40 and window
    // -400 give 40 and 400. The entry joins the list before the dialog is confirmed; cancelling
    // takes it out again.
    m_presets.emplace_back(lw.x, std::fabs(lw.y), tr("new-preset"));
    m_editingEntry = &m_presets.back();
    fillDialog(*m_editingEntry, true);
    change();
}

void LWPresetList::slotRename() {
    GadgetTreeListNode* root = m_treeList->getActiveNode();
    if (!root)
        return;
    List<GadgetTreeListNode*> marked;
    root->getMarkedLeafNodes(marked);
    PresetNode* row = marked.size() == 1 ? presetRow(marked.front()) : nullptr;
    if (row && row->m_d->m_preset) {
        m_editingEntry = row->m_d->m_preset;
        fillDialog(*m_editingEntry, false);
    }
    // Asks for new rows but no save, since no preset has changed yet; change() follows when the
    // dialog is confirmed.
    m_rebuildPending = true;
}

void LWPresetList::slotAddRenameApply() {
    GadgetLWEdit* dialog = m_editDialog.get();
    String message;
    // Rejected input touches no preset: the message pops up and the dialog is activated again,
    // with m_editingEntry kept for the next try.
    if (!dialog->validContent(message)) {
        ZadiviVavivu* shell = ZadiviVavivu::getExistingSingleton();
        if (GadgetDialog* messages = shell ? shell->getMessageDialog() : nullptr)
            messages->popup(message.c_str(), GadgetDialog::LayoutMessage);
        dialog->setActive(true);
        return;
    }
    // Null when the entry was deleted in the meantime; the texts are then dropped.
    if (m_editingEntry) {
        m_editingEntry->presetName = dialog->getNameText();
        m_editingEntry->level = parseNumber(dialog->getLevelText().c_str());
        m_editingEntry->window = parseNumber(dialog->getWindowText().c_str());
    }
    m_treeList->setEditMode(false);
    change();
}

void LWPresetList::slotAddRenameCancel() {
    // A cancelled rename has nothing to undo, because the entry is written in slotAddRenameApply
    // alone.
    if (!m_editDialog->m_adding)
        return;
    if (LWPresetEntry* gone = m_editingEntry) {
        m_presets.remove_if([gone](const LWPresetEntry& p) { return &p == gone; });
        m_editingEntry = nullptr;
    }
    change();
}

float LWPresetList::parseNumber(const char* text) {
    if (!text)
        return 0;
    // std::from_chars accepts no leading white space, so blanks and the control characters from
    // tab to carriage return are skipped by hand.
    while (*text == ' ' || (*text >= '\t' && *text <= '\r'))
        ++text;
    // from_chars knows no plus sign either. One is dropped, but "+-5" and "++5" keep theirs, fail
    // to parse and give 0.
    if (*text == '+' && text[1] != '-' && text[1] != '+')
        ++text;
    String number = text;
    // One comma and no point: the comma is the decimal separator the user typed.
    const size_t comma = number.find(',');
    // "1,5" is read as 1.5. "1,234.5" and "1,2,3" stay as they are, and parsing stops at the first
    // comma, giving 1 for both.
    if (comma != String::npos && number.find(',', comma + 1) == String::npos &&
        number.find('.') == String::npos)
        number[comma] = '.';
    double value = 0;
    // Parsing ends at the first character that does not fit, and the rest is ignored: "40 x" gives
    // 40.
    const std::from_chars_result parsed =
        std::from_chars(number.data(), number.data() + number.size(), value);
    if (parsed.ec == std::errc::invalid_argument)
        return 0;
    if (parsed.ec == std::errc::result_out_of_range)
        value = HUGE_VAL;
    return lwpresets::finiteOrZero(value, "text");
}

} // namespace qen
