// qen::GadgetGSDFCalibration: the display-calibration wizard (the root's layer 25). It reports a
// finished calibration (ambient luminance and the measured grey-level samples) and its close
// button to the shell.
#pragma once

#include "core/gui/qenGadget.h"
#include "core/gui/qenGadgetButton.h"
#include "core/types/qenContainers.h"
#include "core/types/qenMath.h"
#include "core/types/qenSignal.h"
#include "core/types/qenSmartPointer.h"

namespace qen {

class GadgetGSDFCalibration : public Gadget {
    QEN_OBJECT(GadgetGSDFCalibration)
public:
    static constexpr int Layer = 25;

    GadgetGSDFCalibration()
        : m_closeButton(new GadgetButton) {
        // The close button joins the wizard's children with the wizard's pages.
        m_layer = Layer;
    }

    GadgetButton* getCloseButton() const { return m_closeButton.get(); }

    Signal<void(float, const Vector<Float2>&)> signalCalibrationFinished;

private:
    SmartPointer<GadgetButton> m_closeButton;
};

} // namespace qen
