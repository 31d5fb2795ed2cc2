// qen::VRPresetList: the small window in which the user picks a volume-rendering preset for the
// active view from eight fixed rows (qenVRNode.h). The shell owns the one instance, places its
// tree list in the root gadget (layer 5) and opens it from each view's volume-preset button. A
// choice stores the row's number in the active view's render window; the window keeps no state
// between openings.
#pragma once

#include "core/gui/qenGadgetTreeList.h"
#include "core/types/qenObject.h"
#include "core/types/qenSmartPointer.h"
#include "pellix-client/qenVRNode.h"

namespace qen {

class VRPresetList : public Object {
    QEN_OBJECT(VRPresetList)
public:
    // Layer of the tree list in the shell's root gadget.
    static constexpr int Layer = 5;

    // The tree list (a movable window on a tablet) with the root row and the eight presets.
    VRPresetList();
    ~VRPresetList() override;

    // Opens the window.
    void activate();
    // A tapped row: with an active view, its render window takes the row's preset and the window
    // closes; without one nothing happens.
    void slotSelect(GadgetTreeListNode* node);

    GadgetTreeList* getTreeList() const { return m_treeList.get(); }
    VRNode* getRootNode() const { return m_rootNode.get(); }

private:
    SmartPointer<GadgetTreeList> m_treeList;
    SmartPointer<VRNode> m_rootNode;
};

} // namespace qen
