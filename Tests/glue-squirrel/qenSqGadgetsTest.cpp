// The gadget script classes: gadgets, labels and buttons made by scripts and held by one
// reference, refused copies, the layer and bound properties over the native accessors, the
// label's colours as views of its animated colours, and the button's click signal reaching a
// script receiver when a finger taps the button.
#include "core/gui/qenAnimColor.h"
#include "core/gui/qenGadget.h"
#include "core/gui/qenGadgetButton.h"
#include "core/gui/qenGadgetLabel.h"
#include "core/rendering/qenRect.h"
#include "glue-squirrel/qenSqBindings.h"
#include "qenSqScriptFixture.h"
#include "support/qenTouchDriver.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace gadgetstest {
namespace {

using ::testing::ElementsAre;

class SqGadgetsTest : public qen::test::ScriptFixture {
protected:
    void SetUp() override {
        // The base fixture comes first, since the import script needs its engine. The imports put
        // the classes under `qen`, where all scripts of these tests look for them.
        ScriptFixture::SetUp();
        ASSERT_TRUE(run("import(\"qen.System\"); import(\"qen.Rect\"); import(\"qen.Float2\");"
                        "import(\"qen.Gadget\"); import(\"qen.GadgetLabel\"); import(\"qen.GadgetButton\");"))
            << errors();
    }
    // The native object of the root slot `name`, when it is an instance of T.
    template <class T>
    T* native(const char* name) {
        // The slot must exist, because the pop at the end counts on both the root table and the
        // value being there. The result is null when the instance is not a T. The pointer holds no
        // reference of its own, so it is valid only as long as a script value keeps the object
        // alive.
        SQVM* v = engineVM();
        sq_pushroottable(v);
        sq_pushstring(v, name, -1);
        sq_get(v, -2);
        T* object = qenSq::nativeOf<T>(v, -1);
        sq_pop(v, 2);
        return object;
    }
};

TEST_F(SqGadgetsTest, ScriptsMakeGadgetsHeldByOneReferenceAndNeverCopyThem) {
    ASSERT_TRUE(run("a <- qen.Gadget(); b <- qen.Gadget(); l <- qen.GadgetLabel(); k <- qen.GadgetButton();"))
        << errors();
    qen::Gadget* a = native<qen::Gadget>("a");
    qen::Gadget* b = native<qen::Gadget>("b");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    // The one reference is that of the script instance. Fetching the native pointer adds none, and
    // neither does the script's own call further down, which prints "1 1".
    EXPECT_EQ(a->getReferenceCount(), 1);
    EXPECT_EQ(b->getReferenceCount(), 1);
    EXPECT_NE(native<qen::GadgetLabel>("l"), nullptr);
    EXPECT_NE(native<qen::GadgetButton>("k"), nullptr);
    // A label is no button: the button's accessors refuse it.
    EXPECT_EQ(native<qen::GadgetButton>("l"), nullptr);
    EXPECT_THAT(printed("std.print(a.getReferenceCount() + \" \" + b.getReferenceCount());"
                        "std.print(qen.Gadget.getStaticClassName() + \" \" + l.getStaticClassName() + \" \" +"
                        "  k.getStaticClassName() + \" \" + l.m_frontColor.getStaticClassName());"),
                ElementsAre("1 1", "Gadget GadgetLabel GadgetButton AnimColor"));

    // A script that must fail and the exact text of its error.
    struct Case {
        const char* script;
        const char* error;
    };
    // The rows cover refused clones and constructor calls, a wrong argument count, accessors
    // called on an instance of a foreign class, arguments of the wrong class or null, and
    // properties that cannot be assigned or do not exist. A foreign `this` gives the null-pointer
    // text of the call, get or set it went through, while a foreign argument gives the wrong-class
    // text.
    const Case refused[] = {
        {"clone a;", "clone called on native nocopy qen class"},
        {"clone l;", "clone called on native nocopy qen class"},
        {"clone k;", "clone called on native nocopy qen class"},
        {"clone k.signalClicked;", "clone called on native nocopy qen class"},
        {"clone l.m_frontColor;", "clone called on native noconstructor qen class"},
        {"l.m_backColor.getclass()();", "constructor called on native noconstructor qen class"},
        {"a.isActive(1);", "invalid argument count on native method call"},
        {"qen.Gadget.isActive.call(qen.Float2());", "native method call on null-pointer"},
        {"qen.GadgetButton.__qen_getTable.signalClicked.call(l);", "native get on null-pointer"},
        {"qen.Gadget.__qen_setTable.m_layer.call(qen.Rect(), 2);", "native set on null-pointer"},
        {"a.forwardTouch(null);", "native method call with an argument of the wrong class"},
        {"a.setBounds(qen.Float2());", "native method call with an argument of the wrong class"},
        {"a.m_bounds = qen.Float2();", "native method call with an argument of the wrong class"},
        {"k.signalClicked = null;", "signalClicked cannot be assigned"},
        {"a.m_frontColor;", "the index 'm_frontColor' does not exist"},
    };
    for (const Case& c : refused)
        EXPECT_EQ(failure(c.script), c.error) << c.script;
    // The refused calls changed nothing and left no reference behind.
    EXPECT_EQ(a->getReferenceCount(), 1);
}

TEST_F(SqGadgetsTest, LayerAndBoundsGoThroughTheNativeAccessors) {
    // The bounds are assigned after validateLayout, and the check of the dirty flag relies on that
    // order. The last statement changes the script's Rect after the assignment: the gadget's left
    // edge must stay 0 and not become 7, which proves the copy.
    ASSERT_TRUE(run("g <- qen.Gadget(); g.m_layer = 3; g.validateLayout();"
                    "local r = qen.Rect(); r.rightBottom.x = 100; r.rightBottom.y = 40; g.m_bounds = r;"
                    "r.leftTop.x = 7;"))
        << errors();
    qen::Gadget* g = native<qen::Gadget>("g");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->getLayer(), 3);
    // Through setBounds: the new bounds mark the gadget dirty, and the script's Rect was copied.
    EXPECT_TRUE(g->m_layoutDirty);
    EXPECT_EQ(g->getBounds().leftTop.x, 0.0f);
    EXPECT_EQ(g->getBounds().rightBottom.x, 100.0f);
    EXPECT_EQ(g->getBounds().rightBottom.y, 40.0f);
    // After setLayer(5) the string and the null are ignored without an error and the layer stays
    // 5, while 6.9 is cut to 6. The writes to b and c touch copies, so the gadget still answers
    // 100 and 0; only setBounds(b) brings the 50 into it.
    EXPECT_THAT(printed("std.print(g.getLayer() + \" \" + g.m_layer);"
                        "g.setLayer(5); g.m_layer = \"top\"; g.m_layer = null; std.print(g.m_layer);"
                        "g.m_layer = 6.9; std.print(g.m_layer);"
                        // Reading the bounds gives a copy: writing it leaves the gadget.
                        "local b = g.m_bounds; b.rightBottom.x = 1; local c = g.getBounds(); c.leftTop.y = 2;"
                        "std.print(g.m_bounds.rightBottom.x + \" \" + g.getBounds().leftTop.y);"
                        "b.rightBottom.x = 50; g.setBounds(b); std.print(g.m_bounds.rightBottom.x);"),
                ElementsAre("3 3", "5", "6", "100 0", "50"));
    // The native side sees the same value, so the script did not just read back a copy of its own.
    EXPECT_EQ(g->getBounds().rightBottom.x, 50.0f);

