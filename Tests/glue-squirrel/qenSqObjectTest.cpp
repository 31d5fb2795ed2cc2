// qenSq::Object and qenSq::Functor: a handle keeps its value alive with exactly one engine
// reference and gives it back when it dies (copies and moves included); the closure constructor
// hands its bytes to the native function; set, getSlotAddRef and rawgetSlotAddRef (with and
// without delegation, missing keys) leave the engine stack as they found it; functors call with
// their environment and arguments and compare by VM, environment and closure.
#include "glue-squirrel/qenSqObject.h"

#include "glue-squirrel/qenSqVM.h"
#include "support/qenLogLines.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using qenSq::Functor;
using qenSq::Object;

class SqObjectTest : public ::testing::Test {
protected:
    SQVM* v() { return vm.getEngineVM(); }
    // initializeFromStack takes the pushed value off the stack again, so this helper and the two
    // after it leave the stack as it was. The tests can thus nest them freely and still check the
    // stack height.
    Object string(const char* text) {
        sq_pushstring(v(), text, -1);
        Object object(v());
        object.initializeFromStack();
        return object;
    }
    Object integer(SQInteger value) {
        sq_pushinteger(v(), value);
        Object object(v());
        object.initializeFromStack();
        return object;
    }
    Object root() {
        sq_pushroottable(v());
        Object object(v());
        object.initializeFromStack();
        return object;
    }
    // The value under `name` in the root table, through the script.
    Object global(const char* name) { return Object::adopt(v(), root().getSlotAddRef(string(name))); }
    // The engine counts here only the references taken through its API, not those from the stack
    // or from slots of tables. A table held by one handle therefore gives 1 even while it also
    // lies on the stack. The handle is copied first because the call needs its address.
    SQInteger refCount(const Object& object) {
        HSQOBJECT handle = object.getHandle();
        return SQInteger(sq_getrefcount(v(), &handle));
    }
    bool run(const char* script) {
        return vm.executeBuffer(script, unsigned(std::char_traits<char>::length(script)), "t");
    }

    // Declared before the VM, so it is built first and destroyed last and is there for everything
    // the VM logs.
    qen::test::LogLines log;
    qenSq::VM vm;
};

TEST_F(SqObjectTest, HandleHoldsOneReferenceAndGivesItBack) {
    sq_newtable(v());
    Object table(v());
    table.initializeFromStack();
    EXPECT_EQ(sq_gettop(v()), 0); // consumed the top
    EXPECT_EQ(table.getType(), OT_TABLE);
    EXPECT_EQ(refCount(table), 1);
    {
        // The count goes from 1 to 2 with the copy, stays at 2 when the move hands the reference
        // over and leaves a null value behind, and reaches 3 with the assignment. Assigning the
        // same value again must take and give back one reference. At the end of the block two
        // handles still hold the table and one is empty, so the count drops from 3 to 1.
        Object copy(table);
        EXPECT_EQ(refCount(table), 2);
        Object moved(std::move(copy));
        EXPECT_EQ(refCount(table), 2);
        EXPECT_EQ(copy.getType(), OT_NULL);
        Object assigned(v());
        assigned = moved;
        EXPECT_EQ(refCount(table), 3);
        assigned = table; // the same value again
        EXPECT_EQ(refCount(table), 3);
    }
    EXPECT_EQ(refCount(table), 1);
    // A handle made from a stack position leaves the stack alone.
    table.push();
    Object fromStack(v(), -1);
    EXPECT_EQ(sq_gettop(v()), 1);
    EXPECT_EQ(refCount(table), 2);
    sq_pop(v(), 1);
}

TEST_F(SqObjectTest, ValueSurvivesTheGarbageCollectorWhileHeld) {
    ASSERT_TRUE(run("held <- { name = \"kept\" };"));
    Object held = global("held");
    // Clearing the slot leaves the handle as the only holder, so the collection would free the
    // table if the handle's reference did not count.
    ASSERT_TRUE(run("held = null; std.collectgarbage();"));
    // getSlotAddRef has already taken a reference for the caller. adopt takes it over instead of
    // adding a second one, which would never be given back.
    Object name = Object::adopt(v(), held.getSlotAddRef(string("name")));
    ASSERT_EQ(name.getType(), OT_STRING);
    const SQChar* text = nullptr;
    name.push();
    sq_getstring(v(), -1, &text);
    EXPECT_STREQ(text, "kept");
    sq_pop(v(), 1);
}

// The free variable holds the bytes given to the closure constructor.
SQInteger returnStoredValue(SQVM* vm) {
    SQUserPointer data = nullptr;
    // The engine places a closure's free variables above the arguments, so the single one is on
    // top when the function starts.
    if (SQ_FAILED(sq_getuserdata(vm, -1, &data, nullptr)))
        return sq_throwerror(vm, "no userdata");
    int value = 0;
    // Copies the bytes rather than casting the pointer, so nothing depends on how the userdata is
    // aligned.
    std::memcpy(&value, data, sizeof value);
    sq_pushinteger(vm, value);
    return 1;
}

TEST_F(SqObjectTest, ClosureConstructorCopiesItsBytesIntoTheFreeVariable) {
    int value = 4711;
    Object closure(v(), Object::NewClosure, returnStoredValue, &value, sizeof value);
    // A closure that had merely kept the address would return 0 or garbage from here on, not 4711.
    value = 0; // the closure kept its own copy
    EXPECT_EQ(closure.getType(), OT_NATIVECLOSURE);
    EXPECT_EQ(sq_gettop(v()), 0);
    root().set(string("stored"), closure, false);
    ASSERT_TRUE(run("result <- stored();"));
    Object result = global("result");
    SQInteger read = 0;
    result.push();
    sq_getinteger(v(), -1, &read);
    sq_pop(v(), 1);
    EXPECT_EQ(read, 4711);
}

