// The native-class adapters, with test classes of the three policies: one class per type and VM,
// bound once; the policies' constructor, clone and release hooks; the call, field and conversion
// adapters and their errors; instances tested for their class; views keeping their owner alive;
// native objects handed out with a reference per instance; engine threads sharing the registry;
// reference counts changed by a worker while scripts drop instances.
#include "glue-squirrel/qenSqAdapters.h"
#include "glue-squirrel/qenSqBindings.h"
#include "glue-squirrel/qenVMClassImport.h"
#include "qenSqScriptFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace adapterstest {

// A Plain value with methods of every arity and a numeric field.
struct PlainThing {
    // Counts bindSqVM calls across all VMs in the process, so a test that checks it must reset it
    // first; the fixture's imports of this class raise it as well.
    static inline int bindCount = 0;
    int value = 0;
    // One half is exact in binary, so scripts print it as 0.5 with no rounding digits. Being
    // non-zero, it also shows whether the member initialisers ran.
    float ratio = 0.5f;

    static const char* getStaticClassName() { return "PlainThing"; }
    static void bindSqVM(qenSq::Object* scriptClass) {
        ++bindCount;
        using qenSq::SqMember;
        // Each registration pairs an adapter, whose template arguments spell out the return and
        // parameter types, with the native function it calls. Change a signature here and its
        // adapter must change with it.
        qenSq::addStatic(scriptClass, "getStaticClassName", &qenSq::SqGlobal<const char*>::Func0,
                         &getStaticClassName);
        // A const method needs the adapter variant ending in C, because a pointer to a const
        // member function is a different type from a pointer to a non-const one.
        qenSq::addMethod(scriptClass, "getValue", &SqMember<PlainThing, int>::Func0C, &PlainThing::getValue);
        qenSq::addMethod(scriptClass, "setValue", &SqMember<PlainThing, void>::Func1<int>,
                         &PlainThing::setValue);
        qenSq::addMethod(scriptClass, "add", &SqMember<PlainThing, int>::Func2<int, int>, &PlainThing::add);
        qenSq::addMethod(scriptClass, "copyFrom", &SqMember<PlainThing, bool>::Func1<PlainThing*>,
                         &PlainThing::copyFrom);
        qenSq::addField(scriptClass, "value", &PlainThing::value);
        qenSq::addField(scriptClass, "ratio", &PlainThing::ratio);
    }
    int getValue() const { return value; }
    void setValue(int v) { value = v; }
    int add(int a, int b) { return value + a + b; }
    // A native-object argument: null when the argument is no PlainThing.
    bool copyFrom(PlainThing* other) {
        if (!other)
            return false;
        // Copies value alone; ratio stays as it was in the receiver.
        value = other->value;
        return true;
    }
};

// A Plain value holding another: its field is handed out as a view.
struct PlainHolder {
    PlainThing inner;
    static const char* getStaticClassName() { return "PlainHolder"; }
    static void bindSqVM(qenSq::Object* scriptClass) {
        qenSq::addField(scriptClass, "inner", &PlainHolder::inner);
    }
};

// A reference-counted object scripts may create but not copy; counts the live ones.
class CountedThing : public qen::Object {
    QEN_OBJECT(CountedThing)
public:
    // The fixture itself keeps one object alive, so tests compare against a count taken beforehand
    // instead of expecting zero.
    static inline std::atomic<int> alive{0};
    CountedThing() { ++alive; }
    ~CountedThing() override { --alive; }
    static void bindSqVM(qenSq::Object* scriptClass) {
        // Binds the base class's methods first; this class adds only ping itself.
        qen::Object::bindSqVM(scriptClass);
        qenSq::addMethod(scriptClass, "ping", &qenSq::SqMember<CountedThing, int>::Func0,
                         &CountedThing::ping);
    }
    // The count lives in the native object, not in the script instance. Two instances wrapping one
    // object therefore see a common sequence, which the tests use to prove that they share it.
    int ping() { return ++pings; }
    int pings = 0;
};

// A derived object: the base's methods accept it.
class DerivedThing : public CountedThing {
    QEN_OBJECT(DerivedThing)
public:
    // Adds nothing of its own: ping is registered with a CountedThing member pointer, so its
    // adapter has to accept a DerivedThing instance.
    static void bindSqVM(qenSq::Object* scriptClass) { CountedThing::bindSqVM(scriptClass); }
};

