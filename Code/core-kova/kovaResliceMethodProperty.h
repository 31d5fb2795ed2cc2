// kova::ResliceMethodProperty: the thick-slab method of a 2D view, one of six choices (0 "disabled",
// 1 "mip", 2 "sum", 3 "weighted", 4 "minip", 5 "mean"); id 0 means no thick slab.
#pragma once

#include "core-kova/kovaEnumerationProperty.h"

namespace kova {

class ResliceMethodProperty : public EnumerationProperty {
public:
    KOVA_CLASS(ResliceMethodProperty, EnumerationProperty);
    // Id 0, marked modified once.
    KOVA_NEW(Self);
    // A valid id becomes current (and marks the property modified); an invalid one leaves id 0 and
    // marks nothing.
    static Pointer New(const IdType& id);

protected:
    ResliceMethodProperty();
    explicit ResliceMethodProperty(const IdType& id);
    ~ResliceMethodProperty() override;

    // Adds the six choices; on every instance after the first the class has them already.
    void AddThickSlicesTypes();
};

} // namespace kova