TEST_F(SqObjectTest, SlotLookupWithAndWithoutDelegation) {
    ASSERT_TRUE(run("parent <- { inherited = 1 }; child <- { own = 2 }.setdelegate(parent);"));
    Object child = global("child");
    // Each key is looked up both ways. "inherited" tells the two apart: it is an integer through
    // the delegate and null in the raw lookup. A missing key gives null both ways instead of an
    // error.
    const struct {
        const char* key;
        bool raw;
        SQObjectType type;
    } cases[] = {
        {"own", false, OT_INTEGER},   {"own", true, OT_INTEGER},   {"inherited", false, OT_INTEGER},
        {"inherited", true, OT_NULL}, {"missing", false, OT_NULL}, {"missing", true, OT_NULL},
    };
    for (const auto& c : cases) {
        const SQInteger before = sq_gettop(v());
        HSQOBJECT found = c.raw ? child.rawgetSlotAddRef(string(c.key)) : child.getSlotAddRef(string(c.key));
        EXPECT_EQ(found._type, c.type) << c.key << " raw " << c.raw;
        EXPECT_EQ(sq_gettop(v()), before) << c.key;
        // Takes over the reference returned by the lookup and releases it at the end of the pass.
        Object adopted = Object::adopt(v(), found);
    }
}

TEST_F(SqObjectTest, SetCreatesAndReplacesSlotsOfTablesAndClasses) {
    Object table = root();
    // The first call creates the slot and the second one replaces its value, so the script must
    // print 42 and not 41.
    table.set(string("answer"), integer(41), false);
    table.set(string("answer"), integer(42), false);
    ASSERT_TRUE(run("std.print(answer);"));
    EXPECT_EQ(log.count(qen::logging::Info, "42"), 1);

    ASSERT_TRUE(run("class K {}"));
    Object cls = global("K");
    cls.set(string("count"), integer(3), true); // static member
    ASSERT_TRUE(run("std.print(K.count);"));
    EXPECT_EQ(log.count(qen::logging::Info, "3"), 1);
    // A failing new-slot (a locked class's new field) is not reported and leaves the stack.
    ASSERT_TRUE(run("k <- K();"));
    cls.set(string("field"), integer(1), false);
    EXPECT_EQ(sq_gettop(v()), 0);
    EXPECT_EQ(cls.rawgetSlotAddRef(string("field"))._type, OT_NULL);
}

TEST_F(SqObjectTest, FunctorCallsWithItsEnvironmentAndArguments) {
    // The function finds `offset` through its environment, so the result 100 + 20 + 3 = 123 proves
    // that env was passed as `this`. `::sum` writes to the root table; a plain `sum` would create
    // the slot in env, where global would not find it.
    ASSERT_TRUE(run("env <- { offset = 100 };\n"
                    "function add(a, b) { ::sum <- offset + a + b; }\n"
                    "function fail() { throw \"functor failed\"; }"));
    Functor add(global("env"), global("add"));
    const std::vector<Object> arguments = {integer(20), integer(3)};
    EXPECT_TRUE(add.call(arguments));
    EXPECT_EQ(sq_gettop(v()), 0);
    Object sum = global("sum");
    SQInteger value = 0;
    sum.push();
    sq_getinteger(v(), -1, &value);
    sq_pop(v(), 1);
    EXPECT_EQ(value, 123);

    Functor fail(root(), global("fail"));
    // A script error comes back as false and is logged once. The functor must also clear the stack
    // on this path.
    EXPECT_FALSE(fail.call());
    EXPECT_EQ(sq_gettop(v()), 0);
    EXPECT_EQ(log.count(qen::logging::Error, "[SQINTERPRETER] functor failed"), 1);
}

TEST_F(SqObjectTest, FunctorsCompareByVMEnvironmentAndClosure) {
    ASSERT_TRUE(run("function f() {} function g() {} other <- {};"));
    // Every call of root and global makes new handles, so `a` and `same` can be equal only if the
    // values behind the handles are compared and not the handles.
    const Functor a(root(), global("f"));
    const Functor same(root(), global("f"));
    const Functor otherClosure(root(), global("g"));
    const Functor otherEnvironment(global("other"), global("f"));
    // An environment of another type must simply compare as different, without being taken for a
    // table.
    const Functor integerEnvironment(integer(1), global("f"));
    EXPECT_TRUE(a == same);
    EXPECT_TRUE(a == Functor(a));
    EXPECT_FALSE(a == otherClosure);
    EXPECT_FALSE(a == otherEnvironment);
    EXPECT_FALSE(a == integerEnvironment);

    // The fixture's helpers work on the first VM only, so the root table, the key and the closure
    // of the second one are fetched by hand. An object must not be used with a VM that it does not
    // belong to.
    qenSq::VM second;
    const char* script = "function f() {}";
    ASSERT_TRUE(second.executeBuffer(script, unsigned(std::char_traits<char>::length(script)), "t"));
    sq_pushroottable(second.getEngineVM());
    Object secondRoot(second.getEngineVM());
    secondRoot.initializeFromStack();
    sq_pushstring(second.getEngineVM(), "f", -1);
    Object key(second.getEngineVM());
    key.initializeFromStack();
    const Functor elsewhere(secondRoot, Object::adopt(second.getEngineVM(), secondRoot.getSlotAddRef(key)));
    EXPECT_FALSE(a == elsewhere);
    // Neither building nor comparing the functors may leave anything on the first VM's stack.
    EXPECT_EQ(sq_gettop(v()), 0);
}

} // namespace
