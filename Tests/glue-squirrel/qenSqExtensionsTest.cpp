// The four extensions of the script engine, over the raw engine: a class without native
// constructor as published; a native constructor that runs before "constructor", stops the
// creation when it fails and is inherited; "__qen_nativecloned" before "_cloned" on table and
// instance clones, its failure failing the clone; sq_getinstanceupquick for every kind of value;
// an empty root table after sq_open and sq_baseregister filling only the table on top; and the
// 19 metamethod names.
#include <squirrel.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// A bare engine VM with the base library in its root table, and a few native closures in it:
// "nativeThrow" fails with "nope"; "nativeRecord" appends "native" to the root array "order",
// stores its argument count in "nativeArgs" and gives `this` the user pointer &kMarker;
// "nativeCloned" appends "nativeCloned", stores the copy's user pointer before it sets one and
// the source's pointer, and marks the copy; "cloneFails" fails with "no copy".
class EngineExtensionsTest : public ::testing::Test {
protected:
    // The addresses of these two statics serve as user pointers, so a test can tell by comparison
    // who set a pointer: nativeRecord hands out kMarker, nativeCloned kOtherMarker. The values
    // stored in them are not read. They are static because the native closures are plain functions
    // without access to the fixture object.
    static inline int kMarker = 0;
    static inline int kOtherMarker = 0;

    // The root table stays on top of the stack through the whole setup, because both
    // sq_baseregister and addNative write into the table they find there. The last pop leaves the
    // stack empty for the test.
    void SetUp() override {
        vm = sq_open(1024);
        sq_pushroottable(vm);
        sq_baseregister(vm);
        addNative("nativeThrow", [](SQVM* v) -> SQInteger { return sq_throwerror(v, "nope"); });
        addNative("nativeRecord", [](SQVM* v) -> SQInteger {
            appendOrder(v, "native");
            // Inside a native closure the stack holds `this` at position 1 and the arguments above
            // it, so the top equals the argument count including `this`. It is read after
            // appendOrder, which must therefore leave the stack balanced.
            setRootInteger(v, "nativeArgs", sq_gettop(v));
            sq_setinstanceup(v, 1, &kMarker);
            return 0;
        });
        addNative("nativeCloned", [](SQVM* v) -> SQInteger {
            appendOrder(v, "nativeCloned");
            // This has to be read before the hook sets a pointer further down, otherwise it would
            // show the hook's own kOtherMarker instead of what the clone started with. The
            // comparison is stored as an integer, so the tests see "0" or "1".
            setRootInteger(v, "copyPointerBefore", sq_getinstanceupquick(v, 1) != nullptr);
            setRootInteger(v, "sourcePointerIsMarker", sq_getinstanceupquick(v, 2) == &kMarker);
            // The same hook serves tables and instances. Only an instance can carry a user
            // pointer, so a table copy is marked with a slot of its own instead.
            if (sq_gettype(v, 1) == OT_INSTANCE)
                sq_setinstanceup(v, 1, &kOtherMarker);
            if (sq_gettype(v, 1) == OT_TABLE) {
                sq_pushstring(v, "nativeMark", -1);
                sq_pushbool(v, SQTrue);
                // Position 1 is the copy, counted from the bottom of the frame, so the pushed key
                // and value do not shift it. sq_newslot pops both.
                sq_newslot(v, 1, SQFalse);
            }
            return 0;
        });
        addNative("cloneFails", [](SQVM* v) -> SQInteger { return sq_throwerror(v, "no copy"); });
        sq_pop(vm, 1);
    }
    void TearDown() override { sq_close(vm); }

