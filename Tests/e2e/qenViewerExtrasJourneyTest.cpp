// The viewer's extras walked through the built program on the CT phantom of the demo hospital
// (Tests/tools/qenPhantomStudy.h), driven by real X input: every annotation kind of the tools
// menu placed on its own slice and its value read from what the program draws, checked against
// the phantom's geometry and the annotations' formulas; the annotation list renaming one and
// deleting another; the level/window presets with the image's own settings, a user preset added
// after a window that is not a number was refused in words; and thick slabs, cine, the grid of
// two and four views with their cross lines and the view modes up to the 3D view; the wheel over
// the open tools menu of a small window scrolls its rows and never the slices. Positions come
// from the program's layout dump; the buttons that draw only an icon are found relative to the
// bounds of the view or window they belong to.
#include "support/qenDrawnEdges.h"
#include "support/qenJourney.h"
#include "support/qenNumberInText.h"
#include "tools/qenPhantomStudy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

namespace qen_viewer_extras_journey_test {

using namespace std::chrono_literals;
using qen::test::AlicePassword;
using qen::test::JourneyClient;
using qen::test::JourneyServer;
using qen::test::journeyText;
using qen::test::LayoutItem;
using qen::test::numberAfter;
using qen::test::RGBAPicture;
using qen::test::ScreenLayout;
using Phantom = qen::test::PhantomStudy;

constexpr double Pi = 3.14159265358979323846;

// The grey of the phantom's tissues at the series' own level 40 and window 400.
constexpr int WaterGrey = 102;
constexpr int SoftTissueGrey = 128;

int grey(const RGBAPicture& picture, int x, int y) {
    return picture.pixel(x, y)[0];
}

bool isGrey(const qen::test::RGBA& p) {
    return p[0] == p[1] && p[1] == p[2];
}

// A drawn text that matches the pattern whole, empty when there is none.
std::string drawnMatching(const ScreenLayout& layout, const std::string& pattern) {
    const LayoutItem* item = layout.matching(std::regex(pattern));
    return item ? item->text : std::string();
}

// Where the phantom lies on the screen, found from its picture: the water disc's edges on the
// row and the column through the view's centre. Voxel edges map linearly to window pixels.
struct PhantomOnScreen {
    double left = 0, top = 0; // window position of the edge of voxel (0, 0)
    double pixelsPerVoxel = 0;

    double x(double voxelX) const { return left + voxelX * pixelsPerVoxel; }
    double y(double voxelY) const { return top + voxelY * pixelsPerVoxel; }
    double voxelX(double windowX) const { return (windowX - left) / pixelsPerVoxel; }
    double voxelY(double windowY) const { return (windowY - top) / pixelsPerVoxel; }
};

// The disc is 224 voxels wide on the rows and columns through its centre (voxels 16 to 239).
constexpr int DiscFirstVoxel = 16;
constexpr int DiscVoxels = 224;

bool locatePhantom(const RGBAPicture& picture, const LayoutItem& view, PhantomOnScreen& out) {
    const int cx = view.centreX(), cy = view.centreY();
    // Water or soft tissue, not air; the view's centre lies in the water, once drawn.
    const auto inside = [&](int x, int y) {
        const qen::test::RGBA p = picture.pixel(x, y);
        return isGrey(p) && p[0] > WaterGrey / 2;
    };
    if (std::abs(grey(picture, cx, cy) - WaterGrey) > 2 || !isGrey(picture.pixel(cx, cy)))
        return false;
    int x0 = cx, x1 = cx, y0 = cy, y1 = cy;
    while (x0 > view.x0 && inside(x0 - 1, cy))
        --x0;
    while (x1 + 1 < view.x1 && inside(x1 + 1, cy))
        ++x1;
    while (y0 > view.y0 && inside(cx, y0 - 1))
        --y0;
    while (y1 + 1 < view.y1 && inside(cx, y1 + 1))
        ++y1;
    out.pixelsPerVoxel = (double(x1 + 1 - x0) + double(y1 + 1 - y0)) / (2.0 * DiscVoxels);
    out.left = x0 - DiscFirstVoxel * out.pixelsPerVoxel;
    out.top = y0 - DiscFirstVoxel * out.pixelsPerVoxel;
    return true;
}

// The region statistics of the voxels of slice `z` whose centres lie inside the ellipse (in
// voxels, axis-aligned), as the program must compute them over its resliced image.
struct RegionStatistics {
    size_t count = 0;
    double minimum = 1e300, maximum = -1e300, mean = 0, deviation = 0;
};

RegionStatistics phantomRegion(double cx, double cy, double a, double b, int z) {
    RegionStatistics s;
    std::vector<int> values;
    for (int y = 0; y < Phantom::Height; ++y)
        for (int x = 0; x < Phantom::Width; ++x) {
            const double dx = (x + 0.5 - cx) / a, dy = (y + 0.5 - cy) / b;
            if (dx * dx + dy * dy <= 1)
                values.push_back(Phantom::hu(x, y, z));
        }
    s.count = values.size();
    double sum = 0;
    for (const int v : values) {
        sum += v;
        s.minimum = std::min(s.minimum, double(v));
        s.maximum = std::max(s.maximum, double(v));
    }
    s.mean = sum / double(s.count);
    double squares = 0;
    for (const int v : values)
        squares += (v - s.mean) * (v - s.mean);
    s.deviation = std::sqrt(squares / double(s.count));
    return s;
}

// Lines are drawn smooth, so their pixels are told by hue: the selected annotation's blue, the
// active view's orange and the red of a transversal view that is not active.
bool blue(const qen::test::RGBA& p) {
    return p[2] > 200 && p[2] - p[0] > 150 && p[2] - p[1] > 60;
}
bool orange(const qen::test::RGBA& p) {
    return p[0] - p[2] > 100 && p[1] - p[2] > 30 && p[0] - p[1] > 30;
}
bool red(const qen::test::RGBA& p) {
    return p[0] - p[1] > 100 && std::abs(p[1] - p[2]) < 25;
}

size_t pixelsWhere(const RGBAPicture& picture, int x0, int y0, int x1, int y1,
                   bool (*test)(const qen::test::RGBA&)) {
    size_t count = 0;
    for (int y = std::max(y0, 0); y < std::min(y1, picture.height); ++y)
        for (int x = std::max(x0, 0); x < std::min(x1, picture.width); ++x)
            count += test(picture.pixel(x, y));
    return count;
}

// The grey that level/window gives a value: the window's lower edge black, its upper edge white;
// a negative window inverts.
double windowGrey(double value, double level, double window) {
    const double lower = level - std::abs(window) / 2;
    const double g = std::clamp((value - lower) / std::abs(window), 0.0, 1.0) * 255;
    return window < 0 ? 255 - g : g;
}

// The information text drawn in a view: the one holding the series line whose left edge lies at
// the view's left.
std::string informationIn(const ScreenLayout& layout, const LayoutItem& view) {
    for (const LayoutItem& item : layout.items)
        if (!item.gadget && item.text.find("Series: ") != std::string::npos && item.x0 >= view.x0 &&
            item.x0 < view.x0 + 20 && item.y0 >= view.y0 && item.y0 < view.y1)
            return item.text;
    return {};
}

// The render windows the layout shows, in drawing order.
std::vector<LayoutItem> renderWindows(const ScreenLayout& layout) {
    std::vector<LayoutItem> views;
    for (const LayoutItem& item : layout.items)
        if (item.gadget && item.className == "GadgetRenderWindow")
            views.push_back(item);
    return views;
}

class ViewerExtrasJourneyTest : public qen::test::JourneyTest {
protected:
    void TearDown() override {
        EXPECT_TRUE(client.stop());
        EXPECT_TRUE(server.stop());
        JourneyTest::TearDown();
    }

