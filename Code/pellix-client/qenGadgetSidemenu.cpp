// qen::GadgetSidemenu: building the head and the entries, placing the panel beside the tracked
// gadget, the status read on every drawn frame, and the touches that close it.
#include "pellix-client/qenGadgetSidemenu.h"

#include "core/gui/qenTheme.h"
#include "core/gui/qenUnitBorder.h"
#include "core/rendering/qenColorPreset.h"
#include "core/rendering/qenColorUtil.h"
#include "core/rendering/qenRectSearch.h"
#include "core/rendering/qenRenderer.h"
#include "core/system/qenSystem.h"
#include "core/system/qenTouchState.h"
#include "pellix/qenPellixViewerLogic.h"

#include <algorithm>
#include <cmath>

namespace qen {

namespace {

// Activity (4) and laid-out bounds (8) of the tracked gadget.
constexpr int kTrackMask = 12;

// Null without a system. The callers then fall back to sizes of 0, a pixel scale of 1 and no font.
Theme* theme() {
    return internal::g_system ? internal::g_system->getTheme() : nullptr;
}

Sprite* sprite(const char* name) {
    return internal::g_system ? internal::g_system->getSprite(name) : nullptr;
}

SmartPointer<RectActor> iconActor(const char* name) {
    SmartPointer<RectActor> actor(new RectActor());
    actor->setSprite(name);
    actor->m_scaleMode = RectActor::ScaleFit;
    actor->m_scale = 1;
    return actor;
}

// What sets one menu entry apart from the others. A null help key means the entry gets no help
// resource, and markup says whether its label is parsed as markup.
struct EntrySetup {
    const char* key;
    const char* icon;
    float iconScale;
    const char* help;
    bool markup;
};

// The rows stand in the same order as the entries list in the constructor, which pairs the two by
// index. An entry added there needs its row at the same place here, or the loop reads past the
// table.
constexpr EntrySetup kEntries[] = {
    {"settings", "icon-settings2.png", 0.7f, "help-settings", false},
    {"dicom-calibration-mode-off", "icon-calibrate.png", 0.7f, nullptr, false},
    {"about-product", "icon-tip.png", 1.0f, "help-tips-button", true},
    {"changelog-title", "icon-changelog.png", 0.75f, "help-changelog-button", true},
    {"imprint", "icon-silcrow.png", 0.75f, "help-imprint-button", true},
};

} // namespace

GadgetSidemenu::GadgetSidemenu()
    : shade(new RectActor())
    , frame(makeUnitBorder("border-bright.png", ColorPreset::Gray))
    , connectionIcon(iconActor("icon-globe.png"))
    , statusText(new TextActor())
    , userIcon(iconActor("icon-user.png"))
    , userName(new TextActor())
    , logoutButton(new GadgetButton())
    , separator(new RectActor())
    , settingsEntry(new GadgetButton())
    , calibrationEntry(new GadgetButton())
    , aboutEntry(new GadgetButton())
    , changelogEntry(new GadgetButton())
    , imprintEntry(new GadgetButton()) {
    m_layer = Layer;
    const Theme* t = theme();
    shade->m_color = Float4(0, 0, 0, 0.5f);

    statusText->setHorizontalAlign(TextActor::AlignLeft);
    statusText->setVerticalAlign(TextActor::AlignCenter);
    statusText->setFont(t ? t->m_fontSmall.get() : nullptr);

    // The picture arrives from the background loader and fades in.
    userIcon->m_prefetch = true;
    userName->setHorizontalAlign(TextActor::AlignLeft);
    userName->setVerticalAlign(TextActor::AlignCenter);
    userName->setAutoSize(true);
    // The name is escaped markup (setUserLoginName), so its braces show as they are.
    userName->setParser(TextActor::ParserMarkup);

    logoutButton->setContent(nullptr, sprite("icon-logout.png"));
    logoutButton->m_icon->m_scale = 0.6f;
    logoutButton->setHelpResource("help-logout-button");
    // The menu only closes itself here; this class does no signing out.
    logoutButton->signalClicked.connect(this, &Gadget::deactivate);

    separator->m_color = ColorPreset::White;

    // Plain pointers for looping in display order; the smart pointer members own the buttons, so
    // the list must not outlive them.
    entries = {settingsEntry.get(), calibrationEntry.get(), aboutEntry.get(), changelogEntry.get(),
               imprintEntry.get()};
    for (size_t i = 0; i < entries.size(); ++i) {
        GadgetButton* entry = entries[i];
        const EntrySetup& setup = kEntries[i];
        entry->setFrontLayout(GadgetLabel::LayoutIconBesideText);
        if (setup.markup)
            entry->m_text->setParser(TextActor::ParserMarkup);
        entry->setContent(tr(setup.key), sprite(setup.icon));
        entry->m_icon->m_scale = setup.iconScale;
        if (setup.help)
            entry->setHelpResource(setup.help);
        entry->m_text->setVerticalAlign(TextActor::AlignInkCenter);
        entry->m_text->setFont(t ? t->m_fontMedium.get() : nullptr);
        // Fully transparent, so the panel shows through an entry in its normal state.
        entry->m_normalBackColor = Float4(0, 0, 0, 0);
        entry->setColorBySelection(false);
        // All entries start active. onLayout leaves out inactive ones, so deactivating an entry
        // also closes its gap once the menu is laid out again.
        entry->setActiveSkipAnim(true);
        // Closing first: the receivers the application connects later see the menu closed.
        entry->signalClicked.connect(this, &Gadget::deactivate);
    }

    insertChild(shade.get());
    insertChild(frame.get());
    insertChild(connectionIcon.get());
    insertChild(statusText.get());
    insertChild(userIcon.get());
    insertChild(userName.get());
    insertChild(logoutButton.get());
    insertChild(separator.get());
    for (GadgetButton* entry : entries)
        insertChild(entry);
}

// Ends the tracking while the members still exist.
GadgetSidemenu::~GadgetSidemenu() {
    trackGadget(nullptr);
}

void GadgetSidemenu::trackGadget(Gadget* gadget) {
    // Tracking the same gadget again changes nothing. Null is allowed and ends the tracking, after
    // which onLayout returns early and leaves everything where it stood.
    if (gadget == trackedGadget.get())
        return;
    retrack(trackedGadget, gadget, kTrackMask);
}

// Null and the empty string both show "Demo". The escaped copy is a temporary that lives until
// setText returns, so its c_str() is valid for the call.
void GadgetSidemenu::setUserLoginName(const char* name) {
    // The name is a server option: nothing in it may style the text it enters.
    userName->setText(name && *name ? util::escapeMarkup(String(name)).c_str() : "Demo");
}

void GadgetSidemenu::setCalibrationText(const char* text) {
    // setContent takes text and picture together, so the present picture is passed in again to
    // keep it.
    calibrationEntry->setContent(text, calibrationEntry->m_icon->m_sprite.get());
}

void GadgetSidemenu::setLogic(PellixViewerLogic* logic) {
    // Null is accepted: onRender then shows a red globe and an empty status.
    m_logic = logic;
}

void GadgetSidemenu::onBack() {
    setActive(false);
}

void GadgetSidemenu::onTimer(float dt) {
    GadgetAnimColor::onTimer(dt);
}

void GadgetSidemenu::onLayout() {
    Gadget* tracked = trackedGadget.get();
    if (!tracked)
        return;
    const Theme* t = theme();
    const float A = t ? float(t->m_sizeA) : 0.0f;
    const float B = t ? float(t->m_sizeB) : 0.0f;
    const float S = t ? float(t->m_pixelScale) : 1.0f;
    const float L = t ? float(t->m_minSide) : 0.0f;

    shade->m_bounds = m_bounds;

    // 3.5 units for the head and one for each active entry: with A = 40 and five active entries,
    // 140 + 200 = 340. The placing loop at the end applies the same test, so the two must stay in
    // step.
    float h = float(3.5 * double(A));
    for (GadgetButton* entry : entries)
        if (entry->isActive())
            h += A;
    // Nine units wide, but at least one unit short of the screen's shorter side: with A = 40 and L
    // = 320 that is min(360, 280) = 280.
    const float w = std::min(float(9 * (t ? t->m_sizeA : 0)), L - A);

    // The search aims at the tracked gadget's laid-out bounds, so they must be current before they
    // are read.
    tracked->validateLayout();
    RectSearch search;
    search.m_area = m_bounds;
    search.m_target = tracked->m_layoutBounds;
    search.m_gap = 0;
    search.m_size = Float2(w, h);
    Rect placed;
    // Nothing fits (or the inputs are no numbers): the panel stays where it stood.
    if (search.search(placed))
        panelRect = placed;
    const Rect P = panelRect;

    // The laid-out bounds are the panel alone, although the shade covers all of m_bounds.
    m_layoutBounds = P;
    frame->m_bounds = P;

    const float x0 = P.leftTop.x + B, x1 = P.rightBottom.x - B, y0 = P.leftTop.y + B;
    const float statusTop = y0 + 1.5f * A;

    // The globe stands left of the status block, half a unit square, the text beside it.
    const float iconSize = A / 2;
    const float textLeft = x0 + iconSize + B;
    // The height depends on the wrapping and the wrapping on the width. So the width is set first
    // with a box of no height, the text is measured, and the final box follows.
    statusText->setWordWrap(int(x1 - textLeft));
    statusText->setBounds(Rect{Float2(textLeft, statusTop), Float2(x1, statusTop)});
    const float th = statusText->getActualSize().y;
    // Two B of air are added to the measured height: with th = 30 and B = 10 the block is 50 high,
    // and the globe and the text are centred 25 below its top.
    const float sb = statusTop + th + 2 * B;
    statusText->setBounds(Rect{Float2(textLeft, statusTop), Float2(x1, sb)});
    const float cy = (statusTop + sb) / 2;
    connectionIcon->m_bounds = Rect{Float2(x0, cy - iconSize / 2), Float2(x0 + iconSize, cy + iconSize / 2)};

    // The head row is 1.5 A high and the button A, so a quarter unit stays free above and below:
    // with A = 40 it runs from y0 + 10 to y0 + 50.
    logoutButton->setBounds(Rect{Float2(x1 - 1.5f * A, y0 + 0.25f * A), Float2(x1, y0 + 1.25f * A)});
    userIcon->m_bounds = Rect{Float2(x0, y0), Float2(x0 + A, y0 + 1.5f * A)};
    // Takes what the picture and the logout button leave of the row, with a gap of B on both
    // sides.
    const Rect nameBounds{Float2(x0 + A + B, y0), Float2(x1 - 1.5f * A - B, y0 + 1.5f * A)};
    userName->setWordWrap(int(nameBounds.width()));
    userName->setBounds(nameBounds);

    separator->m_bounds = Rect{Float2(x0, sb), Float2(x1, sb + 2 * S)};

    // Starts from the measured status block, so a status of more lines pushes the separator and
    // all entries down.
    float y = sb + 2 * S + B;
    for (GadgetButton* entry : entries) {
        if (!entry->isActive())
            continue;
        entry->setBounds(Rect{Float2(x0, y), Float2(x1, y + A)});
        y += A;
    }
}

void GadgetSidemenu::onRender(Renderer* r) {
    PellixViewerLogic* logic = m_logic.get();
    // Read anew on each drawn frame, so no signal from the logic is needed to keep the display
    // current.
    float q = logic ? logic->getConnectionQuality() : 0.0f;
    // The finite test must come first: std::clamp would let a NaN through into the colour. NaN and
    // infinity count as no connection.
    q = std::isfinite(q) ? std::clamp(q, 0.0f, 1.0f) : 0.0f;
    // A straight blend: q = 0.25 gives a quarter of green and three quarters of red.
    connectionIcon->m_color = ColorPreset::Green * q + ColorPreset::Red * (1 - q);
    String status = logic ? logic->getConnectionStatus() : String();
    const String download = logic ? logic->getDownloadStatus() : String();
    if (!download.empty())
        status += String("\n") + download;
    // Only a changed text costs a new layout; frames with the same status go straight to drawing.
    if (status != statusText->getText()) {
        statusText->setText(std::move(status));
        // The status block's height places the separator and the entries.
        postLayout();
        // Done at once, before the base class draws, so this frame already shows the entries in
        // their new places.
        validateLayout();
    }
    GadgetAnimColor::onRender(r);
}

void GadgetSidemenu::onTouch(TouchState* t) {
    // The children come first, so a touch on an entry or the logout button is theirs before the
    // panel takes the rest.
    Gadget::onTouch(t);
    if (!t)
        return;
    // Touches on the panel never reach what lies below it.
    while (t->acquireBegin(this, panelRect, true)) {
    }
    // The loop above has taken every free touch on the panel, so one that can still be claimed
    // began outside it and closes the menu. It is claimed too, and does not reach what lies below.
    if (t->acquireBegin(this, true))
        setActive(false);
}

} // namespace qen
