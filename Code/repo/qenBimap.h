// qen::Bimap: two ordered maps kept in step, left from L to R and right from R to L, so that
// each L and each R occurs at most once and either side finds the other.
#pragma once

#include "core/types/qenContainers.h"

#include <cstddef>
#include <utility>

namespace qen {

template <class L, class R>
class Bimap {
public:
    Bimap() = default;
    Bimap(const Bimap&) = default;
    Bimap& operator=(const Bimap&) = default;
    virtual ~Bimap() = default;

    // Inserts the pair R -> L (and L -> R) when neither side holds its value yet; otherwise
    // changes nothing and returns false.
    bool insert_right(const std::pair<const R, L>& entry) {
        const auto [right, rightInserted] = m_right.insert(entry);
        if (!rightInserted)
            return false;
        if (!m_left.emplace(entry.second, entry.first).second) {
            m_right.erase(right);
            return false;
        }
        return true;
    }

    void clear() {
        m_left.clear();
        m_right.clear();
    }
    size_t size() const { return m_left.size(); }
    bool empty() const { return m_left.empty(); }

    const Map<L, R>& left() const { return m_left; }
    const Map<R, L>& right() const { return m_right; }

private:
    Map<L, R> m_left;
    Map<R, L> m_right;
};

} // namespace qen