    // Signs in as alice and opens the phantom's series from the inbox: the study's row, then
    // the series' row; ends when the view shows its middle slice at the series' own window.
    void openPhantom() {
        ASSERT_TRUE(server.start(demoConfig()));
        ASSERT_NO_FATAL_FAILURE(startSignedIn(client, server, "alice", AlicePassword));
        ASSERT_NO_FATAL_FAILURE(tap("Study: " + std::string(Phantom::StudyDescription)));
        ASSERT_NO_FATAL_FAILURE(tap("Series: " + std::string(Phantom::SeriesDescription)));
        ASSERT_TRUE(client.waitForLayout("the phantom's middle slice", [](const ScreenLayout& layout) {
            return layout.shows(journeyText("slice") + ": 33/64") && layout.shows("Level: 40 Window: 400") &&
                   layout.topmost("GadgetRenderWindow");
        }));
        const ScreenLayout opened = client.layout();
        view = *opened.topmost("GadgetRenderWindow");
        // The slice shows once its cubes have arrived.
        ASSERT_TRUE(client.waitForPicture("the water disc", [&](const RGBAPicture& picture) {
            return locatePhantom(picture, view, phantom);
        }));
        ASSERT_TRUE(client.waitForStill());
        ASSERT_TRUE(locatePhantom(client.screenshot(), view, phantom));
    }

    // The information text of the first view, empty when not shown.
    std::string information(const ScreenLayout& layout) const { return informationIn(layout, view); }

    ::testing::AssertionResult showsSlice(int number) {
        const std::string text = journeyText("slice") + ": " + std::to_string(number) + "/64";
        return client.waitForLayout(text, [&](const ScreenLayout& layout) { return layout.shows(text); });
    }

    // Opens the tools menu: the tool button at the top bar's left.
    void openToolsMenu() {
        ASSERT_TRUE(client.waitForStill());
        const ScreenLayout layout = client.layout();
        const LayoutItem* bar = nullptr;
        for (const LayoutItem& item : layout.items)
            if (item.gadget && item.className == "GadgetToolBar" && item.y0 == 0)
                bar = &item;
        ASSERT_TRUE(bar);
        client.click(bar->x0 + (bar->y1 - bar->y0) * 3 / 4, bar->centreY());
    }
    // Opens the tools menu and clicks the entry.
    void chooseTool(const std::string& key) {
        ASSERT_NO_FATAL_FAILURE(openToolsMenu());
        ASSERT_NO_FATAL_FAILURE(tap(journeyText(key)));
        ASSERT_TRUE(client.waitForStill());
    }

    // The next slice, up the series (away from the slices that hold the bone).
    void nextSlice(int number) {
        client.wheel(view.centreX(), view.y0 + 60, -1);
        ASSERT_TRUE(showsSlice(number));
        ASSERT_TRUE(client.waitForStill());
    }

    // Splits the first view with its split button; `views` gets the two views, left to right.
    void splitInTwo(std::vector<LayoutItem>& views) {
        client.click(view.x1 - 55, view.y0 + 21);
        ASSERT_TRUE(client.waitForLayout("two views", [&](const ScreenLayout& layout) {
            views = renderWindows(layout);
            return views.size() == 2;
        }));
        // Where the views are once the picture rests: the grid slides into place.
        ASSERT_TRUE(client.waitForStill());
        views = renderWindows(client.layout());
        ASSERT_EQ(views.size(), 2u);
        std::sort(views.begin(), views.end(),
                  [](const LayoutItem& a, const LayoutItem& b) { return a.x0 < b.x0; });
    }

    // The default places of annotation handles in the view (window pixels).
    double cx() const { return (view.x0 + view.x1) / 2.0; }
    double cy() const { return (view.y0 + view.y1) / 2.0; }
    double W() const { return view.x1 - view.x0; }
    double H() const { return view.y1 - view.y0; }

