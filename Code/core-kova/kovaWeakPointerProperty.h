// kova::WeakPointerProperty: a property holding a pointer to an ITK object without a counted reference
// (a renderer's plane nodes point back at the renderer). The pointer is not cleared when the object
// dies: whoever stores one must outlive every reader.
#pragma once

#include "core-kova/kovaBaseProperty.h"

#include <string>

namespace kova {

class WeakPointerProperty : public BaseProperty {
public:
    KOVA_CLASS(WeakPointerProperty, BaseProperty);
    KOVA_NEW(Self);
    static Pointer New(itk::Object* object);

    itk::Object* GetWeakPointer() const { return m_WeakPointer; }

    // The pointer in the platform's pointer format (hexadecimal with "0x").
    std::string GetValueAsString() const override;

protected:
    WeakPointerProperty();
    explicit WeakPointerProperty(itk::Object* object);
    ~WeakPointerProperty() override;

    bool IsEqual(const BaseProperty& other) const override;
    bool Assign(const BaseProperty& other) override;

private:
    itk::Object* m_WeakPointer = nullptr;
};

} // namespace kova
