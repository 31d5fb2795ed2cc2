// qen::test::RecordingRenderer: a renderer back end that draws nothing and records what the
// renderer base handed it (viewports, created textures and what was uploaded, and every draw with
// its rectangle and tint; for textures the texture, its flags, source and orientation; for
// gradients the corner colours; for lines and triangles their points; for text, the actor's
// text, offset and the x of each line drawn), for tests of the renderer's stacks, of the code that
// creates textures through it and of the actors.
#pragma once

#include "core/media/qenImage.h"
#include "core/rendering/qenRenderer.h"
#include "core/rendering/qenTextActor.h"
#include "core/rendering/qenTexture.h"
#include "core/types/qenContainers.h"

namespace qen::test {

class RecordingTexture : public Texture {
public:
    using Texture::Texture;

    void uploadData(const Image& image) override {
        ++uploads;
        uploaded = image;
        m_valid = true;
        m_format = image.getImageFormat();
        m_width = image.m_planeSize[0].x;
        m_height = image.m_planeSize[0].y;
    }

    int uploads = 0;
    // A copy of the last uploaded image.
    Image uploaded;
};

// One draw call as the back end received it.
struct RecordedDraw {
    enum Kind { Texture, Text, Rect, RectCorners, AALine, Triangle };
    Kind kind = Rect;
    qen::Rect rect; // the rectangle of rectangles and textures; a line's from and to
    Float4 tint;
    // Textures: what was drawn, its sampling flags at the time, the source part and orientation.
    qen::Texture* texture = nullptr;
    int textureFlags = 0;
    qen::Rect source;
    int orientation = 0;
    // Gradients: the four corner colours as handed over (before the tint).
    Float4 corners[4];
    // Lines: from and to; triangles: the three corners.
    Vector<Float2> points;
    // Text: the actor's offset and fading flag, and the x of each line both drawn and visible,
    // after the actor's update.
    Float2 offset;
    bool fading = false;
    String text;
    Vector<float> lineX;
};

class RecordingRenderer : public Renderer {
public:
    void startInternal() override { ++starts; }
    void stopInternal() override { ++stops; }
    void flushInternal() override {}
    bool isHighPrecisionInternal() override { return true; }
    void clearInternal(const Float4&) override {}
    void setViewportInternal(const IVec4<int>& rect) override { viewports.push_back(rect); }
    void drawTextureInternal(Texture* texture, const Rect& dst, const Rect& src, int orientation) override {
        RecordedDraw& draw = record(RecordedDraw::Texture, dst);
        draw.texture = texture;
        draw.textureFlags = texture->m_flags;
        draw.source = src;
        draw.orientation = orientation;
    }
    void drawTextActorInternal(TextActor* actor) override {
        // As a back end does: the layout first, so a placement just changed takes effect.
        actor->update();
        RecordedDraw& draw = record(RecordedDraw::Text, actor->m_bounds);
        draw.offset = actor->m_offset;
        draw.fading = actor->m_fading;
        draw.text = actor->getText();
        for (const TextActor::Line& line : actor->m_lines)
            if (line.drawn && line.visible)
                draw.lineX.push_back(line.x);
    }
    void drawRectInternal(const Rect& rect) override { record(RecordedDraw::Rect, rect); }
    void drawRectInternal(const Rect& rect, const Float4* cornerColors) override {
        RecordedDraw& draw = record(RecordedDraw::RectCorners, rect);
        for (int i = 0; i < 4; ++i)
            draw.corners[i] = cornerColors[i];
    }
    void drawAALineInternal(const Float2& from, const Float2& to) override {
        record(RecordedDraw::AALine, Rect{from, to}).points = {from, to};
    }
    void drawTriangleInternal(const Float2& a, const Float2& b, const Float2& c) override {
        record(RecordedDraw::Triangle, Rect()).points = {a, b, c};
    }
    Texture* createTextureInternal() override {
        RecordingTexture* texture = new RecordingTexture(this);
        textures.push_back(texture);
        return texture;
    }
    void setDepthTestInternal(bool) override {}
    void drawFilledPolygonInternal(int, const Float2*) override {}
    IVec2<int> getRenderTargetSize() override { return targetSize; }

    IVec4<int> lastViewport() const {
        return viewports.empty() ? IVec4<int>(-1, -1, -1, -1) : viewports.back();
    }

    // The draws of that kind, in order.
    Vector<RecordedDraw> drawsOf(RecordedDraw::Kind kind) const {
        Vector<RecordedDraw> found;
        for (const RecordedDraw& draw : draws)
            if (draw.kind == kind)
                found.push_back(draw);
        return found;
    }

    IVec2<int> targetSize{640, 480};
    Vector<RecordedDraw> draws;
    int starts = 0;
    int stops = 0;
    Vector<IVec4<int>> viewports;
    // Not owned: whoever asked for a texture holds it.
    Vector<RecordingTexture*> textures;

private:
    RecordedDraw& record(RecordedDraw::Kind kind, const Rect& rect) {
        RecordedDraw& draw = draws.emplace_back();
        draw.kind = kind;
        draw.rect = rect;
        draw.tint = getColor();
        return draw;
    }
};

} // namespace qen::test