    // Activity through the virtual operation; a label fades, so it stays visible a while.
    EXPECT_THAT(printed("std.print(g.isActive() + \" \" + g.isVisible() + \" \" + g.isTouchable());"
                        "g.deactivate(); std.print(g.isActive() + \" \" + g.isVisible());"
                        "g.setActive(true); std.print(g.isActive() + \" \" + g.isBlockingUnderlying());"
                        "local l = qen.GadgetLabel(); l.setActive(false); std.print(l.isActive());"
                        "g.forwardTimer(1.0); g.postLayout(); g.forwardTouch(qen.System().getTouchState());"),
                ElementsAre("true true true", "false false", "true false", "false"));
    // The flag was up after the bounds were set; by now the scripts have run the timer, layout and
    // touch calls and it is down again.
    EXPECT_FALSE(g->m_layoutDirty);
}

TEST_F(SqGadgetsTest, LabelColoursAreViewsOfTheLabelsOwnColours) {
    ASSERT_TRUE(run("l <- qen.GadgetLabel(); m <- qen.GadgetLabel();")) << errors();
    qen::GadgetLabel* l = native<qen::GadgetLabel>("l");
    qen::GadgetLabel* m = native<qen::GadgetLabel>("m");
    ASSERT_NE(l, nullptr);
    ASSERT_NE(m, nullptr);
    // Every field gets a recognisable value, and the current and wanted colours differ from each
    // other, so a copy that drops or swaps a field is noticed.
    m->m_frontColor.m_curColor = qen::Float4(0.1f, 0.2f, 0.3f, 0.4f);
    m->m_frontColor.m_wantColor = qen::Float4(0.5f, 0.6f, 0.7f, 0.8f);
    m->m_frontColor.m_lastTime = 1234;
    m->m_frontColor.m_pendingMask = 16;
    m->m_frontColor.m_animationEnabled = true;
    m->m_frontColor.m_settled = true;
    // Goes from one label's front colour to the other label's back colour, so the setter must
    // write into the colour that l already owns. `back` below refers straight to that member.
    ASSERT_TRUE(run("l.m_backColor = m.m_frontColor;")) << errors();
    const qen::AnimColor& back = l->m_backColor;
    EXPECT_EQ(back.m_curColor, m->m_frontColor.m_curColor);
    EXPECT_EQ(back.m_wantColor, m->m_frontColor.m_wantColor);
    EXPECT_EQ(back.m_lastTime, 1234u);
    EXPECT_EQ(back.m_pendingMask, 16);
    EXPECT_TRUE(back.m_animationEnabled);
    EXPECT_TRUE(back.m_settled);
    // Copying a colour copies its state, not its identity.
    EXPECT_EQ(back.getReferenceCount(), 0);

    // A view keeps its label's instance, and with it the label, alive.
    const int references = l->getReferenceCount();
    // With `l` set to null, the view in `c` is the only script value left that can keep the label
    // alive. The native pointer may be used in the next check only because of that.
    ASSERT_TRUE(run("c <- l.m_frontColor; l = null; std.collectgarbage();")) << errors();
    EXPECT_EQ(l->getReferenceCount(), references);
    // The colour is copied into m before `c` gives up the view. After that nothing in the script
    // holds the first label, so just m is read from here on.
    EXPECT_THAT(printed("std.print(c.getStaticClassName()); m.m_frontColor = c; c = null;"),
                ElementsAre("AnimColor"));
    // The first label's front colour was never written in this test, so its initial value, four
    // ones, has replaced the 0.1 to 0.4 set above.
    EXPECT_EQ(m->m_frontColor.m_curColor, qen::Float4(1, 1, 1, 1));
}

