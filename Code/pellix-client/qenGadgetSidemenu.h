// qen::GadgetSidemenu: the drop-down panel of the application's menu button. Its head shows who
// is signed in (icon, name, logout button) and how the client is connected (a globe coloured by
// the connection quality beside the connection and download status, read from the logic on every
// drawn frame); under a separator it lists five entries. It places itself beside the gadget it
// tracks and closes on any entry, a touch outside the panel or back. What the entries do is
// connected by the application singleton; the menu itself only closes.
#pragma once

#include "core/gui/qenGadgetAnimColor.h"
#include "core/gui/qenGadgetButton.h"
#include "core/rendering/qenRect.h"
#include "core/rendering/qenRectActor.h"
#include "core/rendering/qenTextActor.h"
#include "core/types/qenContainers.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenWeakPointer.h"

namespace qen {

class PellixViewerLogic;

class GadgetSidemenu : public GadgetAnimColor {
    QEN_OBJECT(GadgetSidemenu)
public:
    static constexpr int Layer = 12;

    // Members set up and inserted in drawing order; nothing tracked, no logic, no name.
    GadgetSidemenu();
    ~GadgetSidemenu() override;

    // Globe colour and status text from the logic, then drawn under the menu's fade.
    void onRender(Renderer* r) override;
    // The buttons first; touches that begin on the panel are swallowed, one that begins
    // elsewhere is swallowed too and closes the menu.
    void onTouch(TouchState* t) override;
    void onBack() override;
    void onTimer(float dt) override;
    // Places the panel beside the tracked gadget and its rows inside it; nothing without one.
    void onLayout() override;

    // The gadget beside which the panel opens; laid out again when it changes its activity or
    // laid-out extent. The gadget already tracked changes nothing.
    void trackGadget(Gadget* gadget);
    // The name shown in the head; null or empty shows "Demo". The name is the server's text and
    // is shown literally (escaped for the markup it enters).
    void setUserLoginName(const char* name);
    // The user name text as the head's actor holds it (escaped).
    const String& getUserLoginName() const { return userName->getText(); }
    // The calibration entry's text (the shell names the current mode); its icon stays.
    void setCalibrationText(const char* text);
    // Where the status is read from (held weakly); without one the menu shows no status and a
    // red globe.
    void setLogic(PellixViewerLogic* logic);

    SmartPointer<RectActor> shade;
    SmartPointer<RectActor> frame;
    SmartPointer<RectActor> connectionIcon;
    SmartPointer<TextActor> statusText;
    SmartPointer<RectActor> userIcon;
    SmartPointer<TextActor> userName;
    SmartPointer<GadgetButton> logoutButton;
    SmartPointer<RectActor> separator;
    SmartPointer<GadgetButton> settingsEntry;
    SmartPointer<GadgetButton> calibrationEntry;
    SmartPointer<GadgetButton> aboutEntry;
    SmartPointer<GadgetButton> changelogEntry;
    SmartPointer<GadgetButton> imprintEntry;
    WeakPointer<Gadget> trackedGadget;
    // Where the panel stands since the last placement; all zero before the first.
    Rect panelRect;
    // The five entries in list order; their activity decides the panel height and the rows.
    Vector<GadgetButton*> entries;

private:
    WeakPointer<PellixViewerLogic> m_logic;
};

} // namespace qen
