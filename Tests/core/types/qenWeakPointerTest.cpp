// qen::WeakPointer: registration follows assignment, copies and destruction; the count never moves.
#include "core/types/qenWeakPointer.h"

#include "core/types/qenSmartPointer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class Target : public qen::Object {};

class RecordingOwner : public qen::PointerOwner {
public:
    // Keeps the user data of each notification in order, so a test can see both how often the
    // owner was told and for which pointer.
    void pointedObjectGotDeleted(void* userData) override { told.push_back(userData); }
    std::vector<void*> told;
};

size_t registered(const qen::Object& object) {
    // An object may have no extension at all, which counts as zero registered pointers.
    const qen::WeakPointerExtension* extension = object.getWeakPointerExtension();
    return extension ? extension->getWeakPointerCount() : 0;
}

TEST(WeakPointerTest, NeverChangesTheCount) {
    qen::SmartPointer<Target> target(new Target);
    qen::WeakPointer<Target> weak(target.get());
    qen::WeakPointer<Target> copy(weak);
    // The one reference is the smart pointer's; neither the weak pointer nor its copy adds to it.
    EXPECT_EQ(target->getReferenceCount(), 1);
    EXPECT_EQ(copy.get(), target.get());
}

TEST(WeakPointerTest, ReassignmentMovesTheRegistration) {
    Target first, second;
    qen::WeakPointer<Target> weak(&first);
    EXPECT_EQ(registered(first), 1u);
    weak = &second;
    EXPECT_EQ(registered(first), 0u);
    EXPECT_EQ(registered(second), 1u);
    weak = nullptr;
    EXPECT_EQ(registered(second), 0u);
    EXPECT_FALSE(weak);
}

TEST(WeakPointerTest, DestroyedPointerIsNeverTold) {
    RecordingOwner owner;
    auto* target = new Target;
    qen::SmartPointer<Target> holder(target);
    {
        // The two pointers leave by different routes, one through its destructor and one through
        // reset, and both must be unregistered before the object dies. The owner's address doubles
        // as user data.
        qen::WeakPointer<Target> gone(target, &owner, &owner);
        qen::WeakPointer<Target> unregistered(target, &owner, &owner);
        unregistered.reset();
    }
    // Must come before holder.reset(), which destroys the object and leaves target dangling.
    EXPECT_EQ(registered(*target), 0u);
    holder.reset();
    EXPECT_TRUE(owner.told.empty());
}

TEST(WeakPointerTest, CopyPointsToTheObjectButKeepsItsOwnOwner) {
    RecordingOwner owner, otherOwner;
    int datum = 0;
    auto* target = new Target;
    qen::SmartPointer<Target> holder(target);
    qen::WeakPointer<Target> original(target, &owner, &datum);
    qen::WeakPointer<Target> copy(original);
    qen::WeakPointer<Target> assigned(nullptr, &otherOwner, &otherOwner);
    assigned = original;
    EXPECT_EQ(copy.getOwner(), nullptr);
    EXPECT_EQ(assigned.getOwner(), &otherOwner);
    // The original, its copy and the assigned pointer each register on their own.
    EXPECT_EQ(registered(*target), 3u);

    holder.reset();
    EXPECT_FALSE(copy);
    EXPECT_FALSE(assigned);
    // Told exactly once, for the original: the copy took over neither the owner nor the user data.
    EXPECT_EQ(owner.told, std::vector<void*>{&datum});
    // Assignment changed the object pointed to but left the user data given at construction, so
    // &datum does not show up here.
    EXPECT_EQ(otherOwner.told, std::vector<void*>{&otherOwner});
}

} // namespace
