// qen::PatientList: the list window of the client: one tree list whose tab bar switches between
// the inbox (patients, studies, series), the contacts and chats, the query/retrieve browser, the
// favourites and a hidden tab for a page the application singleton hands in (settings, password
// change). It owns the header and footer buttons, the chat input, the floating buttons and the
// camera, rebuilds a tree only when its tab is shown and at most once per frame, hands tapped
// rows to the rows themselves, and implements the list's back key.
//
// The shell creates one, inserts the tree list into its root gadget and keeps the object for the
// life of the program. Rows reach it through the tree list's owner pointer.
#pragma once

#include "core/gui/qenGadgetButton.h"
#include "core/gui/qenGadgetCamera.h"
#include "core/gui/qenGadgetTabBar.h"
#include "core/gui/qenGadgetTextField.h"
#include "core/gui/qenGadgetTreeList.h"
#include "core/gui/qenGadgetTreeListNode.h"
#include "core/media/qenImage.h"
#include "core/types/qenContainers.h"
#include "core/types/qenGUID.h"
#include "core/types/qenItem.h"
#include "core/types/qenObject.h"
#include "core/types/qenSignal.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenString.h"
#include "net/qenRootProtocol.h"
#include "pellix-client/inbox/qenInboxHost.h"
#include "pellix-client/inbox/qenInboxNode.h"
#include "pellix-client/inbox/qenPatientNode.h"
#include "pellix-client/inbox/qenSrvInfoNode.h"
#include "pellix-client/inbox/qenStudyInfoNode.h"
#include "pellix-client/queryretrieve/qenQRList.h"

namespace qen {

class ContactNode;
class Datum;
class PellixViewerLogic;
class SyncEvent;

class PatientList : public Object, public InboxWindow {
    QEN_OBJECT(PatientList)
public:
    // The tree list's layer among the root's children.
    static constexpr int Layer = 8;
    // The camera's layer among the root's children.
    static constexpr int CameraLayer = 14;
    static constexpr int InboxTab = 0;
    static constexpr int ContactsTab = 1;
    static constexpr int QueryRetrieveTab = 2;
    static constexpr int FavoritesTab = 3;
    // The hidden tab that shows the extra page (settings, password change).
    static constexpr int ExtraTab = 4;
    static constexpr int TabCount = 5;

    // logic: the application logic (plain; the shell owns both, and the list goes first). Null
    // takes the logic of the application singleton that exists, if any.
    explicit PatientList(PellixViewerLogic* logic = nullptr);
    ~PatientList() override;

    // The list's back key.
    virtual void onBack();

    // ---- rebuilds and buttons ----

    // Rebuilds the dirty tree of the current tab (nothing without a signed-in local user), then
    // the buttons. The list calls it at the start of its render, touch and timer passes.
    void updateList();
    // Recomputes which buttons show, when m_needButtonUpdate is set.
    void updateButtons();
    // Back to the state after construction: fresh roots, tab 0, no search, no share queue.
    void resetAll();
    // Opens the list on its current tab (the last view was closed).
    void selectInbox();
    // Tab 0 with the tab signal, at its root, scrolled to the top.
    void resetToPatientTab();
    // The contacts root without the tab signal (the user shares from the viewer).
    void switchToContactsTabAtRoot();
    // node (null keeps the current one) becomes the root of the hidden tab 4.
    void setExtraNode(GadgetTreeListNode* node);
    // From the extra node back to the tab shown before it.
    void closeClicked();
    void slotServerListUpdated();
    void slotContactListUpdated();

    // The root of tab n; null outside 0 to 4.
    GadgetTreeListNode* rootOfTab(int tab) const;
    // The current tab's index, -1 when none is selected.
    int currentTab() const;
    // Selects the tab; quiet: without the tab signal.
    void selectTab(int tab, bool quiet = false);

    // ---- receivers of the list, the tab bar and the logic ----

    void slotTabSelected(int newIndex, int previousIndex);
    void slotSelect(GadgetTreeListNode* node);
    void slotOnDeactivate();
    void slotAutoHideQRButton(int numberOfPacs);
    void slotPostNeedButton();
    // The list opens on a tab: its count of new items is seen, as when the user picks the tab.
    void slotTreeListOpened();

    // ---- marked rows and sharing (qenPatientListActions.cpp) ----