    // Expects the target table on top of the stack. With the name and the closure pushed, the
    // table sits at -3; sq_newslot pops the two and leaves the table on top for the next call.
    void addNative(const char* name, SQFUNCTION function) {
        sq_pushstring(vm, name, -1);
        sq_newclosure(vm, function, 0);
        sq_newslot(vm, -3, SQFalse);
    }
    // Does nothing when the root table has no "order", so the native closures also work in tests
    // that never create the array. sq_get replaces the key by the array when it succeeds and just
    // drops the key when it fails, which is why the array is popped only inside the branch and the
    // root table in both cases.
    static void appendOrder(SQVM* v, const char* entry) {
        sq_pushroottable(v);
        sq_pushstring(v, "order", -1);
        if (SQ_SUCCEEDED(sq_get(v, -2))) {
            sq_pushstring(v, entry, -1);
            sq_arrayappend(v, -2);
            sq_pop(v, 1);
        }
        sq_pop(v, 1);
    }
    // sq_newslot creates the slot or overwrites an existing one, so a closure that runs several
    // times leaves the value of its last run. Key and value are popped with it and the root table
    // by the final pop.
    static void setRootInteger(SQVM* v, const char* name, SQInteger value) {
        sq_pushroottable(v);
        sq_pushstring(v, name, -1);
        sq_pushinteger(v, value);
        sq_newslot(v, -3, SQFalse);
        sq_pop(v, 1);
    }

    // Compiles and runs the script; on failure `error` holds the error's string form.
    bool run(const char* script, std::string* error = nullptr) {
        // The stack height is saved here and restored at the end, because a compiled closure stays
        // on the stack after sq_call, and the error path pushes further values.
        const SQInteger top = sq_gettop(vm);
        bool ok = SQ_SUCCEEDED(
            sq_compilebuffer(vm, script, SQInteger(std::char_traits<char>::length(script)), "test", SQFalse));
        if (ok) {
            sq_pushroottable(vm);
            // The single argument is the root table as `this`. The raise flag is off, so a failure
            // comes back as a result and the error is fetched below.
            ok = SQ_SUCCEEDED(sq_call(vm, 1, SQFalse, SQFalse));
        }
        if (!ok && error) {
            // Pushes the error value, and sq_tostring pushes its string form above it. The text
            // belongs to that engine string, so it is copied into `error` before the stack is cut
            // back. When the conversion fails, the error becomes an empty string.
            sq_getlasterror(vm);
            const SQChar* text = "";
            if (SQ_SUCCEEDED(sq_tostring(vm, -1)))
                sq_getstring(vm, -1, &text);
            *error = text;
        }
        sq_settop(vm, top);
        return ok;
    }
    // The root slot's value in its string form ("null" for null, "<missing>" when there is none).
    std::string root(const char* name) {
        const SQInteger top = sq_gettop(vm);
        std::string value = "<missing>";
        sq_pushroottable(vm);
        sq_pushstring(vm, name, -1);
        // A raw read ignores any delegate of the root table, so only a slot of the table itself
        // counts as found. On failure no value is pushed, which is why the type is looked at only
        // when `found` is true.
        const bool found = SQ_SUCCEEDED(sq_rawget(vm, -2));
        // Null is handled apart so that its text does not depend on how the engine converts it.
        if (found && sq_gettype(vm, -1) == OT_NULL) {
            value = "null";
        } else if (found && SQ_SUCCEEDED(sq_tostring(vm, -1))) {
            const SQChar* text = "";
            sq_getstring(vm, -1, &text);
            value = text;
        }
        sq_settop(vm, top);
        return value;
    }
    // Joins the entries of the root array in a script, with a semicolon after each one: ["native",
    // "constructor"] gives "native;constructor;" and an empty array gives "". The array must
    // exist, or the script fails and the expectation reports it. EXPECT is used because ASSERT
    // does not compile in a function that returns a value.
    std::string order() {
        EXPECT_TRUE(run("orderText <- \"\"; foreach (entry in order) orderText += entry + \";\";"));
        return root("orderText");
    }

    SQVM* vm = nullptr;
};

