// kova::EnumerationProperty: a property holding one of a set of named choices, addressed by id or by
// name. The choices belong to the dynamic class, not to the instance: every instance of one class
// shares one id table and one name table (process-wide, unlocked, main thread only), which the first
// instance of a subclass fills. Also the two enumeration classes that readers only test for.
#pragma once

#include "core-kova/kovaBaseProperty.h"

#include <map>
#include <string>

namespace kova {

class EnumerationProperty : public BaseProperty {
public:
    KOVA_CLASS(EnumerationProperty, BaseProperty);
    KOVA_NEW(Self);

    using IdType = unsigned int;
    using EnumIdsContainerType = std::map<IdType, std::string>;
    using EnumStringsContainerType = std::map<std::string, IdType>;
    using EnumConstIterator = EnumIdsContainerType::const_iterator;

    // False, and nothing changed, when the name or else the id is taken in the class's tables. Neither
    // the current id nor the modification time changes.
    virtual bool AddEnum(const std::string& name, const IdType& id);
    // False for a choice the class does not have; otherwise the choice becomes current and the
    // property is marked modified, also when it already was current.
    virtual bool SetValue(const std::string& name);
    virtual bool SetValue(const IdType& id);
    virtual IdType GetValueAsId() const { return m_CurrentValue; }
    // Empties the class's tables, for every instance, and sets this instance's id to 0 (no notice).
    virtual void Clear();
    virtual EnumIdsContainerType::size_type Size() const;
    // The class's choices in ascending id order.
    virtual EnumConstIterator Begin() const;
    virtual EnumConstIterator End() const;
    // The name of a valid id, else "invalid enum id or enums empty".
    virtual std::string GetEnumString(const IdType& id) const;
    // The id of a valid name, else 0.
    virtual IdType GetEnumId(const std::string& name) const;
    virtual bool IsValidEnumerationValue(const IdType& id) const;
    virtual bool IsValidEnumerationValue(const std::string& name) const;

    std::string GetValueAsString() const override { return GetEnumString(m_CurrentValue); }

protected:
    EnumerationProperty();
    ~EnumerationProperty() override;

    // Same number of choices, same current id and the same choices in id order.
    bool IsEqual(const BaseProperty& other) const override;
    // Copies the current id (and the other class's tables when its class name differs).
    bool Assign(const BaseProperty& other) override;

    // This dynamic class's tables, created empty on first use.
    EnumIdsContainerType& GetEnumIds() const;
    EnumStringsContainerType& GetEnumStrings() const;

private:
    IdType m_CurrentValue = 0;
};

// Looked up under "reslice interpolation"; never stored by the program. Its one operation answers the
// current id as the rendering library's interpolation mode.
class VtkResliceInterpolationProperty : public EnumerationProperty {
public:
    KOVA_CLASS(VtkResliceInterpolationProperty, EnumerationProperty);
    KOVA_NEW(Self);

    virtual int GetInterpolation() const { return static_cast<int>(GetValueAsId()); }

protected:
    VtkResliceInterpolationProperty();
    ~VtkResliceInterpolationProperty() override;
};

// Looked up under "material.representation"; never stored by the program. Its one operation answers
// the current id as the rendering library's surface representation.
class VtkRepresentationProperty : public EnumerationProperty {
public:
    KOVA_CLASS(VtkRepresentationProperty, EnumerationProperty);
    KOVA_NEW(Self);

    virtual int GetVtkRepresentation() const { return static_cast<int>(GetValueAsId()); }

protected:
    VtkRepresentationProperty();
    ~VtkRepresentationProperty() override;
};

} // namespace kova
