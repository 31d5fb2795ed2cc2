// qen::GadgetDatumAudioRecorder: the audio-note recorder panel (the root's layer 11). The inbox
// list's microphone button opens the microphone; a finished or just-started note goes to the
// inbox list as a chat message; user errors go to the shell's message dialog.
#pragma once

#include "core/gui/qenGadget.h"
#include "core/gui/qenGadgetOscilloscope.h"
#include "core/types/qenGUID.h"
#include "core/types/qenSignal.h"
#include "core/types/qenSmartPointer.h"
#include "net/qenRootProtocol.h"

namespace qen {

class GadgetDatumAudioRecorder : public Gadget {
    QEN_OBJECT(GadgetDatumAudioRecorder)
public:
    static constexpr int Layer = 11;

    GadgetDatumAudioRecorder()
        : m_levelDisplay(new GadgetOscilloscope) {
        // The level display joins the panel's children with the panel's layout.
        m_layer = Layer;
    }

    void slotOpenMicrophone() {}
    // The recorder places itself beside that gadget (plain: the gadget outlives the recorder's use).
    void trackGadget(Gadget* gadget) { m_tracked = gadget; }
    GadgetOscilloscope* getLevelDisplay() const { return m_levelDisplay.get(); }

    // The note's data item, when it is sent and when it has just started.
    Signal<void(const GUID&)> signalSendAudioMsg;
    Signal<void(const GUID&)> signalSendEmptyAudioMsg;
    Signal<void(AuthenticationCode, const char*)> signalShowMessage;

private:
    SmartPointer<GadgetOscilloscope> m_levelDisplay;
    Gadget* m_tracked = nullptr;
};

} // namespace qen
