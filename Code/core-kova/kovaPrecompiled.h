// The heavy third-party headers of the imaging toolkit, compiled once per target.
#pragma once

#include <itkBoundingBox.h>
#include <itkCommand.h>
#include <itkDataObject.h>
#include <itkImageRegion.h>
#include <itkMacro.h>
#include <itkObject.h>
#include <itkProcessObject.h>
#include <itkScalableAffineTransform.h>
#include <itkVectorContainer.h>
#include <vtkImageData.h>
#include <vtkMatrix4x4.h>
#include <vtkMatrixToLinearTransform.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>
#include <vtkTransform.h>
