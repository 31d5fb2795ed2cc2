// qen::AnnotationController::onRender: the annotations of the shown slice drawn over the image
// with the toolkit's actors, and the measurement texts written into the annotations, where
// presentation states and the annotation list read them. Geometry is recomputed from the handles
// every frame; a region's outline and statistics only when it is marked dirty.
//
// Handles may coincide or lie anywhere (dragged far out, read from a broken record): a direction
// of length zero draws no arrow head, arc, region cross or axes, a number that is not finite is
// written as a dash, and nothing that is not finite reaches an actor's bounds.
#include "core-kova/kovaDisplayGeometry.h"
#include "core/gui/qenTheme.h"
#include "core/rendering/qenBubbleActor.h"
#include "core/rendering/qenColorPreset.h"
#include "core/rendering/qenColorUtil.h"
#include "core/rendering/qenPrimActor.h"
#include "core/rendering/qenRectActor.h"
#include "core/rendering/qenRenderer.h"
#include "core/rendering/qenSprite.h"
#include "core/rendering/qenTextActor.h"
#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"
#include "pellix-client/qenAnnotationController.h"
#include "pellix-client/qenGadgetRenderWindow.h"
#include "pellix-client/qenView.h"
#include "repo/qenDatum.h"

#include <algorithm>
#include <cmath>

