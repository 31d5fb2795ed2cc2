// qen::PatientList: construction, the lazy rebuilds of the trees, tab switching, tapped rows,
// the button states and the back key.
#include "pellix-client/inbox/qenPatientList.h"

#include "core/gui/qenTheme.h"
#include "core/rendering/qenColorPreset.h"
#include "core/system/qenSystem.h"
#include "pellix-client/inbox/qenContactNode.h"
#include "pellix-client/inbox/qenEventNode.h"
#include "pellix-client/inbox/qenInboxHost.h"
#include "pellix-client/qenView.h"
#include "pellix-client/qenZadiviVavivu.h"
#include "pellix/qenMessagingLogic.h"
#include "pellix/qenPellixViewerLogic.h"
#include "repo/qenDatum.h"
#include "repo/qenDatumExtContact.h"
#include "repo/qenDatumExtThumb.h"
#include "repo/qenRepository.h"

#include <string>

namespace qen {

namespace {

// Null without a system object, so the icon helpers below do not need one to exist.
Sprite* spriteNamed(const char* name) {
    return internal::g_system ? internal::g_system->getSprite(name) : nullptr;
}

// A button showing an icon at a scale, starting hidden.
GadgetButton* iconButton(const char* icon, float scale, const char* help) {
    GadgetButton* button = GadgetButton::create(spriteNamed(icon));
    button->m_icon->m_scale = scale;
    button->setHelpResource(help);
    button->setActiveSkipAnim(false);
    return button;
}

// A text button without icon, starting hidden.
GadgetButton* textButton(const char* text, const char* help) {
    GadgetButton* button = GadgetButton::create(text, nullptr);
    // The button has an icon gadget even when it is created without a sprite, so the gadget is
    // hidden by itself.
    button->m_icon->m_visible = false;
    button->setHelpResource(help);
    button->setActiveSkipAnim(false);
    return button;
}

// A circular floating button: a faint white circle behind a grey icon.
GadgetButton* floatingButton(const char* icon) {
    GadgetButton* button = iconButton(icon, 0.7f, "");
    button->m_background->setSprite("icon-circle.png");
    Float4 back = ColorPreset::White;
    // Scales the alpha of a copy, so the shared preset keeps its own value: an alpha of 1 becomes
    // 0.25.
    back.w *= 0.25f;
    button->m_normalBackColor = back;
    // The same back colour in both states, so selecting the button leaves the circle as it is.
    button->m_selectedBackColor = back;
    button->m_normalFrontColor = ColorPreset::BrightGray;
    button->setColorBySelection(true);
    return button;
}

// A null node or a row of another type fails the cast and counts as no data row, and so does a
// PatientNode that holds no datum.
bool isDataRow(GadgetTreeListNode* node) {
    PatientNode* row = dynamic_cast<PatientNode*>(node);
    return row && row->m_private->m_datum;
}

} // namespace

// The members are built in the order of their declaration in the class, not in the order written
// here: the tree list comes first and m_logic last. The body then wires the list up step by step
// and leaves the first real state to resetAll at its end.
PatientList::PatientList(PellixViewerLogic* logic)
    : m_treeList(new GadgetTreeList())
    , m_deleteButton(iconButton("icon-trashcan.png", 1.0f, "help-delete-button"))
    , m_stopDownloadButton(iconButton("icon-downloadstop.png", 0.8f, "help-stopdownload-button"))
    , m_startDownloadButton(iconButton("icon-downloadstart.png", 0.8f, "help-startdownload-button"))
    , m_sendMessageButton(iconButton("icon-send.png", 1.0f, "help-send-message-button"))
    , m_microphoneButton(iconButton("icon-mic.png", 0.8f, "help-microphon-button"))
    , m_messageField(new GadgetTextField())
    , m_shareButton(iconButton("icon-share.png", 0.85f, "help-share-button"))
    , m_cameraButton(iconButton("icon-camera.png", 0.8f, "help-camera-button"))
    , m_shareWithMultipleButton(textButton(tr("send"), "help-send-message-button"))
    , m_callButton(iconButton("icon-call-accept.png", 1.0f, "help-init-call-button"))
    , m_photoAsSeriesButton(floatingButton("icon-camera.png"))
    , m_barcodeFilterButton(floatingButton("icon-barcodefilter-tmp.png"))
    , m_showAllButton(textButton(tr("show-all"), "help-show-all-button"))
    , m_logic(logic) {
    // m_logic may still be null after this, when there is no application singleton either. That is
    // why the signal connections below and updateList test it before using it.
    if (!m_logic)
        if (ZadiviVavivu* shell = ZadiviVavivu::getExistingSingleton())
            m_logic = shell->getLogic();
    const ThemeSizes s = currentThemeSizes();
    GadgetTreeList* list = m_treeList.get();
    list->setLayer(Layer);

    // 2. The list and its own buttons.
    list->m_owner = this;
    list->m_backButton->setHelpResource("help-patientlist-up-button");
    list->m_filterField->setActiveSkipAnim(true);
    list->m_filterField->setHelpResource("help-patientlist-filter");
    list->m_closeButton->setHelpResource("help-close-window-button");

    // 3. Its delegates and signals, a first root and its look.
    list->m_delegatePass.connect(this, &PatientList::updateList);
    list->signalActivated.connect(this, &PatientList::slotTreeListOpened);
    list->signalActiveNodeChanged.connect(this, &PatientList::slotPostNeedButton);
    // Ending or starting edit mode clears the marks and announces it.
    list->signalMarksChanged.connect(this, &PatientList::slotPostNeedButton);
    list->signalSearchTextChanged.connect(this, &PatientList::slotSearchTextChanged);
    list->m_delegateNodeClicked.connect(this, &PatientList::slotSelect);
    list->signalDeactivated.connect(this, &PatientList::slotOnDeactivate);
    list->signalNodeSwiped.connect(this, &PatientList::slotSwipeOutNode);
    list->signalSwipeAll.connect(this, &PatientList::slotSwipeAll);
    list->m_delegateBack.connect(this, &PatientList::onBack);
    // After the list's own connection that closes it.
    list->m_closeButton->signalClicked.connect(this, &PatientList::closeClicked);
    // Only a provisional root: resetAll puts m_inboxRoot in its place at the end of the
    // constructor.
    list->setRootNode(new InboxNode(list, InboxNode::Inbox), nullptr);
    list->m_animColor.disableAnimation();
    list->m_titleLabel->m_text->setHorizontalAlign(TextActor::AlignCenter);

    // 4. The buttons in their bars, each group in this order.
    m_shareButton->signalClicked.connect(this, &PatientList::slotShareDatum);
    // The width follows the translated text: with a text 100 wide and s.B at 10 the button asks
    // for 120.
    m_shareWithMultipleButton->setLayoutHintSize(
        Float2(m_shareWithMultipleButton->m_text->getActualSize().x + 2 * s.B, s.A));
    m_shareWithMultipleButton->signalClicked.connect(this, &PatientList::slotShareWithMultiple);
    m_stopDownloadButton->signalClicked.connect(this, &PatientList::slotStopDownload);
    m_startDownloadButton->signalClicked.connect(this, &PatientList::slotStartDownload);
    m_deleteButton->signalClicked.connect(this, &PatientList::slotDelete);
    m_sendMessageButton->signalClicked.connect(this, &PatientList::slotSendMsg);
    m_callButton->m_normalFrontColor = ColorPreset::WhiteGreen;
    m_callButton->setColorBySelection(true);
    m_callButton->signalClicked.connect(this, &PatientList::slotInitCall);
    // Its text a unit's eighth from either edge (as the send button's), clear of the window's edge.
    m_showAllButton->setLayoutHintSize(Float2(m_showAllButton->m_text->getActualSize().x + 2 * s.B, s.A));
    m_showAllButton->signalClicked.connect(this, &PatientList::slotResetToggleExternalFilters);
    m_cameraButton->signalClicked.connect(this, &PatientList::slotAddPhotoAsMessage);
    list->m_topBar->m_second.insertChild(m_shareButton.get());
    list->m_topBar->m_second.insertChild(m_callButton.get());
    list->m_topBar->m_second.insertChild(m_showAllButton.get());
    list->m_bottomBar->m_second.insertChild(m_shareWithMultipleButton.get());
    list->m_bottomBar->m_second.insertChild(m_stopDownloadButton.get());
    list->m_bottomBar->m_second.insertChild(m_startDownloadButton.get());
    list->m_bottomBar->m_second.insertChild(m_deleteButton.get());
    list->m_bottomBar->m_second.insertChild(m_sendMessageButton.get());
    list->m_bottomBar->m_first.insertChild(m_microphoneButton.get());
    list->m_bottomBar->m_first.insertChild(m_cameraButton.get());

    // 5. The chat input.
    m_messageField->m_hintText = tr("message");
    m_messageField->m_icon->m_scale = 0.75f;
    m_messageField->setHelpResource("help-message-field");
    m_messageField->m_clearButtonEnabled = false;
    m_messageField->setActiveSkipAnim(false);
    m_messageField->signalEditingEnded.connect(this, &PatientList::slotMessageConfirm);
    m_messageField->signalTextChanged.connect(this, &PatientList::updateMessageButtons);
    // The field is never inserted as a child of the bar; updateButtons only makes it the bar's
    // middle item while a chat is open. Its parent is therefore set by hand, and the destructor
    // takes it back.
    m_messageField->m_parent = list->m_bottomBar.get();

    // 6. The logic's signals.
    if (m_logic) {
        m_logic->signalOptionsChanged.connect(this, &PatientList::slotPostNeedButton);
        m_logic->signalQRInformation.connect(this, &PatientList::slotReceiveQRInformation);
        m_logic->signalNumberOfPacsChanged.connect(this, &PatientList::slotAutoHideQRButton);
        m_logic->signalExternalAppModeReset.connect(this, &PatientList::clearExternalAppFilters);
    }

    // 7. Server-information rows and the tabs; the tab bar shows in the list's own strip.
    m_inboxServerInfo = new SrvInfoNode(list);
    m_contactsServerInfo = new SrvInfoNode(list);
    m_favoritesServerInfo = new SrvInfoNode(list);
    list->enableTabBar(false);
    GadgetTabBar* tabs = list->m_tabBar.get();
    tabs->signalTabChanged.connect(this, &PatientList::slotTabSelected);
    // Each tab's index is the number of tabs added before it, so the five icons get 0 to 4. Their
    // order must match InboxTab to ExtraTab, since rootOfTab and the saved levels use those
    // constants as indices.
    for (const char* icon : {"icon-inbox.png", "icon-chat.png", "icon-queryretrieve.png",
                             "icon-star-filled.png", "icon-inbox.png"})
        tabs->addTab(int(tabs->m_tabs.m_children.size()), icon);
    // The tab keeps its index and its root, it just has no place in the bar; setExtraNode supplies
    // the page it shows.
    tabs->hideTab(ExtraTab);
    m_lastTab = InboxTab;

    // 8. The query/retrieve browser.
    m_qrList = new QRList(list, m_logic);
    // Going up a level changes what the browser's own buttons apply to, so it recomputes them on
    // the same click.
    list->m_backButton->signalClicked.connect(m_qrList.get(), &QRList::updateButtons);
    // Once a retrieve has started the user is taken to the inbox root.
    m_qrList->signalRetrieveStarted.connect(this, &PatientList::resetToPatientTab);
    if (ZadiviVavivu* shell = ZadiviVavivu::getExistingSingleton())
        m_qrList->signalShowMessage.connect(shell, &ZadiviVavivu::slotShowMessage);

    // 9. The demo picture of messaging, in German or English.
    const bool german = internal::g_system && internal::g_system->language == "de";
    // Any language other than "de", and also a missing system object, gives
    // icon-messaging-demo.en.png.
    const std::string demo = std::string("icon-messaging-demo.") + (german ? "de" : "en") + ".png";
    m_messagingDemoNode = new RectNode(list, demo.c_str());

    // 10.
    m_extraNode = new GadgetTreeListNode(list);
    // One node serves the inbox, favourites and contacts trees: each rebuild hands it to the tree
    // builder as the trailing row.
    m_studyInfoNode = new StudyInfoNode(list);

    // 11. The floating buttons and the camera.
    m_photoAsSeriesButton->signalClicked.connect(this, &PatientList::slotAddPhotoAsSeries);
    m_barcodeFilterButton->signalClicked.connect(this, &PatientList::slotFilterBarcode);
    list->m_buttonArea->insertChild(m_photoAsSeriesButton.get());
    list->m_buttonArea->insertChild(m_barcodeFilterButton.get());
    m_camera = new GadgetCamera();
    m_camera->setLayer(CameraLayer);
    m_camera->setActiveSkipAnim(false);
    // Must stay last: it uses the server-information rows, the query/retrieve browser and the
    // extra node made above.
    resetAll();
}

// The tree list is shared with the gadget it was inserted into and can outlive this object. The
// destructor therefore takes back the links set by hand: the field's parent, the bar's middle item
// and the owner pointer through which rows reach this window.
PatientList::~PatientList() {
    if (m_messageField->m_parent == m_treeList->m_bottomBar.get())
        m_messageField->m_parent = nullptr;
    if (m_treeList->m_bottomBar->m_middle == m_messageField)
        m_treeList->m_bottomBar->m_middle = m_treeList->m_filterField;
    m_treeList->m_owner = nullptr;
}

// Callers also use the null result as the test for a valid tab: currentTab gives -1 when no tab is
// selected, and that falls into the default case.
GadgetTreeListNode* PatientList::rootOfTab(int tab) const {
    switch (tab) {
    case InboxTab:
        return m_inboxRoot.get();
    case ContactsTab:
        return m_contactsRoot.get();
    case QueryRetrieveTab:
        return m_qrList ? m_qrList->m_rootNode.get() : nullptr;
    case FavoritesTab:
        return m_favoritesRoot.get();
    case ExtraTab:
        return m_extraNode.get();
    default:
        return nullptr;
    }
}

int PatientList::currentTab() const {
    return m_treeList->m_tabBar->getCurrentIndex();
}

void PatientList::selectTab(int tab, bool quiet) {
    m_treeList->m_tabBar->selectTab(tab, quiet);
}

// Null without an application singleton, so each caller tests the result before using it.
GadgetButton* PatientList::backToViewButton() const {
    ZadiviVavivu* shell = ZadiviVavivu::getExistingSingleton();
    return shell ? shell->getCloseListButton() : nullptr;
}

// ---- state ----

void PatientList::resetAll() {
    GadgetTreeList* list = m_treeList.get();
    // With every flag set, each tree is rebuilt the next time its tab is shown to a signed-in
    // user; until then the fresh roots made below stand empty.
    m_needButtonUpdate = m_inboxDirty = m_favoritesDirty = m_contactsDirty = true;
    m_inboxRoot = new InboxNode(list, InboxNode::Inbox);
    m_favoritesRoot = new InboxNode(list, InboxNode::Favorites);
    m_contactsRoot = new InboxNode(list, InboxNode::Contacts);
    // Quiet, because slotTabSelected would save the level of the old tree and start a rebuild in
    // the middle of the reset. The root is set directly instead.
    selectTab(InboxTab, true);
    list->setRootNode(m_inboxRoot.get(), nullptr);
    m_searchText.clear();
    list->m_filterField->setText("");
    m_inboxServerInfo->clear();
    m_contactsServerInfo->clear();
    m_favoritesServerInfo->clear();
    m_queuedShareItems.clear();
    // Without this the saved levels would still point into the trees just replaced, and switching
    // to a tab would bring back old rows.
    for (int tab = 0; tab < TabCount; ++tab)
        m_savedActiveNodes[tab] = rootOfTab(tab);
    m_qrList->clearAndSetRootNode();
}

void PatientList::slotServerListUpdated() {
    // Inbox and favourites are built from the same repository, so a new item list makes both
    // stale. Only flags are set here; updateList does the work in its next pass, however many
    // updates arrive before it.
    m_inboxDirty = true;
    m_favoritesDirty = true;
}

void PatientList::slotContactListUpdated() {
    m_contactsDirty = true;
}

void PatientList::slotPostNeedButton() {
    // Only a flag, so many signals between two passes cost one recomputation in updateButtons.
    m_needButtonUpdate = true;
}

// ---- rebuilds ----

void PatientList::rebuildDataTree(int tab, SmartPointer<InboxNode>& root, SrvInfoNode* info,
                                  const char* emptyKey, bool favoritesOnly) {
    // Call this only for the tab on show and with a logic present, as updateList does. The list's
    // active node is saved under the given tab, so rebuilding another tab would store a level of
    // the wrong tree.
    GadgetTreeList* list = m_treeList.get();
    // The launch URL's filter, unless the user asked to see everything.
    const ExternalAppFilter filter = externalAppFilter(favoritesOnly);
    // The level open now is remembered before the builder changes the tree and handed to
    // setRootNode afterwards, so that a rebuild does not throw the user back to the root.
    m_savedActiveNodes[tab] = list->getActiveNode();
    SmartPointer<GadgetTreeListNode> trailing(m_studyInfoNode.get());
    InboxNode::updateSubTree(root, m_savedActiveNodes[tab], trailing, m_logic->m_localUserGUID,
                             m_logic->m_repository.get(), info, tr(emptyKey), m_searchText.c_str(),
                             favoritesOnly, "", filter.patientIDIgnoringZeros.c_str(), filter.studyID.c_str(),
                             filter.studyInstanceUID.c_str(), filter.seriesNumber.c_str(),
                             filter.studyInstanceUID.c_str());
    root->sortChildren();
    // After the sort, so that the information row stays on top instead of being sorted in among
    // the data rows.
    root->insertNodeFront(info);
    list->setRootNode(rootOfTab(tab), m_savedActiveNodes[tab].get());
}

void PatientList::rebuildContacts() {
    GadgetTreeList* list = m_treeList.get();
    m_savedActiveNodes[ContactsTab] = list->getActiveNode();
    // In demo mode the tree holds nothing but the picture. Old rows are removed first, so repeated
    // rebuilds do not pile up.
    if (m_logic->isMessagingDemoMode()) {
        while (!m_contactsRoot->m_nodes.empty())
            m_contactsRoot->removeNode(m_contactsRoot->m_nodes.back().get());
        m_contactsRoot->insertNodeFront(m_messagingDemoNode.get());
        return;
    }
    MessagingLogic* messaging = m_logic->m_messagingLogic.get();
    Repository* contacts = messaging ? messaging->m_contactsRepository.get() : nullptr;
    // The old rows stay as they are. updateList clears m_contactsDirty after this call, so the
    // next attempt comes when something sets the flag again.
    if (!contacts)
        return;
    SmartPointer<GadgetTreeListNode> trailing(m_studyInfoNode.get());
    // The launch filter of another application concerns data items only, so the contacts are
    // narrowed by the search text alone and the filter arguments stay empty.
    InboxNode::updateSubTree(m_contactsRoot, m_savedActiveNodes[ContactsTab], trailing,
                             m_logic->m_localUserGUID, contacts, m_contactsServerInfo.get(),
                             tr("no-contacts-yet"), m_searchText.c_str(), false, "", "", "", "", "", nullptr);
    list->setRootNode(rootOfTab(ContactsTab), m_savedActiveNodes[ContactsTab].get());
    // Before the sort, so that the order takes the user's own latest messages into account.
    m_contactsRoot->loadLatestOutboxMessages();
    sortChildrenOf(m_contactsRoot.get());
    // Last again, so that the sort cannot move it from the top.
    m_contactsRoot->insertNodeFront(m_contactsServerInfo.get());
}

void PatientList::updateList() {
    // Held: a rebuild replaces rows whose handlers may let the window go.
    SmartPointer<PatientList> self(this);
    // Without a signed-in user the dirty flags are left set, so the trees are built in the first
    // pass after sign-in. The buttons are still kept up to date.
    if (!m_logic || !m_logic->m_localLoggedIn) {
        updateButtons();
        return;
    }
    const int tab = currentTab();
    if (m_inboxDirty && tab == InboxTab) {
        rebuildDataTree(InboxTab, m_inboxRoot, m_inboxServerInfo.get(), "no-data-yet", false);
        m_inboxDirty = false;
    }
    // Called in each pass with a signed-in user, because a launch may have to wait for the
    // connection and the server's list. It follows the inbox rebuild, so a shown inbox is already
    // current.
    handleExternalAppLaunch();
    if (m_favoritesDirty && tab == FavoritesTab) {
        rebuildDataTree(FavoritesTab, m_favoritesRoot, m_favoritesServerInfo.get(), "no-favorites-yet", true);
        m_favoritesDirty = false;
    }
    if (m_contactsDirty && tab == ContactsTab) {
        rebuildContacts();
        m_contactsDirty = false;
    }
    // After the rebuilds, since the buttons depend on the active node and the marks of the tree
    // now shown.
    updateButtons();
}

// ---- tabs ----

void PatientList::slotTabSelected(int newIndex, int previousIndex) {
    GadgetTreeList* list = m_treeList.get();
    // A tab the window does not have changes nothing.
    if (!rootOfTab(newIndex))
        return;
    if (internal::g_system)
        internal::g_system->delegateHideKeyboard.send();
    list->setEditMode(false);
    list->activate();
    // The extra tab is never remembered. Going from favourites (3) to the extra page (4) stores 3,
    // and coming back with a previous index of 4 leaves it at 3, so closeClicked always has a
    // normal tab to return to.
    if (previousIndex != ExtraTab && rootOfTab(previousIndex))
        m_lastTab = previousIndex;
    if (newIndex == previousIndex) {
        // Choosing the tab already shown is the shortcut to its root, whatever level is open.
        list->setActiveNode(rootOfTab(newIndex));
        list->scrollToTop();
    } else {
        // Changing tabs by hand abandons a share whose receiver was not chosen yet.
        // switchToContactsTabAtRoot bypasses this slot for that reason.
        m_queuedShareItems.clear();
        // The old level has to be saved before setRootNode replaces the active node. A previous
        // index of -1 has no root and nothing to save.
        if (rootOfTab(previousIndex))
            m_savedActiveNodes[previousIndex] = list->getActiveNode();
        list->setRootNode(rootOfTab(newIndex), m_savedActiveNodes[newIndex].get());
        // A chat shown again is read again from the logs: what came while another tab was shown
        // reached only its contact row, since the hidden chat was not the list's active node.
        if (auto* chat = dynamic_cast<ContactNode*>(list->getActiveNode()))
            chat->onSelect();
        if (!m_searchText.empty()) {
            list->m_filterField->setText("");
            m_searchText.clear();
            // The two trees concerned must be rebuilt without the search text. Leaving a searched
            // inbox for the contacts, for example, marks those two here and leaves the favourites
            // flag as it was.
            auto involved = [&](int tab) { return newIndex == tab || previousIndex == tab; };
            if (involved(InboxTab))
                m_inboxDirty = true;
            if (involved(FavoritesTab))
                m_favoritesDirty = true;
            if (involved(ContactsTab))
                m_contactsDirty = true;
        }
    }
    if (m_logic) {
        // Cleared on entering and on leaving: what arrived while the tab was shown has been seen
        // as well.
        if (newIndex == InboxTab || previousIndex == InboxTab)
            m_logic->clearDataBadgeNumber();
        if (newIndex == ContactsTab || previousIndex == ContactsTab)
            m_logic->clearMessageBadgeNumber();
    }
    updateList();
    updateButtons();
}

void PatientList::slotAutoHideQRButton(int numberOfPacs) {
    GadgetTabBar* tabs = m_treeList->m_tabBar.get();
    if (numberOfPacs != 0)
        tabs->showTab(QueryRetrieveTab);
    else
        tabs->hideTab(QueryRetrieveTab);
}

// ---- rows ----

void PatientList::slotSelect(GadgetTreeListNode* node) {
    if (!node)
        return;
    // Held: the row's handler may rebuild the tree it stands in.
    SmartPointer<GadgetTreeListNode> row(node);
    // The query/retrieve browser handles its rows completely, so neither the share queue nor the
    // row's onSelect below applies there.
    if (currentTab() == QueryRetrieveTab) {
        m_qrList->slotSelect(node);
        return;
    }
    if (auto* contact = dynamic_cast<ContactNode*>(node); contact && !m_queuedShareItems.empty()) {
        String name;
        const bool queued = sendQueuedShareItems(contact, &name) > 0;
        // The queue is emptied even when nothing could be sent, so a later tap on another contact
        // does not send it again.
        m_queuedShareItems.clear();
        m_contactsDirty = true;
        // The number counts receivers, not items: three queued rows sent to this contact are
        // reported as 1, and 0 tells the user nothing.
        reportShareQueued(queued ? 1 : 0, name);
    } else if (isDataRow(node)) {
        // After the row has acted; skipped when the window is gone.
        if (internal::g_system)
            internal::g_system->deferredMainThreadCall.add(this, &PatientList::slotClearSearchFilter);
    } else if (dynamic_cast<SrvInfoNode*>(node)) {
        // The signal is all such a tap does; the row's onSelect is not called.
        signalServerInfoSelected.send();
        return;
    }
    // Also reached after a share was sent, so the receiving contact's row is selected like any
    // other.
    node->onSelect();
}

void PatientList::slotTreeListOpened() {
    // A message read in the chat the list opens on would otherwise stay counted in the tab and the
    // window title until the user changed tabs.
    if (!m_logic)
        return;
    if (currentTab() == InboxTab)
        m_logic->clearDataBadgeNumber();
    else if (currentTab() == ContactsTab)
        m_logic->clearMessageBadgeNumber();
}

void PatientList::slotOnDeactivate() {
    // Closing the list gives up a share still waiting for its receiver.
    m_queuedShareItems.clear();
    m_messageField->hideKeyboard();
    if (GadgetButton* back = backToViewButton())
        back->deactivate();
    // From here currentTab gives -1, the case in which selectInbox falls back to m_lastTab.
    m_treeList->m_tabBar->deselect();
}

// ---- buttons ----

void PatientList::updateButtons() {
    if (!m_needButtonUpdate)
        return;
    // Cleared before the work, so that a request raised by the changes below is kept for the next
    // pass.
    m_needButtonUpdate = false;
    GadgetTreeList* list = m_treeList.get();
    const ThemeSizes s = currentThemeSizes();
    GadgetTreeListNode* active = list->getActiveNode();
    ContactNode* contact = dynamic_cast<ContactNode*>(active);
    const bool messaging = m_logic && !m_logic->isMessagingDisabled();
    const bool editMode = list->m_editColor.wantsOpaque();
    const int tab = currentTab();
    GadgetToolBar* footer = list->m_bottomBar.get();

    // 1.
    footer->m_firstItemSize = footer->m_secondItemSize = s.A;
    if (messaging)
        list->m_tabBar->showTab(ContactsTab);
    else
        list->m_tabBar->hideTab(ContactsTab);

    // 2.
    size_t count = 0;
    bool severalContacts = false;
    SmartPointer<Gadget> centre = list->m_filterField;
    if (tab == InboxTab || tab == FavoritesTab) {
        if (active) {
            List<GadgetTreeListNode*> rows;
            active->getAllNodesContainingDataOfMarkedNodes(rows);
            for (GadgetTreeListNode* node : rows) {
                PatientNode* row = dynamic_cast<PatientNode*>(node);
                Datum* datum = row ? row->m_private->m_datum.get() : nullptr;
                // Items whose import failed cannot make the share button appear: of two rows found
                // with one failed, count is 1; if both failed it is 0.
                if (datum && !datum->hasImportFailed())
                    ++count;
            }
        }
    } else if (tab == ContactsTab && !m_queuedShareItems.empty()) {
        // While a share is queued, marks on contacts choose receivers. count therefore stays 0,
        // which hides the share button, and a single marked contact is already enough to set
        // severalContacts.
        if (active)
            for (const SmartPointer<GadgetTreeListNode>& child : active->m_nodes)
                if (child->m_marked && dynamic_cast<ContactNode*>(child.get()))
                    severalContacts = true;
    } else if (tab == ContactsTab) {
        // Here the marked children are contacts, or messages when a chat is open, and either kind
        // can be shared.
        if (active)
            for (const SmartPointer<GadgetTreeListNode>& child : active->m_nodes)
                if (child->m_marked)
                    ++count;
        if (contact)
            centre = m_messageField;
    } else if (tab == QueryRetrieveTab) {
        // This tab has no middle item, so the side groups get the room: with s.A at 40 each item
        // size is 120.
        footer->m_firstItemSize = footer->m_secondItemSize = 3 * s.A;
        centre = nullptr;
        if (QRFormNode* form = m_qrList->m_form.get()) {
            const bool stations = m_logic && !m_logic->isQRStationFieldDisabled();
            form->m_requestingLabel->setActive(stations);
            form->m_requestingField->setActive(stations);
            form->postLayout();
        }
    }
    // Lays out only on a change. The larger item sizes go together with a null middle item, so
    // this one test also notices a switch to or from the query/retrieve tab.
    if (footer->m_middle != centre) {
        footer->m_middle = centre;
        footer->postLayout();
    }

    // 3. to 8.
    m_photoAsSeriesButton->setActive(tab == InboxTab && active && active == m_inboxRoot.get());
    m_shareButton->setActive(messaging && count != 0 && (dynamic_cast<PatientNode*>(active) || contact));
    m_shareWithMultipleButton->setActive(severalContacts);
    GadgetTreeListNode* extra = m_extraNode.get();
    // The extra page counts as shown while it is the root too, so opening a level below it keeps
    // the close button and hides the filter.
    const bool onExtra = extra && (active == extra || list->m_rootNode.get() == extra);
    list->m_filterField->setActive(!contact && !onExtra);
    m_messageField->setActive(contact && !editMode);
    // Also when the field hides: leaving the chat or entering edit mode hides its buttons too.
    updateMessageButtons();
    list->m_closeButton->setActive(onExtra);

    // 9. The shell's button back to the view shows what the view shows.
    if (GadgetButton* back = backToViewButton()) {
        // A button was returned, so the singleton exists and needs no test of its own.
        ZadiviVavivu* shell = ZadiviVavivu::getExistingSingleton();
        View* view = shell->getActiveView();
        Datum* datum = view ? view->getDatum() : nullptr;
        if (datum && list->isActive()) {
            back->activate();
            // A structured report takes precedence over a thumbnail, and the plain arrow is used
            // when the item has neither.
            Sprite* icon = datum->ext->structuredReport ? spriteNamed("icon-page.png")
                           : datum->ext->thumb          ? datum->ext->thumb->sprite.get()
                                                        : spriteNamed("icon-arrow-left.png");
            back->setContent(nullptr, icon);
        } else {
            back->deactivate();
        }
    }

    // 10. to 12.
    m_qrList->updateButtons();
    // Null outside a chat and for a contact without a contact extension; either way, as with a
    // group, there is nobody to call.
    const DatumExtContact* partner =
        contact && contact->m_private->m_datum ? contact->m_private->m_datum->getContact() : nullptr;
    m_callButton->setActive(m_logic && m_logic->isPhoneCallEnabled() && partner && !partner->isGroup());
    // Mode 1 is the one in which externalAppFilter narrows the inbox, so only then is there a
    // filter to switch.
    m_showAllButton->setActive(m_logic && m_logic->getExternalAppMode() == 1 &&
                               (tab == InboxTab || tab == FavoritesTab) && !editMode);

    // Their rules come with the row actions and the barcode search.
    m_deleteButton->setActive(false);
    m_startDownloadButton->setActive(false);
    m_stopDownloadButton->setActive(false);
    m_barcodeFilterButton->setActive(false);
}

// ---- back, extra node ----

void PatientList::onBack() {
    // Each press takes one step, the first that applies: back to the view, up a level, close the
    // extra page, to the inbox, and finally the system's handler. The steps send the buttons' own
    // click signals, so the key does what a click does, and they depend on the active states set
    // by updateButtons.
    GadgetTreeList* list = m_treeList.get();
    if (GadgetButton* back = backToViewButton(); back && back->isActive()) {
        back->signalClicked.send();
        return;
    }
    if (list->m_backButton->isActive()) {
        list->m_backButton->signalClicked.send();
        return;
    }
    if (list->m_closeButton->isActive()) {
        list->m_closeButton->signalClicked.send();
        return;
    }
    // Also true for -1, so with no tab selected the key leads to the inbox first.
    if (currentTab() != InboxTab) {
        selectTab(InboxTab);
        return;
    }
    if (internal::g_system)
        internal::g_system->delegateBackAtRoot.send();
}

void PatientList::closeClicked() {
    GadgetTreeList* list = m_treeList.get();
    GadgetTreeListNode* extra = m_extraNode.get();
    // The close button's signal is also connected to the list itself; this slot adds the return to
    // the previous tab and so acts only for the extra page.
    if (!extra || (list->getActiveNode() != extra && list->m_rootNode.get() != extra))
        return;
    ZadiviVavivu* shell = ZadiviVavivu::getExistingSingleton();
    // The list was opened over a view just for this page, so it stays closed and the view is
    // visible again.
    if (shell && shell->getActiveView() && !m_listWasOpen)
        return;
    // The list's own connection ran first and closed it, so it has to be opened again.
    list->activate();
    selectTab(m_lastTab, true);
    // Closing deselects the tab bar through slotOnDeactivate, so the tab is selected quietly and
    // the slot is called by hand with ExtraTab as the tab being left.
    slotTabSelected(m_lastTab, ExtraTab);
}

void PatientList::setExtraNode(GadgetTreeListNode* node) {
    if (!node)
        return;
    m_extraNode = node;
    // Otherwise selecting the extra tab would reopen the level saved for the page before this one.
    m_savedActiveNodes[ExtraTab] = node;
    // A page that replaces a shown page is swapped in at once and m_listWasOpen keeps its value
    // from the first one. Otherwise the list's state is recorded now, before the page opens it,
    // for closeClicked to use.
    if (currentTab() == ExtraTab)
        m_treeList->setRootNode(node, nullptr);
    else
        m_listWasOpen = m_treeList->isActive();
}

void PatientList::selectInbox() {
    m_treeList->activate();
    m_needButtonUpdate = true;
    const int tab = currentTab();
    // With no tab selected, as after the list was closed, the last remembered tab is taken.
    selectTab(tab < 0 ? m_lastTab : tab, true);
}

void PatientList::switchToContactsTabAtRoot() {
    GadgetTreeList* list = m_treeList.get();
    list->setEditMode(false);
    const int tab = currentTab();
    // The quiet selection below skips slotTabSelected, so the level being left is saved here.
    if (rootOfTab(tab))
        m_savedActiveNodes[tab] = list->getActiveNode();
    // Quiet on purpose: slotTabSelected would empty the share queue, and the rows queued for the
    // contact chosen next would be lost.
    selectTab(ContactsTab, true);
    list->setRootNode(m_contactsRoot.get(), nullptr);
    m_savedActiveNodes[ContactsTab] = m_contactsRoot.get();
    list->scrollToTop();
    m_needButtonUpdate = true;
    updateButtons();
}

void PatientList::resetToPatientTab() {
    selectTab(InboxTab);
    GadgetTreeList* list = m_treeList.get();
    // Selecting the tab brings back the level saved for the inbox, so the root has to be made
    // active explicitly.
    list->setActiveNode(list->m_rootNode.get());
    list->scrollToTop();
}

} // namespace qen
