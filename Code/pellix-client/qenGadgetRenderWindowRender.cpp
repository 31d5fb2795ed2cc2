// qen::GadgetRenderWindow: the rendering bracket. The 2D renderer and the rendering library share
// one GL context, so the 2D renderer is paused around the library's render; the volume's brick table
// is linked for the reslicer only for that render, and the cross lines that the plane mappers
// collected meanwhile are drawn afterwards with the 2D renderer.
#include "core-kova/kovaGLMapper.h"
#include "core-kova/vtkQenImageReslice.h"
#include "core/gui/qenGadgetVideo.h"
#include "core/rendering/qenPrimActor.h"
#include "core/rendering/qenRenderer.h"
#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"
#include "glue-opengl/qenRendererOpenGL.h"
#include "pellix-client/qenGadgetRenderWindow.h"
#include "pellix-client/qenView.h"
#include "repo/qenDatum.h"
#include "repo/qenDatumExtAnno.h"
#include "repo/qenDatumExtCube.h"

#include <vtkRenderer.h>
#include <vtkRendererCollection.h>

#include <cmath>

namespace qen {

namespace {

// Halves away from zero.
int nearest(float value) {
    return int(std::lround(value));
}

// Clears the collector whatever way the bracket is left.
struct LineCollector {
    explicit LineCollector(std::vector<kova::GLMapper::RepLine>& lines) {
        lines.clear();
        kova::GLMapper::g_currentLinePrimActor = &lines;
    }
    ~LineCollector() { kova::GLMapper::g_currentLinePrimActor = nullptr; }
    LineCollector(const LineCollector&) = delete;
    LineCollector& operator=(const LineCollector&) = delete;
};

} // namespace

void GadgetRenderWindow::onRender(Renderer* renderer) {
    Datum* datum = shownDatum();
    if (!datum)
        return;
    const bool videoDue = m_volumeRenderingPreset != 0 && m_viewMode == 3;
    if (renderToolkit(renderer))
        drawCrossLines(renderer, m_crossLines);
    if (videoDue && m_videoGadget->isVisible()) {
        m_videoGadget->validateLayout();
        m_videoGadget->onRender(renderer);
    }
    if (m_annotationsStale) {
        m_annotationsStale = false;
        recomputeAnnotations();
    }
}

bool GadgetRenderWindow::renderToolkit(Renderer* renderer) {
    Datum* datum = shownDatum();
    DatumExtCube* cube = datum->ext->cube.get();
    // The library draws in the GL context of the OpenGL renderer; beside any other renderer (the
    // software rasteriser, a recorder) there is no context it could use.
    if (!cube || !dynamic_cast<RendererOpenGL*>(renderer))
        return false;
    if (cube->linkIndirectImage(&g_vtkQenResliceIndirectImage) != 1) {
        warnLinkFailure(datum);
        return false;
    }
    if (m_viewMode == 3) {
        renderer->setDepthTestInternal(true);
        if (vtkRenderer* first = m_vtkWindow->GetRenderers()->GetFirstRenderer())
            first->ResetCameraClippingRange();
    }
    {
        const LineCollector collector(m_crossLines);
        renderer->pause();
        m_toolkitWindow->BeginFrame();
        getToolkitRenderer()->PrepareRender();
        m_vtkWindow->Render();
        copyFrame();
        m_toolkitWindow->EndFrame();
        renderer->resume();
        renderer->setDepthTestInternal(false);
    }
    cube->unlinkIndirectImage();
    return true;
}

void GadgetRenderWindow::copyFrame() {
    // Only the viewport: the rest of the library's frame is not this view's.
    double viewport[4];
    getToolkitRenderer()->GetVtkRenderer()->GetViewport(viewport);
    const int* size = m_vtkWindow->GetSize();
    const int x0 = nearest(float(viewport[0] * size[0])), y0 = nearest(float(viewport[1] * size[1]));
    const int x1 = nearest(float(viewport[2] * size[0])), y1 = nearest(float(viewport[3] * size[1]));
    m_vtkWindow->BlitRectTo(x0, y0, x1 - x0, y1 - y0);
}

void GadgetRenderWindow::drawCrossLines(Renderer* renderer,
                                        const std::vector<kova::GLMapper::RepLine>& lines) {
    if (lines.empty() || !renderer)
        return;
    const float left = m_bounds.leftTop.x, top = m_bounds.leftTop.y, height = m_bounds.height();
    renderer->pushClip(IVec4<int>(nearest(m_bounds.leftTop.x), nearest(m_bounds.leftTop.y),
                                  nearest(m_bounds.rightBottom.x), nearest(m_bounds.rightBottom.y)));
    if (!m_lineActor) {
        m_lineActor = new PrimActor;
        m_lineActor->m_mode = PrimActor::ModeLines;
        m_lineActor->m_points.resize(2);
    }
    for (const kova::GLMapper::RepLine& line : lines) {
        m_lineActor->m_color = Float4(line.r, line.g, line.b, line.a);
        m_lineActor->m_points[0] = Float2(line.x0 + left, top + (height - line.y0));
        m_lineActor->m_points[1] = Float2(line.x1 + left, top + (height - line.y1));
        if (!renderer->isClipEmpty())
            m_lineActor->onRender(renderer);
    }
    renderer->popClip();
}

void GadgetRenderWindow::warnLinkFailure(const Datum* datum) {
    // The retry each frame stays; the line is said once per item, then at most every ten seconds.
    const uint32_t now = internal::g_system ? internal::g_system->getTime() : 0;
    if (m_linkWarnedItem == datum->datumGUID && now - m_linkWarnedAt < LinkWarningIntervalMs)
        return;
    QEN_LOG_WARNING << "[PELLIX] cannot link volume of " << datum->asLogTag(false);
    m_linkWarnedItem = datum->datumGUID;
    m_linkWarnedAt = now;
}

void GadgetRenderWindow::recomputeAnnotations() {
    if (View* view = getView())
        view->forceRecomputeOfAnnotations();
}

} // namespace qen
