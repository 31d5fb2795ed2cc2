// The settings roads walked through the built program against the test server with the demo
// hospital's configuration, driven by real X input on a virtual display of its own. A password
// change: a confirmation that differs and a wrong current password are each told in words and
// change nothing; the change itself is confirmed by the server's answer; after signing out the
// old password is refused with the reason and the new one signs in. A session resumed without a
// password changes it too, and the reconnect after the hospital's restart and a second client
// use the new one. The display calibration:
// the wizard walked from the settings with every patch accepted at zero, which it refuses in
// words and saves nothing of; then walked again through the ambient step and the 18 patterns to
// its result, which the open phantom is drawn through at once; then the side menu's switch steps
// the phantom through off, the built-in curve and the measured one again, each drawn as its grey
// scale display lookup says. The greys
// expected are worked out here from the phantom's tissues, the view's level and window and the
// DICOM grey scale display function; the measured curve from the luminances the wizard showed.
#include "support/qenGSDFReference.h"
#include "support/qenJourney.h"
#include "tools/qenPhantomStudy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace qen_settings_journey_test {

using qen::Float2;
using qen::Vector;
using qen::test::AlicePassword;
using qen::test::JourneyClient;
using qen::test::JourneyServer;
using qen::test::journeyText;
using qen::test::LayoutItem;
using qen::test::referenceTable;
using qen::test::RGBAPicture;
using qen::test::ScreenLayout;
using Phantom = qen::test::PhantomStudy;

// The display level (0..1) that a calibration's 4096-entry lookup gives the input level `input`
// (0..1): the entry nearest to it.
double calibrated(double input, float ambience, const Vector<Float2>& samples) {
    const std::vector<float> table = referenceTable(ambience, samples, 4096);
    return table[size_t(std::floor(4095 * input + 0.5))];
}

// ---- the phantom in the view ----

// The view's input level (0..1) of a tissue: the phantom opens at its own level and window.
double inputLevel(int hu) {
    return (hu - (Phantom::WindowCenter - Phantom::WindowWidth / 2)) / Phantom::WindowWidth;
}

// The greys a view shows for water and soft tissue.
struct Greys {
    double water = 0, tissue = 0;
};
Greys uncalibratedGreys() {
    return {255 * inputLevel(Phantom::Water), 255 * inputLevel(Phantom::SoftTissue)};
}
Greys calibratedGreys(float ambience, const Vector<Float2>& samples) {
    return {255 * calibrated(inputLevel(Phantom::Water), ambience, samples),
            255 * calibrated(inputLevel(Phantom::SoftTissue), ambience, samples)};
}

// Where the view draws the phantom's water (the disc's centre, between the squares) and the
// middle of its soft tissue square: the slice fills the view's shorter side, centred. The
// places are taken in voxel units from the slice's corner (voxel i spans i to i + 1).
struct PhantomPlaces {
    int waterX = 0, waterY = 0, tissueX = 0, tissueY = 0;
};
PhantomPlaces placesIn(const LayoutItem& view) {
    const double scale = std::min(view.x1 - view.x0, view.y1 - view.y0) / double(Phantom::Width);
    const double cx = (view.x0 + view.x1) / 2.0, cy = (view.y0 + view.y1) / 2.0;
    const auto x = [&](double voxel) {
        return int(std::lround(cx + (voxel - Phantom::Width / 2.0) * scale));
    };
    const auto y = [&](double voxel) {
        return int(std::lround(cy + (voxel - Phantom::Height / 2.0) * scale));
    };
    return {x(Phantom::Centre + 0.5), y(Phantom::Centre + 0.5),
            x((Phantom::SoftTissueX0 + Phantom::SoftTissueX1) / 2.0),
            y((Phantom::SquareY0 + Phantom::SquareY1) / 2.0)};
}

