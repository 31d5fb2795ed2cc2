// qen::Repository without a store: items kept in insertion order with duplicates, each pointed
// back to its repository while it holds them, the lookup by GUID, and the contact extension's
// group flag.
#include "repo/qenRepository.h"

#include "core/types/qenGUID.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenWeakPointer.h"
#include "repo/qenDatum.h"
#include "repo/qenDatumExtContact.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using qen::Datum;
using qen::DatumExtContact;
using qen::GUID;
using qen::Repository;
using qen::SmartPointer;

// These tests build items that differ only in one GUID word, add them to repositories and check
// order, back pointers and reference counts. A repository holds a counted reference for each
// entry, while an item's pointer to its repository must be cleared when that repository goes,
// unless another has taken the item over. Inner scopes end a repository's life at a chosen point,
// so the checks after them see what it left behind. The last test stands apart and reads the group
// flag of a contact.
SmartPointer<Datum> datumNamed(uint64_t number) {
    SmartPointer<Datum> datum(new Datum);
    datum->datumGUID.setWord(1, number);
    return datum;
}

TEST(RepositoryTest, KeepsItemsInOrderWithDuplicatesAndFindsTheFirst) {
    SmartPointer<Repository> repository(new Repository(Repository::Usage::Contacts));
    EXPECT_EQ(repository->getUsage(), Repository::Usage::Contacts);
    EXPECT_EQ(repository->usage, 4);
    // twin is a separate object with the GUID of first, so the lookup by GUID has two candidates
    // and must return the earlier one.
    SmartPointer<Datum> first = datumNamed(7), second = datumNamed(8), twin = datumNamed(7);
    for (Datum* datum : {first.get(), second.get(), twin.get(), first.get()})
        repository->addDatum(datum);
    // A null item adds no entry: the order below has four.
    repository->addDatum(nullptr);

    std::vector<Datum*> order;
    for (const SmartPointer<Datum>& datum : repository->datums)
        order.push_back(datum.get());
    EXPECT_EQ(order, (std::vector<Datum*>{first.get(), second.get(), twin.get(), first.get()}));
    for (Datum* datum : order)
        EXPECT_EQ(datum->repository, repository.get());
    // Its own reference for each entry.
    EXPECT_EQ(first->getReferenceCount(), 3);

    EXPECT_EQ(repository->getDatum(twin->datumGUID), first.get());
    EXPECT_EQ(repository->getDatum(second->datumGUID), second.get());
    EXPECT_EQ(repository->getDatum(GUID()), nullptr);
}

TEST(RepositoryTest, ReleasesItsItemsAndLeavesNoPointerBackToItself) {
    SmartPointer<Datum> kept = datumNamed(1);
    qen::WeakPointer<Datum> dropped;
    {
        SmartPointer<Repository> repository(new Repository(Repository::Usage::Contacts));
        repository->addDatum(kept.get());
        SmartPointer<Datum> other = datumNamed(2);
        // The weak pointer does not keep the item alive. At the end of the scope other goes first,
        // then the repository with the last reference, so dropped reads null.
        dropped = other.get();
        repository->addDatum(other.get());
    }
    EXPECT_EQ(dropped.get(), nullptr);
    EXPECT_EQ(kept->getReferenceCount(), 1);
    EXPECT_EQ(kept->repository, nullptr);
}

TEST(RepositoryTest, AnItemMovedToAnotherRepositoryKeepsItsNewOwner) {
    SmartPointer<Datum> datum = datumNamed(1);
    SmartPointer<Repository> merged(new Repository(Repository::Usage::Contacts));
    {
        SmartPointer<Repository> received(new Repository(Repository::Usage::Contacts));
        received->addDatum(datum.get());
        // The item is now in both lists and points to merged. When received is destroyed, it may
        // clear the pointer only of items that still point to itself.
        merged->addDatum(datum.get());
    }
    EXPECT_EQ(datum->repository, merged.get());
}

TEST(DatumExtContactTest, GroupIsBitZeroOfTheFlags) {
    SmartPointer<DatumExtContact> contact(new DatumExtContact);
    EXPECT_STREQ(contact->getDynamicClassName(), "DatumExtContact");
    EXPECT_EQ(contact->userName, "");
    EXPECT_EQ(contact->userGUID, GUID());
    EXPECT_EQ(contact->userFlags, 0);
    // The rows rule out simpler tests: 2 is not zero but no group, 3 is a group though not equal
    // to 1, and -1 is one though negative.
    const struct {
        int32_t flags;
        bool group;
    } rows[] = {{0, false}, {1, true}, {2, false}, {3, true}, {-1, true}, {-2, false}, {INT32_MIN, false}};
    for (const auto& row : rows) {
        contact->userFlags = row.flags;
        EXPECT_EQ(contact->isGroup(), row.group) << row.flags;
    }
}

} // namespace
