// qen::GadgetGSDFCalibration in the widget theme (A 40, B 8, D 8) on a 500 × 500 root, so the
// slider is 400 pixels wide; buttons, the slider and the catcher below are reached through the
// real touch path.
// - The ambient step: luminance text of the slider at 0, accept gives L(1) and the next range.
// - The walk through the 18 patterns: titles, progress, the finished signal (once, sorted,
//   absolute, non-decreasing), the result step's parts and its close button.
// - Measurements that give no lookup (luminances that do not rise, a white patch too dim) are not
//   sent: the result says so and why in words, without a graph.
// - Back (from step 5 and from step 1) and a second run starting at the first run's values.
// - Fine steps of a quarter pixel, an empty step range and stray slider values.
// - Layout in the theme's sizes; touches never reach what lies below; the translation of the
//   luminance label goes into the label's own pattern, and one with conversions in it is shown as
//   text.
#include "pellix-client/qenGadgetGSDFCalibration.h"

#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"
#include "pellix/qenGSDF.h"
#include "support/qenLayoutTestSupport.h"
#include "support/qenLogLines.h"
#include "support/qenWidgetTestFixture.h"
#include "support/qenWidgetTheme.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using qen::Float2;
using qen::GadgetGSDFCalibration;
using qen::SmartPointer;
using qen::Vector;
using qen::test::rect;
using qen::test::rectIs;

// L(j) from the double-precision form, an independent reference for the wizard's figures.
double luminance(double j) {
    return qen::util::gsdfLuminance(j);
}

class GadgetGSDFCalibrationWizard : public qen::test::WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        qen::test::useTestTextFont(system().getTheme());
        root->setBounds(rect(0, 0, 500, 500));
        wizard = new GadgetGSDFCalibration();
        wizard->setActive(false);
        root->insertChild(wizard.get());
        wizard->signalFinished.connect([this](float ambience, const Vector<Float2>& samples) {
            ++finished;
            finishedAmbience = ambience;
            finishedSamples = samples;
        });
        open();
    }
    void open() {
        wizard->setActiveSkipAnim(true);
        root->validateLayout();
        wizard->validateLayout();
    }
    void tapButton(qen::Gadget* button) {
        ASSERT_TRUE(button->isActive());
        tapAt(centre(button->getBounds()));
    }
    // The slider's start as the user would set it.
    void slide(float start) { wizard->getSlider()->signalPositionChanged.send(1.0f, start, start); }
    float sliderStart() const { return wizard->getSlider()->m_windowStart; }

    SmartPointer<GadgetGSDFCalibration> wizard;
    int finished = 0;
    float finishedAmbience = -1;
    Vector<Float2> finishedSamples;
};

TEST_F(GadgetGSDFCalibrationWizard, AmbientStepShowsAbsoluteLuminanceAndAcceptSetsTheNextRange) {
    EXPECT_EQ(wizard->getDynamicClassName(), std::string("GadgetGSDFCalibration"));
    EXPECT_EQ(wizard->getLayer(), 25);
    EXPECT_EQ(wizard->getStep(), 0);
    EXPECT_EQ(wizard->getLuminanceText(), "0.04998");
    EXPECT_TRUE(wizard->getInstruction()->m_visible);
    EXPECT_FALSE(wizard->getTitleActor()->m_visible);
    EXPECT_FALSE(wizard->getBackButton()->isActive());
    EXPECT_FLOAT_EQ(sliderStart(), 0);

    tapButton(wizard->getAcceptButton());
    EXPECT_EQ(wizard->getStep(), 1);
    EXPECT_NEAR(wizard->getAmbientLuminance(), luminance(1), luminance(1) * 1e-5);
    EXPECT_FLOAT_EQ(wizard->getStepParams(1).minimum, 1);
    EXPECT_FLOAT_EQ(wizard->getStepParams(1).maximum, 1000);
    // From here on the text is the luminance above the ambient light.
    EXPECT_EQ(wizard->getLuminanceText(), "0");
    EXPECT_TRUE(wizard->getBackButton()->isActive());
}

