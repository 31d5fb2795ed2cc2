// The placement of a new window in the display's usable area.
#include "glue-linux/qenLinuxWindowPlacement.h"

#include <algorithm>

namespace qen {

namespace {

// One side: its length and where it starts.
void placeSide(int start, int available, int wanted, int minimum, int& position, int& length) {
    length = std::max(std::min(wanted, available), std::min(wanted, minimum));
    position = start + std::max(0, (available - length) / 2);
}

} // namespace

LinuxWindowRect placeLinuxWindow(const LinuxWindowRect& usable, int width, int height, int minimumWidth,
                                 int minimumHeight) {
    LinuxWindowRect placed;
    placeSide(usable.x, usable.width, width, minimumWidth, placed.x, placed.width);
    placeSide(usable.y, usable.height, height, minimumHeight, placed.y, placed.height);
    return placed;
}

} // namespace qen
