// vtkQenLevelWindowFilter: the level window applied on the CPU. Every pixel of a slice becomes
// 8-bit RGBA: grey values through the range (RangeMin black, RangeMax white, opaque), colour
// channel by channel with alpha through the opacities; pixels outside the clipping bounds (the
// part of the plane that the image does not cover) become transparent zeros. Pieces run on
// framework worker threads; the 2D image mapper uses it when the software level window is chosen.
#pragma once

#include "minivtk/vtkQenThreadedImageAlgorithm.h"

#include <limits>

class vtkQenLevelWindowFilter : public vtkQenThreadedImageAlgorithm {
public:
    static vtkQenLevelWindowFilter* New();
    vtkTypeMacro(vtkQenLevelWindowFilter, vtkQenThreadedImageAlgorithm);

    // The values shown as black and as white; marks the filter modified only when either changes.
    // A range whose scale 256 / (max - min) is not finite (empty, or an end not finite) maps as
    // min..min + 1; an inverted range maps inverted grey.
    void setRange(float min, float max);
    float GetRangeMin() const { return this->RangeMin; }
    float GetRangeMax() const { return this->RangeMax; }
    // The alpha input values shown as alpha 0 and 255 (colour input with four components). Not a
    // modification: the owner sets them before the range, which re-runs the filter.
    void SetMinOpacity(double opacity) { this->MinOpacity = opacity; }
    void SetMaxOpacity(double opacity) { this->MaxOpacity = opacity; }
    // x min, x max, y min, y max in output pixel indices: a pixel is inside when min <= index <
    // max on both axes. Copied; not a modification either.
    void SetClippingBounds(const double bounds[4]);

    // The filter's own modification time.
    vtkMTimeType GetMTime() override;

    // One piece. Grey input (one component) maps through the range, colour input (three or more)
    // channel by channel; a piece lying inside the bounds taken as closed intervals maps every
    // pixel without testing it. Other input reports one error and leaves zeros.
    void ThreadedExecute(vtkImageData* inData, vtkImageData* outData, int extent[6], int threadId) override;

protected:
    vtkQenLevelWindowFilter() = default;
    ~vtkQenLevelWindowFilter() override = default;

    // Output scalars: four unsigned chars per pixel, the input's extent.
    int RequestInformation(vtkInformation* request, vtkInformationVector** inputVector,
                           vtkInformationVector* outputVector) override;

    // Until the owner sets them: the range of 8-bit values, and bounds that cover every pixel.
    float RangeMin = 0;
    float RangeMax = 255;
    double MinOpacity = 0;
    double MaxOpacity = 255;
    double ClippingBounds[4] = {
        -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};

private:
    vtkQenLevelWindowFilter(const vtkQenLevelWindowFilter&) = delete;
    void operator=(const vtkQenLevelWindowFilter&) = delete;
};
