// qen::test::SignInWidgetTest: a widget test of the sign-in gadgets over the application
// singleton and its real logic: the System prepared for the shell, the widget theme with the test
// text font and a minimum side of 700, a keyboard recorder, and a check that no secret the test
// named reached a log line.
#pragma once

#include "core/gui/qenTheme.h"
#include "pellix-client/qenShellFixture.h"
#include "pellix-client/qenZadiviVavivu.h"
#include "pellix/qenPellixViewerLogic.h"
#include "support/qenKeyboardRecorder.h"
#include "support/qenSecretSearch.h"
#include "support/qenTemporaryDirectory.h"
#include "support/qenWidgetTestFixture.h"
#include "support/qenWidgetTheme.h"

#include <memory>

namespace qen::test {

class SignInWidgetTest : public WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        prepareShellSystem(system(), temp);
        keyboard = std::make_unique<KeyboardRecorder>();
        shell = ZadiviVavivu::getSingleton();
        logic = shell->getLogic();
        setWidgetTheme(system().getTheme());
        useTestTextFont(system().getTheme());
        system().getTheme()->m_minSide = 700;
    }
    // Gadgets of the test go first: root and its children before the singleton.
    void TearDown() override {
        root = nullptr;
        keyboard.reset();
        logic = nullptr;
        shell = nullptr;
        ZadiviVavivu::releaseSingleton();
        secrets.check();
        WidgetTest::TearDown();
    }

    SecretLogCheck secrets;
    TemporaryDirectory temp;
    std::unique_ptr<KeyboardRecorder> keyboard;
    ZadiviVavivu* shell = nullptr;
    PellixViewerLogic* logic = nullptr;
};

} // namespace qen::test
