// qen::test::RecordingRenderer: a renderer back end that draws nothing and records what the
// renderer base handed it (viewports, created textures and what was uploaded), for tests of the
// renderer's stacks and of the code that creates textures through it.
#pragma once

#include "core/media/qenImage.h"
#include "core/rendering/qenRenderer.h"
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

class RecordingRenderer : public Renderer {
public:
    void startInternal() override { ++starts; }
    void stopInternal() override { ++stops; }
    void flushInternal() override {}
    bool isHighPrecisionInternal() override { return true; }
    void clearInternal(const Float4&) override {}
    void setViewportInternal(const IVec4<int>& rect) override { viewports.push_back(rect); }
    void drawTextureInternal(Texture*, const Rect&, const Rect&, int) override {}
    void drawTextActorInternal(TextActor*) override {}
    void drawRectInternal(const Rect&) override {}
    void drawRectInternal(const Rect&, const Float4*) override {}
    void drawAALineInternal(const Float2&, const Float2&) override {}
    void drawTriangleInternal(const Float2&, const Float2&, const Float2&) override {}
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

    IVec2<int> targetSize{640, 480};
    int starts = 0;
    int stops = 0;
    Vector<IVec4<int>> viewports;
    // Not owned: whoever asked for a texture holds it.
    Vector<RecordingTexture*> textures;
};

} // namespace qen::test
