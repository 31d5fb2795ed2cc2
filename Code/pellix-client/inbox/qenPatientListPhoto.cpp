// qen::PatientList: photos from the back camera become data items, either a new secondary-capture
// series of a patient entered in the metadata form (uploaded to the archive and opened in the
// views) or a hidden shared item sent as a photo message in the open chat.
#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"
#include "pellix-client/inbox/qenContactNode.h"
#include "pellix-client/inbox/qenPatientList.h"
#include "pellix-client/qenZadiviVavivu.h"
#include "pellix/qenPellixViewerLogic.h"
#include "repo/qenDatum.h"
#include "repo/qenGadgetDicomMetaInput.h"
#include "repo/qenRepository.h"

#include <algorithm>

namespace qen {

namespace {

// Flags of the photo message: a photo that carries its data item.
constexpr int PhotoMessageFlags = 0x28;

// The photo as 8-bit RGB with each side at most `limit`, and the pixel spacing that keeps its
// physical proportions. Null, with one error line, when a conversion or a reduction fails: an
// item with undefined pixels would be stored and uploaded otherwise.
SmartPointer<Image> limitedRGBPhoto(Image* photo, int limit, Float2& spacing) {
    spacing = Float2(1, 1);
    const IVec2<int> size = photo->m_planeCount ? photo->m_planeSize[0] : IVec2<int>(0, 0);
    SmartPointer<Image> rgb(photo);
    bool ok = size.x > 0 && size.y > 0;
    if (ok && photo->getImageFormat() != DatumExtImage::FormatRGB8) {
        rgb = new Image(DatumExtImage::FormatRGB8, size);
        ok = rgb->m_planeCount != 0 && rgb->convertFrom(*photo) != 0;
    }
    if (ok && (size.x > limit || size.y > limit)) {
        const IVec2<int> reduced(std::min(size.x, limit), std::min(size.y, limit));
        SmartPointer<Image> resized(new Image(DatumExtImage::FormatRGB8, reduced));
        ok = resized->m_planeCount != 0 && resized->resizeFrom(*rgb);
        spacing = Float2(float(size.x) / float(reduced.x), float(size.y) / float(reduced.y));
        rgb = resized;
    }
    if (!ok) {
        QEN_LOG_ERROR << "photo conversion failed";
        return nullptr;
    }
    return rgb;
}

// A new item of the photo with its image, meta, policy, cube and thumbnail extensions and a new
// GUID; the caller adds the DICOM extension, the pool and the owner.
SmartPointer<Datum> newPhotoDatum(Image* rgb, const Float2& spacing, const GUID& pool) {
    SmartPointer<Datum> item(new Datum());
    SmartPointer<DatumExtMeta> meta(new DatumExtMeta());
    meta->importFailed = 0;
    meta->importTime = internal::g_system->getUTCDateTime();
    item->ext->meta = meta;
    SmartPointer<DatumExtPolicy> policy(new DatumExtPolicy());
    policy->poolGUID = pool;
    item->ext->policy = policy;
    item->ext->image = DatumExtImage::create2D(DatumExtImage::FormatRGB8, rgb->m_planeSize[0], spacing);
    // The cube grid comes from the image extension.
    item->ext->cube = new DatumExtCube(item.get());
    item->ext->cube->m_improvedDataHandling = true;
    item->ext->thumb = DatumExtThumb::createFromQenImage(item.get(), rgb);
    item->datumGUID = internal::g_system->generateGUID();
    return item;
}

// The signed-in user becomes the pending meta uploader, the creator and a user of the item.
void makeOwnedBy(Datum* item, PellixViewerLogic* logic) {
    const GUID user = logic->m_localUserGUID;
    item->setUploadMetaUserGUID(user);
    item->markForUpdateInStore();
    item->setCreatorUser(user, logic->getUserDisplayName().c_str());
    item->grantAccess(user);
}

} // namespace

void PatientList::slotAddPhotoAsSeries() {
    m_camera->initCamera(CameraParameters::PositionBack, false);
    m_camera->setActive(true);
    m_camera->delegatePhotoTaken.connect(this, &PatientList::slotSeriesPhotoTakenNotified);
    m_camera->delegateBarcodeRead.connect(this, &PatientList::slotSetBarcodeFilter);
}

void PatientList::slotAddPhotoAsMessage() {
    m_camera->initCamera(CameraParameters::PositionBack, false);
    m_camera->setActive(true);
    m_camera->delegatePhotoTaken.connect(this, &PatientList::slotCreateAndSendMessagePhoto);
    m_camera->delegateBarcodeRead.connect(this, &PatientList::slotSetBarcodeFilter);
}

void PatientList::slotSeriesPhotoTakenNotified(Image* photo) {
    m_camera->setActive(false);
    if (!photo)
        return;
    m_pendingPhoto = photo;
    ZadiviVavivu* shell = ZadiviVavivu::getExistingSingleton();
    GadgetDicomMetaInput* form = shell ? shell->getDicomForm() : nullptr;
    if (!form)
        return;
    form->setPreviewIcon(photo);
    form->activate();
    form->m_result.connect(this, &PatientList::slotPhotoSaved);
}

void PatientList::slotPhotoSaved(int result) {
    if (result != 1) {
        m_pendingPhoto = nullptr;
        return;
    }
    if (!m_pendingPhoto) {
        QEN_LOG_ERROR << "no cached image";
        return;
    }
    // Taken first: whatever happens below, the photo is not kept for the next answer.
    SmartPointer<Image> photo = std::move(m_pendingPhoto);
    m_pendingPhoto = nullptr;
    ZadiviVavivu* shell = ZadiviVavivu::getExistingSingleton();
    GadgetDicomMetaInput* form = shell ? shell->getDicomForm() : nullptr;
    Repository* repository = m_logic ? m_logic->m_repository.get() : nullptr;
    if (!form || !repository || !internal::g_system)
        return;
    Float2 spacing;
    SmartPointer<Image> rgb = limitedRGBPhoto(photo.get(), SeriesPhotoSideLimit, spacing);
    if (!rgb)
        return;

    SmartPointer<Datum> item = newPhotoDatum(rgb.get(), spacing, repository->pacsUploadPoolGUID);
    SmartPointer<DatumExtDICOM> dicom = form->generateDatumExtDICOM();
    dicom->modality = "SC";
    item->ext->dicom = dicom;
    repository->addDatum(item.get());
    item->increaseVersion(true);
    item->ext->cube->fillCompressedEncrypted(rgb->m_planeData[0]);
    item->flagDatumForPacsUpload();
    makeOwnedBy(item.get(), m_logic);

    m_inboxDirty = m_favoritesDirty = true;
    updateList();
    m_treeList->deactivate();
    shell->loadDatum(item.get());
}

void PatientList::slotCreateAndSendMessagePhoto(Image* photo) {
    m_camera->setActive(false);
    Repository* repository = m_logic ? m_logic->m_repository.get() : nullptr;
    if (!photo || !repository || !internal::g_system)
        return;
    Float2 spacing;
    SmartPointer<Image> rgb = limitedRGBPhoto(photo, MessagePhotoSideLimit, spacing);
    if (!rgb)
        return;

    // The pool stays empty until the item is flagged for sharing.
    SmartPointer<Datum> item = newPhotoDatum(rgb.get(), spacing, GUID());
    item->flags |= Datum::FlagSharedPresentationState;
    SmartPointer<DatumExtDICOM> dicom(new DatumExtDICOM());
    dicom->patientName = tr("photo");
    dicom->modality = "OT";
    item->ext->dicom = dicom;
    repository->addDatum(item.get());
    item->flagDatumForShare();
    item->increaseVersion(true);
    item->ext->cube->fillCompressedEncrypted(rgb->m_planeData[0]);
    makeOwnedBy(item.get(), m_logic);

    ContactNode* chat = dynamic_cast<ContactNode*>(m_treeList->getActiveNode());
    Datum* contactItem = chat ? chat->m_private->m_datum.get() : nullptr;
    const DatumExtContact* contact = contactItem ? contactItem->getContact() : nullptr;
    if (contact)
        signalComposeMessage.send("", item->datumGUID, item.get(), contact->isGroup(), contact->userGUID,
                                  PhotoMessageFlags);
}

} // namespace qen
