// What the shell benchmarks start from: the System's folders in a temporary directory with the
// build's resource packages and a framebuffer size, and a user "ann" signed in locally; and one
// frame of a view's render window alone on the benchmark's GL context.
#pragma once

#include "core/io/qenResourceDirectory.h"
#include "core/io/qenResourceLocator.h"
#include "core/system/qenSystem.h"
#include "core/system/qenSystemInternals.h"
#include "core/types/qenItem.h"
#include "glue-opengl/qenGLBenchContext.h"
#include "glue-opengl/qenGLFunctions.h"
#include "net/qenClientUserTable.h"
#include "pellix-client/inbox/qenPatientList.h"
#include "pellix-client/qenGadgetRenderWindow.h"
#include "pellix-client/qenZadiviVavivu.h"
#include "pellix/qenPellixViewerLogic.h"
#include "support/qenTemporaryDirectory.h"

#include <benchmark/benchmark.h>

namespace qen::bench {

// The application and cache folders under `temp`, the resources from the build tree, and a
// framebuffer of width x height, on the initialised System.
inline void prepareShellSystem(test::TemporaryDirectory& temp, int width, int height) {
    System* system = internal::g_system;
    temp.makeDirectory("data");
    temp.makeDirectory("cache");
    system->setApplicationDirectory((temp / "data").c_str());
    system->setCacheDirectory((temp / "cache").c_str());
    system->resourceLocator->addResourcePackagesFromDirectory(getBuildResourceDirectory());
    system->processFramebufferSizeChange(width, height);
}

// A user "ann" created in the client's user table (if the mapping is not there yet) and signed in
// locally, so the logic opens her repository and the views can hold her items.

inline void signInLocally(PellixViewerLogic* logic) {
    const char* login = "qsp://pacs.example.org:ann";
    const char* password = "bench password";
    GUID user;
    String error;
    if (!logic->m_clientUserTable->mappingFind(login, user, error)) {
        user = internal::g_system->generateGUID();
        Item entry;
        logic->m_clientUserTable->userCreate(user, entry, error);
        logic->m_clientUserTable->userSetPassword(entry, password, error);
        logic->m_clientUserTable->mappingCreate(login, user);
    }
    logic->m_username = "ann";
    logic->m_localFullUsername = login;
    logic->m_localPassword = password;
    logic->m_localLoginRequested = true;
    logic->m_localLoginTrusted = false;
    logic->m_localLocked = false;
    logic->localLogin();
}

// The window's timer step and drawing, waited for: the frame's whole cost, GL work included.
inline void drawWindowFrame(GLBenchContext& gl, GadgetRenderWindow* window) {
    gl.context.bindTarget();
    Renderer* renderer = gl.renderer.get();
    renderer->start();
    renderer->clearInternal(Float4(0, 0, 0, 1));
    window->onTimer(1);
    window->onRender(renderer);
    renderer->stop();
    qen::gl.Finish();
}

// The booted shell on a width x height benchmark GL context with "ann" signed in, as the list
// window's benchmarks start from; nothing is set up when no GL context could be made (gl.ready()).
struct SignedInShell {
    explicit SignedInShell(benchmark::State& state, int width = 1024, int height = 768)
        : gl(state, width, height) {
        if (!gl.ready())
            return;
        prepareShellSystem(temp, width, height);
        shell = ZadiviVavivu::getSingleton();
        logic = shell->getLogic();
        signInLocally(logic);
        list = shell->getPatientList();
        user = logic->m_localUserGUID;
    }
    ~SignedInShell() { ZadiviVavivu::releaseSingleton(); }

    test::TemporaryDirectory temp;
    GLBenchContext gl;
    ZadiviVavivu* shell = nullptr;
    PellixViewerLogic* logic = nullptr;
    PatientList* list = nullptr;
    GUID user;
};

} // namespace qen::bench
