// kova::MemoryUtilities: the allocation of an image's pixel blocks (kovaImageDataItem.h). A block is an
// array freed with array delete; a failed allocation becomes null or ITK's memory allocation error.
#pragma once

#include <itkMacro.h>

#include <cstddef>
#include <new>

namespace kova {

class MemoryUtilities {
public:
    // A new array of `count` elements, or null when the allocation fails and `noThrow` is set;
    // otherwise a failure throws itk::MemoryAllocationError "Failed to allocate memory.".
    template <class ElementType>
    static ElementType* AllocateElements(std::size_t count, bool noThrow = false) {
        ElementType* elements = new (std::nothrow) ElementType[count];
        if (!elements && !noThrow)
            ThrowAllocationError();
        return elements;
    }

private:
    [[noreturn]] static void ThrowAllocationError();
};

} // namespace kova
