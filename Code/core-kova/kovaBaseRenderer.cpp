// kova::BaseRenderer: construction with its name.
#include "core-kova/kovaBaseRenderer.h"

namespace kova {

BaseRenderer::BaseRenderer(const char* name) {
    if (name) {
        m_Name = name;
    } else {
        m_Name = "unnamed renderer";
        itkWarningMacro("Created unnamed renderer. Bad for serialization. Please choose a name.");
    }
}

BaseRenderer::~BaseRenderer() = default;

} // namespace kova
