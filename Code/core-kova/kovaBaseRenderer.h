// kova::BaseRenderer: the renderer of one view. Nodes keep one property list per renderer name
// (kovaDataNode.h), so renderers that share a name share those lists; the program gives every view's
// renderer the same name.
#pragma once

#include "core-kova/kovaCommon.h"

#include <itkObject.h>

#include <string>

namespace kova {

class BaseRenderer : public itk::Object {
public:
    KOVA_CLASS_ITK_PARENT(BaseRenderer, itk::Object, "Object");

    // The name given to the constructor, or "unnamed renderer".
    const std::string& GetName() const { return m_Name; }

    // Brings the renderer's drawing up to date; the concrete renderer defines it.
    virtual void Update() = 0;

protected:
    // A null name gives "unnamed renderer" and an ITK warning.
    explicit BaseRenderer(const char* name);
    ~BaseRenderer() override;

private:
    std::string m_Name;
};

} // namespace kova
