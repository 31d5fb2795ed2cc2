// qen::test::ShellLoopbackTest: the application singleton whose own logic signs in over loopback
// to a serving host. The server answers every service the logic opens with a scripted service and
// knows the users the test adds; the System is prepared for the shell, with the widget theme, the
// test text font and a keyboard recorder; no secret the test named may reach a log line. A test
// that draws sets `renderer` as the application's; it is dropped with the singleton.
#pragma once

#include "core/system/qenApplication.h"
#include "net/qenPeer.h"
#include "net/qenScriptedService.h"
#include "pellix-client/qenShellFixture.h"
#include "pellix-client/qenZadiviVavivu.h"
#include "pellix/qenPellixViewerLogic.h"
#include "support/qenKeyboardRecorder.h"
#include "support/qenLoopbackFixture.h"
#include "support/qenRecordingRenderer.h"
#include "support/qenSecretSearch.h"
#include "support/qenServerUsers.h"
#include "support/qenTemporaryDirectory.h"
#include "support/qenWidgetTheme.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

namespace qen::test {

class ShellLoopbackTest : public LoopbackTest {
protected:
    void SetUp() override {
        LoopbackTest::SetUp();
        serverUsers = std::make_unique<ServerUsers>(*serverHost);
        for (const char* name : {"userstore", "optionsstore", "repository", "audiorepositoryservice",
                                 "remotequeryretrieve", "phone", "contactlist", "SyncEventLog"}) {
            services[name] = new ScriptedService(name);
            serverHost->registerService(services[name].get());
        }
        beforeShellBoots();
        if (HasFatalFailure())
            return;
        prepareShellSystem(system(), temp);
        shell = ZadiviVavivu::getSingleton();
        logic = shell->getLogic();
        ASSERT_NE(logic, nullptr);
        setWidgetTheme(system().getTheme());
        useTestTextFont(system().getTheme());
        keyboard = std::make_unique<KeyboardRecorder>();
    }
    // Gadgets of the test go first.
    void TearDown() override {
        keyboard.reset();
        if (logic && logic->m_peer)
            logic->m_peer->close(NetCode::ClosedLocally);
        pump();
        clientHost = nullptr;
        clientNetwork = nullptr;
        logic = nullptr;
        shell = nullptr;
        ZadiviVavivu::releaseSingleton();
        if (renderer) {
            system().getApplication()->setRenderer(nullptr);
            renderer = nullptr;
        }
        services.clear();
        secrets.check();
        LoopbackTest::TearDown();
    }
    // The server's side that must stand before the singleton boots (its clock, its directory).
    virtual void beforeShellBoots() {}

    // From now on the pumps wait on the logic's own network, once it has one.
    void adoptLogicNetwork() {
        if (logic->m_network) {
            clientHost = logic->m_host;
            clientNetwork = logic->m_network;
        }
    }
    // The clock to `ms` after the logic's last connection attempt, then one pump.
    void pumpAtAttemptDistance(uint32_t ms) {
        const uint32_t now = system().getTime();
        const uint32_t target = logic->m_lastConnectAttempt + ms;
        pump(target > now ? target - now : 0);
        adoptLogicNetwork();
    }
    bool remoteReady() const {
        return logic->m_peer && logic->m_peer->isReady() && logic->m_remoteReadyHandled;
    }

    SecretLogCheck secrets;
    TemporaryDirectory temp;
    std::unique_ptr<ServerUsers> serverUsers;
    std::map<std::string, SmartPointer<ScriptedService>> services;
    std::unique_ptr<KeyboardRecorder> keyboard;
    SmartPointer<RecordingRenderer> renderer;
    ZadiviVavivu* shell = nullptr;
    PellixViewerLogic* logic = nullptr;
};

} // namespace qen::test
