// qen::Repository: construction, adding items, the lookup by GUID and the store mark.
#include "repo/qenRepository.h"
#include "core/system/qenSystem.h"

namespace qen {

Repository::Repository(Usage::Type usage)
    : usage(usage) {}

Repository::~Repository() {
    // The items outlive this repository when others hold them; they must not point back to it.
    for (SmartPointer<Datum>& datum : datums) {
        if (datum->repository == this)
            datum->repository = nullptr;
    }
}

void Repository::addDatum(Datum* datum) {
    if (!datum)
        return;
    datums.push_back(SmartPointer<Datum>(datum));
    datum->repository = this;
}

void Repository::markForUpdateInStore() {
    const uint32_t now = internal::g_system ? internal::g_system->frameTime.load() : 0;
    lastChangeTime = now;
    if (!storePending) {
        firstChangeTime = now;
        storePending = true;
    }
    signalChanged.send();
}

Datum* Repository::getDatum(const GUID& guid) const {
    for (const SmartPointer<Datum>& datum : datums) {
        if (datum->datumGUID == guid)
            return datum.get();
    }
    return nullptr;
}

} // namespace qen
