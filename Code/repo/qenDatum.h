// qen::Datum: one data item of a repository, named by its 256-bit GUID and described by the typed
// extensions of its qen::DatumExtensions record, which the item owns.
#pragma once

#include "core/types/qenContainers.h"
#include "core/types/qenGUID.h"
#include "core/types/qenObject.h"
#include "core/types/qenSmartPointer.h"
#include "repo/qenDatumExtAccess.h"
#include "repo/qenDatumExtAnno.h"
#include "repo/qenDatumExtContact.h"
#include "repo/qenDatumExtDICOM.h"
#include "repo/qenDatumExtFile.h"
#include "repo/qenDatumExtImage.h"
#include "repo/qenDatumExtMeta.h"
#include "repo/qenDatumExtPolicy.h"
#include "repo/qenDatumExtPresentationState.h"
#include "repo/qenDatumExtStructuredReport.h"
#include "repo/qenDatumExtThumb.h"
#include "repo/qenDatumExtUidIndexMap.h"

#include <memory>

namespace qen {

class Repository;

// One smart pointer per extension kind, null while the item has none, then the annotations the
// viewer draws on the item, which are never stored with it.
struct DatumExtensions {
    SmartPointer<DatumExtImage> image;
    SmartPointer<DatumExtFile> file;
    SmartPointer<DatumExtDICOM> dicom;
    SmartPointer<DatumExtThumb> thumb;
    SmartPointer<DatumExtMeta> meta;
    SmartPointer<DatumExtAccess> access;
    SmartPointer<DatumExtPolicy> policy;
    SmartPointer<DatumExtUidIndexMap> uidIndexMap;
    SmartPointer<DatumExtPresentationState> presentationState;
    SmartPointer<DatumExtStructuredReport> structuredReport;
    SmartPointer<DatumExtContact> contact;
    List<SmartPointer<DatumExtAnno>> annotations;
};

class Datum : public Object {
    QEN_OBJECT(Datum)

public:
    Datum();
    ~Datum() override;

    // Makes the extension the item's contact extension, releasing an earlier one.
    void setContact(DatumExtContact* contact) { ext->contact = contact; }
    DatumExtContact* getContact() const { return ext->contact.get(); }

    // The extensions record; never null.
    const std::unique_ptr<DatumExtensions> ext;
    // The repository that holds the item, not owned; null until one adds it.
    Repository* repository = nullptr;
    // The item's identity; zero until set.
    GUID datumGUID;
};

} // namespace qen
