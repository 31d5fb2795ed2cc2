// qen::PatientList: the inbox: a tree list with the tabs inbox, contacts and messages, and
// query/retrieve. The shell owns it and activates its gadget at start, so the client always opens
// on the inbox. Declared here with what the shell connects and calls.
#pragma once

#include "core/gui/qenGadget.h"
#include "core/gui/qenGadgetButton.h"
#include "core/gui/qenGadgetTabBar.h"
#include "core/gui/qenGadgetTreeListNode.h"
#include "core/types/qenContainers.h"
#include "core/types/qenGUID.h"
#include "core/types/qenItem.h"
#include "core/types/qenObject.h"
#include "core/types/qenSignal.h"
#include "core/types/qenSmartPointer.h"
#include "pellix-client/inbox/qenPatientNode.h"

namespace qen {

class Datum;
class PellixViewerLogic;
class SyncEvent;

class PatientList : public Object {
    QEN_OBJECT(PatientList)
public:
    // The inbox list's layer among the root's children.
    static constexpr int Layer = 8;
    // The hidden tab that shows the extra page (settings, password change).
    static constexpr int ExtraTab = 4;

    // logic: the application logic (plain; the shell owns both).
    explicit PatientList(PellixViewerLogic* logic)
        : m_logic(logic)
        , m_gui(new Gadget)
        , m_microphoneButton(new GadgetButton)
        , m_tabBar(new GadgetTabBar) {
        // The microphone button joins the list's tool bar when the list is built.
        m_gui->setLayer(Layer);
        // Inbox, contacts and messages, query/retrieve, a spare, and the extra page's tab.
        for (const char* icon : {"icon-inbox.png", "icon-chat.png", "icon-queryretrieve.png",
                                 "icon-inbox.png", "icon-settings2.png"})
            m_tabBar->addTab(int(m_tabBar->m_tabs.m_children.size()), icon);
        // The bar joins the list's gadget when the list's pages are built.
    }

    // The list's gadget, a child of the root.
    Gadget* getGUI() const { return m_gui.get(); }
    GadgetButton* getMicrophoneButton() const { return m_microphoneButton.get(); }

    // The root of the hidden tab: a page the application singleton hands in.
    void setExtraNode(GadgetTreeListNode* node) { m_extraNode = node; }
    GadgetTreeListNode* getExtraNode() const { return m_extraNode.get(); }
    // Shows the tab, with the tab signal.
    void selectTab(int position) { m_tabBar->selectTab(position, false); }
    // The tabs; badges show the unseen data items (tab 0) and messages (tab 1).
    GadgetTabBar* getTabBar() const { return m_tabBar.get(); }

    void resetAll() {}
    void selectInbox() {}
    void resetToPatientTab() {}
    void closeClicked() {}
    void resetMessaging() {}
    void updateList() {}
    void slotHandleNotificationExtraData(const Item&) {}
    void slotServerListUpdated() {}
    void slotSendAudioMsg(const GUID&) {}
    void slotSendEmptyAudioMsg(const GUID&) {}
    void slotEventReceived(const GUID&, const GUID&, SyncEvent*) {}
    void slotShowOutboxMessage(SyncEvent*) {}
    void slotContactListUpdated() {}
    void slotReceiveQRInformation(const Item&) {}
    // The next (previous) viewable series of the item's study in inbox order for the user,
    // wrapping around within the study; null when there is none other than the item. The inbox
    // tree's series navigation answers them; until it is built there is no next series.
    Datum* findNextSeries(Datum*, const GUID&) { return nullptr; }
    Datum* findPrevSeries(Datum*, const GUID&) { return nullptr; }
    // The first presentation state listed under the series, and the one after current; null
    // when there is none. The inbox tree answers them; until it is built there is none.
    Datum* findFirstPresentationStateOfDatum(Datum*, const GUID&) { return nullptr; }
    Datum* findNextPresentationState(Datum*, Datum*, const GUID&) { return nullptr; }

    // The rows to share: the shell appends them, and they go to the contact chosen next.
    void appendToShareQueue(PatientNode* node) { m_shareQueue.push_back(SmartPointer<PatientNode>(node)); }
    const Vector<SmartPointer<PatientNode>>& getShareQueue() const { return m_shareQueue; }
    // The contacts tab at its root, without the tab signal (the user shares from the viewer).
    void switchToContactsTabAtRoot() { m_tabBar->selectTab(ContactsTab, true); }
    static constexpr int ContactsTab = 1;

    // A composed message: text, receiver, attached item, group flag, partner and flags.
    Signal<void(const char*, const GUID&, Datum*, bool, const GUID&, int)> signalComposeMessage;
    Signal<void()> signalRetrieveNotificationSeen;
    Signal<void(const GUID&)> signalStartCall;

private:
    PellixViewerLogic* m_logic = nullptr;
    SmartPointer<Gadget> m_gui;
    SmartPointer<GadgetButton> m_microphoneButton;
    SmartPointer<GadgetTreeListNode> m_extraNode;
    SmartPointer<GadgetTabBar> m_tabBar;
    Vector<SmartPointer<PatientNode>> m_shareQueue;
};

} // namespace qen
