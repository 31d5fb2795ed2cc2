// vtkKovaThickSlicesFilter: collapses a slab of parallel resliced slices (z extent -n..n around
// the displayed plane) into the one slice at z = 0, per pixel by maximum, average, centre-weighted
// average, minimum or mean. Pieces split the output's rows and read them through the whole slab
// on framework worker threads; the 2D image mapper runs it behind the reslicer for thick slabs.
#pragma once

#include "minivtk/vtkQenThreadedImageAlgorithm.h"

class vtkDataArray;

class vtkKovaThickSlicesFilter : public vtkQenThreadedImageAlgorithm {
public:
    static vtkKovaThickSlicesFilter* New();
    vtkTypeMacro(vtkKovaThickSlicesFilter, vtkQenThreadedImageAlgorithm);
    // The base class, then "HandleBoundaries: " and "Dimensionality: ".
    void PrintSelf(ostream& os, vtkIndent indent) override;

    // Values of ThickSliceMode: the plane node's thick-slab method id minus one.
    enum Mode { Maximum = 0, Average = 1, Weighted = 2, Minimum = 3, Mean = 4 };

    // Kept and printed only; neither changes the output.
    vtkSetClampMacro(Dimensionality, int, 2, 3);
    vtkGetMacro(Dimensionality, int);
    vtkSetMacro(HandleBoundaries, int);
    vtkGetMacro(HandleBoundaries, int);
    vtkBooleanMacro(HandleBoundaries, int);

    // How the slices combine (a Mode; any other value acts as Maximum). The owner writes it only
    // before Update() and marks the filter modified itself: pieces read it while they run.
    int ThickSliceMode = Maximum;

    // One piece: checks the input array (present, one component, a known element type) and
    // combines the piece's pixels through the slab, or reports one error and writes zeros.
    void ThreadedRequestData(vtkInformation* request, vtkInformationVector** inputVector,
                             vtkInformationVector* outputVector, vtkImageData*** inData,
                             vtkImageData** outData, int extent[6], int threadId) override;

protected:
    // Processes the input's point scalars (index 0, port 0, connection 0).
    vtkKovaThickSlicesFilter();
    ~vtkKovaThickSlicesFilter() override = default;

    // The input's whole extent with z 0..0; type, components, origin and spacing follow the input.
    int RequestInformation(vtkInformation* request, vtkInformationVector** inputVector,
                           vtkInformationVector* outputVector) override;
    // Each output piece asks for its own rows and columns through the input's whole z range.
    int RequestUpdateExtent(vtkInformation* request, vtkInformationVector** inputVector,
                            vtkInformationVector* outputVector) override;
    // Runs the pieces, then names the output scalars after the input array with "Gradient"
    // appended and adds the input array to the output's point data beside them.
    int RequestData(vtkInformation* request, vtkInformationVector** inputVector,
                    vtkInformationVector* outputVector) override;
    // Finds the input array once for all pieces; zeroes a bit-typed output, which no piece can.
    bool BeginPieces(vtkInformation* request, vtkInformationVector** inputVector,
                     vtkInformationVector* outputVector, vtkImageData*** inData, vtkImageData** outData,
                     const int extent[6]) override;
    void EndPieces() override { this->CurrentArray = nullptr; }

    int HandleBoundaries = 1;
    int Dimensionality = 2;

private:
    vtkKovaThickSlicesFilter(const vtkKovaThickSlicesFilter&) = delete;
    void operator=(const vtkKovaThickSlicesFilter&) = delete;

    // The input array of the running execution, read by every piece.
    vtkDataArray* CurrentArray = nullptr;
};
