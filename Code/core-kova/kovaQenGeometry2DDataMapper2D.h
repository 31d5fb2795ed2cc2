// kova::QenGeometry2DDataMapper2D: the cross lines of a 2D view. It sits in mapper slot 1 of another
// view's plane node; when this view renders, it intersects that plane with the view's current plane,
// clips the line to the volume's box and hands the segment, in this view's display units and in the
// node's colour, to the frame's line collector (kova::GLMapper::g_currentLinePrimActor), which the view
// draws over its picture after the render. Nothing is drawn through the rendering library.
#pragma once

#include "core-kova/kovaDataNode.h"
#include "core-kova/kovaDataStorage.h"
#include "core-kova/kovaGLMapper.h"
#include "core-kova/kovaLine.h"
#include "core-kova/kovaWeakPointer.h"

#include <vector>

namespace kova {

class PlaneGeometry;

class QenGeometry2DDataMapper2D : public GLMapper {
public:
    KOVA_CLASS(QenGeometry2DDataMapper2D, GLMapper);
    itkNewMacro(Self);

    // A non-null storage replaces the one observed; a non-null node replaces the stored one. The view
    // calls it once with its storage and its own plane node, which holds this mapper: the node is held
    // without a count, or node and mapper would keep each other alive.
    virtual void SetDatastorageAndGeometryBaseNode(itk::SmartPointer<DataStorage> storage,
                                                   itk::SmartPointer<DataNode> node);

    // The node's plane against the renderer's current plane, clipped to the volume: one line, or
    // nothing (invisible node, no plane data, the renderer's own plane, no reference volume, parallel
    // planes, a clipped line that is not two points).
    void Paint(BaseRenderer* renderer) override;

    // Appends the line from parameters[0] to the last one, with a gap of gapSize display units centred
    // on each interior parameter (overlapping gaps merge). lengthInDisplayUnits is the length of the
    // line between parameters 0 and 1; plane and the flag are not used.
    void DrawLine(BaseRenderer* renderer, float lengthInDisplayUnits, Line<float, 2u>& line,
                  std::vector<float>& parameters, const PlaneGeometry* plane, bool flag, float gapSize);

    DataStorage* GetDataStorage() const { return m_DataStorage; }
    DataNode* GetGeometryBaseNode() const { return m_GeometryBaseNode.GetPointer(); }
    const std::vector<DataNode*>& GetOtherPlanes() const { return m_OtherPlaneGeometries; }

protected:
    QenGeometry2DDataMapper2D();
    ~QenGeometry2DDataMapper2D() override;

    // Lists the storage's other plane nodes. Nothing in the update cycle calls it and the lines are
    // drawn without gaps at their crossings.
    void GenerateData() override;

private:
    WeakPointer<DataStorage> m_DataStorage;
    WeakPointer<DataNode> m_GeometryBaseNode;
    std::vector<DataNode*> m_OtherPlaneGeometries;
};

} // namespace kova
