// qen::BubbleActor: the speech bubble of an annotation note: a text in a filled box with a
// pointer underneath that ends at the point the note belongs to.
#pragma once

#include "core/rendering/qenActor.h"
#include "core/rendering/qenRect.h"
#include "core/rendering/qenTextActor.h"
#include "core/types/qenMath.h"

namespace qen {

class BubbleActor : public Actor {
    QEN_OBJECT(BubbleActor)
public:
    BubbleActor() = default;
    ~BubbleActor() override = default;

    void onRender(Renderer* renderer) override;
    // The box as onRender draws it, without the pointer below it.
    Rect getBoundingBox();

    // The owner sets its font, alignment, colour and text.
    TextActor m_text;
    // The box and the pointer.
    Float4 m_color{1.0f, 1.0f, 1.0f, 1.0f};
    // Outer and inner spacing on each side of the text (horizontal, vertical).
    Float2 m_margin{32.0f, 32.0f};
    Float2 m_padding{8.0f, 8.0f};
    // The point the pointer ends at.
    Float2 m_tip;
    // Width and height of the pointer.
    Float2 m_pointerSize{32.0f, 32.0f};
};

} // namespace qen
