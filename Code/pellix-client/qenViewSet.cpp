// qen::ViewSet: membership operations of a set of coacting views.
#include "pellix-client/qenViewSet.h"

#include <algorithm>

namespace qen {

void ViewSet::erase(View* view) {
    auto it = std::find(m_views.begin(), m_views.end(), view);
    if (it != m_views.end())
        m_views.erase(it);
}

bool ViewSet::contains(View* view) const {
    return std::find(m_views.begin(), m_views.end(), view) != m_views.end();
}

} // namespace qen