TEST_F(EngineExtensionsTest, ClassWithoutNativeConstructorBehavesAsPublished) {
    // A's constructor replaces the default 1 by the argument 5, while B has no constructor and its
    // instance just takes the default 2.
    ASSERT_TRUE(run("class A { x = 1; constructor(v) { x = v; } }\n"
                    "class B { y = 2; }\n"
                    "a <- A(5).x; b <- B().y;"));
    EXPECT_EQ(root("a"), "5");
    EXPECT_EQ(root("b"), "2");
    std::string error;
    EXPECT_FALSE(run("A();", &error)); // the published parameter check of the constructor
    EXPECT_EQ(error, "wrong number of parameters");
}

TEST_F(EngineExtensionsTest, FailingNativeConstructorStopsTheCreation) {
    // The native constructor is added after the class body but before the first instance, since a
    // class takes no new members once it has been instantiated. The script constructor would set
    // `ran`, and the assignment would fill `made`; both keep their first values when the creation
    // stops at the native error.
    ASSERT_TRUE(run("ran <- false; caught <- null; made <- null;\n"
                    "class C { constructor() { ::ran = true; } }\n"
                    "C.__qen_nativeconstructor <- nativeThrow;\n"
                    "try { made = C(); } catch (e) { caught = e; }"));
    EXPECT_EQ(root("caught"), "nope");
    EXPECT_EQ(root("ran"), "false");
    EXPECT_EQ(root("made"), "null");
}

TEST_F(EngineExtensionsTest, NativeConstructorRunsFirstWithTheArgumentsAndIsInherited) {
    // D defines only a script constructor and takes the native one from N. The order array then
    // shows both ran, the native one first, and `this` plus 1 and 2 make the count of three.
    ASSERT_TRUE(run("order <- [];\n"
                    "class N { __qen_nativeconstructor = nativeRecord; }\n"
                    "class D extends N { constructor(a, b) { ::order.append(\"constructor\"); } }\n"
                    "d <- D(1, 2);"));
    EXPECT_EQ(order(), "native;constructor;");
    EXPECT_EQ(root("nativeArgs"), "3"); // this and both arguments
    sq_pushroottable(vm);
    sq_pushstring(vm, "d", -1);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_rawget(vm, -2)));
    // The pointer set in the native constructor must still be on the finished instance after the
    // script constructor has run.
    EXPECT_EQ(sq_getinstanceupquick(vm, -1), &kMarker);
    sq_pop(vm, 2);
}

TEST_F(EngineExtensionsTest, NativeConstructorRunsThroughTheCallInterfaceToo) {
    ASSERT_TRUE(run("class T { constructor() { ::ran = true; } }\n"
                    "T.__qen_nativeconstructor <- nativeThrow; ran <- false;"));
    sq_pushroottable(vm);
    sq_pushstring(vm, "T", -1);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_rawget(vm, -2)));
    // Calling a class through sq_call creates an instance just as a script call does; the root
    // table fills the place of `this`. After the failure the argument is gone and no result has
    // been pushed, so just the root table and the class remain for the pop.
    sq_pushroottable(vm);
    EXPECT_TRUE(SQ_FAILED(sq_call(vm, 1, SQTrue, SQFalse)));
    sq_pop(vm, 2);
    EXPECT_EQ(root("ran"), "false");
}

TEST_F(EngineExtensionsTest, ClonedTableRunsNativeHookThenScriptHookOnTheCopy) {
    // The copy keeps the delegate, which is how both hooks are found. Tables compare by identity,
    // so clonedSelf and clonedSource prove that `this` is the copy and the parameter is the
    // original. rawin skips the delegate and therefore shows which of the two tables got the mark
    // itself.
    ASSERT_TRUE(
        run("order <- [];\n"
            "local hooks = { __qen_nativecloned = nativeCloned,\n"
            "                _cloned = function(src) { ::order.append(\"_cloned\"); ::clonedSelf <- this;\n"
            "                                          ::clonedSource <- src; } };\n"
            "source <- {}.setdelegate(hooks);\n"
            "copy <- clone source;\n"
            "selfIsCopy <- clonedSelf == copy; sourceIsSource <- clonedSource == source;\n"
            "copyMarked <- copy.rawin(\"nativeMark\"); sourceMarked <- source.rawin(\"nativeMark\");"));
    EXPECT_EQ(order(), "nativeCloned;_cloned;");
    EXPECT_EQ(root("selfIsCopy"), "true");
    EXPECT_EQ(root("sourceIsSource"), "true");
    EXPECT_EQ(root("copyMarked"), "true");
    EXPECT_EQ(root("sourceMarked"), "false");
}

