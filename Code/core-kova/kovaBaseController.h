// kova::BaseController: the base of the toolkit's view controllers, which navigate a view through two
// steppers (kovaStepper.h): one for the slice (or, for the camera rotation, the angle) and one for the
// time step. Subclasses observe the steppers' ModifiedEvent.
#pragma once

#include "core-kova/kovaStepper.h"

namespace kova {

class BaseController : public itk::Object {
public:
    KOVA_CLASS_ITK_PARENT(BaseController, itk::Object, "Object");
    itkFactorylessNewMacro(Self);

    Stepper* GetSlice() const { return m_Slice; }
    Stepper* GetTime() const { return m_Time; }

protected:
    // The type text is not kept.
    explicit BaseController(const char* type = nullptr);
    ~BaseController() override;

    // The stamp of the last rebuild, kept by the slice navigation controller.
    unsigned long m_LastUpdateTime = 0;

private:
    Stepper::Pointer m_Time;
    Stepper::Pointer m_Slice;
};

} // namespace kova
