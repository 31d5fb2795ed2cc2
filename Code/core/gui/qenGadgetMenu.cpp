// qen::GadgetMenu: building the rows, placing the panel beside the tracked gadget (or centred),
// and the passes it drives by hand over the scroll area.
#include "core/gui/qenGadgetMenu.h"

#include "core/gui/qenLayoutGrid.h"
#include "core/gui/qenTheme.h"
#include "core/gui/qenUnitBorder.h"
#include "core/rendering/qenColorPreset.h"
#include "core/rendering/qenRectSearch.h"
#include "core/rendering/qenRenderer.h"
#include "core/rendering/qenTextFit.h"
#include "core/system/qenSystem.h"
#include "core/system/qenTouchState.h"

#include <algorithm>
#include <cmath>

namespace qen {

namespace {

// Notification bits on which the menu follows its gadget: activity (4) and laid-out bounds (8).
constexpr int kTrackMask = 12;
// A row inserted or removed (1), its hint size (2), activity (4) and colour steps (16).
constexpr int kRowMask = 23;
// The panel is at most this share of the menu's height (plus one unit); longer menus scroll.
constexpr float kMaxHeightShare = 0.7f;

Theme* theme() {
    return internal::g_system ? internal::g_system->getTheme() : nullptr;
}

bool finite(const Rect& r) {
    return std::isfinite(r.leftTop.x) && std::isfinite(r.leftTop.y) && std::isfinite(r.rightBottom.x) &&
           std::isfinite(r.rightBottom.y);
}

// The menu's grid. The grid gives a title one cell; a title spans its row, and the content is at
// least as wide as the longest title, so no title runs past the panel.
class MenuGrid : public LayoutGrid {
public:
    void computeLayout(Gadget* content) override {
        LayoutGrid::computeLayout(content);
        Rect& extent = content->m_layoutBounds;
        float width = extent.width();
        Vector<Gadget*> titles;
        for (Gadget* child : content->m_children) {
            auto* title = dynamic_cast<GadgetLabel*>(child);
            if (!title || dynamic_cast<GadgetButton*>(child) || !title->isVisible())
                continue;
            titles.push_back(title);
            width = std::max(width, std::ceil(title->m_text->getActualSize().x));
        }
        for (Gadget* title : titles) {
            const Rect& r = title->getBounds();
            title->setBounds(Rect{r.leftTop, Float2(r.leftTop.x + width, r.rightBottom.y)});
        }
        extent.rightBottom.x = extent.leftTop.x + width;
    }
};

} // namespace

GadgetMenu::GadgetMenu()
    : m_content(new Gadget())
    , m_panel(makeUnitBorder("border-white-filled.png", ColorPreset::DarkGray))
    , m_highlight(makeUnitBorder("border-white-empty.png", ColorPreset::Primary))
    , m_scrollArea(new GadgetScrollarea()) {
    m_scrollArea->insertChild(m_content.get());
    m_scrollArea->m_parent = this;
}

GadgetMenu::~GadgetMenu() {
    trackGadget(nullptr);
    m_scrollArea->m_parent = nullptr;
}

void GadgetMenu::addRow(Gadget* row, int layer) {
    row->setLayer(layer);
    m_content->insertChild(row);
    enableRelayoutOn(kRowMask, row);
    m_scrollArea->enableRelayoutOn(kRowMask, row);
    m_content->enableRelayoutOn(kRowMask, row);
    postLayout();
}

GadgetLabel* GadgetMenu::addTitle(int row, const char* text) {
    const Theme* t = theme();
    SmartPointer<GadgetLabel> label(new GadgetLabel());
    label->setContent(text ? text : "", nullptr);
    label->m_text->setHorizontalAlign(TextActor::AlignLeft);
    label->m_text->setFont(t ? t->m_fontMedium.get() : nullptr);
    label->m_text->m_color = ColorPreset::Primary;
    label->m_text->m_scrollLongLines = false;
    label->setFrontLayout(GadgetLabel::LayoutFillToo);
    label->setLayoutHintSize(Float2(0, t ? float(t->m_sizeA) : 0.0f));
    addRow(label.get(), row);
    return label.get();
}

GadgetButton* GadgetMenu::addEntry(int row, const char* text, const char* icon, const char* helpResource) {
    const Theme* t = theme();
    SmartPointer<GadgetButton> button(new GadgetButton());
    Sprite* sprite = icon && internal::g_system ? internal::g_system->getSprite(icon) : nullptr;
    button->setContent(text ? text : "", sprite);
    button->m_text->setFont(t ? t->m_fontSmall.get() : nullptr);
    button->m_text->m_scrollLongLines = false;
    button->m_text->setWordWrap(wholePixel(2.5f * (t ? float(t->m_sizeA) : 0.0f)));
    button->m_icon->m_scale = 0.8f;
    button->m_background->m_visible = false;
    button->setFrontLayout(GadgetLabel::LayoutIconAboveText);
    button->signalClicked.connect(this, &Gadget::deactivate);
    if (helpResource)
        button->setHelpResource(helpResource);
    addRow(button.get(), row);
    return button.get();
}

float GadgetMenu::entryWidth(float minimum, float step) {
    // Entries share one cell width. A caption too long for it, in a font the platform draws
    // wider than the theme's sizes assume, widens every cell so that each caption fits its two
    // lines without a word cut; the captions then wrap at the cell's own width.
    float width = minimum;
    Vector<GadgetButton*> entries;
    for (Gadget* child : m_content->m_children) {
        auto* entry = dynamic_cast<GadgetButton*>(child);
        if (!entry || !entry->isVisible() || !entry->m_text->m_visible)
            continue;
        entries.push_back(entry);
        width = std::max(width, widthForLines(*entry->m_text, minimum, EntryCaptionLines, step));
    }
    const int wrap = wholePixel(width);
    for (GadgetButton* entry : entries)
        entry->m_text->setWordWrap(wrap);
    return float(wrap);
}

void GadgetMenu::trackGadget(Gadget* g) {
    retrack(m_trackedGadget, g, kTrackMask);
}

void GadgetMenu::onBack() {
    setActive(false);
}

void GadgetMenu::onTimer(float dt) {
    GadgetAnimColor::onTimer(dt);
    if (m_scrollArea->isTimed())
        m_scrollArea->onTimer(dt);
}

void GadgetMenu::onTouch(TouchState* ts) {
    if (!ts)
        return;
    if (m_scrollArea->isTouchable()) {
        m_scrollArea->validateLayout();
        m_scrollArea->onTouch(ts);
    }
    // The wheel over the panel scrolls the rows when they scroll and is kept either way: a turn
    // meant for the menu never closes it or reaches what lies beneath (a view's slices).
    while (TouchButton* turn = ts->acquireWheel(this, m_panel->m_bounds))
        m_scrollArea->scrollByWheel(turn->value);
    if (ts->acquireBegin(this, true))
        deactivate();
}

void GadgetMenu::onLayout() {
    const Theme* t = theme();
    const float A = t ? float(t->m_sizeA) : 0.0f;
    const float B = t ? float(t->m_sizeB) : 0.0f;
    const float P = t ? float(t->m_pixelScale) : 1.0f;
    const float lineHeight = t && t->m_fontSmall ? float(t->m_fontSmall->m_lineHeight) : 0.0f;

    SmartPointer<LayoutGrid> grid(new MenuGrid());
    grid->m_cellWidth = entryWidth(2 * A, B);
    grid->m_cellHeight = A + 2 * lineHeight;
    grid->m_spacingX = B;
    grid->m_spacingY = B;
    m_content->setLayout(grid.get());
    m_content->validateLayout();
    const float cw = m_content->m_layoutBounds.width();
    const float ch = m_content->m_layoutBounds.height();

    const Rect area = m_bounds;
    // Rows taller than the panel scroll, and the scroll area's bar then takes its strip from the
    // view: the panel grows by it, so that the last column is not cut.
    const bool scrolls = ch > kMaxHeightShare * area.height();
    const float w = cw + A + (scrolls ? m_scrollArea->scrollbarWidth() : 0.0f);
    const float h = std::min(ch, kMaxHeightShare * area.height()) + A;

    Rect popup;
    bool placed = false;
    if (Gadget* tracked = m_trackedGadget.get()) {
        tracked->validateLayout();
        const Rect target = tracked->m_layoutBounds;
        m_highlight->m_bounds = target;
        RectSearch search;
        search.m_area = area;
        search.m_target = target;
        search.m_gap = 1.5f * P;
        search.m_size = Float2(w, h);
        search.m_step = 1;
        placed = finite(target) && search.search(popup);
    }
    if (!placed) {
        const Float2 leftTop(area.leftTop.x + (area.width() - w) / 2,
                             area.leftTop.y + (area.height() - h) / 2);
        popup = Rect{leftTop, leftTop + Float2(w, h)};
    }
    m_scrollArea->setBounds(
        Rect{popup.leftTop + Float2(A / 2, A / 2), popup.rightBottom - Float2(A / 2, A / 2)});
    m_panel->m_bounds = popup;
    m_layoutBounds = popup;
}

void GadgetMenu::onRender(Renderer* r) {
    if (!r)
        return;
    r->pushColor(m_animColor.getColor());
    if (!r->isClipEmpty())
        m_panel->onRender(r);
    if (Gadget* tracked = m_trackedGadget.get()) {
        // The gadget that called the menu stays visible above whatever the panel covers.
        if (tracked->isVisible()) {
            tracked->validateLayout();
            tracked->onRender(r);
        }
        if (!r->isClipEmpty())
            m_highlight->onRender(r);
    }
    if (m_scrollArea->isVisible()) {
        m_scrollArea->validateLayout();
        m_scrollArea->onRender(r);
    }
    r->popColor();
}

} // namespace qen
