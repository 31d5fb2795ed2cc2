// kova::MemoryUtilities: the error of a failed pixel allocation.
#include "core-kova/kovaMemoryUtilities.h"

namespace kova {

void MemoryUtilities::ThrowAllocationError() {
    throw itk::MemoryAllocationError(__FILE__, __LINE__, "Failed to allocate memory.", "unknown");
}

} // namespace kova
