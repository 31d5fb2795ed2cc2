// qen::LWPresetList: the window in which the user picks a level/window preset for the active view
// and adds, renames, deletes and reorders the device's presets. The shell owns the one instance,
// places its tree list and edit dialog in the root gadget, ticks it once a frame and opens it from
// each view's presets button. The presets live in the logic's local database (pellix/
// qenLWPresetEntry.h) and are written at most about a second after the last change, or at once
// when the system asks stores to sync.
//
// qen::PresetNode is one preset row (name over "L: ..., W: ..."), qen::PresetDefaultNode the row of
// the image's own settings (DICOM, full range, full range inverted).
#pragma once

#include "core/gui/qenGadgetButton.h"
#include "core/gui/qenGadgetTreeList.h"
#include "core/gui/qenGadgetTreeListNode.h"
#include "core/rendering/qenTextActor.h"
#include "core/types/qenContainers.h"
#include "core/types/qenObject.h"
#include "core/types/qenSmartPointer.h"
#include "pellix/qenLWPresetEntry.h"

#include <cstdint>
#include <string>

namespace qen {

class GadgetLWEdit;
class Item;

// What a preset row draws: its name, its level/window text and the preset it stands for.
class PresetNodePrivate : public Object {
    QEN_OBJECT(PresetNodePrivate)
public:
    PresetNodePrivate();
    // The margin and row height from the theme's current fonts.
    void measure();

    SmartPointer<TextActor> m_nameActor;
    SmartPointer<TextActor> m_levelWindowActor;
    // Half the name's line height, above and below the two lines.
    float m_margin = 0;
    float m_rowHeight = 0;
    // An element of the list's presets; the list rebuilds the rows whenever one goes.
    LWPresetEntry* m_preset = nullptr;
};

class PresetNode : public GadgetTreeListNode {
    QEN_OBJECT(PresetNode)
public:
    explicit PresetNode(GadgetTreeList* list);

    void onRender(Renderer* r) override;
    void onLayout() override;
    std::string getTitleText() override;
    float getVerticalNodeSize(float width) override;

    // Points the row at preset and shows its name (escaped, cut to the longest name a user can
    // type) and its level and window.
    void setPreset(LWPresetEntry* preset);

    SmartPointer<PresetNodePrivate> m_d;
};

class PresetDefaultNode : public GadgetTreeListNode {
    QEN_OBJECT(PresetDefaultNode)
public:
    explicit PresetDefaultNode(GadgetTreeList* list);

    // Three equal columns inside the row inset by size D, a gap of D between neighbours.
    void onLayout() override;
    float getVerticalNodeSize(float width) override;
    std::string getTitleText() override;

    SmartPointer<GadgetButton> m_dicomButton;
    SmartPointer<GadgetButton> m_fullButton;
    SmartPointer<GadgetButton> m_invertButton;
};

class LWPresetList : public Object {
    QEN_OBJECT(LWPresetList)
public:
    // Layers of the tree list and of the edit dialog in the shell's root gadget.
    static constexpr int Layer = 4;
    static constexpr int EditLayer = 7;
    // The longest preset name, in bytes, that the edit dialog accepts and a row shows.
    static constexpr size_t MaxNameBytes = 100;

    // Builds the window, reads the presets from the device's store (the five defaults when none
    // are stored) and listens to the system's sync-unsaved signal.
    LWPresetList();
    ~LWPresetList() override;

    // Opens the window.
    void activate();
    // Saves the presets once they are unsaved and more than 1000 ms passed since the last change.
    void tick();
    // Writes the presets when unsaved.
    void syncUnsaved();
    // Rebuilds the rows when a rebuild is pending, then updateButtons.
    void updateList();
    // Recomputes the tool-bar buttons' activity when pending.
    void updateButtons();

    void readFromStore(const Item& root);
    void writeToStore(const Item& root);
    // Appends bones, brain, lungs, liver and soft tissue; no change (nothing is written for it).
    void setDefault();

    void slotSelect(GadgetTreeListNode* node);
    void slotSelectDouble(GadgetTreeListNode* node);
    void slotMarkedSetChanged();
    void slotAdd();
    void slotDelete();
    void slotRename();
    void slotMoveUp();
    void slotMoveDown();
    void slotAddRenameApply();
    void slotAddRenameCancel();

    const List<LWPresetEntry>& getPresets() const { return m_presets; }
    GadgetTreeList* getTreeList() const { return m_treeList.get(); }
    GadgetLWEdit* getEditDialog() const { return m_editDialog.get(); }
    GadgetButton* getNewButton() const { return m_newButton.get(); }
    GadgetButton* getDeleteButton() const { return m_deleteButton.get(); }
    GadgetButton* getRenameButton() const { return m_renameButton.get(); }
    GadgetButton* getMoveUpButton() const { return m_moveUpButton.get(); }
    GadgetButton* getMoveDownButton() const { return m_moveDownButton.get(); }
    bool isUnsaved() const { return m_unsaved; }

    // The leading decimal number of text as a float: white space skipped, the number ends where
    // it cannot go on, one comma (with no point) counts as the decimal point; "" and text
    // without a number give 0, and so (with one warning line) does a number that is no finite
    // float.
    static float parseNumber(const char* text);

private:
    // Rows rebuilt, unsaved, the last change now.
    void change();
    // The preset row's swap of two presets' contents and of the rows' marks.
    static void swapRows(GadgetTreeListNode* a, GadgetTreeListNode* b);
    void fillDialog(const LWPresetEntry& preset, bool adding);

    SmartPointer<GadgetTreeList> m_treeList;
    SmartPointer<GadgetLWEdit> m_editDialog;
    List<LWPresetEntry> m_presets;
    LWPresetEntry* m_editingEntry = nullptr;
    bool m_rebuildPending = true;
    bool m_buttonsPending = true;
    SmartPointer<GadgetButton> m_newButton;
    SmartPointer<GadgetButton> m_deleteButton;
    SmartPointer<GadgetButton> m_renameButton;
    SmartPointer<GadgetButton> m_moveUpButton;
    SmartPointer<GadgetButton> m_moveDownButton;
    bool m_unsaved = false;
    uint32_t m_lastChange = 0;
};

} // namespace qen
