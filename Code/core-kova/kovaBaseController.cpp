// kova::BaseController: the two steppers, made slice first.
#include "core-kova/kovaBaseController.h"

namespace kova {

BaseController::BaseController(const char*) {
    m_Slice = Stepper::New();
    m_Time = Stepper::New();
}

BaseController::~BaseController() = default;

} // namespace kova