    // Queues the marked rows of the shown level (of a data level also those deeper down, of an
    // open chat its marked messages) and shows the contacts root to pick the receiver. Without a
    // contact to receive them the user is told so and nothing is queued.
    void slotShareDatum();
    // Sends the queue to every marked contact, then clears the marks, edit mode and the queue.
    // The user is told whom the share is queued for.
    void slotShareWithMultiple();
    // Whether the signed-in user has a contact (a person or group other than the user, with
    // access) that a share could go to; false while messaging is off.
    bool hasShareContacts() const;
    // Start or stop the downloads of the items under the marks; marks and edit mode end.
    void slotStopDownload();
    void slotStartDownload();
    // Closes what shows the items under the marks and deletes their local data (the meta stays).
    void slotDelete();
    // A row swiped out: on the inbox its items are hidden for the signed-in user (a hint tells
    // once per user where to undo it); on the favourites they lose the user's favourite mark.
    void slotSwipeOutNode(GadgetTreeListNode* node);
    // Three fingers swiped: asks before every patient row of the shown level is swiped out.
    void slotSwipeAll();
    void swipeAllCallback(int result);
    // Sends every queued row to the contact: items as shared items, messages forwarded. A
    // contact without a contact extension receives nothing; the caller empties the queue. The
    // number of messages composed; the contact's name goes to `name` when any was.
    int sendQueuedShareItems(ContactNode* contact, String* name = nullptr);
    // Tells the user whom a share went to, the one contact by name or how many (nothing for
    // none), and whether the messages go out now or wait in the outbox for the server.
    void reportShareQueued(int contacts, const String& name);

    // ---- messaging from the list (qenPatientListMessaging.cpp) ----

    // The typed text to the open chat (flags 0); the field is cleared even without a chat. An
    // empty field does nothing.
    void slotSendMsg();
    // Calls the partner of the open chat, then has the logic send the call notice.
    void slotInitCall();
    // The field's end of editing: 1 (Return) with text sends it; other codes do nothing.
    void slotMessageConfirm(int code);
    // Send shows in an open chat outside edit mode; microphone and camera while the field is empty.
    void updateMessageButtons();
    // The local message inbox was reset to the server's: a fresh contacts root, rebuilt next frame.
    void resetMessaging();
    // The recorder's note to the open chat: sent (flags 2) or just started (flags 4).
    void slotSendAudioMsg(const GUID& audioGUID);
    void slotSendEmptyAudioMsg(const GUID& audioGUID);
    // A received event: its conversation's row takes it, the contacts re-sort newest first, and
    // a new message of someone else raises a notification unless the user is reading its chat.
    void slotEventReceived(const GUID& user, const GUID& log, SyncEvent* event);
    // A message the user has just sent: its conversation's row shows it, the contacts re-sort.
    void slotShowOutboxMessage(SyncEvent* event);

    // ---- search, external-app filters, status rows, navigation ----

    // The filter text, lower-case; every tree is rebuilt when next shown.
    void slotSearchTextChanged(const String& text);
    // Empties the filter (posted after a tapped data row has acted).
    void slotClearSearchFilter();
    // The logic ended the external-app mode: the filter is on again and the next launch is
    // acted on.
    void clearExternalAppFilters();
    // The show-all button: switches the launch's filter off or on and empties the search.
    void slotResetToggleExternalFilters();
    // Opens the back camera to read a barcode into the search.
    void slotFilterBarcode();
    // A read barcode becomes the search text.
    void slotSetBarcodeFilter(const String& text);
    // The archive's retrieve status into lines 0, 1, 2 and 4 of the inbox's status row.
    void slotReceiveQRInformation(const Item& item);
    // A tapped local notification: opens the list, at the conversation or the inbox it names.
    void slotHandleNotificationExtraData(const Item& item);
    // The next (previous) viewable series of the item's study in inbox order, wrapping around
    // within the study; null when the row next to the item is not viewable or nothing but the
    // item is. The GUID is not used.
    Datum* findNextSeries(Datum* item, const GUID& user);
    Datum* findPrevSeries(Datum* item, const GUID& user);
    // The first presentation state listed under the series, and the one after current (around
    // to the first when there are at least two); null when there is none.
    Datum* findFirstPresentationStateOfDatum(Datum* series, const GUID& user);
    Datum* findNextPresentationState(Datum* series, Datum* current, const GUID& user);
    // The state "next presentation state" steps to from what a view shows: the one after the shown
    // state, else (an image shown) the series' first.
    Datum* findPresentationStateAfter(Datum* series, Datum* shown, const GUID& user);

    // ---- photo capture ----

    // Side limits of stored photos: the cube volume and the upload stay bounded.
    static constexpr int SeriesPhotoSideLimit = 4096;
    static constexpr int MessagePhotoSideLimit = 2048;

    // The back camera in photo mode; its photo becomes a new series (through the metadata form)
    // or a photo message in the open chat.
    void slotAddPhotoAsSeries();
    void slotAddPhotoAsMessage();
    // The camera closes; a photo waits in m_pendingPhoto for the metadata form's answer.
    void slotSeriesPhotoTakenNotified(Image* photo);
    // The form's answer (1 saved): the pending photo becomes a new series for the archive,
    // opened in the views. A photo that cannot be turned into 8-bit RGB creates nothing.
    void slotPhotoSaved(int result);
    // The camera closes; the photo becomes a hidden shared item and, while a chat is open, a
    // photo message to it.
    void slotCreateAndSendMessagePhoto(Image* photo);