// The mean grey of the 6 x 6 pixels around a place: a calibrated view dithers between two
// neighbouring greys in a checkerboard, whose mean is within a quarter grey of the lookup's.
double meanGrey(const RGBAPicture& picture, int x, int y) {
    double sum = 0;
    for (int dy = -3; dy < 3; ++dy)
        for (int dx = -3; dx < 3; ++dx)
            sum += picture.pixel(std::clamp(x + dx, 0, picture.width - 1),
                                 std::clamp(y + dy, 0, picture.height - 1))[0];
    return sum / 36;
}

// ---- the wizard's texts ----

// The luminance the wizard shows beside its label, or a negative value when none shows.
double luminanceShown(const ScreenLayout& layout) {
    const std::string label = journeyText("luminance");
    const LayoutItem* caption = nullptr;
    for (const LayoutItem& item : layout.items)
        if (!item.gadget && item.text.rfind(label, 0) == 0)
            caption = &item;
    if (!caption)
        return -1;
    for (const LayoutItem& item : layout.items)
        if (!item.gadget && &item != caption && item.x0 >= caption->x1 && item.y0 == caption->y0 &&
            !item.text.empty())
            return std::atof(item.text.c_str());
    return -1;
}

std::string progress(int step) {
    return std::to_string(step) + " of 18";
}

// The first drawn text that holds `part`, or null.
const LayoutItem* textHolding(const ScreenLayout& layout, const std::string& part) {
    for (const LayoutItem& item : layout.items)
        if (!item.gadget && item.text.find(part) != std::string::npos)
            return &item;
    return nullptr;
}

// Whether a drawn text holds `words`, wherever its lines were wrapped.
bool showsWords(const ScreenLayout& layout, std::string words) {
    for (const LayoutItem& item : layout.items) {
        std::string text = item.text;
        std::replace(text.begin(), text.end(), '\n', ' ');
        if (!item.gadget && text.find(words) != std::string::npos)
            return true;
    }
    return false;
}

// Whether a drawn text is a number within the wizard's rounding of `value` (it shows four digits,
// the graph two decimals).
bool showsNumberNear(const ScreenLayout& layout, double value) {
    for (const LayoutItem& item : layout.items) {
        char* end = nullptr;
        const double number = std::strtod(item.text.c_str(), &end);
        if (!item.gadget && !item.text.empty() && *end == 0 &&
            std::abs(number - value) <= 0.01 + value * 2e-4)
            return true;
    }
    return false;
}

class SettingsJourneyTest : public qen::test::JourneyTest {
protected:
    void TearDown() override {
        EXPECT_TRUE(client.stop());
        EXPECT_TRUE(server.stop());
        JourneyTest::TearDown();
    }

    // The main menu: the icon at the left end of the bottom tool bar, which draws its buttons
    // itself (the layout lists the bar only).
    void openMainMenu() {
        LayoutItem bar;
        ASSERT_TRUE(client.waitForLayout("the bottom tool bar", [&](const ScreenLayout& layout) {
            for (const LayoutItem& item : layout.items)
                if (item.gadget && item.className == "GadgetToolBar" && item.y0 > bar.y0)
                    bar = item;
            return bar.y1 > bar.y0;
        }));
        client.click(bar.x0 + (bar.y1 - bar.y0) * 3 / 4, bar.centreY());
        ASSERT_TRUE(client.waitForLayout("the side menu", [](const ScreenLayout& layout) {
            return layout.topmost("GadgetSidemenu") != nullptr;
        }));
    }

    void openSettings() {
        ASSERT_NO_FATAL_FAILURE(openMainMenu());
        ASSERT_TRUE(client.clickWhenStill(journeyText("settings")));
        ASSERT_TRUE(client.waitForLayout("the settings page", [](const ScreenLayout& layout) {
            return layout.find(journeyText("dicom-calibrate")) && layout.find(journeyText("change-password"));
        }));
    }

