// qen::GadgetTimeline: the control bar of DICOM cine. It shows the current time and the duration
// of the active view's film, a play or pause button, a button that switches between loop and
// sweep, and a slider over the film's time. It keeps no cine state of its own: the active view
// pushes its state in with setTime on every cine step and slider move, and the buttons change
// the views of the active view's coacting set directly. The shell connects the slider's
// signalPositionChanged (total, time, time + 1) to every view's slotSetTime.
//
// Main thread only.
#pragma once

#include "core/gui/qenGadget.h"
#include "core/gui/qenGadgetButton.h"
#include "core/gui/qenGadgetInteractiveScrollbar.h"
#include "core/rendering/qenTextActor.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenString.h"

namespace qen {

class GadgetTimeline : public Gadget {
    QEN_OBJECT(GadgetTimeline)
public:
    GadgetTimeline();
    ~GadgetTimeline() override;

    // Offers the touch to the slider, then the play, pause and mode buttons; nothing else, so
    // touches beside them reach the gadgets below.
    void onTouch(TouchState* touches) override;
    // A bar wider than high lays out in one row, otherwise as a column with a vertical slider.
    void onLayout() override;

    // Shows the active view's film: running or paused, sweep or loop, the time and the duration
    // (milliseconds). Below 5 s the texts read seconds with two decimals, else minutes:seconds.
    void setTime(bool running, bool sweep, int current, int duration);
    // Starts or stops the film in every view of the active view's coacting set.
    void togglePlayPause();
    // Switches every view of the active view's coacting set between loop and sweep.
    void toggleMode();

    const String& getCurrentTimeText() const { return m_currentTimeText->getText(); }
    const String& getDurationText() const { return m_durationText->getText(); }
    GadgetButton* getPlayButton() const { return m_playButton.get(); }
    GadgetButton* getPauseButton() const { return m_pauseButton.get(); }
    GadgetButton* getModeButton() const { return m_modeButton.get(); }
    GadgetInteractiveScrollbar* getSlider() const { return m_slider.get(); }
    TextActor* getCurrentTimeActor() const { return m_currentTimeText.get(); }
    TextActor* getDurationActor() const { return m_durationText.get(); }

private:
    SmartPointer<TextActor> m_currentTimeText;
    SmartPointer<TextActor> m_durationText;
    SmartPointer<GadgetButton> m_playButton;
    SmartPointer<GadgetButton> m_pauseButton;
    SmartPointer<GadgetButton> m_modeButton;
    SmartPointer<GadgetInteractiveScrollbar> m_slider;
    // The sprite the mode button shows, so an unchanged mode is not looked up again.
    bool m_sweepShown = false;
};

} // namespace qen
