// qen::GadgetActorProxy: the actor is drawn through the render pass unless the clip is empty,
// a null actor draws nothing, and the proxy keeps its actor alive.
#include "core/gui/qenGadgetActorProxy.h"

#include "core/rendering/qenActor.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenWeakPointer.h"
#include "support/qenRecordingGadget.h"
#include "support/qenRecordingRenderer.h"

#include <gtest/gtest.h>

namespace {

using qen::Gadget;
using qen::GadgetActorProxy;
using qen::SmartPointer;
using qen::test::RecordingRenderer;

// Counts its render calls and keeps the last renderer, to show that the proxy passes on the very
// renderer it was given.
class CountingActor : public qen::Actor {
public:
    void onRender(qen::Renderer* renderer) override {
        ++renders;
        lastRenderer = renderer;
    }
    int renders = 0;
    qen::Renderer* lastRenderer = nullptr;
};

// A root holding one counting actor, and a started renderer.
class GadgetActorProxyDrawTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Inserting an actor into a gadget wraps it in a proxy, so the tests reach the proxy
        // through the root's render pass.
        root.insertChild(actor.get());
        renderer.start();
    }
    Gadget root;
    SmartPointer<CountingActor> actor = new CountingActor;
    RecordingRenderer renderer;
};

TEST_F(GadgetActorProxyDrawTest, DrawsItsActorInTheRenderPass) {
    root.forwardRender(&renderer);
    EXPECT_EQ(actor->renders, 1);
    EXPECT_EQ(actor->lastRenderer, &renderer);
}

TEST_F(GadgetActorProxyDrawTest, DrawsNothingWhileTheClipIsEmpty) {
    // The two rectangles do not overlap, so their intersection is empty although neither is empty
    // itself. Both must be popped before drawing resumes.
    renderer.pushClip({500, 500, 600, 600});
    renderer.pushClip({0, 0, 10, 10});
    ASSERT_TRUE(renderer.isClipEmpty());
    root.forwardRender(&renderer);
    EXPECT_EQ(actor->renders, 0);
    renderer.popClip();
    renderer.popClip();
    root.forwardRender(&renderer);
    EXPECT_EQ(actor->renders, 1);
}

TEST(GadgetActorProxyTest, NullActorDrawsNothing) {
    Gadget root;
    // The cast tells the compiler that an actor is meant, since a bare nullptr has no actor type.
    GadgetActorProxy* proxy = root.insertChild(static_cast<qen::Actor*>(nullptr));
    EXPECT_EQ(proxy->m_actor, nullptr);
    RecordingRenderer renderer;
    renderer.start();
    root.forwardRender(&renderer);
    // With no actor the proxy must return before it touches the renderer, so even a null one is
    // accepted.
    proxy->onRender(nullptr);
}

TEST(GadgetActorProxyTest, DoesNotRenderItsOwnChildren) {
    qen::test::CallLog log;
    SmartPointer<GadgetActorProxy> proxy = new GadgetActorProxy(new CountingActor);
    proxy->insertChild(new qen::test::RecordingGadget("child", &log));
    // Drops anything logged during insertion, leaving only calls from the render pass.
    log.clear();
    RecordingRenderer renderer;
    renderer.start();
    proxy->forwardRender(&renderer);
    EXPECT_TRUE(log.empty());
}

TEST(GadgetActorProxyTest, KeepsItsActorAliveUntilItDies) {
    qen::WeakPointer<CountingActor> watch;
    {
        Gadget root;
        CountingActor* actor = new CountingActor;
        watch = actor;
        root.insertChild(actor);
        // The proxy holds the only counted reference; the raw and the weak pointer add none. The
        // actor therefore dies with the root at the end of the block.
        EXPECT_EQ(actor->getReferenceCount(), 1);
    }
    EXPECT_FALSE(watch);
}

} // namespace
