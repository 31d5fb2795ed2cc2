// qen::GadgetPellixAbout: the product information screen opened from the side menu: a main page
// with the intended use (or the disclaimer) inside the usage tips, the regulatory mark, a button
// that opens the product manual in the browser (only while the installation gives the manual's
// address), one to the legal page and a close button; and a
// legal page with the licence terms whose close returns to the main page. The screen itself shows
// and hides at once; its pages fade.
#pragma once

#include "core/gui/qenGadget.h"
#include "core/gui/qenGadgetAbout.h"
#include "core/gui/qenGadgetLabel.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenString.h"

namespace qen {

class GadgetPellixAbout : public Gadget {
    QEN_OBJECT(GadgetPellixAbout)
public:
    static constexpr int Layer = 16;

    // Both pages built; intendedUse selects the intended-use statement with the CE mark, else the
    // disclaimer with the mark of a build without it. Screen and pages start closed.
    explicit GadgetPellixAbout(bool intendedUse);
    ~GadgetPellixAbout() override;

    // The gadgets underneath keep being drawn, timed and offered touches.
    bool isBlockingUnderlying() override;

    // The screen with its main page.
    void open();
    // The screen and both pages, at once.
    void close();
    // Hands the address to the System's open-URL delegate (the platform's browser).
    void slotOpenUrl(String& url);

    SmartPointer<GadgetAbout> mainPage;
    SmartPointer<GadgetAbout> legalPage;
    SmartPointer<GadgetLabel> markLabel;
};

} // namespace qen
