// qen::AnnotationList: the list window of the active view's annotations, owned by the shell.
#pragma once

#include "core/types/qenObject.h"

namespace qen {

class AnnotationList : public Object {
    QEN_OBJECT(AnnotationList)
public:
    // Rebuilds the rows at the list's next refresh (the active view changed).
    void markForRefresh() { m_refreshPending = true; }
    // Closes the list window (a new item was loaded from the inbox); the window itself arrives
    // with the annotation list's rows.
    void deactivate() {}

    bool m_refreshPending = false;
};

} // namespace qen
