// qen::Association<V>: an ordered map from live objects to values that forgets an object the
// moment it dies. Each entry holds the object weakly; the object's death erases the entry
// without any call from the object's side. qen::ZeroInt is the value type of bit masks.
#pragma once

#include "core/types/qenObject.h"
#include "core/types/qenWeakPointer.h"

#include <cstddef>
#include <map>

namespace qen {

// An int that starts at 0, for associations of bit masks and counters.
struct ZeroInt {
    int value = 0;

    ZeroInt() = default;
    ZeroInt(int v)
        : value(v) {}
    operator int() const { return value; }
    ZeroInt& operator|=(int mask) {
        value |= mask;
        return *this;
    }
    ZeroInt& operator&=(int mask) {
        value &= mask;
        return *this;
    }
};

template <class V>
class Association : public PointerOwner {
public:
    struct Entry {
        Entry(Object* object, PointerOwner* owner)
            : pointer(object, owner, object) {}
        Entry(const Entry&) = delete;
        Entry& operator=(const Entry&) = delete;

        WeakPointer<Object> pointer;
        V value{};
    };
    using Map = std::map<Object*, Entry>;

    Association() = default;
    Association(const Association&) = delete;
    Association& operator=(const Association&) = delete;
    // Destroying the entries unregisters their weak pointers from the objects.
    ~Association() override = default;

    // The object's value, inserted as V{} when absent. A null object gets an entry that no death
    // ever erases.
    V& operator[](Object* object) {
        auto found = m_entries.find(object);
        if (found == m_entries.end())
            found = m_entries.try_emplace(object, object, this).first;
        return found->second.value;
    }
    // The object's value, or null when it has no entry.
    V* find(Object* object) {
        auto found = m_entries.find(object);
        return found == m_entries.end() ? nullptr : &found->second.value;
    }
    bool contains(Object* object) const { return m_entries.count(object) != 0; }
    // Removes the object's entry; false when there was none.
    bool erase(Object* object) { return m_entries.erase(object) != 0; }
    void clear() { m_entries.clear(); }

    std::size_t size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }

    // Entries in key order: (object pointer, Entry). Erase no entry while iterating.
    typename Map::iterator begin() { return m_entries.begin(); }
    typename Map::iterator end() { return m_entries.end(); }
    typename Map::const_iterator begin() const { return m_entries.begin(); }
    typename Map::const_iterator end() const { return m_entries.end(); }

    // The object of the entry died: its weak pointer is already cleared.
    void pointedObjectGotDeleted(void* userData) override { m_entries.erase(static_cast<Object*>(userData)); }

private:
    Map m_entries;
};

} // namespace qen
