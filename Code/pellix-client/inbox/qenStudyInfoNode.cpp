// qen::StudyInfoNode: the hidden-series text of the open study, its height, layout and drawing.
#include "pellix-client/inbox/qenStudyInfoNode.h"

#include "core/gui/qenGadgetTreeList.h"
#include "core/gui/qenTheme.h"
#include "core/rendering/qenColorPreset.h"
#include "core/rendering/qenRenderer.h"
#include "core/system/qenSystem.h"
#include "core/types/qenString.h"
#include "pellix-client/inbox/qenPatientNode.h"

#include <cmath>

namespace qen {

// Tells the user how many series of the open study are hidden, in a centred grey text. The height
// query drives everything: it looks up the list's active node, rebuilds or empties the text when
// the count calls for it, and returns the room needed. Layout only places and wraps the text that
// query left behind, and drawing shows it.
StudyInfoNode::StudyInfoNode(GadgetTreeList* list)
    : GadgetTreeListNode(list) {
    // An embedded actor that references may pass through must never be deleted by one.
    m_hiddenText.increaseReferenceCount();
    if (System* s = system())
        m_hiddenText.setFont(s->getTheme()->m_fontMedium.get());
    m_hiddenText.setParser(TextActor::ParserMarkup);
    m_hiddenText.setHorizontalAlign(TextActor::AlignCenter);
    m_hiddenText.setVerticalAlign(TextActor::AlignCenter);
    m_hiddenText.m_color = ColorPreset::Gray;
    m_margin = std::round(m_hiddenText.getLineHeight() * 0.5f);
    m_markable = false;
    m_tappable = false;
    m_separatorAbove = false;
}

StudyInfoNode::~StudyInfoNode() = default;

void StudyInfoNode::onRender(Renderer* r) {
    GadgetTreeListNode::onRender(r);
    if (r && !r->isClipEmpty())
        m_hiddenText.onRender(r);
}

void StudyInfoNode::onTimer(float) {}

void StudyInfoNode::onLayout() {
    GadgetTreeListNode::onLayout();
    const Rect area{m_bounds.leftTop + Float2(m_margin, m_margin),
                    m_bounds.rightBottom - Float2(m_margin, m_margin)};
    if (!m_hiddenText.getText().empty()) {
        m_hiddenText.setBounds(area);
        m_hiddenText.setWordWrap(int(area.width()));
    }
}

std::string StudyInfoNode::getTitleText() {
    return "Info";
}

float StudyInfoNode::getVerticalNodeSize(float) {
    // The cast gives null when no level is open or the active node is no patient row; both count
    // as nothing hidden.
    PatientNode* open = m_list ? dynamic_cast<PatientNode*>(m_list->getActiveNode()) : nullptr;
    const int32_t n = open && open->m_private->m_type == PatientNode::Study ? open->m_hiddenCount : 0;
    if (n == 0) {
        if (!m_hiddenText.getText().empty())
            m_hiddenText.setText("");
        // Forgetting the count matters: going from 2 to 0 and back to 2 would otherwise match the
        // old count and leave the text empty.
        m_shownCount = -1;
        return 0;
    }
    if (n != m_shownCount) {
        m_shownCount = n;
        const String hidden = String(" ") + tr("hidden");
        // One series has its own wording, built from separate words; larger counts go through a
        // translated format taking the number and the word for hidden.
        if (n == 1)
            m_hiddenText.setText(String("1 ") + tr("series-lower") + hidden);
        else
            m_hiddenText.setText(String::formatTranslated("series-s", "ds", int(n), hidden.c_str()));
    }
    return m_hiddenText.getActualSize().y + 6 * m_margin;
}

} // namespace qen
