// qen::QRList: the browser's page tree, its buttons in the list's lower tool bar and the rules
// that show them, the taps on its rows and the reset of form and filters.
#include "pellix-client/queryretrieve/qenQRList.h"

#include "core/gui/qenTheme.h"
#include "core/rendering/qenColorPreset.h"
#include "core/rendering/qenSprite.h"
#include "core/system/qenSystem.h"
#include "pellix/qenPellixViewerLogic.h"

namespace qen {

namespace {

// A text-only button: no rectangle drawn behind the caption.
GadgetButton* textButton(const char* text, const char* help) {
    // The button is returned uncounted; the QRList member it initialises takes the ownership.
    GadgetButton* button = new GadgetButton();
    button->setContent(text, nullptr);
    button->m_background->m_visible = false;
    button->setHelpResource(help);
    return button;
}

// Calls setActive only when the state really changes, so updateButtons can run after every tap or
// typed character without switching a button that already stands as wanted.
void setShown(Gadget* gadget, bool shown) {
    if (gadget->isActive() != shown)
        gadget->setActive(shown);
}

// Pairs the number a choice row carries, which slotProcessStudyDate switches on, with the
// translation key of its caption.
struct Choice {
    int value;
    const char* caption;
};

// The values must match the cases of slotProcessStudyDate. 8 is left out because it belongs to the
// row with the typed date, which the constructor builds separately.
constexpr Choice StudyDateChoices[] = {
    {1, "qr-last2hours"}, {2, "qr-today"},     {3, "qr-lastday"},  {4, "qr-last2days"},
    {5, "qr-lastweek"},   {6, "qr-lastmonth"}, {7, "qr-lastyear"}, {9, "all"},
};

} // namespace

QRList::QRList(GadgetTreeList* list, PellixViewerLogic* logic)
    : m_list(list)
    , m_retrieveButton(new GadgetButton())
    , m_messageLabel(new GadgetLabel())
    , m_searchButton(textButton(tr("qr-search"), "help-qr-search"))
    , m_clearButton(textButton(tr("clear"), "help-qr-clear"))
    , m_applyModalityButton(textButton(tr("apply"), "help-apply-button"))
    , m_applyStudyDateButton(textButton(tr("apply"), "help-apply-button"))
    , m_logic(logic) {
    m_uidRetrieveQuery = nullptr;
    m_retrieveWatch = new QRRetrieveWatch(logic);
    m_retrieveWatch->signalShowMessage.connect(&signalShowMessage);

    // updateButtons reads the marks to decide on the retrieve button, so a changed mark has to
    // trigger it.
    list->signalMarksChanged.connect(this, &QRList::updateButtons);
    // A tap on the back button does not pass through slotSelect, so the two steps that end
    // slotSelect are connected to it here.
    list->m_backButton->signalClicked.connect(this, &QRList::hideKeyboard);
    list->m_backButton->signalClicked.connect(this, &QRList::updateButtons);
    list->signalDeactivated.connect(this, &QRList::hideKeyboard);
    m_clearButton->signalClicked.connect(this, &QRList::clearAndSetRootNode);
    // What was typed under one login is emptied from the form when the login changes.
    if (logic)
        logic->signalLoginChanged.connect(this, &QRList::clearAndSetRootNode);

    // Without a System the size falls back to 0 and the button gets no sprite, so the constructor
    // can still finish.
    const float A = system() ? float(system()->getTheme()->m_sizeA) : 0.0f;
    m_retrieveButton->setContent(nullptr, system() ? system()->getSprite("icon-downloadstart.png") : nullptr);
    m_retrieveButton->m_icon->m_scale = 0.8f;
    m_retrieveButton->m_background->m_visible = false;
    m_retrieveButton->setLayoutHintSize(Float2(A, A));
    m_retrieveButton->setHelpResource("help-startdownload-button");

    m_searchButton->signalClicked.connect(this, &QRList::initiateQueryForRootNode);
    m_applyModalityButton->signalClicked.connect(this, &QRList::applyModality);
    m_applyStudyDateButton->signalClicked.connect(this, &QRList::applyStudyDate);
    m_retrieveButton->signalClicked.connect(this, &QRList::startMultipleRetrieve);
    // These starting states are those of the root page with nothing marked or typed, so the
    // updateButtons call at the end finds none of the five buttons to switch.
    m_searchButton->setActiveSkipAnim(true);
    m_clearButton->setActiveSkipAnim(true);
    m_applyModalityButton->setActiveSkipAnim(false);
    m_applyStudyDateButton->setActiveSkipAnim(false);
    m_retrieveButton->setActiveSkipAnim(false);
    // Search goes into the first group of the bar and the other four into the second; the
    // destructor has to take each out of the same group.
    list->m_bottomBar->m_first.insertChild(m_searchButton.get());
    for (GadgetButton* button : {m_clearButton.get(), m_applyModalityButton.get(),
                                 m_applyStudyDateButton.get(), m_retrieveButton.get()})
        list->m_bottomBar->m_second.insertChild(button);
    list->m_filterField->setActiveSkipAnim(false);

    m_messageLabel->m_text->setAutoSize(true);
    m_messageLabel->m_text->setHorizontalAlign(TextActor::AlignCenter);
    m_messageLabel->m_text->setVerticalAlign(TextActor::AlignInkCenter);
    m_messageLabel->m_frontColor.setColor(ColorPreset::WhiteRed);
    m_messageLabel->m_background->m_visible = false;
    m_messageLabel->m_icon->m_visible = false;
    m_messageLabel->setActiveSkipAnim(true);

    // The root page holds the form, the results node and the two filter sections, inserted in this
    // order. The results node is a child of the root but stays hidden there; a search changes its
    // type and makes it the active page.
    m_rootNode = new QRNode(list, QRNode::Root);
    m_form = new QRFormNode(list, m_messageLabel.get());
    m_form->m_logic = logic;
    m_resultsNode = new QRNode(list, QRNode::HiddenResults);
    m_rootNode->insertNode(m_form.get());
    m_rootNode->insertNode(m_resultsNode.get());

    // Headers carry 0, which is no choice value: slotSelect recognises them by type, opens their
    // page and does not pass them to the filter methods.
    m_studyDateHeader = new QREnumerationNode(list, QREnumerationNode::Header, 0);
    m_studyDateHeader->m_text.setText(tr("qr-enumerationstudy"));
    m_modalityHeader = new QREnumerationNode(list, QREnumerationNode::Header, 0);
    m_modalityHeader->m_text.setText(tr("qr-enumerationmodality"));
    m_rootNode->insertNode(m_studyDateHeader.get());
    m_rootNode->insertNode(m_modalityHeader.get());

    // 8 fills the gap in StudyDateChoices, and slotProcessStudyDate clears the date input for
    // every other value. A tap on this row does nothing in slotSelect; the typed date takes effect
    // through the apply button.
    m_customDateRow = new QREnumerationNode(list, QREnumerationNode::CustomStudyDate, 8);
    m_customDateRow->m_text.setText(tr("qr-orspecify"));
    m_studyDateHeader->insertNode(m_customDateRow.get());
    for (const Choice& choice : StudyDateChoices) {
        SmartPointer<QREnumerationNode> row(
            new QREnumerationNode(list, QREnumerationNode::StudyDate, choice.value));
        row->m_text.setText(tr(choice.caption));
        m_studyDateHeader->insertNode(row.get());
        // The row is only remembered here; clearAndSetRootNode is what chooses it and sets the
        // date range.
        if (choice.value == 5)
            m_defaultStudyDateRow = row;
    }
    m_customDateRow->m_dateInput->signalChanged.connect(this, &QRList::updateButtons);

    // 20 lies just past the choice values 1 to 19, so slotProcessModality would not take this row
    // for a code.
    m_customModalityRow = new QREnumerationNode(list, QREnumerationNode::CustomModality, 20);
    m_customModalityRow->m_text.setText(tr("qr-orspecify"));
    m_modalityHeader->insertNode(m_customModalityRow.get());
    for (int value = 1; value <= 19; ++value) {
        SmartPointer<QREnumerationNode> row(new QREnumerationNode(list, QREnumerationNode::Modality, value));
        // Value 1 means no restriction, so the codes start at value 2: row 2 shows
        // ModalityCodes[0], "CT", and row 19 shows ModalityCodes[17], "VL". slotProcessModality
        // uses the same offset and must change together with this.
        row->m_text.setText(value == 1 ? tr("all") : ModalityCodes[value - 2]);
        m_modalityHeader->insertNode(row.get());
    }
    m_customModalityRow->m_textInput->signalTextChanged.connect(this, &QRList::updateButtons);

    // The page must be active before updateButtons runs, which otherwise sees a foreign page or
    // none and hides all five buttons.
    list->setActiveNode(m_rootNode.get());
    updateButtons();
    hideKeyboard();
}

QRList::~QRList() {
    m_uidRetrieveQuery = nullptr;
    // The list is shared and can outlive this object; buttons left in its bar would stay there
    // without their browser.
    if (m_list) {
        m_list->m_bottomBar->m_first.removeChild(m_searchButton.get());
        for (GadgetButton* button : {m_clearButton.get(), m_applyModalityButton.get(),
                                     m_applyStudyDateButton.get(), m_retrieveButton.get()})
            m_list->m_bottomBar->m_second.removeChild(button);
    }
}

bool QRList::connectionCheckPasses() const {
    if (!m_logic || !m_logic->isCompletelyConnectedAndAuthenticated())
        return false;
    const RemoteQRClient* client = m_logic->m_remoteQRClient.get();
    return client && client->getPeer();
}

bool QRList::readyToQuery() {
    // This is the outcome of the form's last check. The birth date is checked anew only when
    // getDicomQuerySearchParameters collects the keys.
    String text = m_form->getErrorText();
    if (text.empty() && !connectionCheckPasses()) {
        const char* disconnected = tr("disconnected");
        text = disconnected ? disconnected : "";
    }
    if (text.empty())
        return true;
    signalShowMessage.send(AuthenticationCode::Message, text.c_str());
    return false;
}

void QRList::hideKeyboard() {
    if (System* s = system())
        s->hideKeyboard(nullptr);
}

// Works everything out from the active page, the marked rows and the typed filter fields, so
// callers run it after changing any of these.
void QRList::updateButtons() {
    GadgetTreeListNode* active = m_list->getActiveNode();
    // The list also shows pages that are not the browser's. On those all the buttons are hidden
    // and the filter rows are left untouched.
    const bool ours = active && (dynamic_cast<QRNode*>(active) || dynamic_cast<QRFormNode*>(active) ||
                                 dynamic_cast<QREnumerationNode*>(active));
    if (!ours) {
        for (GadgetButton* button : {m_searchButton.get(), m_clearButton.get(), m_applyStudyDateButton.get(),
                                     m_applyModalityButton.get(), m_retrieveButton.get()})
            setShown(button, false);
        return;
    }
    List<GadgetTreeListNode*> marked;
    if (active == m_rootNode.get()) {
        // Coming back to the root page hides the results again. A search therefore has to make the
        // results page active before it calls this method, or its SearchResults type would be lost
        // here.
        m_resultsNode->m_type = QRNode::HiddenResults;
        setShown(m_searchButton.get(), true);
        setShown(m_clearButton.get(), true);
    } else {
        // Marks are collected only off the root page; on the root the list stays empty, which
        // keeps the retrieve button hidden.
        active->getMarkedNodes(marked, false);
        setShown(m_searchButton.get(), false);
        setShown(m_clearButton.get(), false);
    }
    setShown(m_retrieveButton.get(), !marked.empty());

    // Typed text takes the highlight from the chosen row, but only while the modality page is
    // open. The filter itself changes later, in applyModality.
    if (!m_customModalityRow->m_textInput->m_content.empty() && active == m_modalityHeader.get()) {
        if (m_selectedModalityRow)
            m_selectedModalityRow->m_highlighted = false;
        m_customModalityRow->m_highlighted = true;
        setShown(m_applyModalityButton.get(), true);
    } else {
        setShown(m_applyModalityButton.get(), false);
        m_customModalityRow->m_highlighted = false;
    }

    const GadgetDate* date = m_customDateRow->m_dateInput.get();
    // One filled field is enough: a 5 in the day alone brings up the apply button, and
    // slotCheckStudyDate then refuses the date because the year is missing.
    const bool typed = !date->m_day->m_content.empty() || !date->m_month->m_content.empty() ||
                       !date->m_year->m_content.empty();
    if (active == m_studyDateHeader.get() && typed) {
        // This highlight is more than looks: a search runs slotProcessStudyDate again for a
        // highlighted selected row, which would overwrite a typed range in m_studyDate.
        if (m_selectedStudyDateRow)
            m_selectedStudyDateRow->m_highlighted = false;
        m_customDateRow->m_highlighted = true;
        setShown(m_applyStudyDateButton.get(), true);
    } else {
        setShown(m_applyStudyDateButton.get(), false);
        m_customDateRow->m_highlighted = false;
    }
}

void QRList::slotSelect(GadgetTreeListNode* node) {
    // While the edit colour is opaque, a tap marks or unmarks the row and returns before any page
    // change or query.
    if (m_list->m_editColor.isOpaque()) {
        if (node)
            node->m_marked = !node->m_marked;
        updateButtons();
        return;
    }
    if (QREnumerationNode* row = dynamic_cast<QREnumerationNode*>(node)) {
        switch (row->m_type) {
        case QREnumerationNode::Header:
            m_list->setActiveNode(row);
            break;
        case QREnumerationNode::StudyDate:
            slotProcessStudyDate(row);
            m_list->setActiveNode(m_rootNode.get());
            break;
        case QREnumerationNode::Modality:
            slotProcessModality(row);
            m_list->setActiveNode(m_rootNode.get());
            break;
        default:
            break;
        }
    } else if (QRNode* qr = dynamic_cast<QRNode*>(node)) {
        switch (qr->m_type) {
        case QRNode::Series: {
            // A series has no page of its own, so the tap starts its retrieve at once and the
            // current page stays.
            if (readyToQuery()) {
                initiateQueryRetrieveForNode(qr, true);
                signalRetrieveStarted.send();
            }
            break;
        }
        case QRNode::Study:
            m_list->setActiveNode(qr);
            // The first query adds a status row as a child, so a study opened again is not queried
            // a second time, even if the archive had no series for it.
            if (qr->m_nodes.empty())
                initiateQueryRetrieveForNode(qr, false);
            break;
        // The studies of a patient were built from the same answer as the patient row, so opening
        // it needs no query.
        case QRNode::Patient:
            m_list->setActiveNode(qr);
            break;
        default:
            break;
        }
    }
    updateButtons();
    hideKeyboard();
}

void QRList::clearAndSetRootNode() {
    m_form->slotClearAllFields();
    // The highlights go first, so the default row chosen below stays the highlighted choice and
    // a later search recomputes its range from the clock.
    if (m_selectedModalityRow)
        m_selectedModalityRow->m_highlighted = false;
    if (m_selectedStudyDateRow)
        m_selectedStudyDateRow->m_highlighted = false;
    // Besides the date range this clears the study time, which a choice such as the last two hours
    // may have set.
    slotProcessStudyDate(m_defaultStudyDateRow.get());
    m_modality.clear();
    m_modalityHeader->m_text.setText(tr("qr-enumerationmodality"));
    m_customDateRow->m_dateInput->clear();
    // Both typed filters must be empty before updateButtons runs, or an open filter page would
    // highlight its custom row again and show its apply button.
    m_customModalityRow->m_textInput->setText("");
    updateButtons();
    hideKeyboard();
}

} // namespace qen
