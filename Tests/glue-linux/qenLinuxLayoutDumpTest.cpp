// The layout dump: the gadgets the render pass reaches (hidden ones and those under an exclusive
// parent's blocking child left out) with class, bounds, touchability and label text, the texts
// drawn, escaped onto one line each; and the file, replaced whole after each frame, owner-only,
// its texts forgotten once written, and marked when the program rests on its frame.
#include "glue-linux/qenLinuxLayoutDump.h"

#include "core/gui/qenGadgetButton.h"
#include "core/gui/qenGadgetMaximize.h"
#include "core/gui/qenGadgetTextField.h"
#include "core/rendering/qenTextActor.h"
#include "core/rendering/qenTextDrawObserver.h"
#include "core/system/qenSystem.h"
#include "support/qenKeyboardRecorder.h"
#include "support/qenTemporaryDirectory.h"
#include "support/qenWidgetTestFixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using qen::Gadget;
using qen::LinuxLayoutDump;
using qen::Rect;

class Blocker : public Gadget {
public:
    bool isBlockingUnderlying() override { return true; }
};

Rect rect(float x0, float y0, float x1, float y1) {
    return Rect{qen::Float2(x0, y0), qen::Float2(x1, y1)};
}

class LinuxLayoutDumpTest : public qen::test::WidgetTest {
protected:
    qen::test::TemporaryDirectory temp;
};

TEST_F(LinuxLayoutDumpTest, DescribesWhatTheRenderPassReaches) {
    root->setBounds(rect(0, 0, 400, 300));
    qen::SmartPointer<qen::GadgetButton> button(new qen::GadgetButton());
    button->setContent("Sign in", nullptr);
    button->setActiveSkipAnim(true);
    button->m_text->parseToTokens();
    button->setBounds(rect(10.4f, 20, 110, 59.6f));
    root->insertChild(button.get());
    qen::SmartPointer<Gadget> hidden(new Gadget());
    hidden->deactivate();
    root->insertChild(hidden.get());
    // An exclusive panel draws from its topmost blocking child on: what lies below is not shown.
    qen::SmartPointer<Gadget> panel(new Gadget());
    panel->m_exclusive = true;
    qen::SmartPointer<Gadget> below(new Gadget()), blocker(new Blocker()), above(new Gadget());
    for (Gadget* child : {below.get(), blocker.get(), above.get()})
        panel->insertChild(child);
    blocker->setBounds(rect(1, 2, 3, 4));
    above->m_touchEnabled = false;
    root->insertChild(panel.get());

    EXPECT_EQ(LinuxLayoutDump::describe(root.get(), {{rect(1, 2, 3, 4), "first\\line\nsecond\tend"}}, 7),
              "frame\t7\n"
              "gadget\t0\tGadget\t0\t0\t400\t300\t1\t\n"
              "gadget\t1\tGadgetButton\t10\t20\t110\t60\t1\tSign in\n"
              "gadget\t1\tGadget\t0\t0\t0\t0\t1\t\n"
              "gadget\t2\tGadget\t1\t2\t3\t4\t1\t\n"
              "gadget\t2\tGadget\t0\t0\t0\t0\t0\t\n"
              "text\t1\t2\t3\t4\tfirst\\\\line\\nsecond end\n");
    EXPECT_EQ(LinuxLayoutDump::describe(nullptr, {}, 1), "frame\t1\n");
}

// A field with the keyboard is marked wherever it lies: a child of the tree, or a field that a
// panel draws itself; a receiver that is no gadget where the placement says it takes the typing.
TEST_F(LinuxLayoutDumpTest, MarksWhatHoldsTheKeyboard) {
    root->setBounds(rect(0, 0, 400, 300));
    qen::SmartPointer<qen::GadgetTextField> field(new qen::GadgetTextField()),
        drawnByItsPanel(new qen::GadgetTextField());
    field->setActiveSkipAnim(true);
    field->setBounds(rect(10, 20, 110, 60));
    root->insertChild(field.get());
    drawnByItsPanel->setBounds(rect(10, 70, 110, 110));
    qen::SmartPointer<qen::test::KeyboardInputRecorder> note(new qen::test::KeyboardInputRecorder());
    const auto placeNote = [](qen::Object* receiver, Rect& bounds) {
        if (!dynamic_cast<qen::test::KeyboardInputRecorder*>(receiver))
            return false;
        bounds = rect(0, 120, 400, 300);
        return true;
    };
    const auto keyboardLine = [&](qen::KeyboardReceiver* receiver) {
        if (receiver)
            qen::internal::g_system->showKeyboard(receiver, "", 1, qen::IVec2<int>(0, 0));
        else
            qen::internal::g_system->hideKeyboard(nullptr);
        const std::string dump =
            LinuxLayoutDump::describe(root.get(), {{rect(1, 2, 3, 4), "text"}}, 1, placeNote);
        const size_t at = dump.find("keyboard");
        if (at == std::string::npos)
            return std::string();
        // After the gadgets, before the texts.
        EXPECT_EQ(dump.find("gadget", at), std::string::npos) << dump;
        EXPECT_NE(dump.find("text", at), std::string::npos) << dump;
        return dump.substr(at, dump.find('\n', at) - at);
    };
    EXPECT_EQ(keyboardLine(nullptr), "");
    EXPECT_EQ(keyboardLine(field.get()), "keyboard\t10\t20\t110\t60");
    EXPECT_EQ(keyboardLine(drawnByItsPanel.get()), "keyboard\t10\t70\t110\t110");
    EXPECT_EQ(keyboardLine(note.get()), "keyboard\t0\t120\t400\t300");
    // Without a placement such a receiver is not marked.
    EXPECT_EQ(LinuxLayoutDump::describe(root.get(), {}, 1).find("keyboard"), std::string::npos);
    EXPECT_EQ(keyboardLine(nullptr), "");
}

