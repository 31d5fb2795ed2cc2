// qen::test::ViewTest: the shell booted with a user signed in locally, the volume node builder
// installed, and phantom items in the logic's repository; views beyond the shell's first are
// appended to the shell's list as view management does.
#pragma once

#include "core/gui/qenGadgetAbout.h"
#include "pellix-client/qenShellFixture.h"
#include "pellix-client/qenView.h"
#include "pellix-client/qenZadiviVavivu.h"
#include "pellix/qenPellixViewerLogic.h"
#include "repo-kova/qenVolumeDataNode.h"
#include "repo/qenRepository.h"
#include "support/qenPhantomDatum.h"

namespace qen::test {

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
