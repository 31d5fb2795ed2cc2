// kova::PixelType and the toolkit's component type table: ITK's numbers and names, and the bytes of
// each component type on this platform.
#include "core-kova/kovaPixelType.h"

#include <itkImageIOBase.h>

#include <utility>

namespace kova {

namespace {

// Translates the toolkit's component numbers into ITK's enum values and byte sizes through one
// table, and builds pixel descriptions from the results. Each lookup goes through EntryOf, so an
// unknown number yields the unknown type and 0 bytes, not an exception. The position of an entry
// is its number, so the order of the table must match the ComponentType constants.
struct ComponentEntry {
    itk::IOComponentEnum itk;
    unsigned int bytes;
};

// Indexed by the toolkit's number; entry 0 stands for every unknown number.
const ComponentEntry ComponentTable[] = {
    {itk::IOComponentEnum::UNKNOWNCOMPONENTTYPE, 0}, {itk::IOComponentEnum::UCHAR, sizeof(unsigned char)},
    {itk::IOComponentEnum::CHAR, sizeof(char)},      {itk::IOComponentEnum::USHORT, sizeof(unsigned short)},
    {itk::IOComponentEnum::SHORT, sizeof(short)},    {itk::IOComponentEnum::UINT, sizeof(unsigned int)},
    {itk::IOComponentEnum::INT, sizeof(int)},        {itk::IOComponentEnum::ULONG, sizeof(unsigned long)},
    {itk::IOComponentEnum::LONG, sizeof(long)},      {itk::IOComponentEnum::FLOAT, sizeof(float)},
    {itk::IOComponentEnum::DOUBLE, sizeof(double)},
};

const ComponentEntry& EntryOf(int componentType) {
    constexpr int count = int(sizeof(ComponentTable) / sizeof(ComponentTable[0]));
    // With eleven entries, 1 to 10 select their own: 9 gives FLOAT, while -1, 0 and 11 all give
    // entry 0.
    return componentType > 0 && componentType < count ? ComponentTable[componentType] : ComponentTable[0];
}

} // namespace

itk::IOComponentEnum ToItkComponentType(int componentType) {
    return EntryOf(componentType).itk;
}

std::string GetComponentTypeName(int componentType) {
    // The number is translated first because ITK counts differently: the toolkit's 9 becomes FLOAT
    // here, but read directly as ITK's number it would name another type.
    return itk::ImageIOBase::GetComponentTypeAsString(ToItkComponentType(componentType));
}

unsigned int GetComponentTypeSize(int componentType) {
    return EntryOf(componentType).bytes;
}

// Both counts are unsigned int, so swapped arguments compile. With 3 components of 2 bytes,
// GetSize would still be 6, but GetBitsPerComponent would return 24 instead of 16.
PixelType::PixelType(int componentType, itk::IOPixelEnum pixelType, unsigned int bytesPerComponent,
                     unsigned int numberOfComponents, std::string componentTypeName,
                     std::string pixelTypeName)
    : m_ComponentType(componentType)
    , m_PixelType(pixelType)
    , m_ComponentTypeName(std::move(componentTypeName))
    , m_PixelTypeName(std::move(pixelTypeName))
    , m_NumberOfComponents(numberOfComponents)
    , m_BytesPerComponent(bytesPerComponent) {}

PixelType MakeScalarPixelType(int componentType, unsigned int numberOfComponents) {
    // UnsignedShort with 3 components gives 2 bytes each and a GetSize of 6; an unknown type gives
    // size 0 for any number of components.
    return PixelType(componentType, itk::IOPixelEnum::SCALAR, GetComponentTypeSize(componentType),
                     numberOfComponents, GetComponentTypeName(componentType), "");
}

} // namespace kova
