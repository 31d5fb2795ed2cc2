// qen::SrvInfoNode: the numbered status lines joined into one centred markup text.
#include "pellix-client/inbox/qenSrvInfoNode.h"

#include "core/gui/qenTheme.h"
#include "core/rendering/qenRenderer.h"
#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"

#include <cmath>

namespace qen {

// Joins separately addressed status lines into one centred text and sizes the row to fit it.
// Writers change a line or clear all of them; either way the whole text is rebuilt and a new
// layout requested. Layout then wraps the text inside the margins and reports the height it takes,
// which drops to nothing while no line has text.
SrvInfoNode::SrvInfoNode(GadgetTreeList* list)
    : GadgetTreeListNode(list) {
    // An embedded actor that references may pass through must never be deleted by one.
    m_infoText.increaseReferenceCount();
    if (System* s = system())
        m_infoText.setFont(s->getTheme()->m_fontMedium.get());
    m_infoText.setParser(TextActor::ParserMarkup);
    m_infoText.setHorizontalAlign(TextActor::AlignCenter);
    m_infoText.setVerticalAlign(TextActor::AlignTop);
    // Measured after the font is set, because the line height comes from it; a height of 21 gives
    // a margin of 11.
    m_margin = std::round(0.5f * m_infoText.getLineHeight());
}

SrvInfoNode::~SrvInfoNode() = default;

void SrvInfoNode::onRender(Renderer* r) {
    GadgetTreeListNode::onRender(r);
    if (r && !r->isClipEmpty())
        m_infoText.onRender(r);
}

void SrvInfoNode::onTimer(float) {}

void SrvInfoNode::onLayout() {
    GadgetTreeListNode::onLayout();
    const Rect inner{m_bounds.leftTop + Float2(m_margin, m_margin),
                     m_bounds.rightBottom - Float2(m_margin, m_margin)};
    float height = 0;
    if (!m_infoText.getText().empty()) {
        m_infoText.setBounds(inner);
        m_infoText.setWordWrap(int(inner.width()));
        // The wrap width must be set first, since it decides how many lines are measured. A margin
        // of 10 and a text 40 high give 60.
        height = 2 * m_margin + m_infoText.getActualSize().y;
    }
    setActualClientBounds(
        Rect{m_bounds.leftTop, Float2(m_bounds.rightBottom.x, m_bounds.leftTop.y + height)});
}

std::string SrvInfoNode::getTitleText() {
    return "Server Info";
}

float SrvInfoNode::getVerticalNodeSize(float width) {
    if (m_infoText.getText().empty())
        return 0;
    return GadgetTreeListNode::getVerticalNodeSize(width);
}

void SrvInfoNode::setLine(int line, const char* text) {
    if (line < 0) {
        QEN_LOG_WARNING << "qen::SrvInfoNode::setLine: negative line number " << line << " ignored";
        return;
    }
    if (size_t(line) >= m_lines.size())
        m_lines.resize(size_t(line) + 1);
    m_lines[size_t(line)] = text ? String(text) : String();
    rebuildText();
}

void SrvInfoNode::clear() {
    m_lines.clear();
    rebuildText();
}

void SrvInfoNode::rebuildText() {
    String shown;
    for (const String& line : m_lines) {
        if (line.empty())
            continue;
        shown += line;
        shown += "{eol}";
    }
    m_infoText.setText(std::move(shown));
    postLayout();
}

} // namespace qen
