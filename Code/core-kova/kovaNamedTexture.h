// kova::SetNamedTexture: puts a texture on an actor property under its sampler name, shared by the
// slice mappers of the 2D and the 3D view.
#pragma once

#include <vtkProperty.h>
#include <vtkTexture.h>

namespace kova {

// Sets `texture` under `name` only when another is there, removes the name for null: the property
// marks itself modified on every change. A texture that replaces another (a new calibration
// lookup) takes a freed name, since the property warns when a name is overwritten.
inline void SetNamedTexture(vtkProperty* property, const char* name, vtkTexture* texture) {
    const auto& textures = property->GetAllTextures();
    const auto found = textures.find(name);
    if (texture) {
        if (found != textures.end() && found->second == texture)
            return;
        if (found != textures.end())
            property->RemoveTexture(name);
        property->SetTexture(name, texture);
    } else if (found != textures.end()) {
        property->RemoveTexture(name);
    }
}

} // namespace kova