    // From the main menu through the settings to the password page, resting.
    void openPasswordPage() {
        ASSERT_NO_FATAL_FAILURE(openSettings());
        ASSERT_TRUE(client.clickWhenStill(journeyText("change-password")));
        ASSERT_TRUE(client.waitForLayout("the password page", [](const ScreenLayout& layout) {
            return layout.find(journeyText("current-password")) &&
                   layout.find(journeyText("confirm-new-password"));
        }));
        ASSERT_TRUE(client.waitForStill());
    }
    // Ok on the filled page: the page says so only once the server's answer confirmed the change.
    void confirmChange() {
        ASSERT_TRUE(client.clickWhenStill("Ok"));
        ASSERT_TRUE(client.waitForLayout("the change confirmed", [](const ScreenLayout& layout) {
            return layout.shows(journeyText("password-changed")) && layout.topmost("GadgetDialog");
        }));
        ASSERT_TRUE(client.waitForStill());
        client.savePicture("password-changed");
        ASSERT_NO_FATAL_FAILURE(clickOn(client, "ok"));
    }

    // Types a secret into the field under the caption `key` (the field's row follows its
    // caption's), and waits until the field shows one star for every character typed.
    void typeInto(const std::string& key, const std::string& secret) {
        LayoutItem caption;
        ASSERT_TRUE(client.waitFor(journeyText(key), caption));
        const int y = caption.y1 + (caption.y1 - caption.y0) / 2;
        client.click(caption.centreX(), y);
        client.type(secret);
        const std::string stars(secret.size(), '*');
        ASSERT_TRUE(
            client.waitForLayout("the stars under \"" + caption.text + "\"", [&](const ScreenLayout& layout) {
                return std::any_of(layout.items.begin(), layout.items.end(), [&](const LayoutItem& item) {
                    return !item.gadget && item.text == stars && item.y0 <= y && y < item.y1;
                });
            }));
    }

    // Opens the phantom's series from the inbox; returns the view's bounds once it shows.
    void openPhantom(LayoutItem& view) {
        const size_t logged = client.log().size();
        LayoutItem row;
        ASSERT_TRUE(client.waitForLayout("the phantom's study", [&](const ScreenLayout& layout) {
            const LayoutItem* found = textHolding(layout, Phantom::StudyDescription);
            row = found ? *found : row;
            return found != nullptr;
        }));
        client.click(row);
        ASSERT_TRUE(client.waitForLayout("the phantom's series", [&](const ScreenLayout& layout) {
            const LayoutItem* found = textHolding(layout, Phantom::SeriesDescription);
            row = found ? *found : row;
            return found != nullptr;
        }));
        client.click(row);
        ASSERT_TRUE(client.waitForLog("stopping download", logged));
        ASSERT_TRUE(client.waitForLayout("the view", [&](const ScreenLayout& layout) {
            const LayoutItem* area = layout.topmost("GadgetMaximize");
            view = area ? *area : view;
            return area && layout.topmost("GadgetSliceScrollbar") && !layout.topmost("GadgetTreeList");
        }));
    }

    // Waits until the view shows water and soft tissue in the greys given, each within one grey.
    ::testing::AssertionResult showsGreys(const std::string& what, const LayoutItem& view,
                                          const Greys& expected) {
        const PhantomPlaces at = placesIn(view);
        Greys seen;
        const auto matches = [&](const RGBAPicture& picture) {
            seen = {meanGrey(picture, at.waterX, at.waterY), meanGrey(picture, at.tissueX, at.tissueY)};
            return std::abs(seen.water - expected.water) <= 1 && std::abs(seen.tissue - expected.tissue) <= 1;
        };
        ::testing::AssertionResult shown = client.waitForPicture(what, matches);
        if (shown)
            return shown;
        return shown << "\n"
                     << what << ": water " << seen.water << " (expected " << expected.water
                     << "), soft tissue " << seen.tissue << " (expected " << expected.tissue << ")";
    }

    // Opens the wizard from the settings page and waits for its ambient light step.
    void openWizard() {
        ASSERT_NO_FATAL_FAILURE(openSettings());
        ASSERT_TRUE(client.clickWhenStill(journeyText("dicom-calibrate")));
        ASSERT_TRUE(client.waitForLayout("the ambient light step", [](const ScreenLayout& layout) {
            return layout.shows(journeyText("ambient-light-turn-off-display")) && luminanceShown(layout) > 0;
        }));
        ASSERT_TRUE(client.waitForStill());
    }

