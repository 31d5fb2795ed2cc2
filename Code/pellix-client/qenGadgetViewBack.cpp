// qen::GadgetViewBack: a back press nobody above took closes the shell's active view.
#include "pellix-client/qenGadgetViewBack.h"

#include "pellix-client/qenZadiviVavivu.h"

namespace qen {

void GadgetViewBack::onBack() {
    ZadiviVavivu* shell = ZadiviVavivu::getExistingSingleton();
    if (shell && shell->getActiveView())
        shell->closeView(shell->getActiveView());
}

} // namespace qen