TEST_F(SqGadgetsTest, AClickReachesTheScriptReceiverOfSignalClicked) {
    // The button covers 0 to 100 by 0 to 40. The receiver function counts in `clicks` without
    // naming its table, so it works only when the signal calls it with the receiver as `this`.
    ASSERT_TRUE(
        run("b <- qen.GadgetButton(); local r = qen.Rect(); r.rightBottom.x = 100; r.rightBottom.y = 40;"
            "b.m_bounds = r; receiver <- { clicks = 0, f = function() { clicks++; std.print(\"click \" + "
            "clicks); } }; b.signalClicked.connect(receiver, \"f\");"))
        << errors();
    qen::GadgetButton* button = native<qen::GadgetButton>("b");
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->signalClicked.isConnected());
    qen::test::TouchDriver driver;
    // Drops whatever the setup logged, since the check below compares the complete list of info
    // lines.
    log.clear();
    // One touch at (50, 20) lies inside the button, and the following pass without touches lifts
    // the finger. Only the two together make a click.
    driver.pass(button, {{1, qen::Float2(50, 20)}});
    driver.pass(button, {});
    // A tap that ends off the button clicks nothing.
    driver.pass(button, {{2, qen::Float2(50, 20)}});
    // The same touch moves to x = 300, beyond the right edge at 100, before it is lifted.
    driver.pass(button, {{2, qen::Float2(300, 20)}});
    driver.pass(button, {});
    EXPECT_THAT(texts(qen::logging::Info), ElementsAre("click 1")) << errors();
    // Sending the signal from the script reaches the same receiver. The count goes on at 2, which
    // confirms once more that the tap that left the button was not counted. Without its only
    // receiver the signal reports that it is not connected.
    EXPECT_THAT(printed("b.signalClicked.send(); b.signalClicked.disconnect(receiver, \"f\");"
                        "std.print(b.signalClicked.isConnected());"),
                ElementsAre("click 2", "false"));
}

} // namespace
} // namespace gadgetstest
