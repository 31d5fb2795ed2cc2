// qen::GadgetPellixAbout: the two pages, their buttons and the navigation between them.
#include "pellix-common/qenGadgetPellixAbout.h"

#include "core/gui/qenTheme.h"
#include "core/system/qenSystem.h"
#include "pellix/qenPellixViewerLogic.h"

namespace qen {

namespace {

// Gives null when no System exists, so a caller has to check the result before using it, as the
// constructor does for the legal page's font.
Theme* theme() {
    return internal::g_system ? internal::g_system->getTheme() : nullptr;
}

Sprite* sprite(const char* name) {
    return internal::g_system ? internal::g_system->getSprite(name) : nullptr;
}

} // namespace

// Builds both pages once and wires their buttons. Later navigation only activates and deactivates
// them, so the texts and the mark stay those chosen here.
GadgetPellixAbout::GadgetPellixAbout(bool intendedUse)
    : mainPage(new GadgetAbout())
    , legalPage(new GadgetAbout())
    , markLabel(new GadgetLabel()) {
    m_layer = Layer;
    const Theme* t = theme();

    mainPage->setLayer(1);
    // The tips wrap the statement; a translation whose conversions do not fit is not used as a
    // format.
    const String text =
        String::formatTranslated("tips", "s", tr(intendedUse ? "intended-use" : "disclaimer"));
    mainPage->m_text->m_text->setParser(TextActor::ParserMarkdown);
    mainPage->m_text->setText(text.c_str());
    // The address of the language the screen was built in, kept with the connection. Without
    // one the button would lead nowhere: Legal takes its place.
    const String manual = PellixViewerLogic::getInstallationAddress("product-manual-url");
    // Tracks which button carries Legal. With a manual address, button 1 is Manual and button 2 is
    // Legal; without one, button 1 becomes Legal and button 2 is hidden.
    GadgetButton* legal = mainPage->m_button2.get();
    if (manual.empty()) {
        legal = mainPage->m_button1.get();
        mainPage->m_button2->setActiveSkipAnim(false);
    } else {
        mainPage->m_button1->setContent("Manual", nullptr);
        mainPage->m_button1->setHelpResource("help-manual-button");
        mainPage->m_button1->signalClicked.connectUserData(this, &GadgetPellixAbout::slotOpenUrl, manual);
    }
    legal->setContent("Legal", nullptr);
    // The two connections swap the pages while the screen itself stays active.
    legal->signalClicked.connect(mainPage.get(), &Gadget::deactivate);
    legal->signalClicked.connect(legalPage.get(), &Gadget::activate);
    mainPage->m_button3->setContent(tr("close"), nullptr);
    mainPage->m_button3->signalClicked.connect(mainPage.get(), &Gadget::deactivate);
    mainPage->m_button3->signalClicked.connect(static_cast<Gadget*>(this), &Gadget::deactivate);
    // Unlike the close button, this goes through close(), which also takes down the legal page.
    mainPage->signalClose.connect(this, &GadgetPellixAbout::close);
    markLabel->setContent(nullptr, sprite(intendedUse ? "icon-ce.png" : "icon-no-ce.png"));
    markLabel->m_icon->m_horizontalAlign = 2;
    mainPage->m_sideColumn->insertChild(markLabel.get());

    legalPage->setLayer(2);
    legalPage->m_text->m_text->setParser(TextActor::ParserPlainLines);
    legalPage->m_text->m_text->setFont(t ? t->m_fontMedium.get() : nullptr);
    legalPage->m_text->setText(tr("client-license"));
    // The legal page uses only its third button, so the other two are hidden.
    legalPage->m_button1->setActiveSkipAnim(false);
    legalPage->m_button2->setActiveSkipAnim(false);
    legalPage->m_button3->setContent(tr("close"), nullptr);
    legalPage->m_button3->setHelpResource("help-ok-button");
    legalPage->m_button3->signalClicked.connect(legalPage.get(), &Gadget::deactivate);
    // Closing the licence leads back to the main page, whereas the page's signalClose below ends
    // the whole screen.
    legalPage->m_button3->signalClicked.connect(mainPage.get(), &Gadget::activate);
    legalPage->signalClose.connect(this, &GadgetPellixAbout::close);

    insertChild(mainPage.get());
    insertChild(legalPage.get());
    setActive(false);
    mainPage->setActiveSkipAnim(false);
    legalPage->setActiveSkipAnim(false);
}

GadgetPellixAbout::~GadgetPellixAbout() = default;

bool GadgetPellixAbout::isBlockingUnderlying() {
    return false;
}

// Sets both pages explicitly, so the screen starts on the main page whichever page was showing
// before.
void GadgetPellixAbout::open() {
    setActive(true);
    mainPage->activate();
    legalPage->deactivate();
}

void GadgetPellixAbout::close() {
    setActive(false);
    mainPage->deactivate();
    legalPage->deactivate();
}

// Receives the address bound to the Manual button in the constructor. Without a System the click
// does nothing.
void GadgetPellixAbout::slotOpenUrl(String& url) {
    if (internal::g_system)
        internal::g_system->delegateOpenBrowserWithURL.send(url.c_str());
}

} // namespace qen
