// Display metrics of the Linux client: from SDL's display figures, the options, or the headless
// defaults, to the theme.
#include "glue-linux/qenLinuxDisplay.h"

#include "core/gui/qenTheme.h"
#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"

#include <SDL.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qen {

namespace {

// Turns SDL's display figures and two command-line options into the density, diagonal and pixel
// size that the theme is given. The SDL query and the option parser only fill plain structs, and
// linuxDisplayMetrics combines them without calling SDL, so the same input gives the same metrics.
// Figures that could not be had keep neutral values, which later become the defaults. Applying the
// result needs a System to exist already.
constexpr float MinBelievableDpi = 50;
constexpr float MaxBelievableDpi = 1000;
// A larger drawable-to-window ratio is no real screen; it is taken as this.
constexpr float MaxPixelRatio = 16;

// A display that reported no density arrives here as 0 and gets the default; infinities and NaN do
// too.
float believableDpi(float dpi) {
    return std::isfinite(dpi) && dpi >= MinBelievableDpi && dpi <= MaxBelievableDpi ? dpi : LinuxDefaultDpi;
}

int scaled(int size, float ratio) {
    return int(std::lround(double(size) * double(ratio)));
}

} // namespace

LinuxDisplayMetrics linuxDisplayMetrics(const LinuxDisplayQuery& query, const LinuxDisplayOptions& options) {
    // The diagonal of 0 is only a placeholder: it is set below on every path, also for the
    // headless size.
    LinuxDisplayMetrics metrics{LinuxDefaultDpi, 0, LinuxHeadlessWidth, LinuxHeadlessHeight};
    if (query.hasDisplay && query.width > 0 && query.height > 0) {
        metrics.dpi = believableDpi(query.dpi);
        metrics.width = query.width;
        metrics.height = query.height;
        float ratio = query.pixelRatio;
        if (std::isfinite(ratio) && ratio > 1) {
            ratio = ratio > MaxPixelRatio ? MaxPixelRatio : ratio;
            // Density and size grow together, so the diagonal in inches stays about the same. At
            // 96 dpi, 1920 x 1080 and a ratio of 1.5 this gives 144 dpi and 2880 x 1620, still
            // about 22.9 inches.
            metrics.dpi = std::trunc(metrics.dpi * ratio);
            metrics.width = scaled(metrics.width, ratio);
            metrics.height = scaled(metrics.height, ratio);
        }
    }
    // Comes after the scaling, so a forced density is used as given, and before the diagonal,
    // which is derived from it: headless 1280 x 800 is about 15.7 inches at 96 dpi but 9.4 at 160.
    if (options.dpi > 0)
        metrics.dpi = options.dpi;
    metrics.diagonalInches =
        options.diagonal > 0 ? options.diagonal
                             : float(std::hypot(double(metrics.width), double(metrics.height)) / metrics.dpi);
    return metrics;
}

// On failure `value` is left alone, so a rejected option keeps its 0 and counts as not given.
bool parseLinuxDisplayValue(const char* text, float max, float& value) {
    if (!text || !*text)
        return false;
    char* end = nullptr;
    const float parsed = std::strtof(text, &end);
    // Trailing text such as the "x" in "96x" leaves `end` short of the terminator; a number too
    // large for a float becomes infinite and is refused as well.
    if (*end != '\0' || !std::isfinite(parsed) || parsed <= 0 || parsed > max)
        return false;
    value = parsed;
    return true;
}

LinuxDisplayOptions linuxDisplayOptions(int argc, char** argv) {
    LinuxDisplayOptions options;
    // Stops one short of the end, so an option always has a following argument to read.
    for (int i = 1; i + 1 < argc; ++i) {
        const char* argument = argv[i] ? argv[i] : "";
        if (std::strcmp(argument, "--dpi") == 0)
            parseLinuxDisplayValue(argv[++i], LinuxMaxDpiOption, options.dpi);
        else if (std::strcmp(argument, "--diagonal") == 0)
            parseLinuxDisplayValue(argv[++i], LinuxMaxDiagonalOption, options.diagonal);
        else if (argument[0] == '-' && argument[1] == '-' && std::strcmp(argument, "--help") != 0)
            ++i; // every other option takes a value
    }
    return options;
}

LinuxDisplayQuery queryLinuxDisplay(SDL_Window* window) {
    LinuxDisplayQuery query{false, 0, 0, 0, 1};
    if (!SDL_WasInit(SDL_INIT_VIDEO))
        return query;
    // SDL answers with a negative index when it cannot tell the window's display; the first
    // display is used then.
    int display = window ? SDL_GetWindowDisplayIndex(window) : 0;
    if (display < 0)
        display = 0;
    SDL_Rect bounds{};
    // The usable bounds leave out panels and docks; the full bounds are the second choice.
    if (SDL_GetDisplayUsableBounds(display, &bounds) != 0 && SDL_GetDisplayBounds(display, &bounds) != 0)
        return query;
    query.hasDisplay = true;
    query.width = bounds.w;
    query.height = bounds.h;
    float diagonalDpi = 0;
    if (SDL_GetDisplayDPI(display, &diagonalDpi, nullptr, nullptr) == 0)
        query.dpi = diagonalDpi;
    if (window) {
        int width = 0, height = 0, pixelsWide = 0, pixelsHigh = 0;
        SDL_GetWindowSize(window, &width, &height);
        SDL_GL_GetDrawableSize(window, &pixelsWide, &pixelsHigh);
        // Widths alone decide the ratio: 3840 pixels across a 1920-unit window give 2.
        if (width > 0 && pixelsWide > 0)
            query.pixelRatio = float(pixelsWide) / float(width);
    }
    return query;
}

String linuxDisplayDescription(const LinuxDisplayMetrics& metrics) {
    char line[160];
    std::snprintf(line, sizeof line, "linux display width=%d height=%d dpi=%g diagonal=%.2f", metrics.width,
                  metrics.height, double(metrics.dpi), double(metrics.diagonalInches));
    return line;
}

void applyLinuxDisplayMetrics(const LinuxDisplayMetrics& metrics) {
    System* system = internal::g_system;
    if (!system) {
        QEN_LOG_ERROR << "[LINUX] display metrics without a System";
        return;
    }
    QEN_LOG_INFO << linuxDisplayDescription(metrics);
    system->getTheme()->setDevice(metrics.dpi, metrics.diagonalInches, metrics.width, metrics.height);
}

} // namespace qen
