// qen::AnnotationController: the per-view owner of annotation selection, editing, drawing and
// note text. A view holds one from construction and drops the selection whenever its item
// changes; the editing and drawing come with the controller's own work.
#pragma once

#include "core/types/qenObject.h"

namespace qen {

class View;

class AnnotationController : public Object {
    QEN_OBJECT(AnnotationController)
public:
    explicit AnnotationController(View* view)
        : m_view(view) {}

    // Drops the selection (nothing is selected yet).
    void deselect() {}

    // The view that owns the controller (plain: the view outlives it).
    View* m_view = nullptr;
};

} // namespace qen