    // Closes the wizard's result and goes back from the settings to the view.
    void closeWizardToTheView() {
        const ScreenLayout result = client.layout();
        const LayoutItem* close = result.inside("GadgetGSDFCalibration", "GadgetButton");
        ASSERT_TRUE(close);
        client.click(*close);
        ASSERT_TRUE(client.waitForLayout("the settings without the wizard", [](const ScreenLayout& layout) {
            return !layout.topmost("GadgetGSDFCalibration") && layout.find(journeyText("dicom-calibrate"));
        }));
        client.key("Escape");
        ASSERT_TRUE(client.waitForLayout("the view again", [](const ScreenLayout& layout) {
            return layout.topmost("GadgetSliceScrollbar") && !layout.topmost("GadgetTreeList");
        }));
    }

    // Steps the side menu's calibration switch from the mode `from` (its entry's text key).
    void switchCalibration(const std::string& from) {
        ASSERT_NO_FATAL_FAILURE(openMainMenu());
        ASSERT_TRUE(client.clickWhenStill(journeyText(from)));
        ASSERT_TRUE(client.waitForLayout("the side menu closed", [](const ScreenLayout& layout) {
            return layout.topmost("GadgetSidemenu") == nullptr;
        }));
    }

    JourneyServer server{temp, "server"};
    JourneyClient client{temp, "client"};
};

TEST_F(SettingsJourneyTest, APasswordChangeRefusesWrongInputInWordsThenTheNewPasswordSignsIn) {
    const std::string newPassword = "queen-of-hearts-9";
    const std::string wrongPassword = "wonderland-8";
    ASSERT_TRUE(server.start(demoConfig()));
    ASSERT_NO_FATAL_FAILURE(startSignedIn(client, server, "alice", AlicePassword));
    ASSERT_NO_FATAL_FAILURE(openPasswordPage());
    const size_t pageOpened = client.log().size();

    // Two new passwords that differ: the page says so and offers no Ok.
    ASSERT_NO_FATAL_FAILURE(typeInto("current-password", wrongPassword));
    ASSERT_NO_FATAL_FAILURE(typeInto("new-password", newPassword));
    ASSERT_NO_FATAL_FAILURE(
        typeInto("confirm-new-password", newPassword.substr(0, newPassword.size() - 1) + "8"));
    ASSERT_TRUE(client.waitForLayout("the mismatch", [](const ScreenLayout& layout) {
        return layout.shows(journeyText("password-confirm-mismatch"));
    }));
    ASSERT_TRUE(client.waitForStill());
    client.savePicture("confirmation-differs");
    EXPECT_FALSE(client.layout().shows("Ok")) << "Ok offered for passwords that differ";

    // The confirmation mended, Ok with a wrong current password: refused in words, the current
    // field emptied, nothing asked of the server.
    client.key("BackSpace");
    client.type(newPassword.substr(newPassword.size() - 1));
    ASSERT_TRUE(client.clickWhenStill("Ok"));
    ASSERT_TRUE(client.waitForLayout("the wrong current password", [](const ScreenLayout& layout) {
        return layout.shows(journeyText("current-password-wrong")) && layout.topmost("GadgetDialog");
    }));
    ASSERT_TRUE(client.waitForStill());
    client.savePicture("current-password-wrong");
    EXPECT_EQ(client.log().find("user message received", pageOpened), std::string::npos);
    ASSERT_NO_FATAL_FAILURE(clickOn(client, "ok"));
    ASSERT_TRUE(client.waitForLayout("the page without the dialog", [](const ScreenLayout& layout) {
        return !layout.topmost("GadgetDialog");
    }));

    // The right current password: the server's answer says the change is made.
    ASSERT_NO_FATAL_FAILURE(typeInto("current-password", AlicePassword));
    ASSERT_NO_FATAL_FAILURE(confirmChange());

    // Signed out, the old password is refused with the reason, the new one signs in.
    ASSERT_NO_FATAL_FAILURE(openMainMenu());
    ASSERT_TRUE(client.waitForStill());
    const ScreenLayout menu = client.layout();
    const LayoutItem* signOut = menu.inside("GadgetSidemenu", "GadgetButton");
    ASSERT_TRUE(signOut);
    client.click(*signOut);
    // The form alone: the menu, which names the user, gone.
    ASSERT_TRUE(client.waitForLayout("the sign-in form", [](const ScreenLayout& layout) {
        return layout.topmost("GadgetSecureLogin") && !layout.topmost("GadgetSidemenu");
    }));
    ASSERT_TRUE(client.waitForStill());
    ASSERT_NO_FATAL_FAILURE(typeSignIn(client, server, "alice", AlicePassword));
    ASSERT_TRUE(client.waitForLayout("the old password refused", [](const ScreenLayout& layout) {
        return layout.shows(journeyText("auth-fail")) && layout.shows(journeyText("sign-in-reason-refused"));
    }));
    ASSERT_TRUE(client.waitForStill());
    client.savePicture("old-password-refused");
    ASSERT_NO_FATAL_FAILURE(clickOn(client, "ok"));
    ASSERT_NO_FATAL_FAILURE(typeSignIn(client, server, "alice", newPassword));
    ASSERT_TRUE(signedIn(client));
    ASSERT_TRUE(client.waitForStill());
    client.savePicture("new-password-signed-in");
    qen::test::expectCleanJourney({&client}, {&server},
                                  withPatient({AlicePassword, newPassword, wrongPassword}));
}

