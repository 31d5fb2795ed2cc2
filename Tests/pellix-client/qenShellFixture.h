// qen::test::ShellTest: the application singleton over a System with an injected frame clock,
// fresh application and cache directories, an 800 x 600 framebuffer and, unless a test leaves it
// out, a recording renderer that the shell adopts on its first full frame. Steps are whole
// main-loop steps at a clock the test sets.
#pragma once

#include "core/system/qenApplication.h"
#include "core/system/qenSystem.h"
#include "pellix-client/qenZadiviVavivu.h"
#include "pellix/qenPellixViewerLogic.h"
#include "support/qenFrameClockFixture.h"
#include "support/qenRecordingRenderer.h"
#include "support/qenSignedInShell.h"
#include "support/qenTemporaryDirectory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qen::test {

// Signs "ann" of server in locally and unlocked with password, as a finished sign-in leaves the
// logic (support/qenSignedInShell.h); a failure ends the test.
inline void signInLocally(System& system, PellixViewerLogic* logic, const char* server,
                          const char* password) {
    String error;
    ASSERT_TRUE(signInLocally(system, logic, server, password, error)) << error;
}

class ShellTest : public FrameClockTest {
protected:
    static constexpr const char* Server = "qsp://pacs.example.org";
    static constexpr const char* LocalPassword = "ann's local password";

    void SetUp() override {
        FrameClockTest::SetUp();
        readClock(1000);
        prepareShellSystem(system(), temp);
    }
    void TearDown() override {
        ZadiviVavivu::releaseSingleton();
        system().getApplication()->setRenderer(nullptr);
        renderer = nullptr;
        system().processEvents(0);
        FrameClockTest::TearDown();
    }

    // Boots the singleton with the recording renderer as the application's.
    ZadiviVavivu* boot(bool withRenderer = true) {
        if (withRenderer) {
            renderer = new RecordingRenderer;
            system().getApplication()->setRenderer(renderer.get());
        }
        return ZadiviVavivu::getSingleton();
    }
    // One main-loop step at ms.
    void step(uint64_t ms) {
        setClock(ms);
        system().processEvents(0);
    }
    // One step at ms with a change just made, so it is a full frame with an active interface.
    void activeStep(uint64_t ms) {
        setClock(ms);
        system().changeStamp = uint32_t(ms);
        system().processEvents(0);
    }

    // Signs "ann" in locally and unlocked, as a finished sign-in leaves the logic.
    void signInLocally(PellixViewerLogic* logic) {
        test::signInLocally(system(), logic, Server, LocalPassword);
    }

    TemporaryDirectory temp;
    SmartPointer<RecordingRenderer> renderer;
    // The call log of recording gadgets that the shell's tree holds until the teardown.
    std::vector<std::string> calls;
};

} // namespace qen::test
