// kova::NullMapper: a prop mapper without a prop. The repository puts it into both slots of the node
// it builds for a volume until a view puts its own mappers there; it draws nothing.
#pragma once

#include "core-kova/kovaVtkMapper.h"

namespace kova {

class NullMapper : public VtkMapper {
public:
    KOVA_CLASS(NullMapper, VtkMapper);
    itkNewMacro(Self);

    vtkProp* GetVtkProp(BaseRenderer*) override { return nullptr; }

protected:
    NullMapper() = default;
};

} // namespace kova
