// qen::Repository: the data items of one kind of use, in insertion order. A repository made
// without a store item keeps its items in memory only; the contact list client hands out such
// repositories, which the messaging logic merges into its own.
#pragma once

#include "core/types/qenContainers.h"
#include "core/types/qenGUID.h"
#include "core/types/qenObject.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenString.h"
#include "repo/qenDatum.h"

#include <cstdint>

namespace qen {

class Repository : public Object {
    QEN_OBJECT(Repository)

public:
    // Selects the behaviour that differs between repositories.
    struct Usage {
        enum Type : int32_t {
            Import = 1,
            Main = 3,
            Contacts = 4,
            // 7 behaves as AudioNotes except that unmerging never removes an item.
            AudioNotes = 8,
        };
    };

    // A repository without a store.
    explicit Repository(Usage::Type usage);
    ~Repository() override;

    // Appends the item (duplicates are kept) and makes this its repository. Null is ignored.
    void addDatum(Datum* datum);
    // The first item with that GUID, or null.
    Datum* getDatum(const GUID& guid) const;

    Usage::Type getUsage() const { return usage; }
    const List<SmartPointer<Datum>>& getDatums() const { return datums; }

    // In insertion order.
    List<SmartPointer<Datum>> datums;
    Usage::Type usage;
    // Directory of the items' cache files; empty when none is given. Only files in it are ever
    // deleted on an item's behalf.
    String cacheDirectory;
};

} // namespace qen
