// qen::Repository: construction, adding items and the lookup by GUID.
#include "repo/qenRepository.h"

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

Datum* Repository::getDatum(const GUID& guid) const {
    for (const SmartPointer<Datum>& datum : datums) {
        if (datum->datumGUID == guid)
            return datum.get();
    }
    return nullptr;
}

} // namespace qen