    std::string waitForDrawn(const std::string& pattern) {
        std::string found;
        EXPECT_TRUE(client.waitForLayout(pattern, [&](const ScreenLayout& layout) {
            found = drawnMatching(layout, pattern);
            return !found.empty();
        }));
        return found;
    }

    // What shows the text once the picture has come to rest: windows slide in, and a place read
    // while they move is not where they stop.
    // A slow machine may draw no frame between the two pictures of waitForStill, so the place
    // must also hold over a frame the program drew, or over 400 ms when it draws none (an idle
    // program draws no frame while nothing changes).
    LayoutItem settled(const std::string& text) {
        EXPECT_TRUE(client.waitForStill());
        LayoutItem item, last;
        uint64_t since = 0;
        auto seen = std::chrono::steady_clock::now();
        EXPECT_TRUE(client.waitForLayout("\"" + text + "\" at rest", [&](const ScreenLayout& layout) {
            const LayoutItem* found = layout.find(text);
            if (!found)
                return false;
            if (since == 0 || found->x0 != last.x0 || found->y0 != last.y0 || found->x1 != last.x1 ||
                found->y1 != last.y1) {
                last = *found;
                since = layout.frame;
                seen = std::chrono::steady_clock::now();
                return false;
            }
            item = *found;
            return layout.frame > since || std::chrono::steady_clock::now() - seen >= 400ms;
        }));
        return item;
    }
    void tap(const std::string& text) { client.click(settled(text)); }
    // A picture for whoever looks at the journey, once the screen has come to rest.
    void checkpoint(const std::string& name) {
        ASSERT_TRUE(client.waitForStill());
        client.savePicture(name);
    }

