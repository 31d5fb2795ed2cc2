// qen::Object: reference count, class names, copies, weak-pointer extension, timed references
// and named singletons.
#include "core/types/qenObject.h"

#include "core/types/qenSmartPointer.h"
#include "core/types/qenWeakPointer.h"
#include "support/qenTrackedObject.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Tracked = qen::test::TrackedObject;

// The macro is the whole body, so the class names checked below depend on it alone.
class Derived : public Tracked {
    QEN_OBJECT(Derived)
};

// Records the user data of the pointers it is told about.
class RecordingOwner : public qen::PointerOwner {
public:
    // Pushing in call order lets a test compare the order of notification; the pointers serve as
    // labels and are never dereferenced.
    void pointedObjectGotDeleted(void* userData) override { told.push_back(userData); }
    std::vector<void*> told;
};

TEST(ObjectTest, AnswersItsClassNames) {
    const qen::Object base;
    const Derived derived;
    const qen::Object& derivedAsBase = derived;
    EXPECT_STREQ(qen::Object::getStaticClassName(), "Object");
    EXPECT_STREQ(base.getDynamicClassName(), "Object");
    EXPECT_STREQ(Derived::getStaticClassName(), "Derived");
    // The call goes through a base reference, so the name has to come from the object and not from
    // the static type.
    EXPECT_STREQ(derivedAsBase.getDynamicClassName(), "Derived");
}

TEST(ObjectTest, StartsAtZeroAndLastReleaseDeletes) {
    int destroyed = 0;
    Tracked* object = new Tracked(&destroyed);
    // A new object has no owner yet. The first SmartPointer raises the count to 1, and only a
    // later fall from 1 to 0 deletes it.
    EXPECT_EQ(object->getReferenceCount(), 0);
    EXPECT_EQ(object->getWeakPointerExtension(), nullptr); // only a null pointer until first use
    {
        qen::SmartPointer<Tracked> first(object);
        EXPECT_EQ(object->getReferenceCount(), 1);
        {
            // The copy shares the object and raises the count to 2; leaving the inner scope lowers
            // it to 1, which must not delete.
            qen::SmartPointer<Tracked> second = first;
            EXPECT_EQ(object->getReferenceCount(), 2);
        }
        EXPECT_EQ(object->getReferenceCount(), 1);
        EXPECT_EQ(destroyed, 0);
    }
    EXPECT_EQ(destroyed, 1);
}

TEST(ObjectTest, CopyStartsAtZeroWithoutWeakPointers) {
    qen::SmartPointer<Tracked> original(new Tracked);
    qen::WeakPointer<Tracked> weak(original.get());
    ASSERT_NE(original->getWeakPointerExtension(), nullptr);

    // The copy lives on the stack and nobody refers to it. Taking over the count of 1 would claim
    // a reference that does not exist, and sharing the extension would tie the original's weak
    // pointers to the death of the copy.
    Tracked copy(*original);
    EXPECT_EQ(copy.getReferenceCount(), 0);
    EXPECT_EQ(copy.getWeakPointerExtension(), nullptr);
    EXPECT_EQ(original->getReferenceCount(), 1);
}

TEST(ObjectTest, AssignmentKeepsCountAndWeakPointers) {
    qen::SmartPointer<Tracked> target(new Tracked);
    qen::WeakPointer<Tracked> weak(target.get());
    qen::WeakPointerExtension* extension = target->getWeakPointerExtension();
    const Tracked source;

    *target = source;
    // The count and the extension describe who points at the target, so they stay with it. Copying
    // the source's count of 0 would leave the holder with a reference that is not counted.
    EXPECT_EQ(target->getReferenceCount(), 1);
    EXPECT_EQ(target->getWeakPointerExtension(), extension);
    EXPECT_EQ(extension->getWeakPointerCount(), 1u);
    EXPECT_EQ(weak.get(), target.get());
}

TEST(ObjectTest, ConcurrentReferencesDeleteExactlyOnce) {
    int destroyed = 0;
    {
        // This pointer keeps one reference throughout, so the count never reaches 0 while the
        // threads run. They make 40000 increase and decrease pairs in all; a lost update would
        // leave a count other than 1 or delete too early.
        qen::SmartPointer<Tracked> shared(new Tracked(&destroyed));
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&shared] {
                for (int i = 0; i < 10000; ++i) {
                    qen::SmartPointer<Tracked> copy = shared;
                    (void)copy;
                }
            });
        // The threads use the shared pointer by reference, so they must end before its scope does
        // and before the count is read.
        for (std::thread& thread : threads)
            thread.join();
        EXPECT_EQ(shared->getReferenceCount(), 1);
    }
    EXPECT_EQ(destroyed, 1);
}

