// vtkQenPolyDataMapper: the uniforms of the property's named textures, after the library's own
// step has pointed their samplers at the units the textures were activated on, and no draw
// while one of them has nothing to show.
#include "minivtk/vtkQenPolyDataMapper.h"

#include "minivtk/vtkQenOpenGLTexture.h"

#include <vtkActor.h>
#include <vtkObjectFactory.h>
#include <vtkOpenGLHelper.h>
#include <vtkProperty.h>

vtkStandardNewMacro(vtkQenPolyDataMapper);

namespace {

// The property's texture of that name, when it is a slice texture. The property's own getter
// reports an error for a missing name.
vtkQenOpenGLTexture* namedTexture(vtkProperty* property, const char* name) {
    auto& textures = property->GetAllTextures();
    const auto found = textures.find(name);
    return found == textures.end() ? nullptr : vtkQenOpenGLTexture::SafeDownCast(found->second);
}

} // namespace

void vtkQenPolyDataMapper::RenderPiece(vtkRenderer* renderer, vtkActor* actor) {
    // The property has loaded its textures by now. One that has nothing to show (an empty or
    // refused input) is on no unit, and its sampler cannot point anywhere: nothing is drawn.
    if (vtkProperty* property = actor ? actor->GetProperty() : nullptr) {
        for (const char* name : {"texture1", "texture2"}) {
            if (vtkQenOpenGLTexture* texture = namedTexture(property, name);
                texture && texture->GetTextureUnit() < 0)
                return;
        }
    }
    this->Superclass::RenderPiece(renderer, actor);
}

void vtkQenPolyDataMapper::SetMapperShaderParameters(vtkOpenGLHelper& cellBO, vtkRenderer* renderer,
                                                     vtkActor* actor) {
    this->Superclass::SetMapperShaderParameters(cellBO, renderer, actor);
    vtkProperty* property = actor ? actor->GetProperty() : nullptr;
    if (!property || !cellBO.Program)
        return;
    if (vtkQenOpenGLTexture* image = namedTexture(property, "texture1"))
        image->UpdateUniforms(cellBO.Program, 0);
    if (vtkQenOpenGLTexture* lookup = namedTexture(property, "texture2"))
        lookup->UpdateUniforms(cellBO.Program, 1);
}