TEST_F(LinuxLayoutDumpTest, DescribesTheViewsAMaximiserShowsInPlaceOfChildren) {
    qen::SmartPointer<qen::GadgetMaximize> maximize(new qen::GadgetMaximize());
    root->insertChild(maximize.get());
    qen::SmartPointer<qen::GadgetButton> primary(new qen::GadgetButton()), overlay(new qen::GadgetButton());
    primary->setContent("views", nullptr);
    overlay->setContent("one view", nullptr);
    for (qen::GadgetButton* button : {primary.get(), overlay.get()}) {
        button->setActiveSkipAnim(true);
        button->m_text->parseToTokens();
    }
    maximize->setPrimary(primary.get());
    const auto describedAfterTheRoot = [&] {
        const std::string all = LinuxLayoutDump::describe(root.get(), {}, 1);
        return all.substr(all.find("GadgetMaximize"));
    };
    EXPECT_EQ(describedAfterTheRoot(), "GadgetMaximize\t0\t0\t0\t0\t1\t\n"
                                       "gadget\t2\tGadgetButton\t0\t0\t0\t0\t1\tviews\n");
    // While a view is maximised only it is drawn.
    maximize->setOverlay(overlay.get());
    EXPECT_EQ(describedAfterTheRoot(), "GadgetMaximize\t0\t0\t0\t0\t1\t\n"
                                       "gadget\t2\tGadgetButton\t0\t0\t0\t0\t1\tone view\n");
}

TEST_F(LinuxLayoutDumpTest, ReplacesItsFileAfterEachFrameWithTheTextsDrawnSince) {
    const std::string path = temp / "layout";
    qen::TextActor text;
    text.setText("Inbox");
    text.parseToTokens();
    text.m_bounds = rect(5, 6, 50, 26);
    {
        static Gadget* s_root = nullptr;
        s_root = root.get();
        root->setBounds(rect(0, 0, 64, 48));
        LinuxLayoutDump dump(path, [] { return s_root; });
        ASSERT_NE(qen::g_textDrawObserver, nullptr);
        qen::g_textDrawObserver(text);
        ASSERT_TRUE(dump.frameDrawn());
        EXPECT_EQ(temp.read("layout"),
                  "frame\t1\ngadget\t0\tGadget\t0\t0\t64\t48\t1\t\ntext\t5\t6\t50\t26\tInbox\n");
        struct stat status {};
        ASSERT_EQ(::stat(path.c_str(), &status), 0);
        // The screen may show patient names: only the owner reads the file.
        EXPECT_EQ(status.st_mode & 0777, 0600u);
        EXPECT_FALSE(temp.exists("layout.new"));

        ASSERT_TRUE(dump.frameDrawn());
        EXPECT_EQ(temp.read("layout"), "frame\t2\ngadget\t0\tGadget\t0\t0\t64\t48\t1\t\n");

        // At rest on that frame, until the next one.
        ASSERT_TRUE(dump.resting());
        EXPECT_EQ(temp.read("layout"), "frame\t2\ngadget\t0\tGadget\t0\t0\t64\t48\t1\t\nresting\n");
        ASSERT_TRUE(dump.frameDrawn());
        EXPECT_EQ(temp.read("layout"), "frame\t3\ngadget\t0\tGadget\t0\t0\t64\t48\t1\t\n");
    }
    // Gone with the dump: nothing is collected any more.
    EXPECT_EQ(qen::g_textDrawObserver, nullptr);

    // Nothing rests before the first frame.
    LinuxLayoutDump early(temp / "early", [] { return static_cast<Gadget*>(nullptr); });
    EXPECT_TRUE(early.resting());
    EXPECT_FALSE(temp.exists("early"));

    LinuxLayoutDump nowhere(temp / "missing/layout", [] { return static_cast<Gadget*>(nullptr); });
    EXPECT_FALSE(nowhere.frameDrawn());
}

} // namespace