// ---- weak-pointer extension ----

TEST(WeakPointerExtensionTest, DeathClearsEveryPointerAndTellsOwnersNewestFirst) {
    // Declared before the weak pointers and so destroyed after them; they never hold an owner that
    // is gone.
    RecordingOwner owner;
    int data[3] = {};
    Tracked* object = new Tracked;
    qen::SmartPointer<Tracked> holder(object);
    // Creation order is registration order. The three owned pointers carry the addresses of
    // data[0] to data[2] as labels, so the expected list reads 2, 1, 0; the unowned pointer is
    // cleared without anybody being told.
    qen::WeakPointer<Tracked> oldest(object, &owner, &data[0]);
    qen::WeakPointer<Tracked> unowned(object);
    qen::WeakPointer<Tracked> middle(object, &owner, &data[1]);
    qen::WeakPointer<Tracked> newest(object, &owner, &data[2]);
    EXPECT_EQ(object->getWeakPointerExtension()->getWeakPointerCount(), 4u);

    // This drops the only reference, so the object dies here while all four weak pointers still
    // exist.
    holder.reset();

    EXPECT_EQ(oldest.get(), nullptr);
    EXPECT_EQ(unowned.get(), nullptr);
    EXPECT_EQ(middle.get(), nullptr);
    EXPECT_EQ(newest.get(), nullptr);
    EXPECT_EQ(owner.told, (std::vector<void*>{&data[2], &data[1], &data[0]}));
}

TEST(WeakPointerExtensionTest, OwnerMayDestroyOtherPointersToTheDyingObject) {
    // The owner of the newest pointer deletes the holder of an older one during the walk.
    struct DeletingOwner : qen::PointerOwner {
        // Runs for the newest pointer while the older one is still registered. A walk that had
        // fetched the next entry before this call would go on into freed memory.
        void pointedObjectGotDeleted(void*) override {
            ++calls;
            delete victim;
            // Deleting null does nothing, so a second notification would show up in the call count
            // instead of as a double delete.
            victim = nullptr;
        }
        qen::WeakPointer<Tracked>* victim = nullptr;
        int calls = 0;
    } owner;
    RecordingOwner recorder;
    Tracked* object = new Tracked;
    qen::SmartPointer<Tracked> holder(object);
    // The victim has to be created first. The walk goes from newest to oldest, so in the other
    // order the victim would be told before it is deleted and the recorder would not stay empty.
    owner.victim = new qen::WeakPointer<Tracked>(object, &recorder, nullptr);
    qen::WeakPointer<Tracked> newest(object, &owner, nullptr);

    holder.reset();
    EXPECT_EQ(owner.calls, 1);
    EXPECT_TRUE(recorder.told.empty()); // the deleted pointer was unregistered, never told
}

TEST(WeakPointerExtensionTest, RemoveWeakPointersDetachesButKeepsTheExtension) {
    RecordingOwner owner;
    qen::SmartPointer<Tracked> object(new Tracked);
    qen::WeakPointer<Tracked> weak(object.get(), &owner, &owner);
    qen::WeakPointerExtension* extension = object->getWeakPointerExtension();

    // The object is still alive here, so clearing and telling the owners does not depend on its
    // destruction.
    extension->removeWeakPointers();
    EXPECT_EQ(weak.get(), nullptr);
    EXPECT_EQ(owner.told, std::vector<void*>{&owner});
    EXPECT_EQ(object->getWeakPointerExtension(), extension);

    // The pointer registers again with the same extension. A count of 1 and not 2 shows that its
    // earlier registration is gone.
    weak = object.get();
    EXPECT_EQ(extension->getWeakPointerCount(), 1u);
}

