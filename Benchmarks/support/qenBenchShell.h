// What the shell benchmarks start from, the twin of the tests' shell fixtures (on the same ground,
// Tests/support/qenSignedInShell.h): the System's folders in a temporary directory with the build's
// resource packages and a framebuffer size; the booted shell with a user "ann" signed in locally,
// on a System of its own or on a benchmark GL context; and one frame of a view's render window
// alone on that context.
#pragma once

#include "core/system/qenApplication.h"
#include "core/system/qenSystem.h"
#include "glue-opengl/qenGLBenchContext.h"
#include "glue-opengl/qenGLFunctions.h"
#include "pellix-client/inbox/qenPatientList.h"
#include "pellix-client/qenGadgetRenderWindow.h"
#include "pellix-client/qenView.h"
#include "pellix-client/qenZadiviVavivu.h"
#include "pellix/qenPellixViewerLogic.h"
#include "repo-kova/qenVolumeDataNode.h"
#include "support/qenSignedInShell.h"
#include "support/qenTemporaryDirectory.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <memory>

namespace qen::bench {

// The application and cache folders under `temp`, the resources from the build tree, and a
// framebuffer of width x height, on the initialised System.
inline void prepareShellSystem(test::TemporaryDirectory& temp, int width, int height) {
    test::prepareShellSystem(*internal::g_system, temp, width, height);
}

// A user "ann" created in the client's user table (if the mapping is not there yet) and signed in
// locally, so the logic opens her repository and the views can hold her items. A failure is
// said on standard error: the figures that follow would not be the shell's.
inline void signInLocally(PellixViewerLogic* logic) {
    String error;
    if (!test::signInLocally(*internal::g_system, logic, "qsp://pacs.example.org", "bench password", error))
        std::fprintf(stderr, "bench: the local sign-in failed: %s\n", error.c_str());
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

// The booted shell with "ann" signed in locally: the System prepared for a width x height
// framebuffer, `beforeBoot` (theme sizes, delegates), the volume data nodes installed, then the
// singleton. Its views are emptied, the singleton released and the application's renderer let go
// when it goes.
class SignedInShell {
public:
    // On a System of its own, initialised here and deinitialised last.
    SignedInShell(int width, int height, const std::function<void()>& beforeBoot = {})
        : m_system(std::make_unique<SystemScope>()) {
        boot(width, height, beforeBoot);
    }
    // On a benchmark GL context of width x height (which holds the System); nothing is booted
    // when no context could be made (gl->ready()).
    SignedInShell(benchmark::State& state, int width = 1024, int height = 768,
                  const std::function<void()>& beforeBoot = {})
        : gl(std::make_unique<GLBenchContext>(state, width, height)) {
        if (gl->ready())
            boot(width, height, beforeBoot);
    }
    ~SignedInShell() {
        if (!shell)
            return;
        if (gl)
            gl->context.bindTarget();
        for (const SmartPointer<View>& view : shell->getViews())
            view->setDatum(nullptr, View::ViewParameters());
        ZadiviVavivu::releaseSingleton();
        System* system = internal::g_system;
        system->processEvents(0);
        // Whatever a benchmark gave the application goes while the context is current.
        system->getApplication()->setRenderer(nullptr);
        system->delegateBindFramebuffer.clear();
    }
    SignedInShell(const SignedInShell&) = delete;
    SignedInShell& operator=(const SignedInShell&) = delete;

private:
    struct SystemScope {
        SystemScope() { System::initialize(); }
        ~SystemScope() { System::deinitialize(); }
    };
    void boot(int width, int height, const std::function<void()>& beforeBoot) {
        prepareShellSystem(temp, width, height);
        if (beforeBoot)
            beforeBoot();
        installVolumeDataNodes();
        shell = ZadiviVavivu::getSingleton();
        logic = shell->getLogic();
        signInLocally(logic);
        list = shell->getPatientList();
        user = logic->m_localUserGUID;
    }

public:
    // The folders outlive the System, which the GL context holds when there is one.
    test::TemporaryDirectory temp;

private:
    std::unique_ptr<SystemScope> m_system;

public:
    std::unique_ptr<GLBenchContext> gl;
    ZadiviVavivu* shell = nullptr;
    PellixViewerLogic* logic = nullptr;
    PatientList* list = nullptr;
    GUID user;
};

} // namespace qen::bench
