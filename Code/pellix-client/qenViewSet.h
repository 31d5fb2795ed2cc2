// qen::ViewSet: the ordered set of coacting views that load data items together; every view
// belongs to exactly one set and holds it by a smart pointer, so a set lives as long as a view
// refers to it. The list holds plain pointers: a view leaves its set before it dies.
#pragma once

#include "core/types/qenContainers.h"
#include "core/types/qenObject.h"

#include <cstddef>

namespace qen {

class View;

class ViewSet : public Object {
    QEN_OBJECT(ViewSet)
public:
    ViewSet() = default;

    // Removes the first entry equal to view; nothing when absent.
    void erase(View* view);
    // Whether an entry equals view.
    bool contains(View* view) const;
    std::size_t size() const { return m_views.size(); }

    // The views in insertion order; views append themselves (construction, coacting).
    Vector<View*> m_views;
};

} // namespace qen