TEST(WeakPointerExtensionTest, ConcurrentCreationYieldsOneExtension) {
    qen::SmartPointer<Tracked> object(new Tracked);
    // Sized before the threads start, so each one writes its own slot and the vector never
    // reallocates under them.
    std::vector<qen::WeakPointerExtension*> seen(8);
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (size_t t = 0; t < seen.size(); ++t)
        threads.emplace_back([&, t] {
            // Holds the threads back until all are started, so that their calls overlap; otherwise
            // the first could finish before the last begins.
            while (!go.load())
                std::this_thread::yield();
            seen[t] = object->createWeakPointerExtension();
        });
    go = true;
    for (std::thread& thread : threads)
        thread.join();
    // A thread that loses the race must return the winner's extension and not one of its own.
    for (qen::WeakPointerExtension* extension : seen)
        EXPECT_EQ(extension, object->getWeakPointerExtension());
}

// ---- timed references ----

class TimedReferenceTest : public ::testing::Test {
protected:
    // Every test starts and ends with an empty stack.
    void SetUp() override {
        // The call returns false once it finds nothing to release. The stack does not belong to
        // the fixture, so references left by one test would otherwise be released in the middle of
        // the next.
        while (qen::internal::removeAllTimedReferences()) {
        }
    }
    void TearDown() override { SetUp(); }
};

TEST_F(TimedReferenceTest, TakenTwiceKeepsTheObjectUntilBothAreReleasedInOneCall) {
    int destroyed = 0;
    Tracked* object = new Tracked(&destroyed);
    object->takeTimedReference();
    // Each call adds a reference of its own, even for the same object; one removal call then takes
    // the count from 2 to 0.
    object->takeTimedReference();
    EXPECT_EQ(object->getReferenceCount(), 2);

    EXPECT_TRUE(qen::internal::removeAllTimedReferences());
    EXPECT_EQ(destroyed, 1);
    EXPECT_FALSE(qen::internal::removeAllTimedReferences());
}

TEST_F(TimedReferenceTest, AsyncDecreaseReleasesTheCallersReference) {
    int destroyed = 0;
    qen::SmartPointer<Tracked> holder(new Tracked(&destroyed));
    Tracked* object = holder.get();
    // The count goes to 2 here and back to 1 with the reset, so the object lives on this reference
    // alone.
    object->increaseReferenceCount(); // the reference the caller hands over
    holder.reset();

    // The existing reference is put aside, no new one is taken. Were one added, the count would
    // read 2 and the object would outlive the removal below.
    object->decreaseReferenceCountAsync();
    EXPECT_EQ(object->getReferenceCount(), 1);
    EXPECT_EQ(destroyed, 0);
    EXPECT_TRUE(qen::internal::removeAllTimedReferences());
    EXPECT_EQ(destroyed, 1);
}

TEST_F(TimedReferenceTest, ReferenceTakenByADestructorIsReleasedInTheSameCall) {
    int destroyed = 0;
    Tracked* first = new Tracked(&destroyed);
    Tracked* second = new Tracked(&destroyed);
    // The second object has no reference until the first one dies during the removal. Both deaths
    // after one call show that it goes on until the stack is empty, including entries added
    // meanwhile.
    first->onDestroy = [second] { second->takeTimedReference(); };
    first->takeTimedReference();

    EXPECT_TRUE(qen::internal::removeAllTimedReferences());
    EXPECT_EQ(destroyed, 2);
    EXPECT_FALSE(qen::internal::removeAllTimedReferences());
}

TEST_F(TimedReferenceTest, ReleasesLastTakenFirst) {
    std::vector<int> order;
    for (int i = 0; i < 3; ++i) {
        Tracked* object = new Tracked;
        // The number is captured by value, so each object reports its own; the list is captured by
        // reference and outlives all three.
        object->onDestroy = [&order, i] { order.push_back(i); };
        object->takeTimedReference();
    }
    qen::internal::removeAllTimedReferences();
    EXPECT_EQ(order, (std::vector<int>{2, 1, 0}));
}

// ---- named singletons ----

// Runs before main: the table and its lock must already work during static initialisation.
qen::Object* const g_setDuringStaticInitialisation = qen::Object::setSingleton("test.static", new Tracked);

TEST(SingletonTest, WorksDuringStaticInitialisation) {
    // An unknown name also reads as null, so without this check the next comparison could pass
    // with null on both sides.
    ASSERT_NE(g_setDuringStaticInitialisation, nullptr);
    EXPECT_EQ(qen::Object::getSingleton("test.static"), g_setDuringStaticInitialisation);
    qen::Object::setSingleton("test.static", nullptr);
}

