// qen::Application: the shared interface objects it holds, the order in which it lets them go,
// and how objects reach it through the System.
#include "core/system/qenApplication.h"
#include "core/gui/qenGadget.h"
#include "core/gui/qenGadgetDropdown.h"
#include "core/gui/qenGadgetHelp.h"
#include "core/system/qenSystem.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenWeakPointer.h"
#include "support/qenRecordingRenderer.h"
#include "support/qenSystemFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qen::Application;
using qen::SmartPointer;
using qen::WeakPointer;

// Each records its own destruction in a shared list.
struct DestructionLog {
    // Names in the order the destructors ran, first destroyed first.
    std::vector<std::string> names;
};

// This class and the three after it differ only in their base and the name they log. Each keeps a
// reference to the log, not a copy, so the log has to outlive every object that writes to it.
class LoggedRenderer : public qen::test::RecordingRenderer {
public:
    explicit LoggedRenderer(DestructionLog& log)
        : m_log(log) {}
    // The body of a derived destructor runs before its base destructors, so the name is logged
    // when the object's destruction begins.
    ~LoggedRenderer() override { m_log.names.push_back("renderer"); }

private:
    DestructionLog& m_log;
};

class LoggedGadget : public qen::Gadget {
public:
    explicit LoggedGadget(DestructionLog& log)
        : m_log(log) {}
    ~LoggedGadget() override { m_log.names.push_back("root"); }

private:
    DestructionLog& m_log;
};

class LoggedHelp : public qen::GadgetHelp {
public:
    explicit LoggedHelp(DestructionLog& log)
        : m_log(log) {}
    ~LoggedHelp() override { m_log.names.push_back("help"); }

private:
    DestructionLog& m_log;
};

class LoggedDropdown : public qen::GadgetDropdown {
public:
    explicit LoggedDropdown(DestructionLog& log)
        : m_log(log) {}
    ~LoggedDropdown() override { m_log.names.push_back("dropdown"); }

private:
    DestructionLog& m_log;
};

TEST(ApplicationTest, StartsWithEverySlotEmpty) {
    SmartPointer<Application> application = new Application();
    EXPECT_EQ(application->getRenderer(), nullptr);
    EXPECT_EQ(application->getHelpGadget(), nullptr);
    EXPECT_EQ(application->getDropdownGadget(), nullptr);
    const qen::Object& object = *application;
    EXPECT_STREQ(object.getDynamicClassName(), "Application");
}

TEST(ApplicationTest, SettingTheHeldRendererAgainKeepsItAlive) {
    SmartPointer<Application> application = new Application();
    qen::test::RecordingRenderer* renderer = new qen::test::RecordingRenderer();
    WeakPointer<qen::Renderer> watch(renderer);
    // Passing a raw pointer hands over the object's life: no smart pointer in the test holds it.
    application->setRenderer(renderer); // the application's is the only reference
    // With a count of 1, a setter that released the old object before referencing the new one
    // would destroy the renderer here and store a dangling pointer.
    application->setRenderer(renderer);
    ASSERT_TRUE(watch);
    EXPECT_EQ(application->getRenderer(), renderer);
    EXPECT_EQ(renderer->getReferenceCount(), 1);
}

TEST(ApplicationTest, SettersTakeTheNewObjectAndReleaseThePreviousOne) {
    SmartPointer<Application> application = new Application();
    SmartPointer<qen::GadgetHelp> first = new qen::GadgetHelp();
    SmartPointer<qen::GadgetHelp> second = new qen::GadgetHelp();
    application->setHelpGadget(first.get());
    // One reference from the test's smart pointer and one from the application.
    EXPECT_EQ(first->getReferenceCount(), 2);
    application->setHelpGadget(second.get());
    // Replacing the gadget gives back only the application's reference; the test's own keeps the
    // first one alive to be inspected.
    EXPECT_EQ(first->getReferenceCount(), 1);
    EXPECT_EQ(second->getReferenceCount(), 2);
    EXPECT_EQ(application->getHelpGadget(), second.get());
}