// The session resumed without a password, as every start after the first resumes it: the
// current password typed in the page is enough to change it, a wrong one is refused in words.
// The hospital restarted with its state, the client comes back by itself and stays signed in; a
// second client is refused the old password and signed in with the new one.
TEST_F(SettingsJourneyTest, AResumedSessionChangesThePasswordWhichTheReconnectAndOtherClientsUse) {
    const std::string newPassword = "queen-of-hearts-9";
    const std::string wrongPassword = "wonderland-8";
    ASSERT_TRUE(server.start(demoConfig(), true));
    ASSERT_NO_FATAL_FAILURE(startSignedIn(client, server, "alice", AlicePassword));
    ASSERT_TRUE(client.stop());
    const size_t restarted = client.log().size();
    ASSERT_TRUE(client.start());
    ASSERT_TRUE(client.waitForLog("[AUTH.SUCCESS]", restarted));
    ASSERT_TRUE(signedIn(client));
    ASSERT_NO_FATAL_FAILURE(openPasswordPage());

    ASSERT_NO_FATAL_FAILURE(typeInto("current-password", wrongPassword));
    ASSERT_NO_FATAL_FAILURE(typeInto("new-password", newPassword));
    ASSERT_NO_FATAL_FAILURE(typeInto("confirm-new-password", newPassword));
    ASSERT_TRUE(client.clickWhenStill("Ok"));
    ASSERT_TRUE(client.waitForLayout("the wrong current password", [](const ScreenLayout& layout) {
        return layout.shows(journeyText("current-password-wrong")) && layout.topmost("GadgetDialog");
    }));
    ASSERT_NO_FATAL_FAILURE(clickOn(client, "ok"));
    ASSERT_TRUE(client.waitForLayout("the page without the dialog", [](const ScreenLayout& layout) {
        return !layout.topmost("GadgetDialog");
    }));
    ASSERT_NO_FATAL_FAILURE(typeInto("current-password", AlicePassword));
    ASSERT_NO_FATAL_FAILURE(confirmChange());

    // The hospital stopped and started again with its state: the client signs in again by itself.
    ASSERT_TRUE(server.stop());
    const size_t clientBefore = client.log().size();
    const size_t serverBefore = server.log().size();
    ASSERT_TRUE(server.start(demoConfig(), true));
    // The first sign-in the hospital sees decides.
    ASSERT_TRUE(server.waitForLog("[AUTH.", serverBefore));
    EXPECT_EQ(server.log().find("[AUTH.FAIL]", serverBefore), std::string::npos)
        << server.log().substr(serverBefore);
    ASSERT_TRUE(client.waitForLog("[AUTH.SUCCESS]", clientBefore));
    ASSERT_TRUE(client.waitForStill());
    client.savePicture("back-after-restart");
    const ScreenLayout back = client.layout();
    EXPECT_FALSE(back.topmost("GadgetSecureLogin")) << back.texts();
    EXPECT_FALSE(back.shows(journeyText("auth-fail"))) << back.texts();

    // Another client of Alice's: the old password refused in words, the new one signs in.
    JourneyClient second{temp, "second"};
    ASSERT_TRUE(second.start());
    ASSERT_NO_FATAL_FAILURE(typeSignIn(second, server, "alice", AlicePassword));
    ASSERT_TRUE(second.waitForLayout("the old password refused", [](const ScreenLayout& layout) {
        return layout.shows(journeyText("auth-fail")) && layout.shows(journeyText("sign-in-reason-refused"));
    }));
    ASSERT_NO_FATAL_FAILURE(clickOn(second, "ok"));
    ASSERT_NO_FATAL_FAILURE(typeSignIn(second, server, "alice", newPassword));
    ASSERT_TRUE(signedIn(second));
    ASSERT_TRUE(second.waitForStill());
    second.savePicture("second-signed-in");
    const ScreenLayout first = client.layout();
    EXPECT_FALSE(first.topmost("GadgetSecureLogin")) << "the first client was signed out";
    EXPECT_TRUE(second.stop());
    qen::test::expectCleanJourney({&client, &second}, {&server},
                                  withPatient({AlicePassword, newPassword, wrongPassword}));
}