TEST_F(EngineExtensionsTest, ClonedInstanceStartsWithoutPointerAndGetsTheNativeHookFirst) {
    // Creating the source runs nativeRecord, which gives it kMarker and adds "native" to the
    // array. The clear drops that entry, so the order checked afterwards comes from the clone
    // alone and also shows that cloning does not run the native constructor again.
    ASSERT_TRUE(run("order <- [];\n"
                    "class N { __qen_nativeconstructor = nativeRecord; __qen_nativecloned = nativeCloned;\n"
                    "          function _cloned(src) { ::order.append(\"_cloned\"); } }\n"
                    "class D extends N {}\n"
                    "source <- D(); order.clear(); copy <- clone source;"));
    EXPECT_EQ(order(), "nativeCloned;_cloned;");
    EXPECT_EQ(root("copyPointerBefore"), "0");
    EXPECT_EQ(root("sourcePointerIsMarker"), "1");
    sq_pushroottable(vm);
    sq_pushstring(vm, "copy", -1);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_rawget(vm, -2)));
    EXPECT_EQ(sq_getinstanceupquick(vm, -1), &kOtherMarker);
    sq_pop(vm, 2);
}

TEST_F(EngineExtensionsTest, FailingNativeCloneHookFailsTheClone) {
    // The delegate is set before the clone takes place, as `clone` applies to the result of the
    // whole call. The native error must leave `copy` at null and keep the script hook from
    // running, so the order text stays empty.
    ASSERT_TRUE(run("order <- []; copy <- null; caught <- null;\n"
                    "local hooks = { __qen_nativecloned = cloneFails,\n"
                    "                _cloned = function(src) { ::order.append(\"_cloned\"); } };\n"
                    "try { copy = clone {}.setdelegate(hooks); } catch (e) { caught = e; }"));
    EXPECT_EQ(root("caught"), "no copy");
    EXPECT_EQ(root("copy"), "null");
    EXPECT_EQ(order(), "");
}

TEST_F(EngineExtensionsTest, InstanceUserPointerIsReadWithoutTypeTest) {
    ASSERT_TRUE(run("class A {} class B {} a <- A(); b <- B();"));
    // The values pushed below are left on the stack on purpose and removed together at the end.
    const SQInteger top = sq_gettop(vm);
    sq_pushinteger(vm, 7);
    EXPECT_EQ(sq_getinstanceupquick(vm, -1), nullptr);
    sq_newtable(vm);
    EXPECT_EQ(sq_getinstanceupquick(vm, -1), nullptr);
    sq_pushnull(vm);
    EXPECT_EQ(sq_getinstanceupquick(vm, -1), nullptr);
    sq_pushroottable(vm);
    // The two instances belong to unrelated classes, so the read cannot depend on one particular
    // class. Each pass ends with the root table on top again, as the lookup at -2 requires.
    for (const char* name : {"a", "b"}) {
        sq_pushstring(vm, name, -1);
        ASSERT_TRUE(SQ_SUCCEEDED(sq_rawget(vm, -2)));
        EXPECT_EQ(sq_getinstanceupquick(vm, -1), nullptr) << name; // made by the script: no pointer
        sq_setinstanceup(vm, -1, name[0] == 'a' ? &kMarker : &kOtherMarker);
        EXPECT_EQ(sq_getinstanceupquick(vm, -1), name[0] == 'a' ? &kMarker : &kOtherMarker) << name;
        sq_pop(vm, 1);
    }
    sq_pushstring(vm, "A", -1);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_rawget(vm, -2)));
    EXPECT_EQ(sq_getinstanceupquick(vm, -1), nullptr); // the class itself
    // sq_createinstance pushes a new instance without calling a constructor, so no pointer can
    // have been set yet.
    ASSERT_TRUE(SQ_SUCCEEDED(sq_createinstance(vm, -1)));
    EXPECT_EQ(sq_getinstanceupquick(vm, -1), nullptr);
    // Positive positions count from the bottom of the frame.
    sq_setinstanceup(vm, -1, &kMarker);
    EXPECT_EQ(sq_getinstanceupquick(vm, sq_gettop(vm)), &kMarker);
    sq_settop(vm, top);
}

