// qen::LayoutMultiView: the whole split table for one to four views in portrait and in both
// landscape rotations, frame edges where views meet, invisible views, and a fifth view.
#include "core/gui/qenLayoutMultiView.h"

#include "support/qenLayoutTestSupport.h"
#include "support/qenSystemFixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using qen::Gadget;
using qen::LayoutMultiView;
using qen::Rect;
using qen::SmartPointer;
using qen::test::GadgetRow;
using qen::test::rect;
using qen::test::rectIs;

// Checks LayoutMultiView against a table of places, each a rectangle with its frame edges. The
// split depends on the number of visible views, on whether the bounds are wider than high and, for
// two or three views in wide bounds, on the interface rotation. Each case sets the rotation,
// builds as many views as it lists places, lays them out and compares them in the order they were
// added.
struct Place {
    Rect rect;
    // A sum of bits, as the table shows: 1 top, 2 bottom, 4 left, 8 right. An edge is kept where
    // the view touches the outer bounds and dropped where it meets another view, so the upper of
    // two stacked views has 15 − 2 = 13.
    int edges;
};

class LayoutMultiViewTest : public qen::test::SystemTest {
protected:
    GadgetRow views(int count) {
        GadgetRow row;
        row.parent->setLayout(SmartPointer<LayoutMultiView>(new LayoutMultiView()).get());
        for (int i = 0; i < count; ++i)
            row.add(new Gadget());
        return row;
    }
    void expectPlaces(GadgetRow& row, const std::vector<Place>& places) {
        // Stops here on a wrong count, before the loop can index past the end of the children.
        ASSERT_EQ(row.children.size(), places.size());
        for (size_t i = 0; i < places.size(); ++i) {
            EXPECT_TRUE(rectIs(row.children[i]->getBounds(), places[i].rect)) << "view " << i;
            EXPECT_EQ(row.children[i]->m_frameEdges, places[i].edges) << "view " << i;
        }
    }
};

TEST_F(LayoutMultiViewTest, SplitsByCountAspectAndOrientation) {
    struct Case {
        const char* name;
        Rect bounds;
        int orientation;
        std::vector<Place> places;
    };
    // Portrait bounds (0, 0, 301, 401): mx = round(150.5) = 151, my = round(200.5) = 201.
    // Landscape bounds (0, 0, 400, 300): mx = 200, my = 150.
    const Rect tall = rect(0, 0, 301, 401);
    const Rect wide = rect(0, 0, 400, 300);
    const Case cases[] = {
        {"1 tall", tall, 0, {{tall, 15}}},
        {"1 wide o3", wide, 3, {{wide, 15}}},
        {"1 wide o1", wide, 1, {{wide, 15}}},
        {"2 tall", tall, 0, {{rect(0, 0, 301, 201), 13}, {rect(0, 201, 301, 401), 14}}},
        {"2 square counts as tall",
         rect(0, 0, 100, 100),
         3,
         {{rect(0, 0, 100, 50), 13}, {rect(0, 50, 100, 100), 14}}},
        {"2 wide o3", wide, 3, {{rect(0, 0, 200, 300), 7}, {rect(200, 0, 400, 300), 11}}},
        {"2 wide o1", wide, 1, {{rect(200, 0, 400, 300), 11}, {rect(0, 0, 200, 300), 7}}},
        {"3 tall",
         tall,
         0,
         {{rect(0, 0, 151, 201), 5}, {rect(151, 0, 301, 201), 9}, {rect(0, 201, 301, 401), 14}}},
        {"3 wide o3",
         wide,
         3,
         {{rect(0, 150, 200, 300), 6}, {rect(0, 0, 200, 150), 5}, {rect(200, 0, 400, 300), 11}}},
        {"3 wide o1",
         wide,
         1,
         {{rect(200, 0, 400, 150), 9}, {rect(200, 150, 400, 300), 10}, {rect(0, 0, 200, 300), 7}}},
        {"4 tall",
         tall,
         0,
         {{rect(0, 0, 151, 201), 5},
          {rect(151, 0, 301, 201), 9},
          {rect(0, 201, 151, 401), 6},
          {rect(151, 201, 301, 401), 10}}},
        {"4 wide o3",
         wide,
         3,
         {{rect(0, 0, 200, 150), 5},
          {rect(200, 0, 400, 150), 9},
          {rect(0, 150, 200, 300), 6},
          {rect(200, 150, 400, 300), 10}}},
        {"4 wide o1",
         wide,
         1,
         {{rect(0, 0, 200, 150), 5},
          {rect(200, 0, 400, 150), 9},
          {rect(0, 150, 200, 300), 6},
          {rect(200, 150, 400, 300), 10}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before validateLayout(), because the layout reads the rotation while it places the
        // views.
        system().interfaceRotation = c.orientation;
        GadgetRow row = views(int(c.places.size()));
        row.parent->setBounds(c.bounds);
        row.parent->validateLayout();
        expectPlaces(row, c.places);
        EXPECT_TRUE(rectIs(row.parent->m_layoutBounds, c.bounds));
    }
}

TEST_F(LayoutMultiViewTest, InvisibleViewTakesNoPlace) {
    GadgetRow row = views(3);
    row.children[1]->deactivate();
    row.children[1]->setBounds(rect(1, 2, 3, 4));
    row.parent->setBounds(rect(0, 0, 100, 200));
    row.parent->validateLayout();
    // Two visible views remain, so the split for two applies: 200 high gives two halves of 100.
    EXPECT_TRUE(rectIs(row.children[0]->getBounds(), rect(0, 0, 100, 100)));
    // The layout passes over a hidden view and leaves the bounds set above as they were.
    EXPECT_TRUE(rectIs(row.children[1]->getBounds(), rect(1, 2, 3, 4)));
    EXPECT_EQ(row.children[1]->m_frameEdges, 15);
    EXPECT_TRUE(rectIs(row.children[2]->getBounds(), rect(0, 100, 100, 200)));
}

TEST_F(LayoutMultiViewTest, FifthViewGetsTheZeroRectangleAndNoEdges) {
    GadgetRow row = views(5);
    row.parent->setBounds(rect(0, 0, 100, 100));
    row.parent->validateLayout();
    EXPECT_TRUE(rectIs(row.children[3]->getBounds(), rect(50, 50, 100, 100)));
    // The first four views share the quarters as if there were no fifth. The extra view gets an
    // empty rectangle and edges 0, while a hidden one still reads 15.
    EXPECT_TRUE(rectIs(row.children[4]->getBounds(), rect(0, 0, 0, 0)));
    EXPECT_EQ(row.children[4]->m_frameEdges, 0);
}

} // namespace
