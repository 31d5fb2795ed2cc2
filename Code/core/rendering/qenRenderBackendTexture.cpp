// The textured copy's row kernels and its source formats, once for every pair of formats: the
// kernels move bytes (texels gathered or read in place, pixels side by side) and hand each span to
// the pair's rule (texel::SpanRule), which reads the source and blends into the target.
#include "core/rendering/qenRenderBackendTexture.h"

namespace qen {

namespace texture {

namespace {

// What the copy needs of its source: how its texels are read, their load factors, and what the
// target's rule must know of them.
struct SourceRule {
    int bytes;
    texel::ReadPiece read;
    texel::Texel factors;
    bool eightBitColour;
    // 0 RGBA, 1 BGRA (the byte sources with alpha, which have white opaque shortcuts), 2 A: the
    // sources of TargetRule's common pairs; -1 others.
    int common;
};

template <class Pixel, class Semantic>
SourceRule sourceRuleOf(int common = -1) {
    using Source = texel::SourceTexel<Pixel, Semantic>;
    return SourceRule{Source::Bytes, &texel::readPiece<Source>, texel::span::sourceFactors<Source>(),
                      Source::EightBitColour, common};
}

// Texels gathered into a buffer, `Bytes` each: one row's precomputed columns, or a walk that moves
// row and column per pixel (x and y are left where the walk ends).
using GatherColumns = void (*)(unsigned char* out, const unsigned char* row, const int32_t* columns,
                               int count);
using GatherSteps = void (*)(unsigned char* out, const unsigned char* texels, ptrdiff_t texelRowBytes,
                             float& x, float& y, Float2 step, int maxColumn, int maxRow, int count);

template <int Bytes>
void gatherColumns(unsigned char* out, const unsigned char* row, const int32_t* columns, int count) {
    for (int k = 0; k < count; ++k)
        std::memcpy(out + k * Bytes, row + ptrdiff_t(columns[k]) * Bytes, Bytes);
}

template <int Bytes>
void gatherSteps(unsigned char* out, const unsigned char* texels, ptrdiff_t texelRowBytes, float& x, float& y,
                 Float2 step, int maxColumn, int maxRow, int count) {
    // The walk in locals: the byte stores could otherwise alias it.
    float u = x;
    float v = y;
    for (int k = 0; k < count; ++k) {
        const unsigned char* in = texels + ptrdiff_t(clampTexel(v, maxRow)) * texelRowBytes +
                                  ptrdiff_t(clampTexel(u, maxColumn)) * Bytes;
        std::memcpy(out + k * Bytes, in, Bytes);
        u += step.x;
        v += step.y;
    }
    x = u;
    y = v;
}

const GatherColumns gatherColumnsBy[5] = {nullptr, &gatherColumns<1>, &gatherColumns<2>, &gatherColumns<3>,
                                          &gatherColumns<4>};
const GatherSteps gatherStepsBy[5] = {nullptr, &gatherSteps<1>, &gatherSteps<2>, &gatherSteps<3>,
                                      &gatherSteps<4>};

// The kernels, chosen as the copy's steps allow, handed to async. `pixels` keeps the texture's
// pixels alive until the rows have run; `rule` is the pair's rule for the scaled and turned
// kernels, `unscaledRule` the one that leaves faint pixels alone. Each kernel hands its texels
// to the rule as they lie in the texture where a row reads them side by side, otherwise gathered
// a piece at a time into a buffer on the stack.
void drawTextureNearest(RenderBackendBase& backend, const SmartPointer<Image>& pixels, const Image& source,
                        const Mapping& mapping, const texel::SpanRule& rule,
                        const texel::SpanRule& unscaledRule) {
    const int textureWidth = source.m_planeSize[0].x;
    const int textureHeight = source.m_planeSize[0].y;
    // No texels to read: nothing drawn.
    if (source.m_planeCount == 0 || !source.m_planeData[0] || textureWidth <= 0 || textureHeight <= 0)
        return;

    const Image& target = *backend.getTarget();
    const IVec4<int>& d = mapping.destination;
    const ptrdiff_t sourceBytes = rule.sourceBytes;
    const ptrdiff_t targetBytes = rule.targetBytes;
    unsigned char* first = fill::pixelAddress(target, d.x, d.y, int(targetBytes));
    const ptrdiff_t targetRowBytes = target.m_planeRowBytes[0];
    const int width = d.z - d.x;
    const int rows = d.w - d.y;
    const unsigned char* texels = source.m_planeData[0];
    const ptrdiff_t texelRowBytes = source.m_planeRowBytes[0];
    const int maxColumn = textureWidth - 1;
    const int maxRow = textureHeight - 1;
    const Float2 a = mapping.start;
    const Float2 b = mapping.columnStep;
    const Float2 c = mapping.rowStep;
    constexpr int Piece = texel::PieceTexels;

    // Row and column per pixel: the turns, and a scale factor that is not finite (the column then
    // moves with the row; the row, which does not, comes out the same pixel after pixel).
    if (b.y != 0.0f || c.x != 0.0f) {
        const GatherSteps gather = gatherStepsBy[sourceBytes];
        backend.async(rows, [=, held = pixels](int i) {
            (void)held;
            float x = float(i) * c.x + a.x;
            float y = float(i) * c.y + a.y;
            unsigned char* out = first + ptrdiff_t(i) * targetRowBytes;
            unsigned char gathered[Piece * 4];
            for (int j = 0; j < width; j += Piece) {
                const int count = std::min(Piece, width - j);
                gather(gathered, texels, texelRowBytes, x, y, b, maxColumn, maxRow, count);
                texel::copySpan(out, gathered, count, rule);
                out += Piece * targetBytes;
            }
        });
        return;
    }
    // The unscaled kernel reads trunc(start) + j unclamped: besides the test that chooses it, the
    // last column is checked exactly, so no rounding of the float sum can reach past the row.
    const int firstColumn = rasterTruncate(a.x);
    const bool unscaled = b.x == 1.0f && firstColumn >= 0 &&
                          rasterTruncate(a.x + float(width)) < textureWidth &&
                          int64_t(firstColumn) + width <= textureWidth;
    if (unscaled) {
        backend.async(rows, [=, held = pixels](int i) {
            (void)held;
            const float y = float(i) * c.y + a.y;
            const unsigned char* in = texels + ptrdiff_t(clampTexel(y, maxRow)) * texelRowBytes +
                                      ptrdiff_t(firstColumn) * sourceBytes;
            texel::copySpan(first + ptrdiff_t(i) * targetRowBytes, in, width, unscaledRule);
        });
        return;
    }
    // The scaled kernel: every row reads the same columns (x = 0 × i + start, then the sum of
    // the column steps), found once per copy. Columns that follow each other texel by texel
    // (a whole texture 1:1) need no gathering.
    const auto columns = std::make_shared<std::vector<int32_t>>(size_t(width));
    float x = a.x;
    bool sideBySide = true;
    for (int j = 0; j < width; ++j) {
        (*columns)[size_t(j)] = clampTexel(x, maxColumn);
        sideBySide = sideBySide && (*columns)[size_t(j)] == (*columns)[0] + j;
        x += b.x;
    }
    if (sideBySide) {
        const int startColumn = (*columns)[0];
        backend.async(rows, [=, held = pixels](int i) {
            (void)held;
            const float y = float(i) * c.y + a.y;
            const unsigned char* in = texels + ptrdiff_t(clampTexel(y, maxRow)) * texelRowBytes +
                                      ptrdiff_t(startColumn) * sourceBytes;
            texel::copySpan(first + ptrdiff_t(i) * targetRowBytes, in, width, rule);
        });
        return;
    }
    const GatherColumns gather = gatherColumnsBy[sourceBytes];
    backend.async(rows, [=, held = pixels](int i) {
        (void)held;
        const float y = float(i) * c.y + a.y;
        const unsigned char* row = texels + ptrdiff_t(clampTexel(y, maxRow)) * texelRowBytes;
        unsigned char* out = first + ptrdiff_t(i) * targetRowBytes;
        const int32_t* column = columns->data();
        unsigned char gathered[Piece * 4];
        for (int j = 0; j < width; j += Piece) {
            const int count = std::min(Piece, width - j);
            gather(gathered, row, column + j, count);
            texel::copySpan(out, gathered, count, rule);
            out += Piece * targetBytes;
        }
    });
}

// The source rule of a texture format; false for a format the copy does not read.
bool sourceRuleOfFormat(FormatID format, SourceRule& from) {
    switch (format) {
    case 201:
    case 102:
        from = sourceRuleOf<unsigned char, SemanticL>();
        return true;
    case 202:
    case 122:
        from = sourceRuleOf<IVec2<unsigned char>, SemanticLA>();
        return true;
    case 203:
        from = sourceRuleOf<IVec3<unsigned char>, SemanticRGB>();
        return true;
    case 204:
        from = sourceRuleOf<IVec4<unsigned char>, SemanticRGBA>(0);
        return true;
    case 205:
        from = sourceRuleOf<unsigned char, SemanticA>(2);
        return true;
    case 206:
        from = sourceRuleOf<RGB565, SemanticRGB>();
        return true;
    case 207:
        from = sourceRuleOf<RGBA4444, SemanticRGBA>();
        return true;
    case 209:
        from = sourceRuleOf<IVec4<unsigned char>, SemanticBGRA>(1);
        return true;
    case 210:
        from = sourceRuleOf<IVec3<unsigned char>, SemanticBGR>();
        return true;
    default:
        return false;
    }
}

} // namespace

bool spanRuleOf(const TargetRule& target, FormatID sourceFormat, const Float4& tint, bool skipFaint,
                texel::SpanRule& rule) {
    SourceRule from;
    if (!sourceRuleOfFormat(sourceFormat, from))
        return false;
    // The byte shortcut is taken under exactly white only.
    const bool white = tint.x == 1.0f && tint.y == 1.0f && tint.z == 1.0f && tint.w == 1.0f;
    rule.direct = from.common >= 0 ? target.direct[from.common][white][skipFaint] : nullptr;
    rule.read = from.read;
    rule.blend = target.blend[from.eightBitColour][skipFaint];
    rule.white = white && from.common >= 0 && from.common < 2 ? target.white[from.common] : nullptr;
    rule.tint = tint;
    rule.factors = from.factors;
    rule.sourceBytes = from.bytes;
    rule.targetBytes = target.bytes;
    return true;
}

void copyTexture(RenderBackendBase& backend, TextureSoftware* texture, const Rect& dst, const Rect& src,
                 int orientation, const TargetRule& targetRule) {
    Image* target = backend.getTarget();
    RendererSoftware* renderer = backend.getRenderer();
    if (!target || !renderer || !texture)
        return;
    const Float4 tint = renderer->getColor();
    if (!(tint.w > pixelrule::SkipAlpha))
        return;
    if (orientation < 0 || orientation > 7) {
        QEN_LOG_ERROR << "unsupported orientation for softwarerendering"
                      << ", "
                      << "orientation"
                      << "=" << orientation;
        return;
    }
    // As for the fills: a clip pushed before the frame's start may reach beyond the image.
    IVec4<int> clip = renderer->getClip();
    const IVec2<int> size = target->m_planeSize[0];
    clip = IVec4<int>(std::max(clip.x, 0), std::max(clip.y, 0), std::min(clip.z, size.x),
                      std::min(clip.w, size.y));

    const Image& source = texture->m_copy;
    const IVec2<int> texelSize = source.m_planeCount ? source.m_planeSize[0] : IVec2<int>(0, 0);
    Mapping mapping;
    if (!mapTextureCopy(dst, src, rotationTable[orientation], clip, texelSize, mapping))
        return;

    texel::SpanRule rule;
    texel::SpanRule unscaledRule;
    if (!spanRuleOf(targetRule, source.getImageFormat(), tint, false, rule) ||
        !spanRuleOf(targetRule, source.getImageFormat(), tint, true, unscaledRule)) {
        QEN_LOG_ERROR << "unsupported texture format for softwarerendering"
                      << ", "
                      << "texture->m_copy.getImageFormat()"
                      << "=" << source.getImageFormat();
        return;
    }

    const SmartPointer<Image> pixels = texture->holdPixels();
    drawTextureNearest(backend, pixels, source, mapping, rule, unscaledRule);
}

} // namespace texture

} // namespace qen
