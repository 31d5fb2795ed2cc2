// qen::VRPresetList: building the window and applying a chosen preset to the active view.
#include "pellix-client/qenVRPresetList.h"

#include "core/gui/qenTheme.h"
#include "core/system/qenSystem.h"
#include "pellix-client/qenGadgetRenderWindow.h"
#include "pellix-client/qenView.h"
#include "pellix-client/qenZadiviVavivu.h"

namespace qen {

// The list can be built without a system: it then skips the tablet setting and has no root sprite.
// The root row is made first because the preset rows are inserted under it.
VRPresetList::VRPresetList()
    : m_treeList(new GadgetTreeList()) {
    GadgetTreeList* list = m_treeList.get();
    System* system = internal::g_system;
    if (system && system->getTheme()->m_tablet)
        list->m_sidePanel = true;
    m_rootNode = new VRNode(list, VRNode::RootType);
    list->setRootNode(m_rootNode.get(), nullptr);
    list->m_rootSprite = system ? system->getSprite("icon-volumerendering.png") : nullptr;
    list->m_closeButton->setHelpResource("help-close-window-button");
    list->m_delegateNodeClicked.connect(this, &VRPresetList::slotSelect);
    // Rows go in by ascending type, so a row's place in the list equals the preset number that
    // slotSelect later hands to the render window.
    for (VRNode::Type type = 0; type < VRNode::PresetCount; ++type) {
        SmartPointer<VRNode> row(new VRNode(list, type));
        m_rootNode->insertNode(row.get());
    }
    list->setActiveNode(m_rootNode.get());
}

VRPresetList::~VRPresetList() = default;

void VRPresetList::activate() {
    m_treeList->activate();
}

// Each link from shell to window may be null, and a null node fails the cast too. In these cases
// the method returns before deactivate(), so the list stays open.
void VRPresetList::slotSelect(GadgetTreeListNode* node) {
    ZadiviVavivu* shell = ZadiviVavivu::getExistingSingleton();
    View* view = shell ? shell->getActiveView() : nullptr;
    GadgetRenderWindow* window = view ? view->getRenderWindow() : nullptr;
    // Every row of this list is a VRNode; the root is never offered as a row.
    auto* row = dynamic_cast<VRNode*>(node);
    if (!window || !row)
        return;
    // Row 0, "No volume visualization", is passed on like the others.
    window->setVolumeRenderingPreset(row->getType());
    m_treeList->deactivate();
}

} // namespace qen
