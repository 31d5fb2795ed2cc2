// The Linux glyph generator: draws the code points a bitmap font lacks with FreeType, in the
// face and size that best match the font, and tells the font where that glyph's baseline lies.
// initializeLinux binds it to the System's glyph delegates. The faces are Liberation Sans, with
// DejaVu Sans for what Liberation Sans lacks, read from their Debian paths; the PELLIX_FONT and
// PELLIX_FALLBACK_FONT environment values name other font files instead (no fontconfig).
#pragma once

#include "core/types/qenContainers.h"
#include "core/types/qenMath.h"
#include "core/types/qenString.h"

#include <cstddef>
#include <cstdint>

namespace qen {

class Image;
class System;

inline constexpr const char* LinuxDefaultGlyphFace =
    "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
inline constexpr const char* LinuxDefaultFallbackGlyphFace =
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

class LinuxGlyphs {
public:
    // Opens the faces (a path that is empty or does not open is logged and left out). The
    // first face sets the size and baseline of every glyph; the second draws what it lacks.
    LinuxGlyphs(const char* facePath, const char* fallbackFacePath);
    ~LinuxGlyphs();
    LinuxGlyphs(const LinuxGlyphs&) = delete;
    LinuxGlyphs& operator=(const LinuxGlyphs&) = delete;

    // The face size in pixels, 4 to 63.9375 in steps of 1/16, whose x-height and cap height
    // come nearest (least squares, the smaller size on ties) to the bitmap font's metrics
    // (x-height, cap height); found once per metrics. 0 without a face.
    float matchSize(const IVec2<unsigned>& metrics);
    // The distance from the top of a generated glyph image to its baseline: the ascender of
    // the matched size, rounded up. 0 without a face.
    float getGlyphBase(const IVec2<unsigned>& metrics);
    // Makes `image` RGBA8, max(w, 1) wide and max(h, 1) + 1 high (w the glyph's advance, h the
    // line height of the matched size, both truncated), white with the glyph's coverage in
    // alpha, its baseline on the row getGlyphBase reports. False, with the image untouched, for
    // a code point neither face has.
    bool generateGlyph(const IVec2<unsigned>& metrics, unsigned codePoint, Image& image);

    // How many metrics have been matched so far (each is matched once).
    size_t matchedMetricsCount() const { return m_matches.size(); }

private:
    struct Face;
    struct Match {
        float size = 0;
        float ascender = 0;   // pixels above the baseline at that size
        float lineHeight = 0; // ascender plus descender
    };

    const Match& match(const IVec2<unsigned>& metrics);

    void* m_library = nullptr; // FT_Library
    Face* m_faces[2] = {};
    UnorderedMap<uint64_t, Match> m_matches; // by (x-height, cap height)
};

// The face paths in force: the environment values when set and not empty, else the defaults.
String linuxGlyphFacePath(const char* environmentValue, const char* defaultPath);

// Binds the System's glyph generator and glyph-base delegates to one process-wide generator,
// created on the first glyph with the faces the environment names.
void bindLinuxGlyphs(System& system);

namespace internal {
// The matching rule over a face whose x-height and cap height at size s are s × xHeightPerSize
// and s × capHeightPerSize pixels.
float matchGlyphSize(float xHeightPerSize, float capHeightPerSize, const IVec2<unsigned>& metrics);
} // namespace internal

} // namespace qen
