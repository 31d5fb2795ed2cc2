// kova::dispatchScalarType: the element types the program's slice filters compute in, chosen from
// a rendering-library scalar type number. Both the thick-slab and the software level-window filter
// keep one instance of their per-pixel routines per element type and refuse every other type.
#pragma once

#include <vtkType.h>

namespace kova {

// Calls function.template operator()<T>() for the element type of `scalarType` and returns true;
// returns false without calling it for any other type (VTK_BIT, strings, ...). VTK_CHAR is
// computed as signed whatever the platform's char is; VTK_ID_TYPE as 64-bit signed.
template <class Function>
bool dispatchScalarType(int scalarType, Function&& function) {
    switch (scalarType) {
    case VTK_CHAR:
    case VTK_SIGNED_CHAR:
        function.template operator()<signed char>();
        return true;
    case VTK_UNSIGNED_CHAR:
        function.template operator()<unsigned char>();
        return true;
    case VTK_SHORT:
        function.template operator()<short>();
        return true;
    case VTK_UNSIGNED_SHORT:
        function.template operator()<unsigned short>();
        return true;
    case VTK_INT:
        function.template operator()<int>();
        return true;
    case VTK_UNSIGNED_INT:
        function.template operator()<unsigned int>();
        return true;
    case VTK_LONG:
        function.template operator()<long>();
        return true;
    case VTK_UNSIGNED_LONG:
        function.template operator()<unsigned long>();
        return true;
    case VTK_LONG_LONG:
    case VTK_ID_TYPE:
        function.template operator()<long long>();
        return true;
    case VTK_UNSIGNED_LONG_LONG:
        function.template operator()<unsigned long long>();
        return true;
    case VTK_FLOAT:
        function.template operator()<float>();
        return true;
    case VTK_DOUBLE:
        function.template operator()<double>();
        return true;
    default:
        return false;
    }
}

} // namespace kova
