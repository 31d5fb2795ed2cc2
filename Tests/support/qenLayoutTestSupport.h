// Helpers of the layout tests: rectangles written as four numbers, a gadget that reports a fixed
// natural height when laid out (as a wrapped text does), and a tree of plain children.
#pragma once

#include "core/gui/qenGadget.h"
#include "core/rendering/qenRect.h"
#include "core/types/qenSmartPointer.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace qen::test {

inline Rect rect(float x0, float y0, float x1, float y1) {
    return Rect{Float2(x0, y0), Float2(x1, y1)};
}

inline bool sameRect(const Rect& a, const Rect& b) {
    return a.leftTop == b.leftTop && a.rightBottom == b.rightBottom;
}

inline ::testing::AssertionResult rectIs(const Rect& actual, const Rect& expected) {
    if (sameRect(actual, expected))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "(" << actual.leftTop.x << ", " << actual.leftTop.y << ", " << actual.rightBottom.x << ", "
           << actual.rightBottom.y << ") != (" << expected.leftTop.x << ", " << expected.leftTop.y << ", "
           << expected.rightBottom.x << ", " << expected.rightBottom.y << ")";
}

// Reports `height` below its top as its laid-out extent.
class MeasuredGadget : public Gadget {
public:
    explicit MeasuredGadget(float height)
        : m_height(height) {}
    void onLayout() override { m_layoutBounds.rightBottom.y = m_layoutBounds.leftTop.y + m_height; }

private:
    float m_height;
};

// A parent with `count` plain children, inserted with the given layers (0 when none given).
struct GadgetRow {
    SmartPointer<Gadget> parent{new Gadget()};
    std::vector<Gadget*> children;

    Gadget* add(Gadget* child, int layer = 0) {
        child->setLayer(layer);
        parent->insertChild(child);
        children.push_back(child);
        return child;
    }
    Gadget* addSized(float w, float h, int layer = 0) {
        Gadget* child = add(new Gadget(), layer);
        child->setLayoutHintSize(Float2(w, h));
        return child;
    }
};

} // namespace qen::test
