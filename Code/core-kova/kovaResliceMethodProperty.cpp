// kova::ResliceMethodProperty: the six thick-slab choices.
#include "core-kova/kovaResliceMethodProperty.h"

namespace kova {

ResliceMethodProperty::ResliceMethodProperty() {
    // The choices must be entered before SetValue can select one of them; the other constructor
    // keeps the same order.
    AddThickSlicesTypes();
    SetValue(IdType(0));
}

ResliceMethodProperty::ResliceMethodProperty(const IdType& id) {
    AddThickSlicesTypes();
    // An id outside 0 to 5, such as 9, is not set.
    if (IsValidEnumerationValue(id))
        SetValue(id);
}

ResliceMethodProperty::~ResliceMethodProperty() = default;

ResliceMethodProperty::Pointer ResliceMethodProperty::New(const IdType& id) {
    return AdoptNew(new Self(id));
}

void ResliceMethodProperty::AddThickSlicesTypes() {
    static const char* const names[] = {"disabled", "mip", "sum", "weighted", "minip", "mean"};
    // The id is the index into names, so reordering the array would change what stored ids mean: 1
    // is "mip", 4 is "minip".
    for (IdType id = 0; id < 6; ++id)
        AddEnum(names[id], id);
}

} // namespace kova
