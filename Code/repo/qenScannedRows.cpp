// qen::ScannedRows: the row table over one block of bytes, and its binary searches.
#include "repo/qenScannedRows.h"

#include "core/system/qenLogging.h"

#include <algorithm>

namespace qen {

void ScannedRows::append(const Item& key, const Item& value) {
    Row row{m_bytes.size(), key.length(), value.length()};
    if (!m_rows.empty() && m_ordered) {
        const Row& last = m_rows.back();
        if (Item::compare(m_bytes.data() + last.key, last.keyLength, key.data(), key.length()) >= 0)
            m_ordered = false;
    }
    m_bytes.insert(m_bytes.end(), key.data(), key.data() + key.length());
    m_bytes.insert(m_bytes.end(), value.data(), value.data() + value.length());
    m_rows.push_back(row);
}

void ScannedRows::clearRows() {
    m_bytes.clear();
    m_rows.clear();
    m_ordered = true;
    m_hint = 0;
}

void ScannedRows::order() {
    if (m_ordered)
        return;
    const uint8_t* bytes = m_bytes.data();
    auto less = [bytes](const Row& a, const Row& b) {
        return Item::compare(bytes + a.key, a.keyLength, bytes + b.key, b.keyLength) < 0;
    };
    // Stable, so of equal keys the one appended last ends last and is the one kept.
    std::stable_sort(m_rows.begin(), m_rows.end(), less);
    std::vector<Row> unique;
    unique.reserve(m_rows.size());
    for (const Row& row : m_rows) {
        if (!unique.empty() && !less(unique.back(), row))
            unique.back() = row;
        else
            unique.push_back(row);
    }
    m_rows = std::move(unique);
    m_ordered = true;
}

int ScannedRows::compareRow(const Row& row, const ProbeKey& key) const {
    return key.compareWith(m_bytes.data() + row.key, row.keyLength);
}

size_t ScannedRows::bound(const ProbeKey& key, bool after, int* orderAtBound) {
    order();
    // Row i lies before the bound when its key is less than key (or equal, for after). The
    // order of the row that ends up as the bound is kept when a comparison found it, so a lookup
    // need not compare it again.
    int lastOrder = 0;
    auto before = [&](size_t i) {
        lastOrder = compareRow(m_rows[i], key);
        return after ? lastOrder <= 0 : lastOrder < 0;
    };
    bool highCompared = false;
    int highOrder = 0;
    auto setHigh = [&](size_t& high, size_t i) {
        high = i;
        highCompared = true;
        highOrder = lastOrder;
    };
    // Readers mostly ask for rows in key order, a few rows apart: the search gallops forward from
    // the last bound found, so the next row costs two comparisons instead of a full search.
    const size_t count = m_rows.size();
    size_t low = 0, high = count;
    if (m_hint < count && before(m_hint)) {
        low = m_hint + 1;
        for (size_t step = 1;; step *= 2) {
            const size_t probe = low + step - 1;
            if (probe >= count)
                break;
            if (!before(probe)) {
                setHigh(high, probe);
                break;
            }
            low = probe + 1;
        }
    } else if (m_hint < count) {
        setHigh(high, m_hint);
    } else {
        high = count;
    }
    while (low < high) {
        const size_t middle = low + (high - low) / 2;
        if (before(middle))
            low = middle + 1;
        else
            setHigh(high, middle);
    }
    if (orderAtBound)
        *orderAtBound = low == count ? 1 : (highCompared ? highOrder : compareRow(m_rows[low], key));
    return m_hint = low;
}

Item ScannedRows::keyAt(size_t i) {
    order();
    Item key(this);
    if (i < m_rows.size())
        key.setData(m_bytes.data() + m_rows[i].key, m_rows[i].keyLength);
    return key;
}

Item* ScannedRows::get(const Item& key) {
    int order = 0;
    const size_t i = bound(ProbeKey(key), false, &order);
    if (i == m_rows.size() || order != 0)
        return nullptr;
    const Row& row = m_rows[i];
    m_value.setExternalBuffer(m_bytes.data() + row.key + row.keyLength, row.valueLength);
    m_value.setStore(this);
    return &m_value;
}

bool ScannedRows::next(const Item& key, Item& out) {
    const size_t i = bound(ProbeKey(key), true);
    if (i == m_rows.size())
        return false;
    out = keyAt(i);
    return true;
}

bool ScannedRows::prev(const Item& key, Item& out) {
    const size_t i = bound(ProbeKey(key), false);
    if (i == 0)
        return false;
    out = keyAt(i - 1);
    return true;
}

bool ScannedRows::first(Item& out) {
    if (m_rows.empty())
        return false;
    out = keyAt(0);
    return true;
}

void ScannedRows::scan(const Item& from, const Item& to,
                       const std::function<void(const Item&, const Item&)>& visit) {
    Item key, value;
    const ProbeKey end(to);
    for (size_t i = bound(ProbeKey(from), false); i < m_rows.size() && compareRow(m_rows[i], end) < 0; ++i) {
        const Row& row = m_rows[i];
        key.setExternalBuffer(m_bytes.data() + row.key, row.keyLength);
        value.setExternalBuffer(m_bytes.data() + row.key + row.keyLength, row.valueLength);
        visit(key, value);
    }
}

void ScannedRows::refuse(const char* what) {
    ++m_failures;
    QEN_LOG_ERROR << "[STORE.SCANNED] " << what << " refused: the scanned rows are read only";
}

void ScannedRows::set(const Item&, const Item&) {
    refuse("set");
}

void ScannedRows::remove(const Item&, const Item&) {
    refuse("remove");
}

void ScannedRows::commit() {
    if (m_depth == 0) {
        QEN_LOG_ERROR << "[STORE.SCANNED] commit without begin";
        return;
    }
    --m_depth;
}

void ScannedRows::rollback() {
    if (m_depth == 0) {
        QEN_LOG_ERROR << "[STORE.SCANNED] rollback without begin";
        return;
    }
    // Nothing was written, so there is nothing to undo.
    --m_depth;
}

} // namespace qen