    JourneyServer server{temp, "server"};
    JourneyClient client{temp, "client"};
    LayoutItem view;
    PhantomOnScreen phantom;
};

TEST_F(ViewerExtrasJourneyTest, EveryAnnotationKindMeasuresThePhantomAndTheListRenamesAndDeletes) {
    ASSERT_NO_FATAL_FAILURE(openPhantom());
    const int row = int(std::lround(cy()));

    // A measurement across the soft-tissue square: its ends dragged from their places (a third
    // of the view's width apart on its middle row) onto the square's edges as the picture shows
    // them. 48 voxels of 0.7 mm; each end lands within a window pixel (0.27 mm).
    ASSERT_NO_FATAL_FAILURE(chooseTool("measurement"));
    waitForDrawn("\\d+\\.\\dmm");
    const RGBAPicture before = client.screenshot();
    int squareLeft = -1, squareRight = -1;
    for (int x = view.x0; x < view.centreX(); ++x)
        if (isGrey(before.pixel(x, row - 20)) &&
            grey(before, x, row - 20) >= (WaterGrey + SoftTissueGrey) / 2) {
            squareLeft = squareLeft < 0 ? x : squareLeft;
            squareRight = x + 1;
        }
    ASSERT_GT(squareLeft, 0) << "no soft-tissue square left of the centre";
    EXPECT_NEAR(phantom.voxelX(squareLeft), Phantom::SoftTissueX0, 1.0);
    client.drag(int(std::lround(cx() - W() / 6)), row, squareLeft, row);
    client.drag(int(std::lround(cx() + W() / 6)), row, squareRight, row);
    const double squareWidth = (Phantom::SoftTissueX1 - Phantom::SoftTissueX0) * Phantom::SpacingX;
    std::string length;
    ASSERT_TRUE(client.waitForLayout("the square's width", [&](const ScreenLayout& layout) {
        length = drawnMatching(layout, "\\d+\\.\\dmm");
        return !length.empty() && std::abs(std::atof(length.c_str()) - squareWidth) <= 0.6;
    })) << length;
    ASSERT_NO_FATAL_FAILURE(checkpoint("measurement"));

    // A region of interest at its place: centred, semi-axes of a sixth of the view's width and
    // height; the phantom's voxels under it give its statistics.
    ASSERT_NO_FATAL_FAILURE(nextSlice(34));
    ASSERT_NO_FATAL_FAILURE(chooseTool("roi"));
    const std::string stats = waitForDrawn("count: [\\s\\S]*");
    ASSERT_NO_FATAL_FAILURE(checkpoint("region"));
    const RegionStatistics expected =
        phantomRegion(phantom.voxelX(cx()), phantom.voxelY(cy()), W() / 6 / phantom.pixelsPerVoxel,
                      H() / 6 / phantom.pixelsPerVoxel, 33);
    EXPECT_NEAR(numberAfter(stats, "count: "), double(expected.count), expected.count * 0.015) << stats;
    EXPECT_EQ(numberAfter(stats, "min: "), expected.minimum) << stats;
    EXPECT_EQ(numberAfter(stats, "max: "), expected.maximum) << stats;
    EXPECT_NEAR(numberAfter(stats, "avg: "), expected.mean, 0.3) << stats;
    EXPECT_NEAR(numberAfter(stats, "stddev: "), expected.deviation, 0.5) << stats;

    // An angle at its place: vertex a sixth of the width left of the centre, arms to a sixth
    // right of it and a tenth of the height up and down.
    ASSERT_NO_FATAL_FAILURE(nextSlice(35));
    ASSERT_NO_FATAL_FAILURE(chooseTool("angle"));
    const std::string angle = waitForDrawn(journeyText("inner") + " : [\\s\\S]*");
    const double inner = 2 * std::atan((H() / 10) / (W() / 3)) * 180 / Pi;
    EXPECT_NEAR(numberAfter(angle, journeyText("inner") + " : "), inner, 0.06) << angle;
    EXPECT_NEAR(numberAfter(angle, journeyText("outer") + " : "), 360 - inner, 0.06) << angle;

    // A length ratio whose second line is dragged to half the first's length.
    ASSERT_NO_FATAL_FAILURE(nextSlice(36));
    ASSERT_NO_FATAL_FAILURE(chooseTool("length-ratio"));
    waitForDrawn("[\\d.]+mm\n1 : 1\\.0");
    const int lower = int(std::lround(cy() + H() / 10));
    client.drag(int(std::lround(cx() + W() / 6)), lower, int(std::lround(cx())), lower);
    const std::string first = waitForDrawn("[\\d.]+mm\n1 : 0\\.5");
    const std::string second = waitForDrawn("[\\d.]+mm\nratio 1 : 2\\.0");
    EXPECT_NEAR(std::atof(second.c_str()) * 2, std::atof(first.c_str()), 0.25) << first << " / " << second;

    // A remote angle whose second line's end is dragged up by 100 pixels.
    ASSERT_NO_FATAL_FAILURE(nextSlice(37));
    ASSERT_NO_FATAL_FAILURE(chooseTool("remote-angle"));
    waitForDrawn("0\\.00°");
    client.drag(int(std::lround(cx() + W() / 6)), lower, int(std::lround(cx() + W() / 6)), lower - 100);
    const double remote = std::atan(100 / (W() / 3)) * 180 / Pi;
    std::string remoteText;
    ASSERT_TRUE(client.waitForLayout("the remote angle",
                                     [&](const ScreenLayout& layout) {
                                         remoteText = drawnMatching(layout, "\\d+\\.\\d\\d°");
                                         return !remoteText.empty() &&
                                                std::abs(std::atof(remoteText.c_str()) - remote) < 0.3;
                                     }))
        << remoteText << " for " << remote;

    // An arrow: its head's strokes leave its tip at 36 degrees, in the selected colour.
    ASSERT_NO_FATAL_FAILURE(nextSlice(38));
    const int tipX = int(std::lround(cx() - W() / 6));
    const auto headPixels = [&](const RGBAPicture& picture) {
        return pixelsWhere(picture, tipX + 3, row - 40, tipX + 40, row - 3, blue) +
               pixelsWhere(picture, tipX + 3, row + 3, tipX + 40, row + 40, blue);
    };
    EXPECT_EQ(headPixels(client.screenshot()), 0u);
    ASSERT_NO_FATAL_FAILURE(chooseTool("arrow"));
    ASSERT_TRUE(client.waitForPicture("the arrow's head",
                                      [&](const RGBAPicture& picture) { return headPixels(picture) >= 16; }));
    client.savePicture("arrow");

    // A note: its bubble shows the placeholder, a double click on it opens the keyboard.
    ASSERT_NO_FATAL_FAILURE(nextSlice(39));
    ASSERT_NO_FATAL_FAILURE(chooseTool("note"));
    LayoutItem bubble;
    ASSERT_TRUE(client.waitFor(journeyText("insert-note"), bubble));
    client.doubleClick(bubble.centreX(), bubble.centreY());
    ASSERT_TRUE(client.waitForStill());
    client.type("check the rim");
    ASSERT_TRUE(client.waitFor("check the rim", bubble));
    ASSERT_NO_FATAL_FAILURE(checkpoint("note"));

    // A measurement across the big water disc, on the row through the view's centre: its ends
    // dragged onto the disc's edges as drawn (where the grey is half the water's). The tool puts
    // them a sixth of the view's width either side of its centre and a drag moves them by whole
    // pixels, so each lands within half a pixel of its edge, where it is known to the fraction.
    // 224 voxels of 0.7 mm, 156.8 mm, read at the scale of the disc as drawn: what the ends miss
    // of the edges is all the reading may differ by, to its last digit.
    ASSERT_NO_FATAL_FAILURE(nextSlice(40));
    const RGBAPicture bare = client.screenshot();
    const double discLeft = qen::test::drawnEdge(bare, true, row, phantom.x(DiscFirstVoxel), WaterGrey / 2.0);
    const double discRight =
        qen::test::drawnEdge(bare, true, row, phantom.x(DiscFirstVoxel + DiscVoxels), WaterGrey / 2.0);
    ASSERT_TRUE(std::isfinite(discLeft) && std::isfinite(discRight)) << discLeft << ", " << discRight;
    ASSERT_NO_FATAL_FAILURE(chooseTool("measurement"));
    waitForDrawn("\\d+\\.\\dmm");
    double ends[2];
    for (const int end : {0, 1}) {
        const double start = end == 0 ? cx() - W() / 6 : cx() + W() / 6;
        const double edge = end == 0 ? discLeft : discRight;
        const double fraction = start - std::lround(start);
        const long to = std::lround(edge - fraction);
        client.drag(int(std::lround(start)), row, int(to), row);
        ends[end] = double(to) + fraction;
    }
    const double discMillimetres = DiscVoxels * Phantom::SpacingX;
    const double expectedLength = discMillimetres * (ends[1] - ends[0]) / (discRight - discLeft);
    std::string discLength;
    ASSERT_TRUE(client.waitForLayout("the disc's width",
                                     [&](const ScreenLayout& layout) {
                                         discLength = drawnMatching(layout, "\\d+\\.\\dmm");
                                         return !discLength.empty() &&
                                                std::abs(std::atof(discLength.c_str()) - expectedLength) <=
                                                    0.08;
                                     }))
        << discLength << " for " << expectedLength << " mm (edges " << discLeft << ", " << discRight
        << "; ends " << ends[0] << ", " << ends[1] << ")";
    // Within a pixel (the 0.26 mm a pixel shows here) of the disc's own width, and its last digit.
    const double millimetresPerPixel = discMillimetres / (discRight - discLeft);
    EXPECT_NEAR(std::atof(discLength.c_str()), discMillimetres, millimetresPerPixel + 0.05) << discLength;
    ASSERT_NO_FATAL_FAILURE(checkpoint("disc-measurement"));

    // The annotation list: one row a kind, in the order made, each on its slice.
    ASSERT_NO_FATAL_FAILURE(chooseTool("annotation-list"));
    const std::vector<std::pair<std::string, int>> rows = {{"measurement", 33},
                                                           {"roi-single-line", 34},
                                                           {"angle", 35},
                                                           {"length-ratio-single-line", 36},
                                                           {"remote-angle-single-line", 37},
                                                           {"arrow", 38},
                                                           {"note", 39}};
    ASSERT_TRUE(client.waitForLayout("the seven rows", [&](const ScreenLayout& layout) {
        return std::all_of(rows.begin(), rows.end(), [&](const auto& entry) {
            return layout.find(journeyText(entry.first) + " 1") &&
                   layout.shows("XY, " + journeyText("slice") + ": " + std::to_string(entry.second));
        });
    }));
    ASSERT_NO_FATAL_FAILURE(checkpoint("annotation-list"));
    const ScreenLayout list = client.layout();
    const LayoutItem title = *list.find(journeyText("annotation-list"));
    const int toolbarY = list.topmost("GadgetTreeList")->y1 - 65;
    const auto rowOf = [&](const std::string& name) { return settled(name); };

    // A row tapped moves the view to its annotation's slice, where it is drawn.
    client.click(rowOf(journeyText("arrow") + " 1"));
    ASSERT_TRUE(showsSlice(38));
    ASSERT_TRUE(client.waitForPicture("the arrow again",
                                      [&](const RGBAPicture& picture) { return headPixels(picture) >= 16; }));

    // Rename: edit mode (the list icon of the lower tool bar), the row marked, the pencil.
    client.click(title.x0 - 38, toolbarY);
    ASSERT_TRUE(client.waitForStill());
    client.click(rowOf(journeyText("roi-single-line") + " 1"));
    ASSERT_TRUE(client.waitForStill());
    client.click(title.x0 + 37, toolbarY);
    const LayoutItem nameLabel = settled(journeyText("name") + ":");
    const LayoutItem cancel = settled("Cancel");
    client.click(cancel.x1 - 16, nameLabel.centreY());
    client.type("Water disc");
    settled("Water disc");
    ASSERT_NO_FATAL_FAILURE(tap(journeyText("ok")));
    ASSERT_TRUE(client.waitForLayout("the new name in the list", [&](const ScreenLayout& layout) {
        return layout.find("Water disc") && !layout.find(journeyText("roi-single-line") + " 1") &&
               !layout.topmost("GadgetAnnotEdit");
    }));

    // Delete: the arrow's row marked, the trash can; gone from the list and from the view.
    client.click(rowOf(journeyText("arrow") + " 1"));
    ASSERT_TRUE(client.waitForStill());
    client.click(title.x0, toolbarY);
    ASSERT_TRUE(client.waitForLayout("the list without the arrow", [&](const ScreenLayout& layout) {
        return !layout.find(journeyText("arrow") + " 1") && layout.find("Water disc");
    }));
    ASSERT_TRUE(client.waitForPicture("the view without the arrow",
                                      [&](const RGBAPicture& picture) { return headPixels(picture) == 0; }));
    ASSERT_NO_FATAL_FAILURE(checkpoint("arrow-deleted"));
    qen::test::expectCleanJourney({&client}, {&server}, withPatient({AlicePassword}));
}

TEST_F(ViewerExtrasJourneyTest, PresetsSetTheWindowAndAUserPresetIsAddedAfterABadWindowIsRefused) {
    ASSERT_NO_FATAL_FAILURE(openPhantom());
    // Probes: the water beside the centre, the soft-tissue square's middle, the air in the
    // image's corner.
    const int waterX = int(phantom.x(160.5)), waterY = int(phantom.y(60.5));
    const int softX = int(phantom.x(72.5)), softY = int(phantom.y(128.5));
    const int airX = int(phantom.x(4.5)), airY = int(phantom.y(4.5));
    const auto shows = [&](double level, double window) {
        return [=](const RGBAPicture& picture) {
            return std::abs(grey(picture, waterX, waterY) - windowGrey(Phantom::Water, level, window)) <= 3 &&
                   std::abs(grey(picture, softX, softY) - windowGrey(Phantom::SoftTissue, level, window)) <=
                       3 &&
                   std::abs(grey(picture, airX, airY) - windowGrey(Phantom::Air, level, window)) <= 3;
        };
    };
    ASSERT_TRUE(client.waitForPicture("the series' own window", shows(40, 400)));

    // The preset button of the view (its lower right, above the view-mode button).
    client.click(view.x1 - 22, view.y1 - 56);
    const LayoutItem brain = settled(journeyText("brain"));
    client.savePicture("presets");
    client.click(brain);
    ASSERT_TRUE(client.waitForLayout("level 42, window 155", [](const ScreenLayout& layout) {
        return layout.shows("Level: 42 Window: 155");
    }));
    ASSERT_TRUE(client.waitForPicture("the brain window", shows(42, 155)));

    // The image's full range, then inverted: air turns white.
    ASSERT_NO_FATAL_FAILURE(tap(journeyText("full")));
    const double fullLevel = (Phantom::Minimum + Phantom::Maximum) / 2,
                 fullWindow = Phantom::Maximum - Phantom::Minimum;
    ASSERT_TRUE(client.waitForPicture("the full range", shows(fullLevel, fullWindow)));
    ASSERT_NO_FATAL_FAILURE(tap(journeyText("invert")));
    ASSERT_TRUE(client.waitForLayout("the inverted mark", [&](const ScreenLayout& layout) {
        return layout.shows("Level: -150 Window: 1700 (" + journeyText("inverted") + ")");
    }));
    ASSERT_TRUE(client.waitForPicture("the inverted full range", shows(fullLevel, -fullWindow)));
    ASSERT_NO_FATAL_FAILURE(checkpoint("inverted"));

    // A new preset (the plus of the list's lower tool bar) starts from the view's level and
    // window; its three fields start at one x.
    const ScreenLayout list = client.layout();
    const LayoutItem title = *list.find("Level Window");
    const int toolbarY = list.topmost("GadgetTreeList")->y1 - 65;
    client.click(title.x0, toolbarY);
    const LayoutItem name = settled(journeyText("new-preset"));
    const LayoutItem level = settled("-150"), window = settled("1700");
    client.savePicture("preset-dialog");
    EXPECT_EQ(level.x0, name.x0);
    EXPECT_EQ(window.x0, name.x0);
    const LayoutItem cancel = settled(journeyText("cancel"));
    const auto retype = [&](const LayoutItem& field, const std::string& text) {
        client.click(field.x0 + 40, field.centreY());
        ASSERT_TRUE(client.waitForStill());
        client.click(cancel.x1 - 16, field.centreY());
        client.type(text);
        LayoutItem typed;
        ASSERT_TRUE(client.waitFor(text, typed));
    };

    // The name field has the keyboard. A tap at the end of the window field with a word typed
    // right behind it, taken in one step by a program held up meanwhile, puts the whole word
    // there (the keyboard moves to a field of another kind on the way). A window that is not a
    // number is refused in words, and the dialog comes back with it.
    ASSERT_TRUE(client.clickAndTypeInOneStep(window.x1 - 40, window.centreY(), "wide"));
    LayoutItem typed;
    ASSERT_TRUE(client.waitFor("1700wide", typed));
    ASSERT_NO_FATAL_FAILURE(tap(journeyText("ok")));
    settled(journeyText("invalid-window"));
    client.savePicture("bad-window");
    ASSERT_NO_FATAL_FAILURE(tap(journeyText("ok")));
    ASSERT_TRUE(client.waitForLayout("the dialog again", [](const ScreenLayout& layout) {
        return !layout.topmost("GadgetDialog") && layout.topmost("GadgetLWEdit") && layout.find("1700wide");
    }));
    ASSERT_TRUE(client.waitForStill());
    const ScreenLayout refused = client.layout();
    ASSERT_NO_FATAL_FAILURE(retype(*refused.find("1700wide"), "1200"));
    ASSERT_NO_FATAL_FAILURE(retype(name, "Abdomen wide"));
    ASSERT_NO_FATAL_FAILURE(tap(journeyText("ok")));

    // The new row, and the preset applied from it.
    ASSERT_TRUE(client.waitForLayout("the new row's values", [](const ScreenLayout& layout) {
        return layout.shows("L: -150, W: 1200") && !layout.topmost("GadgetLWEdit");
    }));
    client.click(settled("Abdomen wide"));
    ASSERT_TRUE(client.waitForPicture("the new preset", shows(-150, 1200)));
    ASSERT_TRUE(client.waitForLayout("its level and window", [](const ScreenLayout& layout) {
        return layout.shows("Level: -150 Window: 1200\n");
    }));
    ASSERT_NO_FATAL_FAILURE(checkpoint("new-preset"));
    qen::test::expectCleanJourney({&client}, {&server}, withPatient({AlicePassword}));
}

TEST_F(ViewerExtrasJourneyTest, ThickSlabsCineAndTheGridOfViewsUpToThe3DView) {
    ASSERT_NO_FATAL_FAILURE(openPhantom());
    // The middle slice lies just past the bone, which a slab of one slice on each side reaches.
    const int boneX = int(phantom.x(184.5)), boneY = int(phantom.y(128.5));
    const auto bone = [&](const RGBAPicture& picture) { return grey(picture, boneX, boneY) >= 250; };
    EXPECT_NEAR(grey(client.screenshot(), boneX, boneY), WaterGrey, 3);
    ASSERT_NO_FATAL_FAILURE(chooseTool("thick-slices"));
    client.drag(view.centreX(), view.y0 + 80, view.centreX(), view.y1 - 80);
    std::string info;
    ASSERT_TRUE(client.waitForLayout("a slab count", [&](const ScreenLayout& layout) {
        info = information(layout);
        return info.find(journeyText("slabs") + ": ") != std::string::npos;
    }));
    const double slabs = numberAfter(info, journeyText("slabs") + ": ");
    EXPECT_TRUE(slabs >= 3 && slabs <= 11 && int(slabs) % 2 == 1) << info;
    ASSERT_TRUE(client.waitForPicture("the bone of the slab's first slices", bone));
    ASSERT_NO_FATAL_FAILURE(checkpoint("thick-slab"));

    // Cine: the timeline takes the wheel's place; play moves the slice, pause holds it.
    ASSERT_NO_FATAL_FAILURE(chooseTool("cine"));
    LayoutItem timeline;
    ASSERT_TRUE(client.waitForLayout("the cine timeline", [&](const ScreenLayout& layout) {
        const LayoutItem* found = layout.topmost("GadgetTimeline");
        timeline = found ? *found : LayoutItem();
        return found != nullptr;
    }));
    client.click(timeline.x0 + 14, timeline.centreY());
    const std::string middle = journeyText("slice") + ": 33/64";
    ASSERT_TRUE(client.waitForLayout("the slice moving", [&](const ScreenLayout& layout) {
        return !information(layout).empty() && information(layout).find(middle) == std::string::npos;
    }));
    client.click(timeline.x0 + 14, timeline.centreY());
    ASSERT_TRUE(client.waitForStill());
    const std::string paused = information(client.layout());
    const std::string slice = paused.substr(0, paused.find('\n'));
    // A playing film never lets the program rest: once it rests, the film stands where it paused.
    ScreenLayout rest;
    ASSERT_TRUE(
        client.waitForLayout("the program at rest on the paused film", [&](const ScreenLayout& layout) {
            rest = layout;
            return layout.resting;
        }));
    EXPECT_EQ(information(rest).substr(0, paused.find('\n')), slice);
    client.savePicture("cine-paused");
    ASSERT_NO_FATAL_FAILURE(chooseTool("cine"));

    // Two views: the new one (active, on the right) turned coronal; each shows the other's plane
    // as a cross line, in the other's frame colour: the active view's orange, a transversal
    // view's red.
    std::vector<LayoutItem> views;
    ASSERT_NO_FATAL_FAILURE(splitInTwo(views));
    client.click(views[1].x1 - 22, views[1].y1 - 22);
    const auto crossLine = [](const LayoutItem& v, bool (*colour)(const qen::test::RGBA&)) {
        return [=](const RGBAPicture& picture) {
            return pixelsWhere(picture, v.x0 + 6, v.centreY() - 60, v.x1 - 6, v.centreY() + 60, colour) >=
                   200;
        };
    };
    ASSERT_TRUE(
        client.waitForPicture("the coronal plane across the transversal view", crossLine(views[0], orange)));
    ASSERT_TRUE(
        client.waitForPicture("the transversal plane across the coronal view", crossLine(views[1], red)));
    ASSERT_NO_FATAL_FAILURE(checkpoint("two-views"));

    // Four views: the active one (framed in orange) split twice more, beside its maximise
    // button now.
    for (const size_t count : {3u, 4u}) {
        const RGBAPicture picture = client.screenshot();
        const auto active = std::find_if(views.begin(), views.end(), [&](const LayoutItem& v) {
            return orange(picture.pixel(v.centreX(), v.y0));
        });
        ASSERT_NE(active, views.end()) << "no view framed as the active one";
        client.click(active->x1 - 89, active->y0 + 21);
        ASSERT_TRUE(client.waitForLayout(std::to_string(count) + " views", [&](const ScreenLayout& layout) {
            views = renderWindows(layout);
            return views.size() == count;
        }));
        ASSERT_TRUE(client.waitForStill());
    }
    client.savePicture("four-views");

    // The transversal view shows the active coronal view's plane.
    const ScreenLayout four = client.layout();
    const RGBAPicture fourPicture = client.screenshot();
    const auto transversal = std::find_if(views.begin(), views.end(), [&](const LayoutItem& v) {
        return informationIn(four, v).find("/64") != std::string::npos;
    });
    ASSERT_NE(transversal, views.end());
    EXPECT_GE(pixelsWhere(fourPicture, transversal->x0 + 6, transversal->y0 + 6, transversal->x1 - 6,
                          transversal->y1 - 6, orange),
              150u);

    // The active view's mode steps on: sagittal through the middle misses both squares, so the
    // bone the coronal plane cuts is gone; then the 3D view, whose planes show the phantom's
    // water in grey.
    const auto activeView = [&](LayoutItem& found) {
        return client.waitForLayout("the active view", [&](const ScreenLayout& layout) {
            const RGBAPicture picture = client.screenshot();
            for (const LayoutItem& v : renderWindows(layout))
                if (picture.width > 0 && orange(picture.pixel(v.centreX(), v.y0)))
                    found = v;
            return found.x1 > found.x0;
        });
    };
    // Grey pixels in the view's middle, clear of its buttons, scale bar and texts.
    const auto count = [](const LayoutItem& v, int low, int high) {
        return [=](const RGBAPicture& picture) {
            const int w = v.x1 - v.x0, h = v.y1 - v.y0;
            size_t n = 0;
            for (int y = v.y0 + h / 8; y < v.y0 + h * 5 / 8; ++y)
                for (int x = v.x0 + w / 8; x < v.x1 - w / 8; ++x) {
                    const qen::test::RGBA p = picture.pixel(x, y);
                    n += isGrey(p) && p[0] >= low && p[0] <= high;
                }
            return n;
        };
    };
    LayoutItem active;
    ASSERT_TRUE(activeView(active));
    ASSERT_GT(count(active, 250, 255)(client.screenshot()), 1000u) << "no bone in the coronal view";
    client.click(active.x1 - 22, active.y1 - 22);
    ASSERT_TRUE(client.waitForPicture("the sagittal plane without bone", [&](const RGBAPicture& picture) {
        return count(active, 250, 255)(picture) < 50 &&
               count(active, WaterGrey - 4, WaterGrey + 4)(picture) > 5000;
    }));
    ASSERT_NO_FATAL_FAILURE(checkpoint("sagittal"));
    client.click(active.x1 - 22, active.y1 - 22);
    ASSERT_TRUE(client.waitForLayout("the 3D view", [&](const ScreenLayout& layout) {
        for (const LayoutItem& v : renderWindows(layout))
            if (v.x0 == active.x0 && v.y0 == active.y0)
                return informationIn(layout, v).find(journeyText("slice") + ": ") == std::string::npos &&
                       !informationIn(layout, v).empty();
        return false;
    }));
    ASSERT_TRUE(activeView(active));
    ASSERT_TRUE(client.waitForPicture("the phantom in 3D", [&](const RGBAPicture& picture) {
        return count(active, 80, 140)(picture) > 1000;
    }));
    ASSERT_NO_FATAL_FAILURE(checkpoint("3d"));
    qen::test::expectCleanJourney({&client}, {&server}, withPatient({AlicePassword}));
}

// "Free" zoom shows the whole image, fitted to the view: as opened, after the zoom modes stepped
// round to it again, in both views of a grid split in two, and in the one view left after the
// grid is joined again. The phantom's 256 voxels span the view's shorter side.
TEST_F(ViewerExtrasJourneyTest, FreeZoomShowsTheWholeImageFittedAfterTheZoomModesASplitAndAJoin) {
    ASSERT_NO_FATAL_FAILURE(openPhantom());
    const auto fitted = [&](const LayoutItem& v, const PhantomOnScreen& at) {
        const double shorter = std::min(v.x1 - v.x0, v.y1 - v.y0);
        EXPECT_NEAR(at.pixelsPerVoxel * Phantom::Width, shorter, 2.0)
            << "the image is " << at.pixelsPerVoxel * Phantom::Width << " pixels in a view of " << v.x1 - v.x0
            << " x " << v.y1 - v.y0;
        // Centred: as much room left of the image as right of it.
        EXPECT_NEAR(at.left - v.x0, v.x1 - at.x(Phantom::Width), 2.0);
    };
    fitted(view, phantom);
    const double opened = phantom.pixelsPerVoxel;

    // The zoom entry of the tools menu, an icon between Cine and Create report, steps the modes
    // 1:1, 1:2, 1:4, real size and back to free; the menu stays open.
    ASSERT_NO_FATAL_FAILURE(openToolsMenu());
    const LayoutItem cine = settled(journeyText("cine"));
    const LayoutItem report = settled(journeyText("create-report"));
    for (int step = 0; step < 5; ++step) {
        client.click((cine.centreX() + report.centreX()) / 2, cine.centreY());
        // The scale bar names a fixed mode: real size comes fourth, and goes with the fifth.
        const bool real = step == 3;
        ASSERT_TRUE(
            client.waitForLayout(real ? "real size" : "not real size",
                                 [&](const ScreenLayout& layout) { return layout.shows("(real)") == real; }));
        ASSERT_TRUE(client.waitForStill());
    }
    // A click beside the menu closes it.
    client.click(view.centreX() + 100, view.centreY());
    ASSERT_TRUE(client.waitForLayout("the menu closed", [](const ScreenLayout& layout) {
        return !layout.find(journeyText("create-report"));
    }));
    ASSERT_TRUE(client.waitForStill());
    PhantomOnScreen again;
    ASSERT_TRUE(locatePhantom(client.screenshot(), view, again));
    EXPECT_NEAR(again.pixelsPerVoxel, opened, 1.0 / DiscVoxels) << "two fits";
    fitted(view, again);
    ASSERT_NO_FATAL_FAILURE(checkpoint("fit-after-the-zoom-modes"));

    // Split: the first view, narrowed, and the new one beside it both show the whole image.
    std::vector<LayoutItem> views;
    ASSERT_NO_FATAL_FAILURE(splitInTwo(views));
    for (const LayoutItem& v : views) {
        PhantomOnScreen at;
        ASSERT_TRUE(
            client.waitForPicture("the phantom in the view at " + std::to_string(v.x0),
                                  [&](const RGBAPicture& picture) { return locatePhantom(picture, v, at); }));
        ASSERT_TRUE(client.waitForStill());
        ASSERT_TRUE(locatePhantom(client.screenshot(), v, at));
        SCOPED_TRACE("the view at " + std::to_string(v.x0));
        fitted(v, at);
    }
    ASSERT_NO_FATAL_FAILURE(checkpoint("split-fitted"));

    // Joined: the new view closed with its close button, the first one fills the area again.
    client.click(views[1].x1 - 21, views[1].y0 + 21);
    ASSERT_TRUE(client.waitForLayout("one view", [&](const ScreenLayout& layout) {
        views = renderWindows(layout);
        return views.size() == 1;
    }));
    ASSERT_TRUE(client.waitForStill());
    PhantomOnScreen joined;
    ASSERT_TRUE(locatePhantom(client.screenshot(), views[0], joined));
    fitted(views[0], joined);
    EXPECT_NEAR(joined.pixelsPerVoxel, opened, 1.0 / DiscVoxels);
    ASSERT_NO_FATAL_FAILURE(checkpoint("joined-fitted"));
    qen::test::expectCleanJourney({&client}, {&server}, withPatient({AlicePassword}));
}

// In a window of 800 × 600 the tools menu's rows are taller than the menu may be, and scroll.
// The wheel turned over the open menu scrolls them and leaves the slice of the view beneath as it
// was; outside the menu it closes the menu as a click there does; then it steps the slices.
TEST_F(ViewerExtrasJourneyTest, TheWheelOverTheOpenToolsMenuScrollsItsRowsAndNeverTheSlices) {
    client.setScreen("800x600x24");
    ASSERT_NO_FATAL_FAILURE(openPhantom());
    const std::string slice33 = journeyText("slice") + ": 33/64";
    const std::string report = journeyText("create-report");
    ASSERT_NO_FATAL_FAILURE(openToolsMenu());
    const LayoutItem entry = settled(report);
    ASSERT_GT(entry.y1, entry.y0) << "the tools menu is open";

    client.wheel(entry.centreX(), entry.centreY(), 3);
    ASSERT_TRUE(client.waitForLayout("the menu's rows scrolled up", [&](const ScreenLayout& layout) {
        const LayoutItem* moved = layout.find(report);
        return moved && moved->y0 < entry.y0;
    }));
    ASSERT_TRUE(client.waitForStill());
    {
        const ScreenLayout layout = client.layout();
        EXPECT_TRUE(layout.find(report)) << "the menu stays open";
        EXPECT_TRUE(layout.shows(slice33)) << layout.texts();
    }
    client.wheel(entry.centreX(), entry.centreY(), -3);
    ASSERT_TRUE(client.waitForLayout("the menu's rows back at the top", [&](const ScreenLayout& layout) {
        const LayoutItem* moved = layout.find(report);
        return moved && moved->y0 == entry.y0;
    }));

    // Over the image beside the menu: the menu closes and the slice holds.
    ASSERT_LT(entry.x1, view.x1 - 60);
    client.wheel(view.x1 - 60, view.centreY(), 1);
    ASSERT_TRUE(client.waitForLayout("the tools menu closed",
                                     [&](const ScreenLayout& layout) { return !layout.find(report); }));
    ASSERT_TRUE(client.waitForStill());
    {
        const ScreenLayout layout = client.layout();
        EXPECT_TRUE(layout.shows(slice33)) << layout.texts();
    }
    client.wheel(view.x1 - 60, view.centreY(), 1);
    EXPECT_TRUE(showsSlice(32));
    ASSERT_NO_FATAL_FAILURE(checkpoint("wheel-after-menu"));
    qen::test::expectCleanJourney({&client}, {&server}, withPatient({AlicePassword}));
}

} // namespace qen_viewer_extras_journey_test
