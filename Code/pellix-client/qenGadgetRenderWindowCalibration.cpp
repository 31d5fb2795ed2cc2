// qen::qenVtkOpenGLTextureWrapper: the display-calibration lookup texture that every 2D view's slice
// mapper samples. One texture serves all views; the first scene build after the lookup changed
// makes it, the first one after calibration was switched off drops it.
#include "pellix-client/qenGadgetRenderWindow.h"

#include "core-kova/kovaDisplayLookupImage.h"
#include "core/system/qenLogging.h"
#include "minivtk/vtkQenOpenGLTexture.h"
#include "pellix-client/qenZadiviVavivu.h"
#include "pellix/qenPellixViewerLogic.h"

#include <vtkImageData.h>

#include <cmath>

namespace qen {

qenVtkOpenGLTextureWrapper::qenVtkOpenGLTextureWrapper(int version)
    : m_version(version)
    , m_texture(vtkSmartPointer<vtkQenOpenGLTexture>::New()) {}

qenVtkOpenGLTextureWrapper::~qenVtkOpenGLTextureWrapper() = default;

vtkOpenGLTexture* qenVtkOpenGLTextureWrapper::getTexture() const {
    return m_texture.Get();
}

vtkSmartPointer<vtkImageData> qenVtkOpenGLTextureWrapper::createLookupImage(const Vector<float>& lookup) {
    // An entry that is no finite number has no grey level; it shows black rather than whatever a
    // float-to-byte conversion of it would give.
    std::vector<float> entries(lookup.begin(), lookup.end());
    for (float& entry : entries)
        if (!std::isfinite(entry))
            entry = 0;
    return kova::MakeDisplayLookupImage(entries);
}

qenVtkOpenGLTextureWrapper* qenVtkOpenGLTextureWrapper::registered() {
    return dynamic_cast<qenVtkOpenGLTextureWrapper*>(Object::getSingleton(NamedObject));
}

vtkOpenGLTexture* qenVtkOpenGLTextureWrapper::select(bool calibrated, const Vector<float>& lookup,
                                                     int version) {
    if (qenVtkOpenGLTextureWrapper* existing = registered()) {
        if (calibrated && existing->getVersion() == version)
            return existing->getTexture();
    }
    // Absent, of another class, stale or no longer wanted: the name is freed either way.
    if (Object::getSingleton(NamedObject))
        Object::setSingleton(NamedObject, nullptr);
    if (!calibrated)
        return nullptr;
    if (lookup.empty() || lookup.size() > MaxEntries) {
        QEN_LOG_ERROR << "[PELLIX] calibration lookup of " << lookup.size()
                      << " entries makes no texture; drawn without calibration";
        return nullptr;
    }
    SmartPointer<qenVtkOpenGLTextureWrapper> wrapper(new qenVtkOpenGLTextureWrapper(version));
    Object::setSingleton(NamedObject, wrapper.get());
    vtkQenOpenGLTexture* texture = wrapper->m_texture;
    // The texture unit is the library's to assign when the texture loads; the mapper binds it to
    // the sampler by name.
    texture->RepeatOff();
    texture->EdgeClampOn();
    texture->SetInputData(createLookupImage(lookup));
    texture->Update();
    return texture;
}

vtkOpenGLTexture* qenVtkOpenGLTextureWrapper::selectFor(const ZadiviVavivu* shell) {
    const PellixViewerLogic* logic = shell ? shell->getLogic() : nullptr;
    if (!logic)
        return select(false, Vector<float>(), 0);
    return select(shell->isDicomModeActivated(), logic->m_gsdfLookup, logic->m_gsdfLookupVersion);
}

} // namespace qen
