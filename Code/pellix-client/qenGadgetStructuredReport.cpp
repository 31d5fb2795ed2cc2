// qen::GadgetStructuredReport: the paper a report is shown on; its markup comes from
// qenStructuredReportMarkup.cpp.
#include "pellix-client/qenGadgetStructuredReport.h"

#include "core/gui/qenTheme.h"
#include "core/rendering/qenColorPreset.h"
#include "core/rendering/qenRenderer.h"
#include "core/rendering/qenSprite.h"
#include "core/system/qenSystem.h"
#include "pellix-client/qenGadgetInformationLayer.h"
#include "pellix-client/qenView.h"
#include "pellix-client/qenZadiviVavivu.h"
#include "repo/qenDatum.h"
#include "repo/qenDatumExtStructuredReport.h"

namespace qen {

GadgetStructuredReport::GadgetStructuredReport(View* view)
    : GadgetView(view)
    , m_text(new GadgetText())
    , m_scrollArea(new GadgetScrollarea()) {
    m_text->m_text->setParser(TextActor::ParserMarkup);
    m_text->m_text->m_shadow = false;
    m_text->m_text->m_scrollLongLines = false;
    // The centred heading is centred on the sheet, as its bar spans the sheet, not over the
    // report's widest line (which would move it with the content).
    m_text->m_text->m_alignLinesToBounds = true;
    m_scrollArea->m_scrollbar->m_thumbActor.m_color = ColorPreset::DarkGray;
    m_scrollArea->insertChild(m_text.get());
    insertChild(m_scrollArea.get());
}

GadgetStructuredReport::~GadgetStructuredReport() = default;

bool GadgetStructuredReport::hasReport() const {
    View* view = getView();
    Datum* datum = view ? view->getDatum() : nullptr;
    return datum && datum->ext->structuredReport;
}

void GadgetStructuredReport::setupText() {
    View* view = getView();
    Datum* datum = view ? view->getDatum() : nullptr;
    if (!datum || !datum->ext->structuredReport)
        return;
    String markup;
    parseReport(markup, datum->ext->structuredReport->root, 1);
    m_markup = std::move(markup);
    m_text->setText(m_markup.c_str());
    postLayout();
    m_scrollArea->postLayout();
}

void GadgetStructuredReport::onLayout() {
    if (!hasReport())
        return;
    const ThemeSizes s = currentThemeSizes();
    const Rect& b = m_bounds;
    Rect paper{Float2(b.leftTop.x + s.A, b.leftTop.y + s.A + s.D),
               Float2(b.rightBottom.x - s.A, b.rightBottom.y - s.A)};

    View* view = getView();
    GadgetInformationLayer* layer = view ? view->getInformationLayer() : nullptr;
    if (layer) {
        const Float2 text = layer->mainText.getActualSize();
        if (text.y < s.A)
            paper.rightBottom.y -= text.y + s.D;
        else if (text.x > (b.width() - paper.width()) / 2)
            paper.rightBottom.y -= text.y;
    }
    ZadiviVavivu* shell = view ? view->getZadiviVavivu() : nullptr;
    if (shell && shell->getInformationLayerSwitch() == 0)
        paper.leftTop.y -= s.C + 2 * s.D;
    // The share button (drawn after the sheet) stands in the second row at the right edge, over
    // the paper's top-right corner and its shadow: while it shows, the paper starts below it.
    if (layer && layer->shareBar) {
        const Rect& share = layer->shareBar->m_layoutBounds;
        if (share.width() > 0 && share.height() > 0 && share.rightBottom.y + s.D > paper.leftTop.y)
            paper.leftTop.y = share.rightBottom.y + s.D;
    }

    m_paperRect = paper;
    m_textRect = Rect{Float2(paper.leftTop.x + s.E, paper.leftTop.y + s.E),
                      Float2(paper.rightBottom.x - s.E, paper.rightBottom.y - s.E)};
    m_scrollArea->setBounds(m_textRect);
}

void GadgetStructuredReport::onRender(Renderer* r) {
    if (!r || !hasReport())
        return;
    m_sheet.m_sprite = nullptr;
    m_sheet.m_color = ColorPreset::Gray;
    m_sheet.m_bounds = m_bounds;
    if (!r->isClipEmpty())
        m_sheet.onRender(r);

    if (!m_paperSprite) {
        m_sheet.setSprite("icon-paper.png");
        m_paperSprite = m_sheet.m_sprite;
    }
    m_sheet.m_sprite = m_paperSprite;
    m_sheet.m_color = ColorPreset::White;
    // The sprite's shadow lies outside the paper area, to the right and below.
    const float w = m_paperRect.width(), h = m_paperRect.height();
    m_sheet.m_bounds = Rect{m_paperRect.leftTop, Float2(m_paperRect.rightBottom.x + 0.0533333f * w,
                                                        m_paperRect.rightBottom.y + 0.04f * h)};
    if (!r->isClipEmpty())
        m_sheet.onRender(r);

    if (!r->isClipEmpty())
        m_scrollArea->forwardRender(r);
}

void GadgetStructuredReport::onTouch(TouchState* t) {
    if (!t || !hasReport())
        return;
    m_scrollArea->forwardTouch(t);
}

void GadgetStructuredReport::onTimer(float dt) {
    if (!hasReport())
        return;
    m_scrollArea->forwardTimer(dt);
    postLayout();
}

} // namespace qen
