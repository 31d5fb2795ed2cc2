// kova::DataNode: the displayable item of the imaging toolkit. It pairs one data object
// (kovaBaseData.h) with one mapper per mapper slot (kovaMapper.h) and with the properties that say how
// it is drawn: a global property list and one list per renderer name. A renderer's own value overrides
// the global one for renderers of that name only. A change of the global list, or of the data, makes
// the node modified; a change of a renderer list does not.
#pragma once

#include "core-kova/kovaBaseData.h"
#include "core-kova/kovaLevelWindow.h"
#include "core-kova/kovaMapper.h"
#include "core-kova/kovaPropertyList.h"

#include <itkDataObject.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

class vtkLinearTransform;

namespace kova {

class BaseRenderer;

class DataNode : public itk::DataObject {
public:
    KOVA_CLASS_ITK_PARENT(DataNode, itk::DataObject, "DataObject", "Object");
    KOVA_NEW(Self);

    using MapperSlotId = unsigned int;

    BaseData* GetData() const { return m_Data; }
    // Data other than the held one (null too) replaces it, empties every mapper slot (back to 10) and
    // marks the node modified; the held data changes nothing.
    virtual void SetData(BaseData* data);

    // The slot's mapper, or null. A slot beyond the table grows it to slot + 10 empty slots first.
    Mapper* GetMapper(MapperSlotId slot) const;
    // Stores the mapper (null empties the slot) and tells it its node; the node is not marked
    // modified. A slot beyond the table grows it as GetMapper does.
    virtual void SetMapper(MapperSlotId slot, Mapper* mapper);

    // The global list for no renderer or a renderer with an empty name, else the renderer name's list,
    // made on first request. Never null.
    PropertyList* GetPropertyList(const BaseRenderer* renderer = nullptr) const;
    PropertyList* GetPropertyList(const std::string& rendererName) const;

    // The renderer name's own property when its list has one, else the global one, else null; makes no
    // list. A null key finds nothing.
    BaseProperty* GetProperty(const char* key, const BaseRenderer* renderer = nullptr) const;

    // Typed reads: false, and the out-argument untouched, when nothing is found or the property found
    // is of another class.
    bool GetBoolProperty(const char* key, bool& value, const BaseRenderer* renderer = nullptr) const;
    bool GetIntProperty(const char* key, int& value, const BaseRenderer* renderer = nullptr) const;
    bool GetStringProperty(const char* key, std::string& value, const BaseRenderer* renderer = nullptr) const;
    bool GetColor(float rgb[3], const BaseRenderer* renderer = nullptr, const char* key = "color") const;
    bool GetOpacity(float& opacity, const BaseRenderer* renderer = nullptr,
                    const char* key = "opacity") const;
    bool GetLevelWindow(LevelWindow& levelWindow, const BaseRenderer* renderer = nullptr,
                        const char* key = "levelwindow") const;

    // Typed writes into GetPropertyList(renderer) by PropertyList::SetProperty: a new key is stored,
    // an equal value changes nothing, a stored property of the same class takes the value, one of
    // another class stays (an error line). A null key changes nothing and logs an error line.
    void SetColor(const float rgb[3], const BaseRenderer* renderer = nullptr, const char* key = "color");
    void SetVisibility(bool visible, const BaseRenderer* renderer = nullptr, const char* key = "visible");
    void SetLevelWindow(LevelWindow levelWindow, const BaseRenderer* renderer = nullptr,
                        const char* key = "levelwindow");
    void SetIntProperty(const char* key, int value, const BaseRenderer* renderer = nullptr);
    void SetBoolProperty(const char* key, bool value, const BaseRenderer* renderer = nullptr);
    void SetProperty(const char* key, BaseProperty* property, const BaseRenderer* renderer = nullptr);

    // The global "name" text, or empty when there is none or it is not a StringProperty.
    virtual std::string GetName() const;
    // A null name changes nothing; otherwise a StringProperty under "name" in the global list.
    virtual void SetName(const char* name);
    virtual void SetName(std::string name);

    // The own time, moved past the data's (or the data source's) when that is newer.
    itk::ModifiedTimeType GetMTime() const override;
    // The rendering-library transform of the data's geometry for step t, or null.
    vtkLinearTransform* GetVtkTransform(int t = 0) const;

    // A node is not a pipeline data object: no regions, no information to copy.
    void UpdateOutputInformation() override;
    void SetRequestedRegionToLargestPossibleRegion() override {}
    bool RequestedRegionIsOutsideOfTheBufferedRegion() override { return false; }
    bool VerifyRequestedRegion() override { return true; }
    void CopyInformation(const itk::DataObject*) override {}
    void SetRequestedRegion(const itk::DataObject*) override {}

protected:
    DataNode();
    ~DataNode() override;

    // The global list's ModifiedEvent: the node becomes modified.
    virtual void PropertyListModified(const itk::Object* caller, const itk::EventObject& event);

private:
    // The property under the key when it is of class P, else null.
    template <class P>
    P* GetTypedProperty(const char* key, const BaseRenderer* renderer) const {
        return dynamic_cast<P*>(GetProperty(key, renderer));
    }
    // The value of a property of class P into `value`; false, and `value` untouched, otherwise.
    template <class P, class V>
    bool ReadValue(const char* key, const BaseRenderer* renderer, V& value) const {
        const P* property = GetTypedProperty<P>(key, renderer);
        if (!property)
            return false;
        value = property->GetValue();
        return true;
    }

    mutable std::vector<Mapper::Pointer> m_Mappers;
    BaseData::Pointer m_Data;
    PropertyList::Pointer m_PropertyList;
    // Looked up by a renderer's name without building a key string.
    mutable std::map<std::string, PropertyList::Pointer, std::less<>> m_MapOfPropertyLists;
    unsigned long m_PropertyListObserverTag = 0;
};

// The data object's class name, or "empty data" (the data storage's warnings name nodes so).
std::ostream& operator<<(std::ostream& os, const itk::SmartPointer<DataNode>& node);

} // namespace kova