TEST(SingletonTest, UnknownNameReadsNullAndRemovingItDoesNothing) {
    EXPECT_EQ(qen::Object::getSingleton("test.unknown"), nullptr);
    EXPECT_EQ(qen::Object::setSingleton("test.unknown", nullptr), nullptr);
    EXPECT_EQ(qen::Object::getSingleton("test.unknown"), nullptr);
}

TEST(SingletonTest, NullNameIsTheEmptyName) {
    int destroyed = 0;
    Tracked* object = new Tracked(&destroyed);
    // Stored under null, read under both spellings and removed under the empty name: one entry
    // serves them all. The death at the end shows that the table held the only reference.
    EXPECT_EQ(qen::Object::setSingleton(nullptr, object), object);
    EXPECT_EQ(qen::Object::getSingleton(""), object);
    EXPECT_EQ(qen::Object::getSingleton(nullptr), object);
    qen::Object::setSingleton("", nullptr);
    EXPECT_EQ(destroyed, 1);
}

TEST(SingletonTest, SettingTheSameObjectTwiceKeepsOneReference) {
    int destroyed = 0;
    Tracked* object = new Tracked(&destroyed);
    EXPECT_EQ(qen::Object::setSingleton("test.same", object), object);
    // The table holds the only reference. Releasing the old holder before taking the new one would
    // delete the object that is being set.
    EXPECT_EQ(qen::Object::setSingleton("test.same", object), object);
    EXPECT_EQ(object->getReferenceCount(), 1);
    EXPECT_EQ(qen::Object::getSingleton("test.same"), object);

    EXPECT_EQ(qen::Object::setSingleton("test.same", nullptr), nullptr);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(qen::Object::getSingleton("test.same"), nullptr);
}

TEST(SingletonTest, ReplacingReleasesThePreviousHolder) {
    int destroyed = 0;
    Tracked* first = new Tracked(&destroyed);
    Tracked* second = new Tracked(&destroyed);
    qen::Object::setSingleton("test.replace", first);
    qen::Object::setSingleton("test.replace", second);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(qen::Object::getSingleton("test.replace"), second);
    qen::Object::setSingleton("test.replace", nullptr);
    EXPECT_EQ(destroyed, 2);
}

TEST(SingletonTest, DestructorOfAReplacedHolderMayUseTheTable) {
    // The table's mutex is not recursive: this would deadlock if the holder died under it.
    Tracked* first = new Tracked;
    Tracked* second = new Tracked;
    Tracked* other = new Tracked;
    qen::Object* seenDuringDestruction = nullptr;
    // Runs inside the second setSingleton call below, once the first object loses the table's
    // reference. It both reads and writes the table, so either kind of access under the lock would
    // hang the test.
    first->onDestroy = [&] {
        seenDuringDestruction = qen::Object::getSingleton("test.reentrant");
        qen::Object::setSingleton("test.reentrant.other", other);
    };
    qen::Object::setSingleton("test.reentrant", first);

    qen::Object::setSingleton("test.reentrant", second); // replaces
    // The new holder is already in place when the old one is destroyed, so the destructor never
    // sees the entry empty or its own object in it.
    EXPECT_EQ(seenDuringDestruction, second);
    EXPECT_EQ(qen::Object::getSingleton("test.reentrant.other"), other);

    second->onDestroy = [] { qen::Object::setSingleton("test.reentrant.other", nullptr); };
    qen::Object::setSingleton("test.reentrant", nullptr); // removes
    EXPECT_EQ(qen::Object::getSingleton("test.reentrant.other"), nullptr);
}

TEST(SingletonDeathTest, SingletonsLeftAtExitAreReleasedAndMayUseTheTable) {
    auto setAndExit = [] {
        auto* object = new Tracked;
        object->onDestroy = [] {
            const bool stillRegistered = qen::Object::getSingleton("test.exit") != nullptr;
            // Written to stderr because the death test matches its pattern against the child
            // process's stderr.
            std::fprintf(stderr, "released at exit, still registered: %d\n", stillRegistered);
        };
        qen::Object::setSingleton("test.exit", object);
        // exit destroys static objects but no locals, so the release has to come from the table's
        // own end. The printed 0 means that the entry is gone before the object's destructor runs.
        std::exit(0);
    };
    EXPECT_EXIT(setAndExit(), ::testing::ExitedWithCode(0), "released at exit, still registered: 0");
}

} // namespace