TEST_F(SettingsJourneyTest, TheCalibrationWizardRefusesAFlatRunAppliesAMeasuredOneAndTheSideMenuSwitchesIt) {
    ASSERT_TRUE(server.start(demoConfig()));
    ASSERT_NO_FATAL_FAILURE(startSignedIn(client, server, "alice", AlicePassword));
    LayoutItem view;
    ASSERT_NO_FATAL_FAILURE(openPhantom(view));
    ASSERT_TRUE(showsGreys("the uncalibrated phantom", view, uncalibratedGreys()));
    ASSERT_TRUE(client.waitForStill());
    client.savePicture("uncalibrated");

    // Every patch accepted as its slider starts, at 0 cd/m²: the wizard says in words that
    // nothing was saved, why and what to do, draws no graph, and the phantom stays uncalibrated.
    ASSERT_NO_FATAL_FAILURE(openWizard());
    const size_t beforeRejected = client.log().size();
    for (int step = 0; step <= 18; ++step) {
        if (step > 0) {
            ASSERT_TRUE(client.waitForLayout(progress(step), [&](const ScreenLayout& layout) {
                return layout.find(progress(step)) && luminanceShown(layout) == 0;
            }));
        }
        ASSERT_NO_FATAL_FAILURE(clickOn(client, "accept"));
    }
    ASSERT_TRUE(client.waitForLayout("the refusal", [](const ScreenLayout& layout) {
        return layout.shows(journeyText("calibration-not-saved")) &&
               showsWords(layout, journeyText("calibration-rejected-not-increasing"));
    }));
    ASSERT_TRUE(client.waitForStill());
    client.savePicture("calibration-refused");
    EXPECT_FALSE(client.layout().shows(journeyText("device-calibrated-saved")));
    EXPECT_FALSE(client.layout().shows(journeyText("measurement"))) << "a graph of nothing";
    ASSERT_NO_FATAL_FAILURE(closeWizardToTheView());
    ASSERT_TRUE(showsGreys("the phantom after a refused run, uncalibrated", view, uncalibratedGreys()));
    EXPECT_EQ(client.log().find("calibration rejected", beforeRejected), std::string::npos)
        << "the refused measurements reached the logic";

    ASSERT_NO_FATAL_FAILURE(openWizard());
    client.savePicture("ambient-step");
    // The ambient light as the slider starts, at its lowest; then each pattern at a fixed share of
    // the slider: the white one bright, the black one dark, the greys each a step up from the last.
    const float ambience = float(luminanceShown(client.layout()));
    Vector<Float2> measured;
    for (int step = 0; step <= 18; ++step) {
        if (step > 0) {
            ASSERT_TRUE(client.waitForLayout(progress(step), [&](const ScreenLayout& layout) {
                return layout.find(progress(step)) && luminanceShown(layout) >= 0;
            }));
            const ScreenLayout layout = client.layout();
            const double before = luminanceShown(layout);
            const LayoutItem* slider = layout.inside("GadgetGSDFCalibration", "GadgetInteractiveScrollbar");
            ASSERT_TRUE(slider);
            const double share = step == 1 ? 0.8 : step == 2 ? 0.2 : 0.3;
            client.click(slider->x0 + int(share * (slider->x1 - slider->x0)), slider->centreY());
            ASSERT_TRUE(client.waitForLayout("the luminance of the slider", [&](const ScreenLayout& now) {
                return luminanceShown(now) >= 0 && luminanceShown(now) != before;
            }));
            // The pattern shown first is white, then black, then the greys from dark to light;
            // past the ambient step the wizard shows the luminance above the ambient light.
            const double level = step == 1 ? 1 : (step - 2) / 17.0;
            measured.push_back({float(level), float(luminanceShown(client.layout()) + ambience)});
        }
        if (step == 1) {
            ASSERT_TRUE(client.waitForStill());
            client.savePicture("white-pattern");
        }
        // The button stays in its place from step to step.
        ASSERT_NO_FATAL_FAILURE(clickOn(client, "accept"));
    }
    ASSERT_TRUE(client.waitForLayout("the calibration's result", [](const ScreenLayout& layout) {
        return layout.shows(journeyText("device-calibrated-saved")) &&
               layout.shows(journeyText("measurement"));
    }));
    ASSERT_TRUE(client.waitForStill());
    client.savePicture("calibrated");
    std::sort(measured.begin(), measured.end(), [](const Float2& a, const Float2& b) { return a.x < b.x; });
    // The graph's scale runs from the darkest measurement to the brightest.
    for (const double luminance : {measured.front().y, measured.back().y})
        EXPECT_TRUE(showsNumberNear(client.layout(), luminance))
            << "no scale label of " << luminance << " cd/m²; the result shows " << client.layout().texts();
    // Back to the view: what was measured is drawn at once, and the side menu names it.
    ASSERT_NO_FATAL_FAILURE(closeWizardToTheView());
    ASSERT_TRUE(showsGreys("the phantom through the measured calibration at once", view,
                           calibratedGreys(ambience, measured)));
    ASSERT_TRUE(client.waitForStill());
    client.savePicture("measured-calibration");

    // The side menu's switch: off, the built-in calibration (said once in words), the measured
    // one again.
    ASSERT_NO_FATAL_FAILURE(switchCalibration("dicom-calibration-mode-custom"));
    ASSERT_TRUE(showsGreys("the phantom uncalibrated again", view, uncalibratedGreys()));
    ASSERT_TRUE(client.waitForStill());
    client.savePicture("calibration-off");

    ASSERT_NO_FATAL_FAILURE(switchCalibration("dicom-calibration-mode-off"));
    ASSERT_TRUE(client.waitForLayout("the word on the built-in calibration", [](const ScreenLayout& layout) {
        return layout.shows(journeyText("dicom-calibration-mode-first-default"));
    }));
    ASSERT_NO_FATAL_FAILURE(clickOn(client, "ok"));
    ASSERT_TRUE(showsGreys(
        "the phantom through the built-in calibration", view,
        calibratedGreys(qen::test::DefaultCalibrationAmbience, qen::test::defaultCalibrationSamples())));
    ASSERT_TRUE(client.waitForStill());
    client.savePicture("default-calibration");

    ASSERT_NO_FATAL_FAILURE(switchCalibration("dicom-calibration-mode-default"));
    ASSERT_TRUE(showsGreys("the phantom through the measured calibration again", view,
                           calibratedGreys(ambience, measured)));
    qen::test::expectCleanJourney({&client}, {&server}, withPatient({AlicePassword}));
}

} // namespace qen_settings_journey_test