// An object scripts only receive.
class SealedThing : public qen::Object {
    QEN_OBJECT(SealedThing)
public:
    static void bindSqVM(qenSq::Object* scriptClass) { qen::Object::bindSqVM(scriptClass); }
};

// The object the native function handOut gives to scripts, held natively by the test.
CountedThing* g_handedOut = nullptr;
// Returns a bare pointer and takes no reference; the reference that each script instance holds is
// added on the adapter's side.
CountedThing* handOut() {
    return g_handedOut;
}

} // namespace adapterstest

namespace qenSq {
// These specialisations must stand before the first code that uses the policy of these types,
// since specialising a template after it has been instantiated for a type is ill-formed.
// PlainThing and PlainHolder have none and get the default.
template <>
struct PolicyOf<adapterstest::CountedThing> {
    static constexpr Policy value = Policy::NoCopy;
};
// A specialisation for CountedThing does not cover classes derived from it, so DerivedThing has to
// state its policy again.
template <>
struct PolicyOf<adapterstest::DerivedThing> {
    static constexpr Policy value = Policy::NoCopy;
};
// With this policy scripts can neither construct nor clone: calling the class raises an error, as
// the table of error cases checks.
template <>
struct PolicyOf<adapterstest::SealedThing> {
    static constexpr Policy value = Policy::NoConstructor;
};
} // namespace qenSq

