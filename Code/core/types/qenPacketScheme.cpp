// qen::PacketScheme: member declaration (offsets, alignment, type classes) and versions.
#include "core/types/qenPacketScheme.h"
#include "core/types/qenGUID.h"

#include <cstring>
#include <iterator>

namespace qen {

namespace {

// Types match exactly by typeid, so a type not listed here, such as bool or an enum, becomes
// ClassOther, as does a null type.
int32_t typeClassOf(const std::type_info* type) {
    if (!type)
        return PacketScheme::ClassOther;
    const std::type_info& t = *type;
    // long and unsigned long are the 64-bit integers of this platform (int64_t, uint64_t).
    if (t == typeid(char) || t == typeid(signed char) || t == typeid(unsigned char) || t == typeid(short) ||
        t == typeid(unsigned short) || t == typeid(int) || t == typeid(unsigned int) || t == typeid(long) ||
        t == typeid(unsigned long) || t == typeid(long long) || t == typeid(unsigned long long))
        return PacketScheme::ClassInteger;
    if (t == typeid(float) || t == typeid(double))
        return PacketScheme::ClassFloat;
    if (t == typeid(GUID))
        return PacketScheme::ClassGUID;
    return PacketScheme::ClassOther;
}

// Alignment follows the element's size alone, not its type, and stops at 8 bytes: a 16-byte
// element gets mask 7, a 3-byte one mask 1.
uint32_t alignmentMaskOf(uint32_t elementSize) {
    if (elementSize >= 8)
        return 7;
    if (elementSize >= 4)
        return 3;
    if (elementSize >= 2)
        return 1;
    return 0;
}

// Works only for masks that are a power of two minus one: roundUp(5, 3) is 8 & ~3, which gives 8.
uint32_t roundUp(uint32_t value, uint32_t mask) {
    return (value + mask) & ~mask;
}

} // namespace

PacketScheme::PacketScheme(const char* protocolName, const char* subName, const char* name, int16_t id,
                           uint32_t cargoLimit)
    : m_cargoLimit(cargoLimit)
    , m_protocolName(protocolName)
    , m_subName(subName)
    , m_name(name)
    , m_id(id) {}

PacketScheme::Element* PacketScheme::addElement(const char* name, int count, int elementSize,
                                                const std::type_info* type,
                                                const unsigned char* defaultBytes) {
    auto [it, inserted] = m_elements.try_emplace(std::string(name ? name : ""));
    Element& element = it->second;
    if (inserted) {
        // The new entry goes to the same position it has in the map, so the vector stays in the
        // map's order. It holds addresses of the map's own key and element, which must therefore
        // stay in place.
        const auto at = std::distance(m_elements.begin(), it);
        m_elementsInNameOrder.insert(m_elementsInNameOrder.begin() + at, NamedElement{&it->first, &element});
    }
    element.type = type;
    element.elementSize = elementSize > 0 ? uint32_t(elementSize) : 0;
    element.alignmentMask = alignmentMaskOf(element.elementSize);
    element.typeClass = typeClassOf(type);
    element.maximum = MaximumCount;
    // The number of versions closed so far: 0 for members declared before the first closeVersion,
    // 1 for those after it.
    element.version = int32_t(m_versions.size());
    // A negative count declares a dynamic member, which takes only a 4-byte slot aligned to 4 in
    // the fixed part: at static size 5 the slot starts at 8 and the size becomes 12.
    if (count < 0) {
        element.count = 0;
        element.dynamicIndex = int32_t(m_dynamicCount++);
        element.offset = roundUp(m_staticSize, 3);
        m_staticSize = element.offset + 4;
        m_dynamicElements.push_back(&element);
    } else {
        element.count = uint32_t(count);
        element.dynamicIndex = -1;
        // Three 2-byte elements at static size 5 start at 6 and end at 12.
        element.offset = roundUp(m_staticSize, element.alignmentMask);
        m_staticSize = element.offset + element.count * element.elementSize;
    }
    element.defaultBytes.reset();
    if (defaultBytes && element.elementSize > 0) {
        // An all-zero default is not stored, so null defaultBytes means zero as well as no
        // default. A stored default covers one element, whatever the count.
        bool allZero = true;
        for (uint32_t i = 0; i < element.elementSize && allZero; ++i)
            allZero = defaultBytes[i] == 0;
        if (!allZero) {
            element.defaultBytes.reset(new unsigned char[element.elementSize]);
            std::memcpy(element.defaultBytes.get(), defaultBytes, element.elementSize);
        }
    }
    return &element;
}

void PacketScheme::closeVersion() {
    // The totals are cumulative, so each version includes the members of those before it.
    m_versions.push_back({m_staticSize, m_dynamicCount});
}

String PacketScheme::getFullName() const {
    String fullName = m_protocolName ? m_protocolName : "";
    if (m_subName) {
        fullName += "::";
        fullName += m_subName;
    }
    fullName += "::";
    fullName += m_name ? m_name : "";
    return fullName;
}

const PacketScheme::Element* PacketScheme::findElement(const char* name) const {
    auto it = m_elements.find(std::string_view(name ? name : ""));
    return it == m_elements.end() ? nullptr : &it->second;
}

PacketScheme::Version PacketScheme::getVersion(uint32_t index) const {
    // Until a version is closed, the running totals stand in. After that, an index past the end
    // gives the newest closed version: with two closed, index 5 reads entry 1.
    if (m_versions.empty())
        return {m_staticSize, m_dynamicCount};
    return m_versions[index < m_versions.size() ? index : m_versions.size() - 1];
}

} // namespace qen
