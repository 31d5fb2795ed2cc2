// qen::ViewSet: the ordered set of coacting views that load data items together; every view
// belongs to exactly one set.
#pragma once

#include "core/types/qenContainers.h"
#include "core/types/qenObject.h"
#include "core/types/qenWeakPointer.h"

namespace qen {

class View;

class ViewSet : public Object {
    QEN_OBJECT(ViewSet)
public:
    // The views of the set, in order (held weakly: the shell owns them).
    Vector<WeakPointer<View>> m_views;
};

} // namespace qen
