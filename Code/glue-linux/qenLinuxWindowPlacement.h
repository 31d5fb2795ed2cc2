// Where the client's window opens: inside the display's usable area (the screen less the
// desktop's panels). Left to itself SDL centres a window on the whole display, so a window larger
// than a small screen would start above and left of it, its title row and left edge out of reach.
#pragma once

namespace qen {

// A rectangle in the desktop's coordinates.
struct LinuxWindowRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool operator==(const LinuxWindowRect&) const = default;
};

// The window's rectangle for a requested size: each side no longer than the usable area's, but
// never shorter than the minimum (or the requested side, when that is shorter still: the
// interface is laid out whole only down to the minimum); centred in the area, and at the area's
// top or left edge on a side that is still longer than the area, so that the title row and the
// left edge stay on the screen.
LinuxWindowRect placeLinuxWindow(const LinuxWindowRect& usable, int width, int height, int minimumWidth,
                                 int minimumHeight);

} // namespace qen
