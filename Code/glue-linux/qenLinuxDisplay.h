// The display figures the theme sizes the interface from: density, diagonal and size in pixels.
// A desktop has no phone model to look up, so the display's own figures stand in, and the options
// "--dpi" and "--diagonal" force them (to see the phone or tablet look on a desktop). Without a
// display the client runs headless with the figures of a common laptop screen.
#pragma once

#include "core/types/qenString.h"

struct SDL_Window;

namespace qen {

// What the display says: `dpi` as SDL reports it, `width` and `height` its usable bounds in
// window units, `pixelRatio` the window's drawable size over its size.
struct LinuxDisplayQuery {
    bool hasDisplay;
    float dpi;
    int width;
    int height;
    float pixelRatio;
};
// The options' values; 0: not given.
struct LinuxDisplayOptions {
    float dpi = 0;
    float diagonal = 0;
};
// What the theme gets: sizes in pixels.
struct LinuxDisplayMetrics {
    float dpi;
    float diagonalInches;
    int width;
    int height;
};

// Headless figures, and the density taken when the display reports none that is believable.
inline constexpr float LinuxDefaultDpi = 96;
inline constexpr int LinuxHeadlessWidth = 1280;
inline constexpr int LinuxHeadlessHeight = 800;
// The largest values the options accept.
inline constexpr float LinuxMaxDpiOption = 2000;
inline constexpr float LinuxMaxDiagonalOption = 200;

// A density outside [50, 1000] (or none) is taken as 96; a pixel ratio above 1 multiplies the
// density (truncated) and the sizes (rounded); the diagonal is the pixel diagonal over the
// density. The options replace the density and the diagonal; the sizes always come from the
// display. No display, or one with empty bounds, gives 1280 x 800.
LinuxDisplayMetrics linuxDisplayMetrics(const LinuxDisplayQuery& query, const LinuxDisplayOptions& options);

// The options of a command line that checkLinuxArguments accepted (the last of each counts).
LinuxDisplayOptions linuxDisplayOptions(int argc, char** argv);

// Reads an option's value: a positive finite number no larger than `max`, the whole text.
bool parseLinuxDisplayValue(const char* text, float max, float& value);

// Asks SDL about the display of the window (the first display when there is no window); no
// display when SDL's video is not running.
LinuxDisplayQuery queryLinuxDisplay(SDL_Window* window);

// Hands the metrics to the System's theme and logs
// "linux display width=W height=H dpi=D diagonal=I" (the diagonal with two decimals).
void applyLinuxDisplayMetrics(const LinuxDisplayMetrics& metrics);
// The log line's text without the log's own prefix.
String linuxDisplayDescription(const LinuxDisplayMetrics& metrics);

} // namespace qen