    // ---- for the shell ----

    // The list's gadget, a child of the root.
    GadgetTreeList* getGUI() const { return m_treeList.get(); }
    GadgetTabBar* getTabBar() const { return m_treeList->m_tabBar.get(); }
    GadgetButton* getMicrophoneButton() const { return m_microphoneButton.get(); }
    GadgetTreeListNode* getExtraNode() const { return m_extraNode.get(); }
    // A row to share: it goes to the contact chosen next.
    void appendToShareQueue(GadgetTreeListNode* node) {
        m_queuedShareItems.push_back(SmartPointer<GadgetTreeListNode>(node));
    }

    // ---- data, in declaration order ----

    SmartPointer<GadgetTreeList> m_treeList;
    SmartPointer<GadgetButton> m_deleteButton;
    SmartPointer<GadgetButton> m_stopDownloadButton;
    SmartPointer<GadgetButton> m_startDownloadButton;
    // A server-information row was tapped.
    Signal<void()> signalServerInfoSelected;
    SmartPointer<InboxNode> m_contactsRoot;
    SmartPointer<InboxNode> m_inboxRoot;
    SmartPointer<InboxNode> m_favoritesRoot;
    SmartPointer<RectNode> m_messagingDemoNode;
    // Per tab, the level shown when the tab was left.
    SmartPointer<GadgetTreeListNode> m_savedActiveNodes[TabCount];
    SmartPointer<GadgetTreeListNode> m_extraNode;
    SmartPointer<SrvInfoNode> m_inboxServerInfo;
    SmartPointer<SrvInfoNode> m_contactsServerInfo;
    SmartPointer<SrvInfoNode> m_favoritesServerInfo;
    SmartPointer<QRList> m_qrList;
    SmartPointer<GadgetButton> m_sendMessageButton;
    SmartPointer<GadgetButton> m_microphoneButton;
    SmartPointer<GadgetTextField> m_messageField;
    SmartPointer<GadgetButton> m_shareButton;
    SmartPointer<GadgetButton> m_cameraButton;
    // A message to compose and send: text, attached item's GUID, item, group, partner, flags.
    Signal<void(const char*, const GUID&, Datum*, bool, const GUID&, int)> signalComposeMessage;
    Vector<SmartPointer<GadgetTreeListNode>> m_queuedShareItems;
    bool hasQueuedShareItems() const override { return !m_queuedShareItems.empty(); }
    SmartPointer<GadgetButton> m_shareWithMultipleButton;
    Signal<void(const GUID&)> signalInitiateCall;
    SmartPointer<GadgetButton> m_callButton;
    SmartPointer<GadgetCamera> m_camera;
    SmartPointer<Image> m_pendingPhoto;
    SmartPointer<GadgetButton> m_photoAsSeriesButton;
    SmartPointer<GadgetButton> m_barcodeFilterButton;
    SmartPointer<GadgetButton> m_showAllButton;
    bool m_showAll = false;
    bool m_externalAppHandled = false;
    bool m_inboxDirty = true;
    bool m_favoritesDirty = true;
    bool m_contactsDirty = true;
    bool m_needButtonUpdate = true;
    int m_lastTab = 0;
    bool m_listWasOpen = false;
    String m_searchText;
    SmartPointer<StudyInfoNode> m_studyInfoNode;

private:
    // The tree builder's filter values of a launch from another application.
    struct ExternalAppFilter {
        String patientIDIgnoringZeros;
        String studyID;
        String studyInstanceUID;
        String seriesNumber;
    };
    // Empty unless the inbox (not the favourites) is filtered for a launch in mode 1.
    ExternalAppFilter externalAppFilter(bool favoritesOnly) const;
    // Acts once on a launch from another application, once connected and the server's list is
    // in: fetches or searches its study or patient at the archive, or opens its one series.
    void handleExternalAppLaunch();
    // The study row of the item's patient that has rows, else null.
    PatientNode* studyRowOf(Datum* item) const;
    // Rebuilds one of the inbox and favourites trees from the repository.
    void rebuildDataTree(int tab, SmartPointer<InboxNode>& root, SrvInfoNode* info, const char* emptyKey,
                         bool favoritesOnly);
    void rebuildContacts();
    // The shell's button that closes the list over the views, when the shell exists.
    GadgetButton* backToViewButton() const;

    PellixViewerLogic* m_logic = nullptr;
};

} // namespace qen
