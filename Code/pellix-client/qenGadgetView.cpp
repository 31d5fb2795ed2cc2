// qen::GadgetView: the weak binding of a view's gadget to its view.
#include "pellix-client/qenGadgetView.h"

#include "pellix-client/qenView.h"

namespace qen {

GadgetView::GadgetView(View* view)
    : m_view(view) {}

// The weak pointer unregisters itself from a living view.
GadgetView::~GadgetView() = default;

View* GadgetView::getView() const {
    return m_view.get();
}

} // namespace qen
