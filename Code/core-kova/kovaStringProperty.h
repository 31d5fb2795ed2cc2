// kova::StringProperty: a property holding a byte string (a node's "name"). Setting the text it holds
// changes nothing; setting a null text empties it and always counts as a change.
#pragma once

#include "core-kova/kovaBaseProperty.h"

#include <string>

namespace kova {

class StringProperty : public BaseProperty {
public:
    KOVA_CLASS(StringProperty, BaseProperty);
    KOVA_NEW(Self);
    // A null text gives the empty string.
    static Pointer New(const char* text);

    virtual const char* GetValue() const { return m_Value.c_str(); }
    virtual void SetValue(const char* text);
    virtual void SetValue(const std::string& text);

    std::string GetValueAsString() const override { return m_Value; }

protected:
    StringProperty();
    explicit StringProperty(const char* text);
    ~StringProperty() override;

    bool IsEqual(const BaseProperty& other) const override;
    bool Assign(const BaseProperty& other) override;

private:
    std::string m_Value;
};

} // namespace kova