TEST_F(GadgetGSDFCalibrationWizard, WalksTheEighteenPatternsAndFinishesOnce) {
    // Ambient at start 0.1, white at 0.9, black at 0.1, the greys at 0.3 of their ranges.
    slide(0.1f);
    const double ambientIndex = 1 + 0.01 * 399;
    EXPECT_EQ(wizard->getLuminanceText(), qen::String::format("%.4g", luminance(ambientIndex)));
    tapButton(wizard->getAcceptButton());
    const double ambient = luminance(ambientIndex);
    EXPECT_NEAR(wizard->getAmbientLuminance(), ambient, ambient * 1e-4);

    const double whiteIndex = ambientIndex + 0.81 * (1000 - ambientIndex);
    const double blackIndex = ambientIndex + 0.01 * (whiteIndex - ambientIndex);
    const std::vector<std::string> titles = {"TG18-LN18", "TG18-LN01", "TG18-LN02", "TG18-LN03", "TG18-LN04",
                                             "TG18-LN05", "TG18-LN06", "TG18-LN07", "TG18-LN08", "TG18-LN09",
                                             "TG18-LN10", "TG18-LN11", "TG18-LN12", "TG18-LN13", "TG18-LN14",
                                             "TG18-LN15", "TG18-LN16", "TG18-LN17"};
    for (int s = 1; s <= 18; ++s) {
        SCOPED_TRACE(s);
        ASSERT_EQ(wizard->getStep(), s);
        EXPECT_EQ(wizard->getTitleText(), titles[size_t(s - 1)]);
        EXPECT_EQ(wizard->getProgressText(), std::to_string(s) + " of 18");
        EXPECT_TRUE(wizard->getPatch()->m_visible);
        EXPECT_FALSE(wizard->getInstruction()->m_visible);
        const float grey = s == 1 ? 1.0f : float(s - 2) / 17.0f;
        EXPECT_FLOAT_EQ(wizard->getPatch()->m_color.x, grey);
        slide(s == 1 ? 0.9f : s == 2 ? 0.1f : 0.3f);
        if (s == 1) {
            const double above = luminance(whiteIndex) - ambient;
            EXPECT_NEAR(std::stod(wizard->getLuminanceText()), above, above * 1e-3);
        }
        tapButton(wizard->getAcceptButton());
    }

    EXPECT_EQ(finished, 1);
    EXPECT_FLOAT_EQ(finishedAmbience, wizard->getAmbientLuminance());
    ASSERT_EQ(finishedSamples.size(), 18u);
    for (size_t k = 0; k < 18; ++k) {
        SCOPED_TRACE(k);
        EXPECT_NEAR(finishedSamples[k].x, float(k) / 17.0f, 1e-6);
        if (k > 0) {
            EXPECT_GE(finishedSamples[k].y, finishedSamples[k - 1].y);
        }
    }
    // Absolute luminances: black and white as measured, ambient light included.
    EXPECT_NEAR(finishedSamples.front().y, luminance(blackIndex), luminance(blackIndex) * 1e-3);
    EXPECT_NEAR(finishedSamples.back().y, luminance(whiteIndex), luminance(whiteIndex) * 1e-3);
    EXPECT_GT(finishedSamples.front().y, ambient);
    EXPECT_EQ(wizard->getMeasurements().size(), 18u);

    // The result: the final message, the graph and the close button only, on the background.
    EXPECT_EQ(wizard->getStep(), 19);
    EXPECT_EQ(wizard->getTitleText(), qen::Object::tr("device-calibrated-saved"));
    EXPECT_TRUE(wizard->getTitleActor()->m_visible);
    EXPECT_TRUE(wizard->getGraph()->m_visible);
    ASSERT_EQ(wizard->getGraph()->m_graphs.size(), 1u);
    EXPECT_EQ(wizard->getGraph()->m_graphs[0].points.size(), 18u);
    EXPECT_EQ(wizard->getGraph()->m_gridLines, 17);
    EXPECT_FLOAT_EQ(wizard->getGraph()->m_verticalInterval.x, finishedSamples.front().y);
    EXPECT_FLOAT_EQ(wizard->getGraph()->m_verticalInterval.y, finishedSamples.back().y);
    EXPECT_TRUE(wizard->getCloseButton()->isActive());
    for (qen::Gadget* part : std::initializer_list<qen::Gadget*>{
             wizard->getAcceptButton(), wizard->getBackButton(), wizard->getSlider(), wizard->getPlusButton(),
             wizard->getMinusButton()})
        EXPECT_FALSE(part->isActive());
    EXPECT_TRUE(wizard->getBackground()->m_visible) << "the result on the wizard's own grey";
    EXPECT_FALSE(wizard->getPatch()->m_visible);
    EXPECT_FALSE(wizard->getProgressActor()->m_visible);
    EXPECT_FALSE(wizard->getLuminanceValue()->m_visible);
    EXPECT_FALSE(wizard->getLuminanceLabel()->m_visible);
    EXPECT_FALSE(wizard->getInstruction()->m_visible);
    // Accept and back do nothing more there.
    wizard->acceptValue();
    wizard->goBack();
    EXPECT_EQ(wizard->getStep(), 19);
    EXPECT_EQ(finished, 1);

    tapButton(wizard->getCloseButton());
    EXPECT_FALSE(wizard->isActive());
    EXPECT_EQ(finished, 1);
}

