// qen::QREnumerationNode: the filter rows' heights by type, their caption and input placement,
// and the grey background of the chosen row.
#include "pellix-client/queryretrieve/qenQREnumerationNode.h"

#include "core/gui/qenTheme.h"
#include "core/rendering/qenColorPreset.h"
#include "core/rendering/qenRenderer.h"
#include "core/system/qenSystem.h"

namespace qen {

namespace {

bool isInputRow(QREnumerationNode::Type type) {
    return type == QREnumerationNode::CustomStudyDate || type == QREnumerationNode::CustomModality;
}

} // namespace

QREnumerationNode::QREnumerationNode(GadgetTreeList* list, Type type, int value)
    : GadgetTreeListNode(list)
    , m_type(type)
    , m_value(value) {
    // The caption is a member, not a heap object, so this extra reference keeps its count above
    // zero when a smart pointer takes and drops it.
    m_text.increaseReferenceCount();
    m_markable = false;
    m_tappable = !isInputRow(type);
    // Goes by the value alone, so a choice row created with 0 loses its separator just as a header
    // does.
    if (value == 0)
        m_separatorAbove = false;
    if (System* s = system())
        m_text.setFont(s->getTheme()->m_fontMedium.get());
    m_text.m_color = ColorPreset::White;
    m_text.setVerticalAlign(TextActor::AlignCenter);
    if (type == CustomStudyDate) {
        m_dateInput = new GadgetDate();
        for (GadgetTextField* field :
             {m_dateInput->m_day.get(), m_dateInput->m_month.get(), m_dateInput->m_year.get()})
            field->setHelpResource("help-studyDate");
        insertChild(m_dateInput.get());
    } else if (type == CustomModality) {
        m_textInput = new GadgetTextField();
        m_textInput->setHelpResource("help-modality");
        insertChild(m_textInput.get());
    }
}

QREnumerationNode::~QREnumerationNode() = default;

void QREnumerationNode::onRender(Renderer* r) {
    if (!r)
        return;
    // Drawn before the base row and the caption, since a later fill would cover both.
    if (m_highlighted)
        renderNodeBackground(r, ColorPreset::NotSoDarkGray);
    GadgetTreeListNode::onRender(r);
    if (!r->isClipEmpty())
        m_text.onRender(r);
}

void QREnumerationNode::onLayout() {
    GadgetTreeListNode::onLayout();
    const ThemeSizes s = currentThemeSizes();
    const float x0 = m_contentRect.leftTop.x;
    const float y0 = m_contentRect.leftTop.y;
    const float x1 = m_contentRect.rightBottom.x;
    // With A = 40 and B = 10 the caption spans y0 + 5 to y0 + 45 and the input y0 + 55 to y0 + 95,
    // one B apart.
    m_text.setBounds(Rect{Float2(x0, y0 + s.B / 2), Float2(x1, y0 + s.B / 2 + s.A)});
    const Rect input{Float2(x0, y0 + 1.5f * s.B + s.A), Float2(x1, y0 + 1.5f * s.B + 2 * s.A)};
    if (m_dateInput)
        m_dateInput->setBounds(input);
    if (m_textInput)
        m_textInput->setBounds(input);
    // The height comes from getVerticalNodeSize, which ignores its width argument, hence the 0.
    setActualClientBounds(
        Rect{m_bounds.leftTop, Float2(m_bounds.rightBottom.x, m_bounds.leftTop.y + getVerticalNodeSize(0))});
}

std::string QREnumerationNode::getTitleText() {
    return tr("qr-enumerationtitle");
}

// Must stay in step with the offsets in onLayout: with A = 40 and B = 10 a header or choice gets
// 50 and an input row 110, enough for its second line.
float QREnumerationNode::getVerticalNodeSize(float) {
    const ThemeSizes s = currentThemeSizes();
    switch (m_type) {
    case Header:
    case StudyDate:
    case Modality:
        return s.A + s.B;
    case CustomStudyDate:
    case CustomModality:
        return 2 * s.A + 3 * s.B;
    }
    // Reached only by a value outside the enumerators, as the switch has no default; such a row
    // takes no height.
    return 0;
}

} // namespace qen
