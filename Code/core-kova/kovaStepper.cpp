// kova::Stepper: clamped positions and the two moves Next() and Previous() share.
#include "core-kova/kovaStepper.h"

namespace kova {

Stepper::Stepper() = default;
Stepper::~Stepper() = default;

void Stepper::SetPos(unsigned int pos) {
    if (m_Steps == 0)
        pos = 0;
    else if (pos > m_Steps - 1)
        pos = m_Steps - 1;
    if (pos == m_Pos)
        return;
    m_Pos = pos;
    Modified();
}

// The comparisons are unsigned: with no steps, steps - 1 is the largest value, so a step up asks for
// position 1, which SetPos turns back into 0.
void Stepper::StepUp() {
    if (m_Pos < m_Steps - 1) {
        SetPos(m_Pos + 1);
    } else if (m_AutoRepeat) {
        if (!m_PingPong) {
            SetPos(0);
        } else {
            // Turning round is part of the move, not a change of its own.
            m_InverseDirection = true;
            if (m_Pos > 0)
                SetPos(m_Pos - 1);
        }
    }
}

void Stepper::StepDown() {
    if (m_Pos > 0) {
        SetPos(m_Pos - 1);
    } else if (m_AutoRepeat) {
        if (!m_PingPong) {
            SetPos(m_Steps - 1);
        } else {
            m_InverseDirection = false;
            if (m_Pos < m_Steps - 1)
                SetPos(m_Pos + 1);
        }
    }
}

void Stepper::Next() {
    if (m_InverseDirection)
        StepDown();
    else
        StepUp();
}

void Stepper::Previous() {
    if (m_InverseDirection)
        StepUp();
    else
        StepDown();
}

void Stepper::SetRange(float min, float max) {
    m_RangeMin = min;
    m_RangeMax = max;
    m_RangeValid = true;
    m_HasRange = true;
    Modified();
}

void Stepper::InvalidateRange() {
    m_RangeValid = false;
    m_HasRange = true;
    Modified();
}

void Stepper::SetUnitName(const char* unitName) {
    m_UnitName = unitName ? unitName : "";
    m_HasUnitName = true;
    Modified();
}

void Stepper::PrintSelf(std::ostream& os, itk::Indent indent) const {
    Superclass::PrintSelf(os, indent);
    os << indent << "Pos: " << m_Pos << std::endl;
    os << indent << "Steps: " << m_Steps << std::endl;
    os << indent << "AutoRepeat: " << m_AutoRepeat << std::endl;
    os << indent << "PingPong: " << m_PingPong << std::endl;
    os << indent << "InverseDirection: " << m_InverseDirection << std::endl;
    if (m_HasRange)
        os << indent << "Range: " << m_RangeMin << " .. " << m_RangeMax << (m_RangeValid ? "" : " (invalid)")
           << std::endl;
    if (m_HasUnitName)
        os << indent << "UnitName: " << m_UnitName << std::endl;
}

} // namespace kova
