// qen::test::ViewTest: the shell booted with a user signed in locally, the volume node builder
// installed, and phantom items in the logic's repository; views beyond the shell's first are
// appended to the shell's list as view management does.
#pragma once

#include "core/gui/qenGadgetAbout.h"
#include "pellix-client/qenGadgetRenderWindow.h"
#include "pellix-client/qenShellFixture.h"
#include "pellix-client/qenView.h"
#include "pellix-client/qenZadiviVavivu.h"
#include "pellix/qenPellixViewerLogic.h"
#include "repo-kova/qenVolumeDataNode.h"
#include "repo/qenRepository.h"
#include "support/qenPhantomDatum.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace qen::test {

// The render window shows an image of `imageMM` (the plane's millimetres from 0) whole and fitted:
// inside its bounds, centred, and as large as they let it be.
inline ::testing::AssertionResult showsWholeImageFitted(GadgetRenderWindow* window, const Float2& imageMM) {
    Float2 a, b;
    window->kova2dWorldToDisplay(Float2(0, 0), a);
    window->kova2dWorldToDisplay(imageMM, b);
    const float w = window->getBounds().width(), h = window->getBounds().height();
    const float left = std::min(a.x, b.x), right = std::max(a.x, b.x);
    const float top = std::min(a.y, b.y), bottom = std::max(a.y, b.y);
    const bool inside = left >= -0.01f && right <= w + 0.01f && top >= -0.01f && bottom <= h + 0.01f;
    const bool centred = std::abs(left - (w - right)) <= 1 && std::abs(top - (h - bottom)) <= 1;
    const bool filling = right - left >= w - 1 || bottom - top >= h - 1;
    if (inside && centred && filling)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the image lies at (" << left << ", " << top << ") to (" << right
                                         << ", " << bottom << ") in a view of " << w << " x " << h;
}

class ViewTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        installVolumeDataNodes();
        shell = boot();
        logic = shell->getLogic();
        signInLocally(logic);
        // A returning user: the environment counts as accepted, so no warning stands over the
        // views (the sign-in's own warning is the shell login tests' business).
        logic->acceptCurrentEnviroment();
        shell->getEnvironmentWarning()->setActiveSkipAnim(false);
        repository = logic->m_repository.get();
        user = logic->m_localUserGUID;
        view = shell->getActiveView();
    }

    Datum* phantom(const PhantomDatumOptions& options = {}, uint64_t serial = 1) {
        return addPhantomDatum(*repository, user, options, serial);
    }
    View* addView() {
        shell->getViews().push_back(SmartPointer<View>(new View(shell)));
        return shell->getViews().back().get();
    }
    static View::ViewParameters defaults() { return View::ViewParameters(); }
    bool isUserOf(Datum* datum, View* of) const {
        for (DatumUser* u : datum->datumUsers)
            if (u == static_cast<DatumUser*>(of))
                return true;
        return false;
    }

    ZadiviVavivu* shell = nullptr;
    PellixViewerLogic* logic = nullptr;
    Repository* repository = nullptr;
    GUID user;
    View* view = nullptr;
};

} // namespace qen::test
