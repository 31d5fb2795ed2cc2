// qen::GadgetLabelExt<T>: a labelled input row: a qen::GadgetLabel at the left, as wide as its
// text or as the least width its form sets, and the input gadget T in the rest of the row after a
// gap of the theme's size B. Only the input takes touches. Both parts are members, driven by the
// row's own passes.
#pragma once

#include "core/gui/qenGadget.h"
#include "core/gui/qenGadgetLabel.h"
#include "core/gui/qenTheme.h"
#include "core/rendering/qenTextActor.h"
#include "core/system/qenSystem.h"

#include <algorithm>

namespace qen {

template <class T>
class GadgetLabelExt : public Gadget {
    QEN_OBJECT(GadgetLabelExt)
public:
    GadgetLabelExt() {
        // Members by value: references taken to them (touch owners, keyboard receivers) must
        // never delete them.
        m_label.increaseReferenceCount();
        m_field.increaseReferenceCount();
        m_label.m_parent = this;
        m_field.m_parent = this;
        m_label.m_background->m_visible = false;
        m_label.m_icon->m_visible = false;
        m_label.m_text->setHorizontalAlign(TextActor::AlignLeft);
        enableRelayoutOn(2 | 8, &m_label);
    }
    ~GadgetLabelExt() override {
        m_label.m_parent = nullptr;
        m_field.m_parent = nullptr;
    }

    void onRender(Renderer* r) override {
        m_label.forwardRender(r);
        m_field.forwardRender(r);
    }
    void onTouch(TouchState* t) override { m_field.forwardTouch(t); }
    void onTimer(float dt) override {
        m_label.forwardTimer(dt);
        m_field.forwardTimer(dt);
    }
    void onLayout() override {
        const float B = internal::g_system ? float(internal::g_system->getTheme()->m_sizeB) : 0.0f;
        const Rect& b = m_bounds;
        const float labelRight = b.leftTop.x + std::max(m_label.m_text->getActualSize().x, m_labelWidth);
        m_label.setBounds(Rect{b.leftTop, Float2(labelRight, b.rightBottom.y)});
        m_field.setBounds(Rect{Float2(labelRight + B, b.leftTop.y), b.rightBottom});
    }

    // The label's text.
    void setLabelText(const char* text) {
        m_label.setContent(text, nullptr);
        postLayout();
    }

    GadgetLabel m_label;
    T m_field;
    // The label's least width: the rows of a form give each the widest label's width, so that
    // their fields start at one x.
    float m_labelWidth = 0;
};

} // namespace qen
