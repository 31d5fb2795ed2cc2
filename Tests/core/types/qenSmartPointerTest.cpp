// qen::SmartPointer: taking before releasing, moves, conversions and comparisons.
#include "core/types/qenSmartPointer.h"
#include "support/qenTrackedObject.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

using Counted = qen::test::TrackedObject;

class SubCounted : public Counted {
public:
    using Counted::Counted;
};

// Each assignment has the pointer as its own source. Releasing before taking would drop the count
// from 1 to 0 and delete the object, and the move must not empty the pointer either.
TEST(SmartPointerTest, SelfAssignmentKeepsTheObject) {
    int destroyed = 0;
    qen::SmartPointer<Counted> pointer(new Counted(&destroyed));
    qen::SmartPointer<Counted>& alias = pointer;
    pointer = alias;
    pointer = pointer.get();
    pointer = std::move(alias);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(pointer->getReferenceCount(), 1);
}

TEST(SmartPointerTest, AssigningTheOnlyOtherHolderOfTheNewObjectIsSafe) {
    // The old object owns the only other reference to the new one: releasing first would
    // delete the new object before it is taken.
    int destroyed = 0;
    struct Owner : Counted {
        using Counted::Counted;
        qen::SmartPointer<Counted> inner;
    };
    auto* outer = new Owner(&destroyed);
    outer->inner = new Counted(&destroyed);
    qen::SmartPointer<Counted> pointer(outer);
    pointer = outer->inner.get();
    // One object died, the old owner. Its member inner went with it, and the count of 1 shows that
    // the new object lost that reference and kept the pointer's.
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(pointer->getReferenceCount(), 1);
}

TEST(SmartPointerTest, OldObjectsDestructorSeesTheNewValue) {
    int destroyed = 0;
    qen::SmartPointer<Counted> pointer(new Counted(&destroyed));
    Counted* seen = nullptr;
    // Runs during the destruction of the old object, so it proves that the pointer already holds
    // the new one when the release happens.
    pointer->onDestroy = [&] { seen = pointer.get(); };
    auto* replacement = new Counted(&destroyed);
    pointer = replacement;
    EXPECT_EQ(seen, replacement);
}

TEST(SmartPointerTest, MovesTransferWithoutCounting) {
    int destroyed = 0;
    qen::SmartPointer<Counted> source(new Counted(&destroyed));
    // A plain pointer for reading the count, since each smart pointer the object is moved out of
    // becomes null.
    Counted* object = source.get();
    qen::SmartPointer<Counted> target(std::move(source));
    EXPECT_EQ(source, nullptr);
    EXPECT_EQ(object->getReferenceCount(), 1);
    qen::SmartPointer<Counted> other;
    other = std::move(target);
    EXPECT_FALSE(target);
    EXPECT_EQ(object->getReferenceCount(), 1);
    other.reset();
    EXPECT_EQ(destroyed, 1);
}

TEST(SmartPointerTest, ConvertsToABaseAndCompares) {
    int destroyed = 0;
    qen::SmartPointer<SubCounted> derived(new SubCounted(&destroyed));
    qen::SmartPointer<Counted> base = derived;
    qen::SmartPointer<qen::Object> object(base);
    // derived, base and object hold one reference each; clearing base brings the 3 down to 2.
    EXPECT_EQ(derived->getReferenceCount(), 3);
    EXPECT_TRUE(base == derived);
    EXPECT_TRUE(object == base.get());
    EXPECT_TRUE(base != nullptr);
    EXPECT_EQ(&*base, derived.get());
    base = nullptr;
    EXPECT_FALSE(base == derived);
    EXPECT_EQ(derived->getReferenceCount(), 2);
}

} // namespace