namespace qen {

namespace {

// Written in place of the digits of a number that is not finite.
constexpr const char* NotANumber = "\xE2\x80\x94";
// cos and sin of 36 degrees: the arrow head's strokes.
constexpr float HeadCos = 0.809017f;
constexpr float HeadSin = 0.58778524f;
constexpr float EndSquareHalf = 2.5f;
constexpr float HandleSizesA = 1.37f;
constexpr float HandleAlpha = 0.15f;
constexpr int OutlinePointCount = 257;
// An image pixel whose diagonal is shorter than 8 display pixels shows the smooth outline.
constexpr float PixelEdgeDiagonalSquared = 64.0f;
constexpr float BubbleMargin = 12.0f;

String number(const char* format, float value) {
    return std::isfinite(value) ? String::format(format, double(value)) : String(NotANumber);
}

String translated(const char* key) {
    const char* text = Object::tr(key);
    return text ? String(text) : String();
}

float length(const Float2& v) {
    return std::sqrt(v.x * v.x + v.y * v.y);
}

bool isFinite(const Float2& p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
}

// v / |v|, or false for a vector of length zero or one that is not finite.
bool unit(const Float2& v, Float2& out) {
    const float n = length(v);
    if (!(n > 0) || !std::isfinite(n))
        return false;
    out = v * (1.0f / n);
    return true;
}

// The rectangle spanned by two corners, smaller coordinates first.
Rect spanned(const Float2& a, const Float2& b) {
    return Rect{Float2(std::min(a.x, b.x), std::min(a.y, b.y)),
                Float2(std::max(a.x, b.x), std::max(a.y, b.y))};
}

// A box of size centred at c.
Rect centredBox(const Float2& c, const Float2& size) {
    const Float2 half = size * 0.5f;
    return spanned(c - half, c + half);
}

const Theme* theme() {
    System* system = internal::g_system;
    return system ? system->getTheme() : nullptr;
}

float sizeA() {
    const Theme* t = theme();
    return t ? float(t->m_sizeA) : 0.0f;
}

// The annotation's text actor in slot 0 or 1, made at its first draw with the small font in
// white over a shadow, centred both ways.
TextActor* textActorOf(DatumExtAnno& annotation, int slot) {
    SmartPointer<Object>& object = annotation.renderObjects[slot];
    if (TextActor* existing = dynamic_cast<TextActor*>(object.get()))
        return existing;
    SmartPointer<TextActor> actor(new TextActor);
    if (const Theme* t = theme())
        actor->setFont(t->m_fontSmall.get());
    actor->m_color = ColorPreset::White;
    actor->m_shadow = true;
    actor->setHorizontalAlign(TextActor::AlignCenter);
    actor->setVerticalAlign(TextActor::AlignCenter);
    object = actor.get();
    return actor.get();
}

// Draws an actor unless the clip has no area.
void draw(Renderer* renderer, Actor* actor) {
    if (!renderer->isClipEmpty())
        actor->onRender(renderer);
}

// Sets the text actor's bounds and draws it; bounds that are not finite draw nothing.
void drawText(Renderer* renderer, TextActor* actor, const Rect& bounds) {
    if (!bounds.isFinite())
        return;
    actor->setBounds(bounds);
    draw(renderer, actor);
}

// A note's text as the bubble's markup parser reads it: its own braces escaped, so a typed "{"
// shows as itself, and each line break kept as one.
String noteMarkup(const String& text) {
    const String escaped = util::escapeMarkup(text);
    String out;
    out.reserve(escaped.size());
    for (const char c : escaped) {
        if (c == '\n')
            out += "{eol}";
        else
            out.push_back(c);
    }
    return out;
}

// The first n code points of a text (a note's, repaired to UTF-8 when typed).
String firstCodePoints(const String& text, int n) {
    size_t end = 0;
    for (int i = 0; i < n && end < text.size(); ++i) {
        ++end;
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            ++end;
    }
    return String(text.substr(0, end));
}

} // namespace

// ---- texts and counts ----

int AnnotationController::noteCursorIndex(const String& text, int caret) {
    // The markup is made character by character, so the markup of the text up to and including
    // the character after the caret ends with that character's glyph, whose source index is the
    // markup's last position. At the end, the end of the text stands at the markup's length.
    const int length = int(text.utf8_size());
    const int at = caret < 0 ? 0 : caret > length ? length : caret;
    if (at == length)
        return int(noteMarkup(text).utf8_size());
    return int(noteMarkup(firstCodePoints(text, at + 1)).utf8_size()) - 1;
}

int AnnotationController::arcSegmentCount(float innerDegrees) {
    // Float arithmetic, as the drawing computes it; no arc for an angle that is not a number.
    const float segments = std::ceil(innerDegrees * 0.17777778f);
    if (!(segments > 0) || !std::isfinite(segments))
        return 0;
    return int(std::min(segments, 64.0f));
}

String AnnotationController::measurementText(float millimetres) {
    return number("%.1f", millimetres) + "mm";
}

String AnnotationController::angleText(float inner, float outer) {
    return translated("inner") + " : " + number("%.2f", inner) + "\xC2\xB0\n" + translated("outer") + " : " +
           number("%.2f", outer) + "\xC2\xB0";
}

String AnnotationController::remoteAngleText(float inner) {
    return number("%.2f", inner) + "\xC2\xB0";
}

void AnnotationController::lengthRatioTexts(float m1, float m2, float l1, float l2, String& first,
                                            String& second) {
    first = measurementText(m1) + "\n1 : " + number("%.1f", l2 / l1);
    second = measurementText(m2) + "\nratio 1 : " + number("%.1f", l1 / l2);
}

String AnnotationController::regionText(const GadgetRenderWindow::Roi2DFeatures& features) {
    if (features.count <= 0)
        return translated("roi-no-pixels-included");
    return String::format("count: %u\n", unsigned(features.count)) +
           "min: " + number("%.1f", features.minimum) + "\nmax: " + number("%.1f", features.maximum) +
           "\navg: " + number("%.1f", features.mean) +
           "\nstddev: " + number("%.1f", features.standardDeviation);
}

// ---- the frame ----

void AnnotationController::onRender(Renderer* renderer) {
    Datum* shown = datum();
    if (!shown || !renderer)
        return;
    // An actor's draw may look the item up again; the list must not change under the loop.
    const SmartPointer<Datum> keep(shown);
    renderer->pushClip(IVec4<int>(wholePixel(bounds.leftTop.x), wholePixel(bounds.leftTop.y),
                                  wholePixel(bounds.rightBottom.x), wholePixel(bounds.rightBottom.y)));
    DatumExtAnno* chosen = selected.get();
    for (const SmartPointer<DatumExtAnno>& annotation : shown->ext->annotations) {
        if (annotation && annotation.get() != chosen && isOnShownSlice(*annotation))
            renderAnnotation(renderer, *annotation, false);
    }
    // The selected annotation lies on top.
    if (chosen && isOnShownSlice(*chosen))
        renderAnnotation(renderer, *chosen, true);
    renderer->popClip();
}

void AnnotationController::renderAnnotation(Renderer* renderer, DatumExtAnno& annotation, bool isSelected) {
    if (annotation.handles.size() < size_t(std::max(DatumExtAnno::getHandleCount(annotation.type), 1))) {
        QEN_LOG_ERROR << "annotation type not supported";
        return;
    }
    switch (annotation.type) {
    case DatumExtAnno::Note:
        renderNote(renderer, annotation, isSelected);
        return;
    case DatumExtAnno::Measurement:
        renderMeasurement(renderer, annotation, isSelected);
        return;
    case DatumExtAnno::Arrow:
        renderArrow(renderer, annotation, isSelected);
        return;
    case DatumExtAnno::Angle:
        renderAngle(renderer, annotation, isSelected);
        return;
    case DatumExtAnno::RegionOfInterest:
        renderRegionOfInterest(renderer, annotation, isSelected);
        return;
    case DatumExtAnno::RemoteAngle:
    case DatumExtAnno::LengthRatio:
        renderRemoteAngleAndLengthRatio(renderer, annotation, isSelected);
        return;
    }
    QEN_LOG_ERROR << "annotation type not supported";
}

void AnnotationController::drawEndSquare(Renderer* renderer, const Float2& p, const Float4& color) {
    if (!isFinite(p))
        return;
    if (!m_squareActor)
        m_squareActor = new RectActor;
    m_squareActor->m_color = color;
    m_squareActor->m_bounds =
        Rect{p - Float2(EndSquareHalf, EndSquareHalf), p + Float2(EndSquareHalf, EndSquareHalf)};
    draw(renderer, m_squareActor.get());
}

void AnnotationController::drawHandleSprite(Renderer* renderer, const Float2& p) {
    const float k = HandleSizesA * sizeA();
    const Rect box{p - Float2(k, k), p + Float2(k, k)};
    if (!box.isFinite())
        return;
    if (!m_handleActor)
        m_handleActor = new RectActor;
    m_handleActor->m_sprite = s_spriteTouchHandle.get();
    Float4 color = ColorPreset::White;
    color.w *= HandleAlpha;
    m_handleActor->m_color = color;
    m_handleActor->m_bounds = box;
    draw(renderer, m_handleActor.get());
}

void AnnotationController::drawLines(Renderer* renderer, const Float4& color, int mode, const Float2* points,
                                     size_t count, const Float2& offset) {
    if (!m_lineActor)
        m_lineActor = new PrimActor;
    PrimActor& lines = *m_lineActor;
    lines.m_color = color;
    lines.m_mode = mode;
    lines.m_shadow = false;
    lines.m_offset = offset;
    lines.m_points.assign(points, points + count);
    draw(renderer, &lines);
}

// ---- the kinds ----

void AnnotationController::renderNote(Renderer* renderer, DatumExtAnno& annotation, bool isSelected) {
    SmartPointer<Object>& object = annotation.renderObjects[0];
    BubbleActor* bubble = dynamic_cast<BubbleActor*>(object.get());
    if (!bubble) {
        SmartPointer<BubbleActor> made(new BubbleActor);
        if (const Theme* t = theme())
            made->m_text.setFont(t->m_fontSmall.get());
        made->m_text.setHorizontalAlign(TextActor::AlignLeft);
        // The placeholder is our own translation and may carry codes; a typed text is escaped.
        made->m_text.setParser(TextActor::ParserMarkup);
        made->m_margin = Float2(BubbleMargin, BubbleMargin);
        object = made.get();
        bubble = made.get();
    }
    bubble->m_text.m_color = ColorPreset::White;
    bubble->m_text.setText(annotation.text.empty() ? String(placeholderText) : noteMarkup(annotation.text));
    // While the note takes the typing, the caret shows where it goes (before the placeholder of
    // an empty note).
    const System* system = internal::g_system;
    const bool typing = isSelected && system && system->getKeyboardReceiver() == this;
    bubble->m_text.setCursor(typing ? noteCursorIndex(annotation.text, keyboardSelection.y) : -1);
    Float4 color = ColorPreset::Secondary;
    if (!isSelected) {
        color = ColorPreset::Primary;
        color.w *= 0.5f;
    }
    bubble->m_color = color;
    bubble->m_tip = screenPoint(annotation.handles[0]->position);
    draw(renderer, bubble);
}

void AnnotationController::renderMeasurement(Renderer* renderer, DatumExtAnno& annotation, bool isSelected) {
    const Float4 color = isSelected ? ColorPreset::Secondary : ColorPreset::Primary;
    const Float2 p[2] = {screenPoint(annotation.handles[0]->position),
                         screenPoint(annotation.handles[1]->position)};
    drawEndSquare(renderer, p[0], color);
    drawEndSquare(renderer, p[1], color);
    if (isSelected) {
        drawHandleSprite(renderer, p[0]);
        drawHandleSprite(renderer, p[1]);
    }
    drawLines(renderer, color, PrimActor::ModeLines, p, 2);
    TextActor* text = textActorOf(annotation, 0);
    text->setText(measurementText(annotation.getLengthInMM()));
    drawText(renderer, text, spanned(p[0], p[1]));
}

void AnnotationController::renderArrow(Renderer* renderer, DatumExtAnno& annotation, bool isSelected) {
    const Float4 color = isSelected ? ColorPreset::Secondary : ColorPreset::Primary;
    const Float2 tip = screenPoint(annotation.handles[0]->position);
    const Float2 tail = screenPoint(annotation.handles[1]->position);
    if (isSelected) {
        drawHandleSprite(renderer, tip);
        drawHandleSprite(renderer, tail);
    }
    m_scratch.assign({tail, tip});
    Float2 u;
    if (unit(tail - tip, u)) {
        const float a = sizeA();
        const Float2 q1 = tip + Float2(u.x * HeadCos - u.y * HeadSin, u.y * HeadCos + u.x * HeadSin) * a;
        const Float2 q2 = tip + Float2(u.x * HeadCos + u.y * HeadSin, u.y * HeadCos - u.x * HeadSin) * a;
        m_scratch.insert(m_scratch.end(), {q1, tip, q2, tip});
    }
    drawLines(renderer, color, PrimActor::ModeLines, m_scratch.data(), m_scratch.size());
}

void AnnotationController::renderAngle(Renderer* renderer, DatumExtAnno& annotation, bool isSelected) {
    const Float4 color = isSelected ? ColorPreset::Secondary : ColorPreset::Primary;
    const Float2 p0 = screenPoint(annotation.handles[0]->position);
    const Float2 p1 = screenPoint(annotation.handles[1]->position);
    const Float2 p2 = screenPoint(annotation.handles[2]->position);
    drawEndSquare(renderer, p0, color);
    drawEndSquare(renderer, p1, color);
    drawEndSquare(renderer, p2, color);
    if (isSelected) {
        drawHandleSprite(renderer, p1);
        drawHandleSprite(renderer, p2);
    }
    m_scratch.assign({p2, p0, p0, p1});
    drawLines(renderer, color, PrimActor::ModeLines, m_scratch.data(), m_scratch.size());

    const Float2 v1 = p1 - p0, v2 = p2 - p0;
    const Float2 angles = DatumExtAnno::getAngles(v1, v2);
    const float inner = angles.x;
    annotation.text = angleText(inner, angles.y);

    TextActor* text = textActorOf(annotation, 0);
    text->setText(annotation.text.c_str());
    text->setHorizontalAlign(TextActor::AlignLeft);
    text->setVerticalAlign(TextActor::AlignCenter);
    text->m_color = ColorPreset::White;
    Float2 u1, u2, bisector;
    const bool arms = unit(v1, u1) && unit(v2, u2);
    const Float2 size = text->getActualSize();
    // Outside the angle, beyond the vertex; straight arms have no bisector and centre it there.
    Float2 centre = p0;
    if (arms && unit(u1 + u2, bisector))
        centre = p0 - bisector * (0.5f * length(size));
    drawText(renderer, text, centredBox(centre, size));

    annotation.outline.clear();
    if (!arms)
        return;
    const int n = arcSegmentCount(inner);
    if (n <= 0)
        return;
    const float radius = 0.25f * std::min(length(v1), length(v2));
    const Float2 e = (u2.x * u1.y - u2.y * u1.x >= 0) ? u1 : u2;
    const float step = (inner / float(n)) * (1.0f / 180.0f);
    m_scratch.clear();
    for (int k = 0; k <= n; ++k) {
        const double theta = double(float(k) * step) * M_PI;
        const float c = float(std::cos(theta)), s = float(std::sin(theta));
        m_scratch.push_back(Float2(e.x * c + e.y * s, e.y * c - e.x * s) * radius);
    }
    drawLines(renderer, color, PrimActor::ModeLineStrip, m_scratch.data(), m_scratch.size(), p0);
    for (const Float2& point : m_scratch)
        annotation.outline.push_back(worldPoint(p0 + point));
}

void AnnotationController::renderRegionOfInterest(Renderer* renderer, DatumExtAnno& annotation,
                                                  bool isSelected) {
    const Float4 color = isSelected ? ColorPreset::Secondary : ColorPreset::Primary;
    const Float2 p0 = screenPoint(annotation.handles[0]->position);
    const Float2 p1 = screenPoint(annotation.handles[1]->position);
    const Float2 p2 = screenPoint(annotation.handles[2]->position);
    const Float2 a = p1 - p0, b = p2 - p0;
    Float2 u, bHat;
    const bool axes = unit(a, u) && unit(b, bHat);
    if (isSelected) {
        drawHandleSprite(renderer, p1);
        drawHandleSprite(renderer, p2);
    }
    GadgetRenderWindow* window = view ? view->getRenderWindow() : nullptr;
    if (!window)
        return;

    if (annotation.statisticsDirty) {
        GadgetRenderWindow::Roi2DFeatures features;
        annotation.outline.clear();
        annotation.renderPoints.clear();
        if (axes) {
            const float ra = length(a), rb = length(b);
            const Float2 across(u.y, -u.x);
            annotation.renderPoints.resize(OutlinePointCount);
            bool finite = true;
            for (int k = 0; k < OutlinePointCount; ++k) {
                const double theta = double(k) * (1.0 / 128.0) * M_PI;
                const Float2 q =
                    p0 + u * (ra * float(std::cos(theta))) + across * (rb * float(std::sin(theta)));
                Float2 index(NAN, NAN);
                window->kova2dDisplayToIndex(q - origin, index);
                annotation.renderPoints[size_t(k)] = index;
                finite = finite && isFinite(index);
            }
            // The ellipse closes on its first point, whatever the rounding of the last angle.
            annotation.renderPoints[OutlinePointCount - 1] = annotation.renderPoints[0];
            if (finite)
                window->computeRoi2DFeatures(features, OutlinePointCount, annotation.renderPoints.data(),
                                             annotation.outline);
        }
        if (!annotation.outline.empty()) {
            Float2 low = annotation.outline[0], high = low;
            for (const Float2& point : annotation.outline) {
                low = Float2(std::min(low.x, point.x), std::min(low.y, point.y));
                high = Float2(std::max(high.x, point.x), std::max(high.y, point.y));
            }
            for (Float2& point : annotation.renderPoints)
                point = Float2(std::max(low.x, std::min(high.x, point.x)),
                               std::max(low.y, std::min(high.y, point.y)));
        }
        annotation.text = regionText(features);
        annotation.statisticsDirty = false;
    }

    if (!annotation.outline.empty()) {
        Float2 corner0, corner1;
        window->kova2dIndexToDisplay(Float2(0, 0), corner0);
        window->kova2dIndexToDisplay(Float2(1, 1), corner1);
        const Float2 e = corner1 - corner0;
        const bool smooth = e.x * e.x + e.y * e.y < PixelEdgeDiagonalSquared;
        const Vector<Float2>& source = smooth ? annotation.renderPoints : annotation.outline;
        m_scratch.resize(source.size());
        for (size_t i = 0; i < source.size(); ++i) {
            Float2 at(NAN, NAN);
            window->kova2dIndexToDisplay(source[i], at);
            m_scratch[i] = at;
        }
        drawLines(renderer, color, smooth ? PrimActor::ModeLineStrip : PrimActor::ModeLines, m_scratch.data(),
                  m_scratch.size(), origin);
    }

    if (axes) {
        const float cross = 0.2f * std::min(length(a), length(b));
        m_scratch.assign({p0 - u * cross, p0 + u * cross, p0 - bHat * cross, p0 + bHat * cross});
        drawLines(renderer, color, PrimActor::ModeLines, m_scratch.data(), m_scratch.size());
    }

    TextActor* text = textActorOf(annotation, 0);
    text->setText(annotation.text.c_str());
    text->setHorizontalAlign(TextActor::AlignLeft);
    text->setVerticalAlign(TextActor::AlignCenter);
    const Float2 size = text->getActualSize();
    // Beyond the end of the first axis opposite handle 1, half the box's diagonal out.
    const Float2 centre = axes ? p0 - a - u * (0.5f * length(size)) : p0;
    drawText(renderer, text, centredBox(centre, size));
}

void AnnotationController::renderRemoteAngleAndLengthRatio(Renderer* renderer, DatumExtAnno& annotation,
                                                           bool isSelected) {
    const Float4 color = isSelected ? ColorPreset::Secondary : ColorPreset::Primary;
    Float2 p[4];
    for (int i = 0; i < 4; ++i)
        p[i] = screenPoint(annotation.handles[size_t(i)]->position);
    for (const Float2& point : p)
        drawEndSquare(renderer, point, color);
    if (isSelected)
        for (const Float2& point : p)
            drawHandleSprite(renderer, point);
    drawLines(renderer, color, PrimActor::ModeLines, p, 4);

    TextActor* text = textActorOf(annotation, 0);
    if (annotation.type == DatumExtAnno::LengthRatio) {
        const Float2 first = annotation.handles[1]->position - annotation.handles[0]->position;
        const Float2 second = annotation.handles[3]->position - annotation.handles[2]->position;
        String firstText, secondText;
        lengthRatioTexts(length(first), length(second), length(p[1] - p[0]), length(p[3] - p[2]), firstText,
                         secondText);
        annotation.text = firstText;
        annotation.extraText = secondText;
        text->setText(annotation.text.c_str());
        drawText(renderer, text, Rect{p[0], p[1]});
        TextActor* other = textActorOf(annotation, 1);
        other->setText(annotation.extraText.c_str());
        drawText(renderer, other, Rect{p[2], p[3]});
        return;
    }
    const Float2 angles = DatumExtAnno::getAngles(p[1] - p[0], p[3] - p[2]);
    annotation.text = remoteAngleText(angles.x);
    text->setText(annotation.text.c_str());
    text->setHorizontalAlign(TextActor::AlignCenter);
    text->setVerticalAlign(TextActor::AlignCenter);
    text->m_color = ColorPreset::White;
    const Float2 centroid = (p[0] + p[1] + p[2] + p[3]) * 0.25f;
    drawText(renderer, text, Rect{centroid, centroid});
}

} // namespace qen
