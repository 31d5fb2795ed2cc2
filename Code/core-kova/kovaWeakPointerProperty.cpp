// kova::WeakPointerProperty: the uncounted pointer, its comparison and its text.
#include "core-kova/kovaWeakPointerProperty.h"

namespace kova {

WeakPointerProperty::WeakPointerProperty() = default;

WeakPointerProperty::WeakPointerProperty(itk::Object* object)
    : m_WeakPointer(object) {}

WeakPointerProperty::~WeakPointerProperty() {
    m_WeakPointer = nullptr;
}

WeakPointerProperty::Pointer WeakPointerProperty::New(itk::Object* object) {
    return AdoptNew(new Self(object));
}

// Only the address is formatted and the object is never dereferenced, so this works for a null
// pointer too.
std::string WeakPointerProperty::GetValueAsString() const {
    std::ostringstream text = ClassicTextStream();
    text << static_cast<const void*>(m_WeakPointer);
    return text.str();
}

// Compares identity, not content: two nulls are equal, two distinct objects never are. The cast is
// unchecked, so `other` must already be a WeakPointerProperty.
bool WeakPointerProperty::IsEqual(const BaseProperty& other) const {
    return static_cast<const Self&>(other).m_WeakPointer == m_WeakPointer;
}

// Needs the same type match as IsEqual; copies the address without registering a reference, and
// returns true even if nothing changed.
bool WeakPointerProperty::Assign(const BaseProperty& other) {
    m_WeakPointer = static_cast<const Self&>(other).m_WeakPointer;
    return true;
}

} // namespace kova
