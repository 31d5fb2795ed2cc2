// kova::DataNode: data and mapper slots, the global and per-renderer property lists, the typed
// property reads and writes, and the modification time that follows the data.
#include "core-kova/kovaDataNode.h"

#include "core-kova/kovaBaseRenderer.h"
#include "core-kova/kovaColorProperty.h"
#include "core-kova/kovaException.h"
#include "core-kova/kovaGenericProperty.h"
#include "core-kova/kovaLevelWindowProperty.h"
#include "core-kova/kovaStringProperty.h"

#include <itkCommand.h>
#include <itkProcessObject.h>

namespace kova {

namespace {

// Size of a fresh slot table, also restored by SetData, so slots 0 to 9 exist without any growth.
constexpr DataNode::MapperSlotId initialMapperSlots = 10;
// How far the slot table grows past a slot asked for beyond it.
constexpr DataNode::MapperSlotId mapperSlotGrowth = 10;

} // namespace

// The node observes its own global list, so any ModifiedEvent from that list reaches
// PropertyListModified. Lists made later for renderer names get no such observer.
DataNode::DataNode()
    : m_Mappers(initialMapperSlots)
    , m_PropertyList(PropertyList::New()) {
    using Command = itk::MemberCommand<DataNode>;
    Command::Pointer command = Command::New();
    command->SetCallbackFunction(this, &DataNode::PropertyListModified);
    m_PropertyListObserverTag = m_PropertyList->AddObserver(itk::ModifiedEvent(), command);
}

DataNode::~DataNode() {
    // The command holds a plain pointer to this node, and other owners may keep the list alive
    // longer than the node. Without this removal, a later change of the list would call into a
    // destroyed node.
    m_PropertyList->RemoveObserver(m_PropertyListObserverTag);
}

void DataNode::SetData(BaseData* data) {
    if (data == m_Data.GetPointer())
        return;
    m_Data = data;
    // Drops every mapper and also undoes growth: a table of 35 slots goes back to 10.
    m_Mappers.assign(initialMapperSlots, nullptr);
    Modified();
}

// Not a pure read: the table is mutable and may be reallocated here, so a reference to one of its
// elements must not be held across a call.
Mapper* DataNode::GetMapper(MapperSlotId slot) const {
    if (slot >= m_Mappers.size()) {
        // Asking for slot 12 of a 10-slot table makes 22 slots, 0 to 21. The cast widens the slot
        // before the addition, so a very large slot number does not wrap in unsigned int where
        // std::size_t is wider.
        m_Mappers.resize(std::size_t(slot) + mapperSlotGrowth);
        return nullptr;
    }
    return m_Mappers[slot];
}

void DataNode::SetMapper(MapperSlotId slot, Mapper* mapper) {
    if (slot >= m_Mappers.size())
        m_Mappers.resize(std::size_t(slot) + mapperSlotGrowth);
    m_Mappers[slot] = mapper;
    if (mapper)
        mapper->SetDataNode(this);
}

PropertyList* DataNode::GetPropertyList(const BaseRenderer* renderer) const {
    // Only the renderer's name counts, so renderers that share a name share one list.
    return renderer ? GetPropertyList(renderer->GetName()) : m_PropertyList.GetPointer();
}

PropertyList* DataNode::GetPropertyList(const std::string& rendererName) const {
    if (rendererName.empty())
        return m_PropertyList;
    // operator[] inserts a null pointer for a new name, which is filled at once. GetProperty
    // dereferences the map's entries unchecked and relies on that.
    PropertyList::Pointer& list = m_MapOfPropertyLists[rendererName];
    if (!list)
        list = PropertyList::New();
    return list;
}

BaseProperty* DataNode::GetProperty(const char* key, const BaseRenderer* renderer) const {
    if (!key)
        return nullptr;
    if (renderer) {
        // Uses find instead of GetPropertyList so that a read adds no map entry. An empty renderer
        // name is never stored as a key, so it falls through to the global list.
        const auto found = m_MapOfPropertyLists.find(renderer->GetName());
        if (found != m_MapOfPropertyLists.end())
            if (BaseProperty* property = found->second->GetProperty(key))
                return property;
    }
    return m_PropertyList->GetProperty(key);
}

bool DataNode::GetBoolProperty(const char* key, bool& value, const BaseRenderer* renderer) const {
    return ReadValue<BoolProperty>(key, renderer, value);
}

bool DataNode::GetIntProperty(const char* key, int& value, const BaseRenderer* renderer) const {
    return ReadValue<IntProperty>(key, renderer, value);
}

bool DataNode::GetStringProperty(const char* key, std::string& value, const BaseRenderer* renderer) const {
    return ReadValue<StringProperty>(key, renderer, value);
}

bool DataNode::GetColor(float rgb[3], const BaseRenderer* renderer, const char* key) const {
    // The class is tested only after the lookup has chosen a property. A renderer's own "color" of
    // another class therefore gives false, even if the global list holds a proper ColorProperty.
    const auto* property = GetTypedProperty<ColorProperty>(key, renderer);
    if (!property)
        return false;
    const std::array<float, 3> color = property->GetColor();
    rgb[0] = color[0];
    rgb[1] = color[1];
    rgb[2] = color[2];
    return true;
}

bool DataNode::GetOpacity(float& opacity, const BaseRenderer* renderer, const char* key) const {
    return ReadValue<FloatProperty>(key, renderer, opacity);
}

bool DataNode::GetLevelWindow(LevelWindow& levelWindow, const BaseRenderer* renderer, const char* key) const {
    const auto* property = GetTypedProperty<LevelWindowProperty>(key, renderer);
    if (!property)
        return false;
    levelWindow = property->GetLevelWindow();
    return true;
}

void DataNode::SetColor(const float rgb[3], const BaseRenderer* renderer, const char* key) {
    // The temporary from New lives until the end of the statement, which keeps the raw pointer
    // valid while SetProperty runs.
    SetProperty(key, ColorProperty::New(rgb), renderer);
}

void DataNode::SetVisibility(bool visible, const BaseRenderer* renderer, const char* key) {
    SetProperty(key, BoolProperty::New(visible), renderer);
}

void DataNode::SetLevelWindow(LevelWindow levelWindow, const BaseRenderer* renderer, const char* key) {
    SetProperty(key, LevelWindowProperty::New(levelWindow), renderer);
}

void DataNode::SetIntProperty(const char* key, int value, const BaseRenderer* renderer) {
    SetProperty(key, IntProperty::New(value), renderer);
}

void DataNode::SetBoolProperty(const char* key, bool value, const BaseRenderer* renderer) {
    SetProperty(key, BoolProperty::New(value), renderer);
}

void DataNode::SetProperty(const char* key, BaseProperty* property, const BaseRenderer* renderer) {
    if (!key) {
        KOVA_LOG_ERROR_AT_SOURCE << "DataNode: cannot set a property "
                                 << (property ? property->GetNameOfClass() : "(null)") << " without a key.";
        return;
    }
    // Unlike GetProperty, a write creates the renderer's list when the name has none yet.
    GetPropertyList(renderer)->SetProperty(key, property);
}

std::string DataNode::GetName() const {
    std::string name;
    // The result can be ignored because a failed read leaves the name empty.
    GetStringProperty("name", name);
    return name;
}

void DataNode::SetName(const char* name) {
    if (name)
        SetProperty("name", StringProperty::New(name));
}

void DataNode::SetName(std::string name) {
    // c_str() selects the const char* overload; passing the string itself would recurse without
    // end.
    SetName(name.c_str());
}

// Pulls changes of the data into the node's own time. With own time 5 and data time 8, Modified()
// stamps a new, later time, which is returned; the next call finds the node newer and returns the
// same value. Modified() also sends ModifiedEvent, so merely asking for the time can notify
// observers such as DataStorage.
itk::ModifiedTimeType DataNode::GetMTime() const {
    const itk::ModifiedTimeType own = Superclass::GetMTime();
    if (!m_Data)
        return own;
    bool newer = m_Data->GetMTime() > own;
    // The source is asked only when the data itself is not newer, since one newer time is enough.
    if (!newer)
        if (itk::ProcessObject::Pointer source = m_Data->GetSource())
            newer = source->GetMTime() > own;
    if (!newer)
        return own;
    Modified();
    return Superclass::GetMTime();
}

vtkLinearTransform* DataNode::GetVtkTransform(int t) const {
    // The sign test has to precede the cast below, which would turn -1 into 4294967295.
    if (!m_Data || !m_Data->GetTimeGeometry() || t < 0)
        return nullptr;
    const BaseGeometry* geometry = m_Data->GetGeometry(static_cast<unsigned int>(t));
    return geometry ? geometry->GetVtkTransform() : nullptr;
}

void DataNode::UpdateOutputInformation() {
    // This is the node's own source from itk::DataObject, not the source of the held data that
    // GetMTime asks.
    if (itk::ProcessObject::Pointer source = GetSource())
        source->UpdateOutputInformation();
}

void DataNode::PropertyListModified(const itk::Object*, const itk::EventObject&) {
    Modified();
}

std::ostream& operator<<(std::ostream& os, const itk::SmartPointer<DataNode>& node) {
    const BaseData* data = node ? node->GetData() : nullptr;
    return os << (data ? data->GetNameOfClass() : "empty data");
}

} // namespace kova
