// qen::GadgetInformationLayer: construction of the bars and buttons, their layout and touches,
// and the drawing of text, scale bar, frame and bars over the view's image.
#include "pellix-client/qenGadgetInformationLayer.h"

#include "core/gui/qenGadgetButton.h"
#include "core/gui/qenGadgetMaximize.h"
#include "core/gui/qenLayoutLinear.h"
#include "core/gui/qenTheme.h"
#include "core/rendering/qenColorPreset.h"
#include "core/rendering/qenPrimActor.h"
#include "core/rendering/qenRenderer.h"
#include "core/system/qenSystem.h"
#include "core/system/qenTouchState.h"
#include "pellix-client/qenAnnotationController.h"
#include "pellix-client/qenGadgetRenderWindow.h"
#include "pellix-client/qenView.h"
#include "pellix-client/qenZadiviVavivu.h"

#include <algorithm>
#include <cmath>

namespace qen {

namespace {

struct ScaleBarUnit {
    float millimetres;
    const char* label;
};

// Rows 0 and 15 are never drawn: one is too long for any screen, the other has no length.
constexpr ScaleBarUnit Units[GadgetInformationLayer::ScaleBarRows] = {
    {5000, "5m - invisible"},
    {2000, "2m"},
    {1000, "1m"},
    {500, "5dm"},
    {200, "2dm"},
    {100, "1dm"},
    {50, "5cm"},
    {20, "2cm"},
    {10, "1cm"},
    {5, "5mm"},
    {2, "2mm"},
    {1, "1mm"},
    {0.5f, "0.5mm"},
    {0.2f, "0.2mm"},
    {0.1f, "0.1mm"},
    {0, "0 - invisible"},
};

BitmapFont* smallFont() {
    const Theme* theme = internal::g_system ? internal::g_system->getTheme() : nullptr;
    return theme ? theme->m_fontSmall.get() : nullptr;
}

Sprite* sprite(const char* name) {
    return internal::g_system ? internal::g_system->getSprite(name) : nullptr;
}

SmartPointer<Gadget> newBar(int direction, const ThemeSizes& sizes) {
    SmartPointer<Gadget> bar(new Gadget);
    SmartPointer<LayoutLinear> layout(new LayoutLinear);
    layout->m_direction = direction;
    layout->m_defaultSize = sizes.C;
    layout->m_spacing = sizes.D;
    bar->setLayout(layout.get());
    return bar;
}

bool isViewMaximised(ZadiviVavivu* shell) {
    GadgetMaximize* maximiser = shell ? shell->getMaximiser() : nullptr;
    return maximiser && maximiser->m_overlay;
}

} // namespace

GadgetInformationLayer::GadgetInformationLayer(View* view)
    : GadgetView(view)
    , scaleText(new TextActor)
    , m_scaleLines(new PrimActor) {
    const ThemeSizes sizes = currentThemeSizes();
    rightColumn = newBar(LayoutLinear::BottomToTop, sizes);
    topRightBar = newBar(LayoutLinear::RightToLeft, sizes);
    shareBar = newBar(LayoutLinear::RightToLeft, sizes);
    topLeftBar = newBar(LayoutLinear::LeftToRight, sizes);

    viewModeButton = addButton(rightColumn.get(), nullptr, 0.85f, "help-viewmode-button");
    // Its icon changes with every mode: drawn at once, not faded in after the main loop's load.
    viewModeButton->m_icon->m_prefetch = false;
    vrPresetsButton = addButton(rightColumn.get(), "icon-volumerendering.png", 0.8f, nullptr);
    lwPresetsButton =
        addButton(rightColumn.get(), "icon-levelwindow-presets.png", 0.9f, "help-preset-button");
    coactButton = addButton(topRightBar.get(), nullptr, 0.7f, "help-coact-button");
    closeButton = addButton(topRightBar.get(), "icon-close.png", 0.7f, "help-close-button");
    closeButton->m_normalFrontColor = ColorPreset::WhiteRed;
    closeButton->setColorBySelection(true);
    maximizeButton = addButton(topRightBar.get(), "icon-maximize.png", 1.0f, "help-maximize-button");
    minimizeButton = addButton(topRightBar.get(), "icon-minimize.png", 1.0f, "help-minimize-button");
    splitButton = addButton(topRightBar.get(), "icon-view-open.png", 0.7f, "help-split-button");
    shareButton = addButton(shareBar.get(), "icon-share.png", 0.9f, "help-share-button");
    shareButton->m_background->m_visible = false;
    // The view connects the other buttons; this one is the layer's own. The press that reaches it
    // has made this view the active one, which the shell shares.
    if (ZadiviVavivu* shell = view ? view->getZadiviVavivu() : nullptr)
        shareButton->signalClicked.connect(shell, &ZadiviVavivu::slotShare);
    inboxButton = addButton(topLeftBar.get(), "icon-menu.png", 0.8f, "help-patientlist-button");
    inboxButton->setLayoutHintSize(Float2(1.5f * sizes.C, 1.5f * sizes.C));
    previousSeriesButton =
        addButton(topLeftBar.get(), "icon-series-lastnew.png", 0.8f, "help-previous-series-button");
    nextSeriesButton =
        addButton(topLeftBar.get(), "icon-series-nextnew.png", 0.8f, "help-next-series-button");
    nextPresentationStateButton =
        addButton(topLeftBar.get(), "icon-key-image-next.png", 0.8f, "help-next-ps-button");

    mainText.setFont(smallFont());
    mainText.setHorizontalAlign(TextActor::AlignLeft);
    mainText.setVerticalAlign(TextActor::AlignInkBottom);
    mainText.setParser(TextActor::ParserMarkup);
    mainText.m_shadow = true;
    mainText.m_scrollLongLines = true;

    scaleText->setFont(smallFont());
    scaleText->setHorizontalAlign(TextActor::AlignRight);
    scaleText->setVerticalAlign(TextActor::AlignCenter);
    scaleText->m_shadow = true;
    m_scaleLines->m_mode = PrimActor::ModeLines;
    m_scaleLines->m_color = ColorPreset::MediumPrimary;
    // Like its label, the bar keeps a dark edge on a bright image.
    m_scaleLines->m_shadow = true;

    // The colours fade from grey to whatever the view sets.
    for (AnimColor* color : {&otherEdgeColor, &edgeColor, &frameColor}) {
        color->setColor(ColorPreset::Gray);
        color->enableAnimation();
    }
    // A button of the right column that comes or goes changes the text's width.
    enableRelayoutOn(8, rightColumn.get());
}

GadgetInformationLayer::~GadgetInformationLayer() = default;

SmartPointer<GadgetButton> GadgetInformationLayer::addButton(Gadget* bar, const char* icon, float scale,
                                                             const char* help) {
    SmartPointer<GadgetButton> button(GadgetButton::create(icon ? sprite(icon) : nullptr));
    button->m_icon->m_visible = true;
    button->m_icon->m_scale = scale;
    if (help)
        button->setHelpResource(help);
    button->setActiveSkipAnim(false);
    bar->insertChild(button.get());
    return button;
}

void GadgetInformationLayer::setViewModeIcon(const char* icon) {
    if (icon == m_viewModeIcon)
        return;
    m_viewModeIcon = icon;
    viewModeButton->m_icon->setSprite(icon);
}

void GadgetInformationLayer::setCoactIcon(const char* icon) {
    if (icon == m_coactIcon)
        return;
    m_coactIcon = icon;
    coactButton->m_icon->setSprite(icon);
}

int GadgetInformationLayer::chooseScaleBarRow(float pixelsPerMillimetre, float limit) {
    if (!std::isfinite(pixelsPerMillimetre))
        return ScaleBarRows - 1;
    for (int row = 0; row < ScaleBarRows; ++row)
        if (pixelsPerMillimetre * Units[row].millimetres <= limit)
            return row;
    return ScaleBarRows - 1;
}

const char* GadgetInformationLayer::scaleBarLabel(int row) {
    return row >= 0 && row < ScaleBarRows ? Units[row].label : "";
}

float GadgetInformationLayer::scaleBarLength(int row) {
    return row >= 0 && row < ScaleBarRows ? Units[row].millimetres : 0.0f;
}

void GadgetInformationLayer::onLayout() {
    const ThemeSizes s = currentThemeSizes();
    // The theme may change after the layer was built (a rotation, a new device metric).
    for (Gadget* bar : {rightColumn.get(), topRightBar.get(), shareBar.get(), topLeftBar.get()}) {
        LayoutLinear* layout = static_cast<LayoutLinear*>(bar->m_layout.get());
        if (layout->m_defaultSize != s.C || layout->m_spacing != s.D) {
            layout->m_defaultSize = s.C;
            layout->m_spacing = s.D;
            bar->postLayout();
        }
    }
    inboxButton->setLayoutHintSize(Float2(1.5f * s.C, 1.5f * s.C));
    const Rect& b = m_bounds;
    textRect = Rect{b.leftTop + Float2(s.D, s.D), b.rightBottom - Float2(s.D, s.D)};
    const float x0 = textRect.leftTop.x, y0 = textRect.leftTop.y;
    const float x1 = textRect.rightBottom.x, y1 = textRect.rightBottom.y;
    rightColumn->setBounds(Rect{Float2(x1 - s.C, y0), Float2(x1, y1)});
    // The two top bars share one row, one filled from the right, the other from the left.
    topRightBar->setBounds(Rect{Float2(x0, y0), Float2(x1, y0 + s.C)});
    topLeftBar->setBounds(Rect{Float2(x0, y0), Float2(x1, y0 + s.C)});
    shareBar->setBounds(Rect{Float2(x0, y0 + s.C + s.B), Float2(x1, y0 + 2 * s.C + s.B)});

    rightColumn->validateLayout();
    Rect text = textRect;
    const Rect& column = rightColumn->m_layoutBounds;
    if (column.height() > 0 && column.width() > 0)
        text.rightBottom.x = column.leftTop.x - s.D;
    mainText.setBounds(text);

    View* view = getView();
    if (AnnotationController* annotations = view ? view->getAnnotationController() : nullptr) {
        annotations->bounds = m_bounds;
        annotations->onLayout();
    }
}

void GadgetInformationLayer::onTouch(TouchState* ts) {
    if (!ts)
        return;
    for (Gadget* bar : {rightColumn.get(), topRightBar.get(), shareBar.get(), topLeftBar.get()})
        bar->forwardTouch(ts);
    View* view = getView();
    if (!view)
        return;
    // Mouse presses count as touches here: a click selects the view as a finger does.
    ZadiviVavivu* shell = view->getZadiviVavivu();
    if (shell && shell->getActiveView() != view && ts->checkBegin(m_bounds, true))
        shell->setActiveView(view);
    if (AnnotationController* annotations = view->getAnnotationController())
        annotations->onTouch(ts);
}

void GadgetInformationLayer::onTimer(float dt) {
    for (Gadget* bar : {rightColumn.get(), topRightBar.get(), shareBar.get(), topLeftBar.get()})
        bar->forwardTimer(dt);
}

void GadgetInformationLayer::onRender(Renderer* renderer) {
    View* view = getView();
    if (!renderer || !view)
        return;
    // The theme's fonts may be replaced after the view was built.
    mainText.setFont(smallFont());
    scaleText->setFont(smallFont());
    view->updateInformationLayer();
    // The update may have changed the right column; its new width holds from this frame on.
    validateLayout();

    GadgetRenderWindow* window = view->getRenderWindow();
    const bool volume = window && window->kovaGetViewMode() == GadgetRenderWindow::Volume3D;
    AnnotationController* annotations = view->getAnnotationController();
    if (annotations && !volume)
        annotations->onRender(renderer);
    if (!renderer->isClipEmpty())
        mainText.onRender(renderer);

    ZadiviVavivu* shell = view->getZadiviVavivu();
    if (pixelsPerMillimetre != 0 && !volume && shell && shell->getInformationLayerSwitch())
        renderScaleBar(renderer);
    if (shell && shell->getViews().size() > 1 && !isViewMaximised(shell))
        renderFrame(renderer);

    for (Gadget* bar : {topLeftBar.get(), topRightBar.get(), shareBar.get(), rightColumn.get()})
        bar->forwardRender(renderer);
}

void GadgetInformationLayer::renderScaleBar(Renderer* renderer) {
    const ThemeSizes s = currentThemeSizes();
    const float h = textRect.height();
    const float room = 0.2f * (h - 4 * s.C - 4 * s.D);
    if (!(room > 0.5f * scaleText->getLineHeight()))
        return;
    const int row = chooseScaleBarRow(pixelsPerMillimetre, std::min(room, s.A));
    const float L = pixelsPerMillimetre * Units[row].millimetres;
    // Row 15 has no length; a scale that is no number chooses it too, with a length of NaN.
    if (row == 0 || row == ScaleBarRows - 1 || !(L > 0) || !showScaleBar)
        return;

    const float q = std::floor(s.A / 4);
    const float x = textRect.rightBottom.x - 0.5f - q;
    const float m = (textRect.leftTop.y + textRect.rightBottom.y) / 2;
    const float top = m - 2.5f * L;
    Vector<Float2>& points = m_scaleLines->m_points;
    points.clear();
    points.push_back(Float2(x, top));
    points.push_back(Float2(x, m + 2.5f * L));
    for (int i = 0; i <= 5; ++i) {
        const float start = i == 0 || i == 5 ? x - q : x - q / 2;
        const float y = top + float(i) * L;
        points.push_back(Float2(start, y));
        points.push_back(Float2(x, y));
    }
    if (!renderer->isClipEmpty())
        m_scaleLines->onRender(renderer);

    String label = Units[row].label;
    View* view = getView();
    GadgetRenderWindow* window = view ? view->getRenderWindow() : nullptr;
    if (window && window->getZoomMode() != 0)
        label = label + "\n(" + window->getZoomText() + ")";
    scaleText->setText(std::move(label));
    // Right end and vertical centre at the anchor: the bounds reach as far as the layer does. The
    // label ends left of the longest ticks and its shadow clear of every tick: a two-line label
    // ("5mm" over "(real)") reaches the inner ticks' rows.
    const Float2 anchor(x - q - 1.5f - s.P, m - 1.5f);
    const float w = m_bounds.width(), half = m_bounds.height();
    scaleText->setBounds(Rect{Float2(anchor.x - w, anchor.y - half), Float2(anchor.x, anchor.y + half)});
    if (!renderer->isClipEmpty())
        scaleText->onRender(renderer);
}

void GadgetInformationLayer::renderFrame(Renderer* renderer) {
    View* view = getView();
    const int n = view && view->getGUI() ? view->getGUI()->m_frameEdges : 15;
    const Float4 edge = edgeColor.getColor();
    const Float4 other = otherEdgeColor.getColor();
    renderBars(renderer, m_bounds, edge, n);
    renderBars(renderer, m_bounds, other, ~n);
    const Rect inner{m_bounds.leftTop + Float2(1, 1), m_bounds.rightBottom - Float2(1, 1)};
    renderBars(renderer, inner, edge * 0.5f, n);
    renderBars(renderer, inner, other * 0.5f, ~n);
}

void GadgetInformationLayer::renderBars(Renderer* renderer, const Rect& r, const Float4& colour, int mask) {
    const float x0 = r.leftTop.x, y0 = r.leftTop.y, x1 = r.rightBottom.x, y1 = r.rightBottom.y;
    const Rect edges[4] = {
        Rect{Float2(x0, y0), Float2(x1, y0 + 1)},
        Rect{Float2(x0, y1 - 1), Float2(x1, y1)},
        Rect{Float2(x0, y0), Float2(x0 + 1, y1)},
        Rect{Float2(x1 - 1, y0), Float2(x1, y1)},
    };
    renderer->pushColor(colour);
    for (int i = 0; i < 4; ++i)
        if ((mask & (1 << i)) && !renderer->isClipEmpty())
            renderer->drawRectInternal(edges[i]);
    renderer->popColor();
}

} // namespace qen