namespace adapterstest {
namespace {

using ::testing::ElementsAre;

// Gives each test a VM with the five test classes and qen.System imported, plus a root function
// handOut that returns a natively held object.
class SqAdaptersTest : public qen::test::ScriptFixture {
protected:
    void SetUp() override {
        // The base set-up comes first because the lines below already use vm() and engineVM().
        ScriptFixture::SetUp();
        vm()->setImportClass<PlainThing>("qen");
        vm()->setImportClass<PlainHolder>("qen");
        vm()->setImportClass<CountedThing>("qen");
        vm()->setImportClass<DerivedThing>("qen");
        vm()->setImportClass<SealedThing>("qen");
        ASSERT_TRUE(
            run("import(\"qen.PlainThing\"); import(\"qen.PlainHolder\"); import(\"qen.CountedThing\");"
                "import(\"qen.DerivedThing\"); import(\"qen.SealedThing\"); import(\"qen.System\");"));
        // handOut() in the root table: the native object the test holds, wrapped per call.
        g_handedOut = new CountedThing;
        // The fixture's own reference, the only one when a test starts. It keeps the object alive
        // however many script instances come and go.
        g_handedOut->increaseReferenceCount();
        SQVM* v = engineVM();
        sq_pushroottable(v);
        qenSq::Object root(v);
        // Takes the root table off the stack into the object; the key below is handled the same
        // way, so the stack ends as it began and no sq_pop is needed.
        root.initializeFromStack();
        sq_pushstring(v, "handOut", -1);
        qenSq::Object key(v);
        key.initializeFromStack();
        // The closure receives the function pointer as raw bytes with a size, so the pointer has
        // to sit in a variable whose address can be taken.
        CountedThing* (*function)() = &handOut;
        root.set(key,
                 qenSq::Object(v, qenSq::Object::NewClosure, &qenSq::SqGlobal<CountedThing*>::Func0,
                               &function, sizeof(function)),
                 false);
    }
    void TearDown() override {
        // Scripting is torn down while the native reference is still held. The line after this
        // dereferences g_handedOut, so a test that gives up the object must put a new one in its
        // place.
        ScriptFixture::TearDown();
        g_handedOut->decreaseReferenceCount();
        g_handedOut = nullptr;
    }
    // Puts an instance of T's class made without constructors (no native object) under `name`.
    template <class T>
    void putBareInstance(const char* name) {
        SQVM* v = engineVM();
        sq_pushroottable(v);
        sq_pushstring(v, name, -1);
        ASSERT_TRUE(qenSq::pushBareInstance<T>(v));
        // The stack holds root table, name and instance, which puts the table at -3. sq_newslot
        // pops the name and the instance, and the sq_pop after it removes the table.
        sq_newslot(v, -3, SQFalse);
        sq_pop(v, 1);
    }
};

// Uses no fixture, because the fixture would bind PlainThing in a VM of its own and upset the
// counts.
TEST(SqAdaptersRegistryTest, ClassIsBoundOncePerVMAndAnewInASecondVM) {
    PlainThing::bindCount = 0;
    qenSq::VM first;
    qenSq::Object a = first.getNativeClass<PlainThing>();
    qenSq::Object b = first.getNativeClass<PlainThing>();
    EXPECT_EQ(PlainThing::bindCount, 1);
    EXPECT_EQ(a.getType(), OT_CLASS);
    // Compares the engine's class pointers, so the second request must yield the very same class
    // and not merely an equal one.
    EXPECT_EQ(a.getHandle()._unVal.pClass, b.getHandle()._unVal.pClass);
    qenSq::VM second;
    qenSq::Object c = second.getNativeClass<PlainThing>();
    EXPECT_EQ(PlainThing::bindCount, 2);
    EXPECT_EQ(c.getType(), OT_CLASS);
}

// Squirrel compares tables by identity, so the third line printed shows that an instance reaches
// the same getter table as its class, not a copy.
TEST_F(SqAdaptersTest, NativeClassCarriesTheSlotsEveryNativeClassHas) {
    EXPECT_THAT(printed("local c = qen.PlainThing;"
                        "std.print(c.__qen_nativeclass);"
                        "std.print(typeof c.__qen_getTable);"
                        "std.print(c.__qen_getTable == qen.PlainThing().__qen_getTable);"
                        "std.print(\"value\" in c.__qen_getTable && \"value\" in c.__qen_setTable);"
                        "std.print(c.getStaticClassName());"),
                ElementsAre("1", "table", "true", "true", "PlainThing"));
}

// The value goes 0, 4, then 5 through setValue; the clone is set to 9 without touching the
// original, and add gives 9 + 1 + 2 = 12. The ratio of 0.5 shows that the C++ initialisers ran.
// copyFrom then brings 5 into the clone, and returns false for a CountedThing because the adapter
// passes null.
TEST_F(SqAdaptersTest, PlainValuesAreZeroedOwnedAndClonedIndependently) {
    EXPECT_THAT(
        printed("local a = qen.PlainThing();"
                "std.print(a.value + \" \" + a.ratio + \" \" + a.getValue());"
                "a.value = 4; a.setValue(a.value + 1);"
                "local b = clone a; b.value = 9;"
                "std.print(a.value + \" \" + b.value + \" \" + b.add(1, 2));"
                "a.ratio = 2; std.print(a.ratio);"
                "std.print(b.copyFrom(a) + \" \" + b.value + \" \" + b.copyFrom(qen.CountedThing()));"),
        ElementsAre("0 0.5 0", "5 9 12", "2", "true 5 false"));
}

// The script constructor never calls the base constructor, yet setValue works inside it, so the
// native object must not depend on that call. Cloning copies the native part too: the clone's 1
// leaves the original's 7 alone.
TEST_F(SqAdaptersTest, ScriptClassDerivedFromANativeClassKeepsItsNativeObject) {
    EXPECT_THAT(printed("class Mine extends qen.PlainThing { function constructor() { setValue(7); } }"
                        "local m = Mine(); std.print(m.getValue() + \" \" + m.value);"
                        "local n = clone m; n.value = 1; std.print(m.value + \" \" + n.value);"),
                ElementsAre("7 7", "7 1"));
}

TEST_F(SqAdaptersTest, PolicyHooksAndCallAdaptersRaiseTheirTexts) {
    putBareInstance<PlainThing>("bare");
    // Each row is a script and the exact error text it must raise. In the rows using call, the
    // first argument becomes the method's this, which is how an adapter gets to see a foreign
    // instance or a plain table.
    const struct {
        const char* script;
        const char* error;
    } cases[] = {
        {"clone qen.CountedThing();", "clone called on native nocopy qen class"},
        {"qen.SealedThing();", "constructor called on native noconstructor qen class"},
        {"qen.System().getclass()();", "constructor called on native noconstructor qen class"},
        {"clone qen.System();", "clone called on native noconstructor qen class"},
        {"clone bare;", "clone of native class with null-pointer"},
        {"bare.getValue();", "native method call on null-pointer"},
        {"bare.value;", "native get on null-pointer"},
        {"bare.value = 1;", "native set on null-pointer"},
        {"qen.PlainThing().q;", "the index 'q' does not exist"},
        {"qen.PlainThing().q = 1;", "the index 'q' does not exist"},
        {"qen.PlainThing().getValue(1);", "invalid argument count on native method call"},
        {"qen.PlainThing().add(1);", "invalid argument count on native method call"},
        {"qen.PlainThing.getStaticClassName(1);", "invalid argument count on native static method call"},
        // Foreign instances and plain values count as no native object.
        {"qen.System().getTime.call(qen.PlainThing());", "native method call on null-pointer"},
        {"qen.PlainThing().getValue.call({});", "native method call on null-pointer"},
        {"qen.PlainThing.__qen_getTable.value.call(qen.PlainHolder());", "native get on null-pointer"},
        // The hooks refuse to run again on an instance that has its native object.
        {"local a = qen.PlainThing(); a.__qen_nativeconstructor();",
         "native constructor called on a constructed instance"},
        {"local a = qen.PlainThing(); a.__qen_nativecloned(a);",
         "the index '__qen_nativecloned' does not exist"},
        {"qen.PlainHolder().__qen_nativeconstructor.call(qen.PlainThing());",
         "native constructor called on a constructed instance"},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the script is
    // printed to tell which row it was.
    for (const auto& c : cases)
        EXPECT_EQ(failure(c.script), c.error) << c.script;
}

// The view lt points into the holder's memory, so it would dangle if dropping h destroyed the
// holder. Assigning to inner copies the value: k keeps 11 after other becomes 12. Assigning 5,
// which is no PlainThing, raises no error and changes nothing.
TEST_F(SqAdaptersTest, ViewWritesIntoItsOwnerAndKeepsItAlive) {
    EXPECT_THAT(
        printed("local h = qen.PlainHolder(); h.inner.value = 6; std.print(h.inner.getValue());"
                "local lt = h.inner; h = null; std.collectgarbage(); lt.value = 3; std.print(lt.value);"
                "local other = qen.PlainThing(); other.value = 11;"
                "local k = qen.PlainHolder(); k.inner = other; other.value = 12;"
                "std.print(k.inner.value + \" \" + other.value);"
                "k.inner = 5; std.print(k.inner.value);"),
        ElementsAre("6", "3", "11 12", "11"));
}

// The fixture's reference plus one per instance makes 3. The instances compare unequal, but ping
// through the first and then the second yields 2, so both reach one native object.
TEST_F(SqAdaptersTest, NativeObjectHandedOutTwiceGivesTwoInstancesAndTwoReferences) {
    ASSERT_EQ(g_handedOut->getReferenceCount(), 1);
    EXPECT_THAT(printed("first <- handOut(); second <- handOut();"
                        "std.print((first == second) + \" \" + first.getReferenceCount());"
                        "first.ping(); std.print(second.ping());"),
                ElementsAre("false 3", "2"));
    EXPECT_EQ(g_handedOut->getReferenceCount(), 3);
    // Squirrel counts references itself, so clearing the slot releases the instance at once and
    // the native count falls from 3 to 2 without a garbage collection.
    ASSERT_TRUE(run("first = null;"));
    EXPECT_EQ(g_handedOut->getReferenceCount(), 2);
    // The native owner lets go: the second instance still holds the object.
    const int before = CountedThing::alive;
    // Leaves the second instance as sole owner, with the count at 1; clearing it later must
    // destroy the object, which the drop in alive confirms.
    g_handedOut->decreaseReferenceCount();
    g_handedOut = nullptr;
    EXPECT_THAT(printed("std.print(second.ping());"), ElementsAre("3"));
    ASSERT_TRUE(run("second = null;"));
    EXPECT_EQ(CountedThing::alive, before - 1);
    // A replacement for the object just destroyed, since TearDown releases whatever g_handedOut
    // points to.
    g_handedOut = new CountedThing;
    g_handedOut->increaseReferenceCount();
}

// Both objects raise alive, as DerivedThing runs the CountedThing constructor. A script-made
// object has a count of 1, held by its instance, and the two ping calls on the derived object give
// 1 and 2.
TEST_F(SqAdaptersTest, ScriptMadeObjectsLiveAsLongAsTheirInstance) {
    const int before = CountedThing::alive;
    ASSERT_TRUE(run("made <- qen.CountedThing(); derived <- qen.DerivedThing();"));
    EXPECT_EQ(CountedThing::alive, before + 2);
    // The base class's method takes the derived object.
    EXPECT_THAT(printed("std.print(made.getReferenceCount() + \" \" + derived.ping() + \" \" +"
                        "qen.CountedThing.ping.call(derived));"),
                ElementsAre("1 1 2"));
    ASSERT_TRUE(run("made = null; derived = null;"));
    EXPECT_EQ(CountedThing::alive, before);
}

TEST_F(SqAdaptersTest, WeakrefYieldsTheInstanceWhileItLives) {
    EXPECT_THAT(printed("local t = qen.PlainThing(); local w = t.weakref();"
                        "std.print(w.ref() == t); t = null; std.print(w.ref() == null);"),
                ElementsAre("true", "true"));
}

// An engine thread is a coroutine with its own SQVM pointer, so the adapters must find the bound
// classes from that one too. The first ping gives 1 and add gives 0 + 2 + 3 = 5, together 6.
TEST_F(SqAdaptersTest, EngineThreadsShareTheRegistry) {
    EXPECT_THAT(printed("local th = std.newthread(function() { local t = handOut(); return t.ping() + "
                        "qen.PlainThing().add(2, 3); });"
                        "std.print(th.call());"),
                ElementsAre("6"));
}

TEST_F(SqAdaptersTest, FunctorsAreEqualForTheSameEnvironmentAndClosure) {
    SQVM* v = engineVM();
    ASSERT_TRUE(run("env1 <- { f = function() {} }; env2 <- { f = env1.f };"));
    // Fetches a table from the root table, or a member of it when a member name is given. The
    // sq_pop removes the root table, the fetched value having already been taken off by
    // initializeFromStack.
    auto slot = [&](const char* table, const char* member) {
        sq_pushroottable(v);
        sq_pushstring(v, table, -1);
        sq_get(v, -2);
        qenSq::Object object(v);
        object.initializeFromStack();
        sq_pop(v, 1);
        if (!member)
            return object;
        sq_pushstring(v, member, -1);
        qenSq::Object key(v);
        key.initializeFromStack();
        return qenSq::Object::adopt(v, object.getSlotAddRef(key));
    };
    const qenSq::Object env1 = slot("env1", nullptr), env2 = slot("env2", nullptr);
    const qenSq::Object f = slot("env1", "f");
    // Both tables hold the same closure, so the functors match although it was read through
    // different tables; the next check changes only the environment and must fail.
    EXPECT_TRUE(qenSq::Functor(env1, f) == qenSq::Functor(env1, slot("env2", "f")));
    EXPECT_FALSE(qenSq::Functor(env1, f) == qenSq::Functor(env2, f));
}

// The main thread takes and drops 4000 references while the worker does the same on one object. A
// lost update would leave the final count different from 1.
TEST_F(SqAdaptersTest, WorkerChangesCountsWhileScriptsDropInstances) {
    const int rounds = 2000;
    std::atomic<bool> stop{false};
    CountedThing* shared = g_handedOut;
    std::thread worker([&] {
        while (!stop.load()) {
            // Each increase is paired with a decrease and the fixture keeps its reference, so the
            // worker never brings the count to zero and never destroys the object.
            shared->increaseReferenceCount();
            shared->decreaseReferenceCount();
        }
    });
    const std::string script = "for (local i = 0; i < " + std::to_string(rounds) +
                               "; i++) { local a = handOut(); local b = handOut(); a = null; b.ping(); }";
    // Must not be an ASSERT: returning early would destroy a thread that is still joinable, which
    // ends the process.
    EXPECT_TRUE(run(script));
    // Has to precede join, because the worker loops until it sees the flag. The count is read only
    // after the join, when nothing else changes it.
    stop = true;
    worker.join();
    EXPECT_EQ(shared->getReferenceCount(), 1);
}

} // namespace
} // namespace adapterstest