// Measurements that give no lookup are never called a calibration: nothing is sent, and the
// result says in words that nothing was saved, why, and what to do, with no graph.
TEST_F(GadgetGSDFCalibrationWizard, MeasurementsThatGiveNoLookupAreNotSentAndTheResultSaysWhy) {
    const struct {
        const char* name;
        // The slider's start at the ambient step, the white patch, the black patch, the greys.
        float ambient, white, black, grey;
        qen::util::CalibrationProblem problem;
        const char* reason;
    } rows[] = {
        // Every patch accepted at the bottom of its range: all at the ambient light's luminance.
        {"all at zero", 0, 0, 0, 0, qen::util::CalibrationProblem::NotIncreasing,
         "calibration-rejected-not-increasing"},
        // Rising, but white is L(1 + 0.0225 × 999) ≈ 0.28 cd/m², within 0.5 of the ambient light.
        {"white too dim", 0, 0.15f, 0.1f, 0.3f, qen::util::CalibrationProblem::TooDim,
         "calibration-rejected-too-dim"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        open();
        ASSERT_EQ(wizard->getStep(), 0);
        for (int s = 0; s <= 18; ++s) {
            slide(s == 0 ? row.ambient : s == 1 ? row.white : s == 2 ? row.black : row.grey);
            tapButton(wizard->getAcceptButton());
        }
        EXPECT_EQ(finished, 0) << "sent as if it were a calibration";
        ASSERT_EQ(wizard->getStep(), 19);
        EXPECT_EQ(wizard->getRejection(), row.problem);
        EXPECT_EQ(wizard->getTitleText(), qen::Object::tr("calibration-not-saved"));
        EXPECT_NE(wizard->getTitleText(), qen::Object::tr("device-calibrated-saved"));
        EXPECT_TRUE(wizard->getTitleActor()->m_visible);
        EXPECT_TRUE(wizard->getInstruction()->m_visible);
        EXPECT_EQ(wizard->getInstruction()->getText(), qen::Object::tr(row.reason));
        EXPECT_FALSE(wizard->getGraph()->m_visible);
        EXPECT_TRUE(wizard->getGraph()->m_graphs.empty());
        EXPECT_TRUE(wizard->getBackground()->m_visible);
        EXPECT_TRUE(wizard->getCloseButton()->isActive());
        for (qen::Gadget* part : std::initializer_list<qen::Gadget*>{
                 wizard->getAcceptButton(), wizard->getBackButton(), wizard->getSlider()})
            EXPECT_FALSE(part->isActive());
        wizard->acceptValue();
        EXPECT_EQ(finished, 0);

        // Closed; the next run starts with the ambient step's instruction again.
        tapButton(wizard->getCloseButton());
        EXPECT_FALSE(wizard->isActive());
        EXPECT_EQ(finished, 0);
        open();
        EXPECT_EQ(wizard->getRejection(), qen::util::CalibrationProblem::None);
        EXPECT_EQ(wizard->getInstruction()->getText(), qen::Object::tr("ambient-light-turn-off-display"));
        EXPECT_FALSE(wizard->getTitleActor()->m_visible);
    }
}

TEST_F(GadgetGSDFCalibrationWizard, BackRestoresThePreviousStepAndFromStepOneRestarts) {
    tapButton(wizard->getAcceptButton());
    std::vector<std::string> texts;
    for (int s = 1; s <= 4; ++s) {
        slide(0.2f + 0.1f * float(s));
        texts.push_back(wizard->getLuminanceText());
        tapButton(wizard->getAcceptButton());
    }
    ASSERT_EQ(wizard->getStep(), 5);
    ASSERT_EQ(wizard->getMeasurements().size(), 4u);
    const Float2 third = wizard->getMeasurements()[2];

    tapButton(wizard->getBackButton());
    EXPECT_EQ(wizard->getStep(), 4);
    ASSERT_EQ(wizard->getMeasurements().size(), 3u);
    EXPECT_EQ(wizard->getMeasurements().back(), third);
    EXPECT_FLOAT_EQ(sliderStart(), 0.6f);
    EXPECT_EQ(wizard->getLuminanceText(), texts[3]);
    EXPECT_EQ(wizard->getTitleText(), "TG18-LN03");

    for (int s = 4; s > 1; --s)
        tapButton(wizard->getBackButton());
    ASSERT_EQ(wizard->getStep(), 1);
    tapButton(wizard->getBackButton());
    EXPECT_EQ(wizard->getStep(), 0);
    EXPECT_TRUE(wizard->getMeasurements().empty());
    EXPECT_FLOAT_EQ(wizard->getAmbientLuminance(), 0);
    EXPECT_FLOAT_EQ(sliderStart(), 0);
    EXPECT_FLOAT_EQ(wizard->getStepParams(0).value, 0);
    EXPECT_EQ(wizard->getLuminanceText(), "0.04998");
}

TEST_F(GadgetGSDFCalibrationWizard, ASecondRunStartsEachPatternAtThePreviousValue) {
    tapButton(wizard->getAcceptButton());
    slide(0.5f);
    const float whiteValue = wizard->getStepParams(1).value;
    tapButton(wizard->getAcceptButton());
    slide(0.25f);
    tapButton(wizard->getAcceptButton());
    ASSERT_EQ(wizard->getStep(), 3);

    // Closed halfway and opened again: step 0 afresh, nothing measured.
    tapButton(wizard->getCloseButton());
    EXPECT_FALSE(wizard->isActive());
    open();
    EXPECT_EQ(wizard->getStep(), 0);
    EXPECT_TRUE(wizard->getMeasurements().empty());
    EXPECT_FLOAT_EQ(sliderStart(), 0);
    tapButton(wizard->getAcceptButton());
    EXPECT_FLOAT_EQ(wizard->getStepParams(1).value, whiteValue);
    EXPECT_FLOAT_EQ(sliderStart(), 0.5f);
    tapButton(wizard->getAcceptButton());
    EXPECT_NEAR(sliderStart(), 0.25f, 1e-6);
    EXPECT_EQ(finished, 0);
}

TEST_F(GadgetGSDFCalibrationWizard, PlusAndMinusMoveByAQuarterPixel) {
    ASSERT_FLOAT_EQ(wizard->getSlider()->getBounds().width(), 400);
    tapButton(wizard->getPlusButton());
    EXPECT_FLOAT_EQ(sliderStart(), 0.000625f);
    EXPECT_FLOAT_EQ(wizard->getStepParams(0).sliderStart, 0.000625f);
    EXPECT_FLOAT_EQ(wizard->getStepParams(0).value, 0.000625f * 0.000625f * 399);
    tapButton(wizard->getMinusButton());
    tapButton(wizard->getMinusButton());
    EXPECT_FLOAT_EQ(sliderStart(), 0);
    EXPECT_FLOAT_EQ(wizard->getStepParams(0).value, 0);
}

TEST_F(GadgetGSDFCalibrationWizard, SliderDragChangesTheValue) {
    // The absolute mode puts the window under the finger: three quarters along the bar.
    const qen::Rect bar = wizard->getSlider()->getBounds();
    // Near its lower edge: the buttons above reach a touch margin into the bar.
    const Float2 at(bar.leftTop.x + 0.75f * bar.width(), bar.rightBottom.y - 3);
    frame({{1, at}});
    frame({{1, at}});
    frame({});
    EXPECT_GT(sliderStart(), 0.5f);
    EXPECT_FLOAT_EQ(wizard->getStepParams(0).value, sliderStart() * sliderStart() * 399);
    EXPECT_EQ(wizard->getLuminanceText(),
              qen::String::format("%.4g",
                                  double(qen::util::gsdfLuminanceFloat(1 + wizard->getStepParams(0).value))));
}

TEST_F(GadgetGSDFCalibrationWizard, AnEmptyRangeAndStraySliderValuesStayAtTheMinimum) {
    // White accepted at the ambient index: black's range is empty.
    tapButton(wizard->getAcceptButton());
    tapButton(wizard->getAcceptButton());
    ASSERT_EQ(wizard->getStep(), 2);
    EXPECT_FLOAT_EQ(wizard->getStepParams(2).minimum, wizard->getStepParams(2).maximum);
    EXPECT_FLOAT_EQ(sliderStart(), 0);
    EXPECT_EQ(wizard->getLuminanceText(), "0");
    slide(0.7f);
    EXPECT_EQ(wizard->getLuminanceText(), "0");

    // A stray start (not a number, negative) counts as 0.
    tapButton(wizard->getBackButton());
    for (float stray : {std::numeric_limits<float>::quiet_NaN(), -0.5f}) {
        wizard->valueChanged(1, stray, stray);
        EXPECT_FLOAT_EQ(wizard->getStepParams(1).value, 0) << stray;
        EXPECT_EQ(wizard->getLuminanceText(), "0") << stray;
    }
    tapButton(wizard->getAcceptButton());
    ASSERT_EQ(wizard->getMeasurements().size(), 1u);
    EXPECT_TRUE(std::isfinite(wizard->getMeasurements()[0].y));
}

TEST_F(GadgetGSDFCalibrationWizard, LayoutInTheThemesSizes) {
    // Inner rectangle (50, 50, 450, 450), H = 20, centre 250.
    EXPECT_TRUE(rectIs(wizard->getSlider()->getBounds(), rect(50, 430, 450, 450)));
    EXPECT_TRUE(rectIs(wizard->getCloseButton()->getBounds(), rect(390, 50, 450, 90)));
    EXPECT_TRUE(rectIs(wizard->getTitleActor()->m_bounds, rect(50, 50, 390, 90)));
    EXPECT_TRUE(rectIs(wizard->getProgressActor()->m_bounds, rect(50, 50, 390, 90)));
    EXPECT_TRUE(rectIs(wizard->getGraph()->m_bounds, rect(50, 90, 450, 330)));
    EXPECT_TRUE(rectIs(wizard->getMinusButton()->getBounds(), rect(366, 338, 406, 382)));
    EXPECT_TRUE(rectIs(wizard->getPlusButton()->getBounds(), rect(414, 338, 454, 382)));
    EXPECT_TRUE(rectIs(wizard->getLuminanceLabel()->m_bounds, rect(50, 338, 242, 382)));
    EXPECT_TRUE(rectIs(wizard->getLuminanceValue()->m_bounds, rect(258, 338, 358, 382)));
    const float tw = wizard->getAcceptButton()->m_text->getActualSize().x;
    EXPECT_GT(tw, 0);
    EXPECT_TRUE(rectIs(wizard->getBackButton()->getBounds(), rect(250 - (tw + 40), 390, 250, 430)));
    EXPECT_TRUE(rectIs(wizard->getAcceptButton()->getBounds(), rect(258, 390, 258 + tw + 40, 430)));
    EXPECT_TRUE(rectIs(wizard->getBackground()->m_bounds, rect(0, 0, 500, 500)));
    // The patch: 2 × round(0.5 × sqrt(0.2 × 400 × 400)) = 178 wide, centred.
    EXPECT_TRUE(rectIs(wizard->getPatch()->m_bounds, rect(161, 161, 339, 339)));
}

TEST_F(GadgetGSDFCalibrationWizard, TouchesNeverReachWhatLiesBelow) {
    SmartPointer<qen::test::TouchCatcher> below(new qen::test::TouchCatcher());
    below->setLayer(0);
    root->insertChild(below.get());
    below->setBounds(rect(0, 0, 500, 500));
    EXPECT_TRUE(wizard->isBlockingUnderlying());
    for (const Float2& at : {Float2(5, 5), Float2(250, 250), Float2(495, 300)})
        tapAt(at);
    EXPECT_EQ(below->taken, 0);
    EXPECT_EQ(wizard->getStep(), 0);

    // Closed, the wizard lets them through.
    wizard->setActiveSkipAnim(false);
    EXPECT_FALSE(wizard->isBlockingUnderlying());
    tapAt(Float2(250, 250));
    EXPECT_EQ(below->taken, 1);
}

TEST_F(GadgetGSDFCalibrationWizard, TheLuminanceLabelPutsTheTranslationIntoItsOwnPattern) {
    EXPECT_EQ(wizard->getLuminanceLabel()->getText(),
              std::string(qen::Object::tr("luminance")) + " [cd/m^2]: ");
    // The translation is text, never a pattern: its conversions are shown as they are.
    qen::test::LogLines log;
    qen::Object::setTr("luminance", "%d cd%s");
    SmartPointer<GadgetGSDFCalibration> other(new GadgetGSDFCalibration());
    qen::Object::setTr("luminance", nullptr);
    EXPECT_EQ(other->getLuminanceLabel()->getText(), "%d cd%s [cd/m^2]: ");
    EXPECT_EQ(log.count(qen::logging::Warning, "[TR]"), 0);
}

} // namespace
