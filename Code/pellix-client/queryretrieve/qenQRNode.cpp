// qen::QRNode: the result row's two texts, its height and title, the lookup of a child by key,
// and the release of its queries.
#include "pellix-client/queryretrieve/qenQRNode.h"

#include "core/gui/qenTheme.h"
#include "core/rendering/qenColorPreset.h"
#include "core/rendering/qenRenderer.h"
#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"

#include <cmath>

namespace qen {

// Lays out, measures and draws a row made of a title above a detail text, and owns the queries
// running for it. Layout places both texts inside the content rectangle, then sets the row's
// height from their measured sizes, so a changed text needs a new layout before the height fits.
// The destructor hands each pool's query to releaseQuery.
QRNode::QRNode(GadgetTreeList* list, Type type)
    : GadgetTreeListNode(list)
    , m_type(type) {
    // The texts are members of the row, so this extra reference keeps a passing smart pointer from
    // deleting them.
    m_titleText.increaseReferenceCount();
    m_detailText.increaseReferenceCount();
    m_markable = true;
    m_tappable = true;
    m_longPressEditMode = true;
    if (System* s = system()) {
        m_titleText.setFont(s->getTheme()->m_fontMedium.get());
        m_detailText.setFont(s->getTheme()->m_fontSmall.get());
    }
    m_titleText.m_color = ColorPreset::White;
    m_titleText.m_scrollLongLines = true;
    m_titleText.setParser(TextActor::ParserPlainLines);
    m_detailText.m_color = ColorPreset::Gray;
    m_detailText.m_scrollLongLines = true;
    m_detailText.setParser(TextActor::ParserMarkup);
    // Taken after setFont, since the line height depends on the font.
    m_verticalPadding = 0.5f * m_titleText.getLineHeight();
}

QRNode::~QRNode() {
    for (Pool& entry : m_pools)
        releaseQuery(entry.query);
}

void QRNode::releaseQuery(SmartPointer<RemoteQRClient::RemoteQRQuery>& query) {
    // The local reference keeps the query alive through endQuery, and the caller's pointer is null
    // by then. The signals are cleared before the end, or the end itself could still reach a
    // receiver.
    SmartPointer<RemoteQRClient::RemoteQRQuery> held = std::move(query);
    query = nullptr;
    if (!held)
        return;
    held->signalResults.clear();
    held->signalFinished.clear();
    held->signalQueryEnded.clear();
    held->endQuery(nullptr);
}

void QRNode::onRender(Renderer* r) {
    if (!r)
        return;
    GadgetTreeListNode::onRender(r);
    if (!r->isClipEmpty())
        m_titleText.onRender(r);
    if (!r->isClipEmpty())
        m_detailText.onRender(r);
}

void QRNode::onLayout() {
    GadgetTreeListNode::onLayout();
    const float p = m_verticalPadding;
    const float x0 = m_contentRect.leftTop.x;
    const float y0 = m_contentRect.leftTop.y;
    const float x1 = m_contentRect.rightBottom.x;
    const float y1 = m_contentRect.rightBottom.y;
    const float h = std::floor(m_titleText.getLineHeight());
    m_titleText.setBounds(Rect{Float2(x0, y0 + p), Float2(x1, y1 - p)});
    // The detail starts one whole title line lower: with y0 100, padding 10 and line height 20,
    // the title begins at 110 and the detail at 130.
    m_detailText.setBounds(Rect{Float2(x0, y0 + p + h), Float2(x1, y1 - p)});
    // Measured only after both texts have their bounds. Just the bottom edge moves; the row keeps
    // its place and width.
    const float height = m_type == HiddenResults ? 0.0f : getVerticalNodeSize(0);
    setActualClientBounds(
        Rect{m_bounds.leftTop, Float2(m_bounds.rightBottom.x, m_bounds.leftTop.y + height)});
}

std::string QRNode::getTitleText() {
    switch (m_type) {
    case Root:
        return "PACS";
    case SearchResults:
        return tr("search-results");
    case Patient:
        return std::string(tr("patient")) + ": " + m_patientName;
    case Study:
        return std::string(tr("patient")) + ": " + m_patientName + "\n" + tr("study") + ": " +
               m_studyDescription;
    case Series:
    case HiddenResults:
        break;
    }
    QEN_LOG_ERROR << "[QR] unknown title text";
    return {};
}

float QRNode::getVerticalNodeSize(float) {
    if (m_type == HiddenResults)
        return 0;
    // An empty text adds no height: padding 10.3 rounds up to 11, and with a title of 20 and no
    // detail the row is 31 high.
    const float title = m_titleText.getText().empty() ? 0.0f : m_titleText.getActualSize().y;
    const float detail = m_detailText.getText().empty() ? 0.0f : m_detailText.getActualSize().y;
    return std::ceil(m_verticalPadding) + title + detail;
}

QRNode* QRNode::findNode(const String& key) {
    // Looks at direct children only, and passes over rows of another class.
    for (const SmartPointer<GadgetTreeListNode>& child : m_nodes) {
        QRNode* row = dynamic_cast<QRNode*>(child.get());
        if (row && row->m_key == key)
            return row;
    }
    return nullptr;
}

} // namespace qen
