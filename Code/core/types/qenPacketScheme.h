// qen::PacketScheme: the layout of one message type of a protocol.
//
// A scheme is built once at start-up, member by member and version by version, and is read-only
// afterwards. qen::Packet (qenPacket.h) lays out, checks and reads payloads by it.
#pragma once

#include "core/types/qenString.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

namespace qen {

class PacketScheme {
public:
    // Type classes of a member: how it is read, written and kept in item form.
    enum TypeClass : int32_t {
        ClassOther = 0,
        ClassInteger = 1,
        ClassFloat = 2,
        ClassText = 3,
        ClassKey = 4,
        ClassBlob = 5,
        ClassGUID = 6,
    };
    // Member flags.
    enum : uint32_t {
        FlagNotInItem = 1, // left out of the item form
        FlagRawInItem = 2, // kept in item form as raw bytes whatever its class
    };
    // The largest element count a dynamic member may carry.
    static constexpr uint32_t MaximumCount = 0xFFFFFF;

    struct Element {
        const std::type_info* type = nullptr;
        // Fixed member: offset of its first element. Dynamic member: offset of its 32-bit count.
        uint32_t offset = 0;
        uint32_t elementSize = 0;
        uint32_t alignmentMask = 0;
        // Elements of a fixed member; 0 for a dynamic member.
        uint32_t count = 0;
        // Position among the dynamic members; -1 for a fixed member.
        int32_t dynamicIndex = -1;
        int32_t typeClass = ClassOther;
        uint32_t flags = 0;
        uint32_t maximum = MaximumCount;
        // Index of the first version that contains the member.
        int32_t version = 0;
        // One element's bytes, or null.
        std::unique_ptr<unsigned char[]> defaultBytes;

        bool isDynamic() const { return dynamicIndex >= 0; }
    };

    struct Version {
        uint32_t staticSize = 0;
        uint32_t dynamicCount = 0;
    };

    // The sub name may be null; a cargo limit of 0 means packets end with a version suffix.
    PacketScheme(const char* protocolName, const char* subName, const char* name, int16_t id,
                 uint32_t cargoLimit = 0);
    PacketScheme(const PacketScheme&) = delete;
    PacketScheme& operator=(const PacketScheme&) = delete;

    // Declares a member of the version being built (a null name is the empty name). A count
    // below 0 declares a dynamic array. The default, when given and not all zero in its first
    // elementSize bytes, is copied. The caller may then set the element's type class or flags.
    Element* addElement(const char* name, int count, int elementSize, const std::type_info* type,
                        const unsigned char* defaultBytes);
    // Convenience form taking the element type and an optional default value.
    template <class T>
    Element* add(const char* name, int count, const T* defaultValue = nullptr) {
        return addElement(name, count, int(sizeof(T)), &typeid(T),
                          reinterpret_cast<const unsigned char*>(defaultValue));
    }
    // Closes the version being built: its static size and dynamic count become a version entry.
    void closeVersion();

    // "Protocol::Name" or "Protocol::Sub::Name".
    String getFullName() const;

    // The member of that name (null is the empty name), or null when the scheme has none.
    const Element* findElement(const char* name) const;
    // Members in strcmp order of their names.
    const std::map<std::string, Element, std::less<>>& getElements() const { return m_elements; }
    // The same members and order as getElements(), as a table: a writer going through every
    // member of a record walks it without stepping from tree node to tree node.
    struct NamedElement {
        const std::string* name;
        const Element* element;
    };
    const std::vector<NamedElement>& getElementsInNameOrder() const { return m_elementsInNameOrder; }
    // Dynamic members in declaration order.
    const std::vector<Element*>& getDynamicElements() const { return m_dynamicElements; }

    uint32_t getCargoLimit() const { return m_cargoLimit; }
    const char* getProtocolName() const { return m_protocolName; }
    const char* getSubName() const { return m_subName; }
    const char* getName() const { return m_name; }
    int16_t getID() const { return m_id; }
    // Static size and dynamic count of everything declared so far.
    uint32_t getStaticSize() const { return m_staticSize; }
    uint32_t getDynamicCount() const { return m_dynamicCount; }

    // Every scheme has at least one version: while none was closed, the members declared so
    // far form version 0.
    uint32_t getVersionCount() const { return m_versions.empty() ? 1u : uint32_t(m_versions.size()); }
    uint32_t getCurrentVersionIndex() const { return getVersionCount() - 1; }
    Version getVersion(uint32_t index) const;

private:
    std::map<std::string, Element, std::less<>> m_elements;
    std::vector<NamedElement> m_elementsInNameOrder;
    std::vector<Element*> m_dynamicElements;
    uint32_t m_cargoLimit;
    const char* m_protocolName;
    const char* m_subName;
    const char* m_name;
    int16_t m_id;
    uint32_t m_staticSize = 0;
    uint32_t m_dynamicCount = 0;
    std::vector<Version> m_versions;
};

} // namespace qen
