// qen::test::InformationLayerFixture<Base>: a view test (recorded or drawn) with the theme the
// information layer is measured in (A 32, B 8, C 40, D 4), the phantom shown in the shell's
// first view, the view placed at a rectangle and its layer laid out there, and the markup a
// label gets.
#pragma once

#include "core/gui/qenGadgetButton.h"
#include "core/gui/qenTheme.h"
#include "core/rendering/qenColorPreset.h"
#include "core/rendering/qenColorUtil.h"
#include "pellix-client/qenGadgetInformationLayer.h"
#include "pellix-client/qenGadgetRenderWindow.h"
#include "pellix-client/qenView.h"
#include "pellix-client/qenViewFixture.h"
#include "support/qenPhantomDatum.h"

#include <string>

namespace qen::test {

inline void setInformationLayerTheme(Theme* theme) {
    theme->m_sizeA = 32;
    theme->m_sizeB = 8;
    theme->m_sizeC = 40;
    theme->m_sizeD = 4;
}

// The translated text of a key ("" for none).
inline std::string trText(const char* key) {
    const char* text = Object::tr(key);
    return text ? text : "";
}

// A label as the view writes it: in the label colour, then back to white.
inline std::string labelled(const std::string& label) {
    return util::color2escape(ColorPreset::MediumPrimary) + label + "{color:white}";
}

// Every button of the layer, in a fixed order, with its name for failure messages.
struct LayerButton {
    const char* name;
    GadgetButton* button;
};
inline std::vector<LayerButton> layerButtons(GadgetInformationLayer* l) {
    return {{"viewMode", l->viewModeButton.get()},
            {"vrPresets", l->vrPresetsButton.get()},
            {"lwPresets", l->lwPresetsButton.get()},
            {"coact", l->coactButton.get()},
            {"close", l->closeButton.get()},
            {"maximize", l->maximizeButton.get()},
            {"minimize", l->minimizeButton.get()},
            {"split", l->splitButton.get()},
            {"share", l->shareButton.get()},
            {"inbox", l->inboxButton.get()},
            {"previousSeries", l->previousSeriesButton.get()},
            {"nextSeries", l->nextSeriesButton.get()},
            {"nextPresentationState", l->nextPresentationStateButton.get()}};
}

template <class Base>
class InformationLayerFixture : public Base {
protected:
    void SetUp() override {
        Base::SetUp();
        if (this->IsSkipped() || this->HasFatalFailure())
            return;
        setInformationLayerTheme(this->system().getTheme());
        this->system().getTheme()->m_maxViews = 4;
    }

    GadgetInformationLayer* layerOf(View* v) const { return v->getInformationLayer(); }
    GadgetInformationLayer* layer() const { return layerOf(this->view); }

    // The phantom (with the options) in view v, its scene built.
    Datum* show(View* v, const PhantomDatumOptions& options = {}, uint64_t serial = 1) {
        Datum* datum = this->phantom(options, serial);
        v->setDatum(datum, this->defaults());
        return datum;
    }
    // v's gadgets at r, laid out, the render window's scene built for it.
    void place(View* v, const Rect& r) {
        v->getGUI()->setBounds(r);
        v->getGUI()->validateLayout();
        GadgetRenderWindow* window = v->getRenderWindow();
        window->setBounds(r);
        window->validateLayout();
        window->onTimer(1);
        GadgetInformationLayer* l = layerOf(v);
        l->setBounds(r);
        l->validateLayout();
    }
    // The view's update and the text it wrote.
    std::string text(View* v) {
        v->updateInformationLayer();
        return layerOf(v)->mainText.getText();
    }
    // Every colour and button fade of the layer finished.
    void settle(View* v) {
        GadgetInformationLayer* l = layerOf(v);
        for (AnimColor* c : {&l->otherEdgeColor, &l->edgeColor, &l->frameColor})
            c->skipAnimation();
        for (const LayerButton& b : layerButtons(l)) {
            b.button->m_animColor.skipAnimation();
            b.button->m_frontColor.skipAnimation();
            b.button->m_backColor.skipAnimation();
            b.button->notify(16);
        }
        l->postLayout();
        l->validateLayout();
    }
};

} // namespace qen::test