TEST_F(EngineExtensionsTest, OpenRegistersNothingAndBaseRegisterFillsOnlyTheTableOnTop) {
    // A second VM is needed, because SetUp has already filled the root table of the fixture's own
    // one. The small number is just the initial stack size.
    SQVM* fresh = sq_open(64);
    sq_pushroottable(fresh);
    EXPECT_EQ(sq_getsize(fresh, -1), 0);
    // The new table lies above the root table, so registration has a target that is not the root
    // and the root can be checked at -2 afterwards.
    sq_newtable(fresh);
    const SQInteger top = sq_gettop(fresh);
    sq_baseregister(fresh);
    EXPECT_EQ(sq_gettop(fresh), top); // the table stays on top
    EXPECT_GT(sq_getsize(fresh, -1), 10);
    for (const char* name : {"print", "error", "type", "_versionnumber_", "_version_", "_charsize_",
                             "_intsize_", "_floatsize_"}) {
        sq_pushstring(fresh, name, -1);
        EXPECT_TRUE(SQ_SUCCEEDED(sq_rawget(fresh, -2))) << name;
        // Restoring the height works for both outcomes of the lookup: a found value is removed,
        // and after a miss there is nothing to remove. Either way the table is on top for the next
        // name.
        sq_settop(fresh, top);
    }
    EXPECT_EQ(sq_getsize(fresh, -2), 0); // the root table is still empty
    sq_close(fresh);
}

TEST_F(EngineExtensionsTest, NineteenNamesAreMetamethods) {
    // A closure under a metamethod name becomes a metamethod, never a member of the class.
    const char* const metamethods[] = {"_add",
                                       "_sub",
                                       "_mul",
                                       "_div",
                                       "_unm",
                                       "_modulo",
                                       "_set",
                                       "_get",
                                       "_typeof",
                                       "_nexti",
                                       "_cmp",
                                       "_call",
                                       "_cloned",
                                       "_newslot",
                                       "_delslot",
                                       "_tostring",
                                       "_newmember",
                                       "_inherited",
                                       "__qen_nativecloned"};
    // Keeps the list in step with the test's name when an entry is added or removed.
    static_assert(std::size(metamethods) == 19);
    for (const char* name : metamethods) {
        // Every pass declares K anew, so no name can be affected by an earlier one. For "_add" the
        // script assigns a closure to K["_add"] and asks K.rawin("_add"), which is false because
        // the class keeps metamethods apart from its members.
        const std::string script = std::string("class K {} K[\"") + name + "\"] <- function(...) {};\n" +
                                   "isMember <- K.rawin(\"" + name + "\");";
        ASSERT_TRUE(run(script.c_str())) << name;
        EXPECT_EQ(root("isMember"), "false") << name;
    }
    // The counterpart: these names look similar but stay ordinary members. "_qen_other" shows that
    // a leading underscore alone does not make a metamethod, and the native constructor is stored
    // as a member, unlike the native clone hook.
    for (const char* name : {"__qen_nativeconstructor", "constructor", "_qen_other"}) {
        const std::string script = std::string("class K {} K[\"") + name + "\"] <- function(...) {};\n" +
                                   "isMember <- K.rawin(\"" + name + "\");";
        ASSERT_TRUE(run(script.c_str())) << name;
        EXPECT_EQ(root("isMember"), "true") << name;
    }
}

} // namespace
