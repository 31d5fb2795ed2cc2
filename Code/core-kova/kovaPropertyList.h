// kova::PropertyList: text keys mapped to properties (kovaBaseProperty.h). Setting a property under a
// key that holds one of the same class assigns the value into the stored object; setting an equal
// value marks nothing modified; a property of another class never replaces the stored one (an error
// line says so). The list's modification time follows its properties' times when it is read.
#pragma once

#include "core-kova/kovaBaseProperty.h"

#include <map>
#include <string>
#include <string_view>

namespace kova {

class PropertyList : public itk::Object {
public:
    KOVA_CLASS_ITK_PARENT(PropertyList, itk::Object, "Object");
    KOVA_NEW(Self);

    // Ordered byte-wise; looked up without building a key string.
    using PropertyMap = std::map<std::string, BaseProperty::Pointer, std::less<>>;

    // The stored property, or null; the caller gets no counted reference.
    BaseProperty* GetProperty(std::string_view key) const;

    // A null property changes nothing. A new key stores the caller's very object; an existing key of
    // the same class takes over the value in place (the stored object stays); another class is
    // refused with an error line and leaves the list as it was.
    void SetProperty(const std::string& key, BaseProperty* property);

    // The list's own time, first moved past any property changed since the list was last read (so a
    // const read may send the list's ModifiedEvent).
    itk::ModifiedTimeType GetMTime() const override;

    // Releases every property; does not mark the list modified.
    virtual void Clear();

    const PropertyMap& GetMap() const { return m_Properties; }

protected:
    PropertyList();
    // A deep copy: every property is cloned.
    PropertyList(const PropertyList& other);
    ~PropertyList() override;

    itk::LightObject::Pointer InternalClone() const override;

private:
    PropertyMap m_Properties;
};

} // namespace kova
