// kova::Stepper: a position within a number of steps, the unit a view navigates by (slices, time
// steps, rotation angles). It may wrap around (auto repeat), travel back and forth (ping-pong) and
// carry a range in world units with a unit name for display. Every effective move calls Modified(),
// which is how controllers (kovaBaseController.h) learn of it.
#pragma once

#include "core-kova/kovaCommon.h"

#include <itkObject.h>

#include <string>

namespace kova {

class Stepper : public itk::Object {
public:
    KOVA_CLASS_ITK_PARENT(Stepper, itk::Object, "Object");
    KOVA_NEW(Self);

    virtual unsigned int GetPos() const { return m_Pos; }
    // Clamped to the last step (0 with no steps). Every setter calls Modified() only on a change.
    virtual void SetPos(unsigned int pos);
    virtual unsigned int GetSteps() const { return m_Steps; }
    // Does not clamp the position: that waits for the next SetPos.
    itkSetMacro(Steps, unsigned int);

    virtual bool GetAutoRepeat() const { return m_AutoRepeat; }
    itkSetMacro(AutoRepeat, bool);
    virtual void AutoRepeatOn() { SetAutoRepeat(true); }
    virtual void AutoRepeatOff() { SetAutoRepeat(false); }
    itkSetMacro(PingPong, bool);
    virtual bool GetPingPong() const { return m_PingPong; }
    virtual void PingPongOn() { SetPingPong(true); }
    virtual void PingPongOff() { SetPingPong(false); }
    itkSetMacro(InverseDirection, bool);
    virtual bool GetInverseDirection() const { return m_InverseDirection; }
    virtual void InverseDirectionOn() { SetInverseDirection(true); }
    virtual void InverseDirectionOff() { SetInverseDirection(false); }

    // One step along the current direction (against it for Previous); at an end, wraps with auto
    // repeat, or with ping-pong turns round and steps back.
    virtual void Next();
    virtual void Previous();
    virtual void First() { SetPos(0); }
    virtual void Last() { SetPos(GetSteps() - 1); }

    // Both always call Modified(), so a range change reaches the controllers even when unchanged.
    void SetRange(float min, float max);
    void InvalidateRange();
    float GetRangeMin() const { return m_RangeMin; }
    float GetRangeMax() const { return m_RangeMax; }
    bool HasValidRange() const { return m_RangeValid; }
    bool HasRange() const { return m_HasRange; }
    void SetUnitName(const char* unitName);
    const std::string& GetUnitName() const { return m_UnitName; }
    bool HasUnitName() const { return m_HasUnitName; }

protected:
    Stepper();
    ~Stepper() override;

    void PrintSelf(std::ostream& os, itk::Indent indent) const override;

private:
    void StepUp();
    void StepDown();

    unsigned int m_Pos = 0;
    unsigned int m_Steps = 0;
    bool m_AutoRepeat = false;
    bool m_PingPong = false;
    bool m_InverseDirection = false;
    float m_RangeMin = 0.0f;
    float m_RangeMax = -1.0f;
    bool m_RangeValid = false;
    bool m_HasRange = false;
    std::string m_UnitName;
    bool m_HasUnitName = false;
};

} // namespace kova
