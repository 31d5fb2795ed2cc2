// qen::Association: values found or created per object, entries erased by the object's death
// with no call from the object, and weak pointers unregistered when the association goes.
#include "core/types/qenAssociation.h"

#include "core/types/qenSmartPointer.h"
#include "support/qenTrackedObject.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using qen::Association;
using qen::SmartPointer;
using qen::ZeroInt;
using qen::test::TrackedObject;

// The expected values trace the operators: 4 | 8 gives 12 for a, and 3 & ~1 clears the low bit and
// gives 2 for b. If indexing made a fresh entry on every access, a would end at 8 and b at 0.
TEST(AssociationTest, IndexingCreatesAZeroEntryOnceAndKeepsItsValue) {
    Association<ZeroInt> association;
    SmartPointer<TrackedObject> a = new TrackedObject;
    SmartPointer<TrackedObject> b = new TrackedObject;
    EXPECT_EQ(association[a.get()], 0);
    association[a.get()] |= 4;
    association[a.get()] |= 8;
    association[b.get()] = 3;
    association[b.get()] &= ~1;
    EXPECT_EQ(association.size(), 2u);
    EXPECT_EQ(*association.find(a.get()), 12);
    EXPECT_EQ(*association.find(b.get()), 2);
    EXPECT_EQ(a->getReferenceCount(), 1); // held weakly
}

TEST(AssociationTest, FindAndEraseLeaveOtherEntries) {
    Association<ZeroInt> association;
    SmartPointer<TrackedObject> a = new TrackedObject;
    SmartPointer<TrackedObject> b = new TrackedObject;
    association[a.get()] = 1;
    association[b.get()] = 2;
    EXPECT_TRUE(association.erase(a.get()));
    EXPECT_FALSE(association.erase(a.get()));
    EXPECT_EQ(association.find(a.get()), nullptr);
    EXPECT_FALSE(association.contains(a.get()));
    EXPECT_TRUE(association.contains(b.get()));
    // Erasing must also withdraw the entry's weak pointer from the object. The counts show this
    // for a, while b stays registered once for its remaining entry.
    EXPECT_EQ(a->getWeakPointerExtension()->getWeakPointerCount(), 0u);
    EXPECT_EQ(b->getWeakPointerExtension()->getWeakPointerCount(), 1u);
}

TEST(AssociationTest, DeathOfAnObjectErasesItsEntry) {
    Association<ZeroInt> association;
    SmartPointer<TrackedObject> survivor = new TrackedObject;
    association[survivor.get()] = 7;
    int destroyed = 0;
    {
        // The association holds the object weakly, so the end of this scope drops the last
        // reference. The entry must vanish then, without an erase call here.
        SmartPointer<TrackedObject> dying = new TrackedObject(&destroyed);
        association[dying.get()] = 5;
        ASSERT_EQ(association.size(), 2u);
    }
    EXPECT_EQ(destroyed, 1);
    // An assertion, because the next lines dereference begin(), which is invalid on an empty
    // association.
    ASSERT_EQ(association.size(), 1u);
    EXPECT_EQ(association.begin()->first, survivor.get());
    EXPECT_EQ(association.begin()->second.value, 7);
}

TEST(AssociationTest, EntriesIterateInKeyOrderWithTheirObjects) {
    Association<ZeroInt> association;
    std::vector<SmartPointer<TrackedObject>> objects;
    for (int i = 0; i < 5; ++i) {
        objects.push_back(new TrackedObject);
        association[objects.back().get()] = i;
    }
    const qen::Object* previous = nullptr;
    int count = 0;
    for (auto& [key, entry] : association) {
        // Each entry keeps a weak pointer beside its value, and it must name the same object as
        // the key.
        EXPECT_EQ(entry.pointer.get(), key);
        if (previous) {
            EXPECT_LT(previous, key);
        }
        previous = key;
        // The order check alone would also pass if the loop skipped entries, so the visits are
        // counted.
        ++count;
    }
    EXPECT_EQ(count, 5);
}

TEST(AssociationTest, DestroyingTheAssociationUnregistersFromLiveObjects) {
    SmartPointer<TrackedObject> object = new TrackedObject;
    {
        // Two associations register independently on one object, hence a count of 2 inside the
        // scope and 0 after both are gone.
        Association<ZeroInt> first, second;
        first[object.get()] = 1;
        second[object.get()] = 2;
        EXPECT_EQ(object->getWeakPointerExtension()->getWeakPointerCount(), 2u);
    }
    EXPECT_EQ(object->getWeakPointerExtension()->getWeakPointerCount(), 0u);
    object.reset(); // nothing left to call back into the dead associations
}

TEST(AssociationTest, NullObjectHasAnOrdinaryEntry) {
    Association<ZeroInt> association;
    // Null is a key like others here: it can be stored, found and erased, although there is no
    // object to register a weak pointer with.
    association[nullptr] = 9;
    EXPECT_EQ(*association.find(nullptr), 9);
    EXPECT_TRUE(association.erase(nullptr));
}

} // namespace
