// qen::test::RecordingGadget: a gadget that writes every pass call, layout, insertion and its
// own destruction into a shared log as "name.call", and can run a hook inside each call, for
// tests of the gadget tree's order rules and of changes made to the tree during its passes.
#pragma once

#include "core/gui/qenGadget.h"
#include "core/rendering/qenRenderer.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace qen::test {

using CallLog = std::vector<std::string>;

class RecordingGadget : public Gadget {
    QEN_OBJECT(RecordingGadget)
public:
    RecordingGadget(std::string name, CallLog* log, int layer = 0)
        : m_name(std::move(name))
        , m_log(log) {
        m_layer = layer;
    }
    ~RecordingGadget() override { record("destroyed"); }

    void onRender(Renderer* r) override {
        record("render");
        if (r)
            tintSeen = r->getColor();
        hook("render");
        Gadget::onRender(r);
    }
    void onTouch(TouchState* t) override {
        record("touch");
        hook("touch");
        Gadget::onTouch(t);
    }
    void onBack() override {
        record("back");
        hook("back");
        Gadget::onBack();
    }
    void onTimer(float dt) override {
        record("timer");
        lastDt = dt;
        hook("timer");
        Gadget::onTimer(dt);
    }
    void onLayout() override {
        record("layout");
        ++layouts;
        hook("layout");
        Gadget::onLayout();
    }
    void onInsert() override {
        record("insert");
        parentAtInsert = m_parent;
    }
    bool isBlockingUnderlying() override { return blocking; }

    const std::string& name() const { return m_name; }

    // Runs inside every call above, after it was logged and before the base pass.
    std::function<void(const std::string& call)> onCall;
    bool blocking = false;
    int layouts = 0;
    float lastDt = 0;
    Float4 tintSeen;
    Gadget* parentAtInsert = nullptr;

private:
    void record(const char* call) {
        if (m_log)
            m_log->push_back(m_name + "." + call);
    }
    void hook(const char* call) {
        if (onCall)
            onCall(call);
    }

    std::string m_name;
    CallLog* m_log;
};

} // namespace qen::test
