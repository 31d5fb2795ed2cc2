// kova::EnumerationProperty: the per-class choice tables and the current choice.
#include "core-kova/kovaEnumerationProperty.h"

namespace kova {

namespace {

// Keyed by the class name. Built on first use, so no order of static initialisation matters.
std::map<std::string, EnumerationProperty::EnumIdsContainerType>& idMapForClassName() {
    // One table per class name, shared by all properties that report this name. A std::map keeps
    // references to its elements valid when others are added, so a returned table survives the
    // registration of further classes.
    static std::map<std::string, EnumerationProperty::EnumIdsContainerType> tables;
    return tables;
}

std::map<std::string, EnumerationProperty::EnumStringsContainerType>& stringMapForClassName() {
    static std::map<std::string, EnumerationProperty::EnumStringsContainerType> tables;
    return tables;
}

} // namespace

EnumerationProperty::EnumerationProperty() = default;

EnumerationProperty::~EnumerationProperty() = default;

// Although const, it hands out a writable table, since the choices are not part of the object. The
// first access under a class name creates an empty table.
EnumerationProperty::EnumIdsContainerType& EnumerationProperty::GetEnumIds() const {
    return idMapForClassName()[GetNameOfClass()];
}

EnumerationProperty::EnumStringsContainerType& EnumerationProperty::GetEnumStrings() const {
    return stringMapForClassName()[GetNameOfClass()];
}

// Name and id must both be new, and both are tested before anything is inserted, so the two tables
// stay inverses of each other. With "a" stored as 1, neither "a" as 2 nor "b" as 1 is accepted.
bool EnumerationProperty::AddEnum(const std::string& name, const IdType& id) {
    EnumStringsContainerType& strings = GetEnumStrings();
    EnumIdsContainerType& ids = GetEnumIds();
    if (strings.count(name) || ids.count(id))
        return false;
    ids.emplace(id, name);
    strings.emplace(name, id);
    return true;
}

// An unknown name leaves the current value alone. A known one raises the modification notice even
// if it is already current.
bool EnumerationProperty::SetValue(const std::string& name) {
    const EnumStringsContainerType& strings = GetEnumStrings();
    const auto found = strings.find(name);
    if (found == strings.end())
        return false;
    m_CurrentValue = found->second;
    Modified();
    return true;
}

bool EnumerationProperty::SetValue(const IdType& id) {
    if (!GetEnumIds().count(id))
        return false;
    m_CurrentValue = id;
    Modified();
    return true;
}

// Empties the tables for the whole class but resets only this object's value. Other properties of
// the class keep their id, which is not valid until it is added again.
void EnumerationProperty::Clear() {
    GetEnumIds().clear();
    GetEnumStrings().clear();
    m_CurrentValue = 0;
}

EnumerationProperty::EnumIdsContainerType::size_type EnumerationProperty::Size() const {
    return GetEnumIds().size();
}

EnumerationProperty::EnumConstIterator EnumerationProperty::Begin() const {
    return GetEnumIds().cbegin();
}

EnumerationProperty::EnumConstIterator EnumerationProperty::End() const {
    return GetEnumIds().cend();
}

// The fallback is an ordinary string, so IsValidEnumerationValue is the way to test an id.
std::string EnumerationProperty::GetEnumString(const IdType& id) const {
    const EnumIdsContainerType& ids = GetEnumIds();
    const auto found = ids.find(id);
    return found == ids.end() ? "invalid enum id or enums empty" : found->second;
}

// Answers 0 for an unknown name, which may also be a registered id; IsValidEnumerationValue tells
// the two apart.
EnumerationProperty::IdType EnumerationProperty::GetEnumId(const std::string& name) const {
    const EnumStringsContainerType& strings = GetEnumStrings();
    const auto found = strings.find(name);
    return found == strings.end() ? 0 : found->second;
}

bool EnumerationProperty::IsValidEnumerationValue(const IdType& id) const {
    return GetEnumIds().count(id) != 0;
}

bool EnumerationProperty::IsValidEnumerationValue(const std::string& name) const {
    return GetEnumStrings().count(name) != 0;
}

bool EnumerationProperty::IsEqual(const BaseProperty& other) const {
    // The cast is unchecked: the caller must pass an enumeration property.
    const auto& enumeration = static_cast<const Self&>(other);
    if (Size() != enumeration.Size() || m_CurrentValue != enumeration.m_CurrentValue)
        return false;
    // Both tables are walked in step. The sizes were found equal above, so mine cannot run past
    // its end.
    auto mine = Begin();
    for (auto theirs = enumeration.Begin(); theirs != enumeration.End(); ++theirs, ++mine)
        if (mine->first != theirs->first || mine->second != theirs->second)
            return false;
    return true;
}

// Under the same class name both objects already share their tables and only the value is copied.
// Under different names the choices of this object's class are replaced, which changes them for
// its other instances too. No modification notice is raised here.
bool EnumerationProperty::Assign(const BaseProperty& other) {
    const auto& enumeration = static_cast<const Self&>(other);
    if (std::string(GetNameOfClass()) != enumeration.GetNameOfClass()) {
        // Copies first: both references point into the same two process-wide maps.
        EnumIdsContainerType ids = enumeration.GetEnumIds();
        EnumStringsContainerType strings = enumeration.GetEnumStrings();
        GetEnumIds() = std::move(ids);
        GetEnumStrings() = std::move(strings);
    }
    m_CurrentValue = enumeration.m_CurrentValue;
    return true;
}

VtkResliceInterpolationProperty::VtkResliceInterpolationProperty() = default;

VtkResliceInterpolationProperty::~VtkResliceInterpolationProperty() = default;

VtkRepresentationProperty::VtkRepresentationProperty() = default;

VtkRepresentationProperty::~VtkRepresentationProperty() = default;

} // namespace kova
