// qen::GadgetChangelog: the "what is new" screen: a panel over a darkened screen with a title,
// a close button and a scrolling column of feature cards (qen::GadgetFeature) separated by thin
// lines (qen::GadgetSeparator). The panel is sized around one card illustration, a 3:4 portrait
// area fitted to the framebuffer.
#pragma once

#include "core/gui/qenGadget.h"
#include "core/gui/qenGadgetAnimColor.h"
#include "core/gui/qenGadgetButton.h"
#include "core/gui/qenGadgetScrollarea.h"
#include "core/rendering/qenRectActor.h"
#include "core/rendering/qenTextActor.h"
#include "core/types/qenSignal.h"
#include "core/types/qenSmartPointer.h"

namespace qen {

class GadgetFeature;

class GadgetChangelog : public GadgetAnimColor {
    QEN_OBJECT(GadgetChangelog)
public:
    // Panel, veil, title, the scroll area around an empty column, and a close button that
    // deactivates the screen.
    GadgetChangelog();
    ~GadgetChangelog() override;

    // Appends a separator to the column.
    void addSeparator();
    // Appends the card to the column; null and invalid cards are ignored.
    void addFeature(GadgetFeature* feature);
    // Width and height of a card's illustration: the smaller of 0.75 × the framebuffer width and
    // 0.4875 × its height, and 4/3 of that, in whole pixels.
    static Float2 getOptimalFeatureImageSize();

    // Under the fade: veil, panel, title, close button, column.
    void onRender(Renderer* r) override;
    // Close button, column, then every remaining new touch is swallowed.
    void onTouch(TouchState* t) override;
    // signalClose when connected, else a fade out.
    void onBack() override;
    void onTimer(float dt) override;
    // The panel centred around one illustration; title and close button on top, the column
    // below.
    void onLayout() override;

    Signal<void()> signalClose;
    SmartPointer<RectActor> m_panel;
    SmartPointer<RectActor> m_veil;
    SmartPointer<TextActor> m_title;
    SmartPointer<GadgetScrollarea> m_scrollarea;
    SmartPointer<Gadget> m_content;
    SmartPointer<GadgetButton> m_closeButton;
};

} // namespace qen
