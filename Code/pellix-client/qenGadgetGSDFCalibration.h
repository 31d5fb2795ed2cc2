// qen::GadgetGSDFCalibration: the display-calibration wizard (the root's layer 25). The user
// measures the display with a luminance meter: first the ambient light with the display dark,
// then the 18 TG18-LN grey patches, each time moving a slider until the luminance shown equals
// the meter's reading. After the last patch it plots the curve and sends the ambient luminance
// and the 18 (grey level, luminance) pairs once through signalFinished; the shell stores them
// through the application logic, which builds the display lookup from them. Measurements that
// can give no lookup (a patch no brighter than the darker one before it, a white patch hardly
// above the ambient light) are not sent: the result says in words that nothing was saved, why,
// and what to do.
//
// The slider runs along the DICOM grayscale standard display function's JND index (qenGSDF.h):
// the index is the step's minimum plus start² × (maximum - minimum), finer near the minimum.
// Main thread only.
#pragma once

#include "core/gui/qenGadgetAnimColor.h"
#include "core/gui/qenGadgetButton.h"
#include "core/gui/qenGadgetInteractiveScrollbar.h"
#include "core/rendering/qenGraphActor.h"
#include "core/rendering/qenRectActor.h"
#include "core/rendering/qenTextActor.h"
#include "core/types/qenContainers.h"
#include "core/types/qenMath.h"
#include "core/types/qenSignal.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenString.h"
#include "pellix/qenGSDF.h"

#include <array>
#include <cstdint>

namespace qen {

class GadgetGSDFCalibration : public GadgetAnimColor {
    QEN_OBJECT(GadgetGSDFCalibration)
public:
    static constexpr int Layer = 25;
    // Steps: 0 the ambient light, 1 to PatternCount the patches, ResultStep the curve.
    static constexpr int PatternCount = 18;
    static constexpr int ResultStep = PatternCount + 1;

    // The slider range and position of one measuring step.
    struct StateParams {
        // The slider's contribution: JND index = value + minimum.
        float value = 0;
        float minimum = 0;
        float maximum = 0;
        // The slider's (total, start, end) as last reported.
        float sliderTotal = 1;
        float sliderStart = 0;
        float sliderEnd = 0;
    };

    // Every part built and inserted in drawing order, at step 0.
    GadgetGSDFCalibration();
    ~GadgetGSDFCalibration() override;

    // Offers touches to the parts, then claims every touch still free: nothing below the wizard
    // receives one while it is shown.
    void onTouch(TouchState* t) override;
    void onTimer(float dt) override;
    void onLayout() override;
    // Activating also hides the keyboard and the status bar and restarts at step 0.
    void setActive(bool active) override;
    // Blocks what lies below while its fade is opaque.
    bool isBlockingUnderlying() override;

    // Step 0 with no ambient luminance and no measurement; the values chosen for the patches in
    // an earlier run stay as their sliders' starting positions.
    void startCalibration();
    // The slider's position signal: the current step's value follows the window start (a NaN or
    // negative start counts as 0).
    void valueChanged(float total, float start, float end);
    // Move the slider by a quarter pixel.
    void slotPlus();
    void slotMinus();
    // Records the current step's luminance and moves on; after the last patch the curve and the
    // finished signal, or, for measurements that give no lookup, the reason instead of both.
    // Nothing at the result step.
    void acceptValue();
    // One step back (steps 1 to 18 only), dropping the last measurement; back from step 1 is a
    // full restart.
    void goBack();
    // Shows, hides and fills the parts for the current step.
    void updateGUI();

    // (ambient luminance, measurements sorted by grey level), cd/m², sent once per finished run.
    Signal<void(float, const Vector<Float2>&)> signalFinished;

    int getStep() const { return m_step; }
    float getAmbientLuminance() const { return m_ambientLuminance; }
    const Vector<Float2>& getMeasurements() const { return m_measurements; }
    // Why the last run's measurements were not sent; None while measuring and after a good run.
    util::CalibrationProblem getRejection() const { return m_rejection; }
    const StateParams& getStepParams(int step) const { return m_stepParams[size_t(step)]; }
    const String& getTitleText() const { return m_titleText->getText(); }
    const String& getProgressText() const { return m_progressText->getText(); }
    // The value actor's text: the luminance for the slider's position.
    const String& getLuminanceText() const { return m_luminanceValue->getText(); }
    GadgetInteractiveScrollbar* getSlider() const { return m_slider.get(); }
    GadgetButton* getCloseButton() const { return m_closeButton.get(); }
    GadgetButton* getAcceptButton() const { return m_acceptButton.get(); }
    GadgetButton* getBackButton() const { return m_backButton.get(); }
    GadgetButton* getPlusButton() const { return m_plusButton.get(); }
    GadgetButton* getMinusButton() const { return m_minusButton.get(); }
    RectActor* getPatch() const { return m_patchActor.get(); }
    RectActor* getBackground() const { return m_backgroundActor.get(); }
    TextActor* getTitleActor() const { return m_titleText.get(); }
    TextActor* getProgressActor() const { return m_progressText.get(); }
    TextActor* getLuminanceLabel() const { return m_luminanceLabel.get(); }
    TextActor* getLuminanceValue() const { return m_luminanceValue.get(); }
    TextActor* getInstruction() const { return m_instructionText.get(); }
    GraphActor* getGraph() const { return m_graph.get(); }

private:
    // The JND index of a step's slider value, kept inside the step's range.
    static float jndIndex(const StateParams& params);
    // Sets the slider to the step's value: start and end sqrt(value / range), 0 for an empty range.
    void placeSlider(const StateParams& params);
    // The grey level the current step's patch shows (0 outside the pattern steps).
    float patchGrey() const;

    SmartPointer<GadgetButton> m_closeButton;
    int32_t m_step = 0;
    float m_ambientLuminance = 0;
    Vector<Float2> m_measurements;
    util::CalibrationProblem m_rejection = util::CalibrationProblem::None;
    SmartPointer<RectActor> m_patchActor;
    SmartPointer<RectActor> m_backgroundActor;
    // The pattern shown at steps 1 to 18: white first, then black, then the greys upwards.
    static constexpr std::array<int, PatternCount> PatternOrder = {17, 0, 1,  2,  3,  4,  5,  6,  7,
                                                                   8,  9, 10, 11, 12, 13, 14, 15, 16};
    std::array<StateParams, PatternCount + 1> m_stepParams{};
    SmartPointer<TextActor> m_titleText;
    SmartPointer<TextActor> m_progressText;
    SmartPointer<TextActor> m_luminanceLabel;
    SmartPointer<TextActor> m_luminanceValue;
    SmartPointer<TextActor> m_instructionText;
    SmartPointer<GadgetButton> m_acceptButton;
    SmartPointer<GadgetButton> m_backButton;
    SmartPointer<GadgetInteractiveScrollbar> m_slider;
    SmartPointer<GraphActor> m_graph;
    SmartPointer<GadgetButton> m_plusButton;
    SmartPointer<GadgetButton> m_minusButton;
};

} // namespace qen
