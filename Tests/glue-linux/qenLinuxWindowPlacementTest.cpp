// Where a new window opens in the display's usable area: the size asked for where it fits,
// centred; smaller to fit a smaller area, but never below the smallest size the interface is laid
// out for, and then from the area's top-left edge so the title row and the left edge stay on the
// screen; an area offset by a panel or a second monitor moves the window with it. The window as
// the X server places it is checked with the program (qenLinuxProgramTest.cpp).
#include "glue-linux/qenLinuxWindowPlacement.h"

#include <gtest/gtest.h>

#include <ostream>

namespace qen {

std::ostream& operator<<(std::ostream& stream, const LinuxWindowRect& rect) {
    return stream << rect.x << "," << rect.y << " " << rect.width << "x" << rect.height;
}

namespace {

TEST(LinuxWindowPlacement, FitsTheUsableAreaDownToTheMinimumSize) {
    struct Row {
        const char* name;
        LinuxWindowRect usable;
        int width, height;
        LinuxWindowRect expected;
    };
    const Row rows[] = {
        {"a large screen keeps the size, centred", {0, 0, 1280, 1024}, 1024, 768, {128, 128, 1024, 768}},
        {"the size of the area itself", {0, 0, 1024, 768}, 1024, 768, {0, 0, 1024, 768}},
        {"a small screen is filled", {0, 0, 800, 600}, 1024, 768, {0, 0, 800, 600}},
        {"one side too long", {0, 0, 1920, 700}, 1024, 768, {448, 0, 1024, 700}},
        {"below a top panel", {0, 30, 1366, 738}, 1024, 768, {171, 30, 1024, 738}},
        {"on a second monitor", {1920, 0, 1920, 1050}, 1024, 768, {2368, 141, 1024, 768}},
        {"smaller than the minimum: from the top-left", {0, 0, 640, 480}, 1024, 768, {0, 0, 800, 600}},
        {"too short for the minimum below a panel", {0, 40, 1024, 560}, 1024, 768, {0, 40, 1024, 600}},
        {"a size below the minimum stays", {0, 0, 800, 600}, 96, 64, {352, 268, 96, 64}},
        {"a size below the minimum, larger than the area", {0, 0, 640, 480}, 700, 500, {0, 0, 700, 500}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(placeLinuxWindow(row.usable, row.width, row.height, 800, 600), row.expected) << row.name;
}

} // namespace
} // namespace qen