TEST(ApplicationTest, SettingNullReleasesTheHeldObjectAndEmptiesTheSlot) {
    SmartPointer<Application> application = new Application();
    SmartPointer<qen::Renderer> renderer = new qen::test::RecordingRenderer();
    SmartPointer<qen::Gadget> root = new qen::Gadget();
    SmartPointer<qen::GadgetHelp> help = new qen::GadgetHelp();
    SmartPointer<qen::GadgetDropdown> dropdown = new qen::GadgetDropdown();
    application->setRenderer(renderer.get());
    application->setRootGadget(root.get());
    application->setHelpGadget(help.get());
    application->setDropdownGadget(dropdown.get());
    // Confirms that the application does hold the root, so that the later count of 1 proves a
    // release. The root slot is checked by counts alone in this test, while the others are also
    // read back.
    EXPECT_EQ(root->getReferenceCount(), 2);

    application->setRenderer(nullptr);
    application->setRootGadget(nullptr);
    application->setHelpGadget(nullptr);
    application->setDropdownGadget(nullptr);
    EXPECT_EQ(application->getRenderer(), nullptr);
    EXPECT_EQ(application->getHelpGadget(), nullptr);
    EXPECT_EQ(application->getDropdownGadget(), nullptr);
    // The casts to the common base give the list a single element type; without them the four
    // different pointer types could not be deduced as one list.
    for (const qen::Object* object :
         {static_cast<const qen::Object*>(renderer.get()), static_cast<const qen::Object*>(root.get()),
          static_cast<const qen::Object*>(help.get()), static_cast<const qen::Object*>(dropdown.get())}) {
        SCOPED_TRACE(object->getDynamicClassName());
        // Only the test's smart pointer is left for each object.
        EXPECT_EQ(object->getReferenceCount(), 1);
    }
}

TEST(ApplicationTest, ReleasesTheOverlaysBeforeTheTreeAndTheTreeBeforeTheRenderer) {
    // Declared outside the block so that it is still alive when the application's end makes the
    // four destructors write to it.
    DestructionLog log;
    {
        SmartPointer<Application> application = new Application();
        // Set in the opposite order, so the release order is the destructor's own.
        application->setDropdownGadget(new LoggedDropdown(log));
        // As with the other setters here, the application receives the only reference, so each
        // object dies at the moment the application lets it go.
        application->setHelpGadget(new LoggedHelp(log));
        application->setRootGadget(new LoggedGadget(log));
        application->setRenderer(new LoggedRenderer(log));
        // Nothing may be destroyed while the slots are being filled; the names checked below then
        // come from the application's destruction alone.
        EXPECT_TRUE(log.names.empty());
    }
    EXPECT_EQ(log.names, (std::vector<std::string>{"dropdown", "help", "root", "renderer"}));
}

TEST(ApplicationTest, ObjectsFindNoApplicationWithoutASystem) {
    // Guards the precondition: a System left over from an earlier test would make the lookup below
    // meaningless.
    ASSERT_EQ(qen::internal::g_system, nullptr);
    EXPECT_EQ(qen::Object::application(), nullptr);
}

using ApplicationSystemTest = qen::test::SystemTest;

TEST_F(ApplicationSystemTest, SystemCreatesOneApplicationOnFirstRequestAndKeepsIt) {
    // This first request goes through the static lookup, and the two that follow, by either route,
    // must return the same object rather than a new one.
    Application* application = qen::Object::application();
    ASSERT_NE(application, nullptr);
    EXPECT_EQ(system().getApplication(), application);
    EXPECT_EQ(qen::Object::application(), application);
    // The lookup returns a plain pointer and adds no reference, so callers do not own what they
    // get.
    EXPECT_EQ(application->getReferenceCount(), 1); // the System's own
}

} // namespace
