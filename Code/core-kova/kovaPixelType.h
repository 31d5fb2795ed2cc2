// kova::PixelType: what one pixel of an image holds (the type of its components, how many there are
// and the bytes of each) before any pixel memory exists; kovaChannelDescriptor.h and
// kovaImageDescriptor.h build on it. Component types are numbered by the toolkit's own constants
// below; ITK 5.2 numbers some of them differently and is asked only through ToItkComponentType.
#pragma once

#include <itkCommonEnums.h>

#include <cstddef>
#include <string>

namespace kova {

// The toolkit's component type numbers. They keep ITK's numbering from before 64-bit integer types
// were inserted between long and float, so float and double are 9 and 10 here (11 and 12 in ITK 5.2);
// images carry these numbers and VTK arrays are chosen by them.
namespace ComponentType {
inline constexpr int Unknown = 0;
inline constexpr int UnsignedChar = 1;
inline constexpr int Char = 2;
inline constexpr int UnsignedShort = 3;
inline constexpr int Short = 4;
inline constexpr int UnsignedInt = 5;
inline constexpr int Int = 6;
inline constexpr int UnsignedLong = 7;
inline constexpr int Long = 8;
inline constexpr int Float = 9;
inline constexpr int Double = 10;
} // namespace ComponentType

// ITK 5.2's number of a toolkit component type; UNKNOWNCOMPONENTTYPE outside the table.
itk::IOComponentEnum ToItkComponentType(int componentType);
// ITK's name of a component type ("unsigned_short"); "unknown" outside the table.
std::string GetComponentTypeName(int componentType);
// Bytes of one component of that type on this platform (long is 8 bytes on 64-bit Linux); 0 outside
// the table.
unsigned int GetComponentTypeSize(int componentType);

class PixelType {
public:
    // Bytes per component come before the number of components, unlike the order of the fields.
    PixelType(int componentType, itk::IOPixelEnum pixelType, unsigned int bytesPerComponent,
              unsigned int numberOfComponents, std::string componentTypeName = "",
              std::string pixelTypeName = "");

    int GetComponentType() const { return m_ComponentType; }
    itk::IOPixelEnum GetPixelType() const { return m_PixelType; }
    std::string GetPixelTypeAsString() const { return m_PixelTypeName; }
    std::string GetComponentTypeAsString() const { return m_ComponentTypeName; }
    // The bytes of one pixel, computed without overflow.
    std::size_t GetSize() const { return std::size_t(m_NumberOfComponents) * m_BytesPerComponent; }
    unsigned int GetNumberOfComponents() const { return m_NumberOfComponents; }
    unsigned int GetBitsPerComponent() const { return m_BytesPerComponent * 8; }

private:
    int m_ComponentType;
    itk::IOPixelEnum m_PixelType;
    std::string m_ComponentTypeName;
    std::string m_PixelTypeName;
    unsigned int m_NumberOfComponents;
    unsigned int m_BytesPerComponent;
};

// A pixel of `numberOfComponents` components of a toolkit component type, as the toolkit makes them:
// ITK's scalar pixel type, the platform's bytes per component, ITK's component type name and an empty
// pixel type name.
PixelType MakeScalarPixelType(int componentType, unsigned int numberOfComponents = 1);

} // namespace kova
