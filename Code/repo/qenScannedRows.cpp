// qen::ScannedRows: the row table over one block of bytes, and its binary searches.
#include "repo/qenScannedRows.h"

#include "core/system/qenLogging.h"

#include <algorithm>
#include <cstring>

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
    m_cursor = 0;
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
    m_cursor = 0;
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

bool ScannedRows::seek(const Item& key, size_t& index) {
    order();
    const size_t count = m_rows.size();
    // The next member of a record read in order: the row at the cursor holds the very bytes. Equal
    // bytes are equal keys, and no two held rows are equal keys, so it is the row a search finds.
    if (m_cursor < count) {
        const Row& row = m_rows[m_cursor];
        if (row.keyLength == key.length() &&
            std::memcmp(m_bytes.data() + row.key, key.data(), key.length()) == 0) {
            index = m_cursor++;
            return true;
        }
    }
    const ProbeKey probe(key);
    // A few rows on: the members the reader does not ask for, a missing member, or the start of
    // the next record. Rows from the cursor up to i are below key.
    constexpr size_t StepsAhead = 4;
    size_t i = m_cursor;
    for (; i < count && i < m_cursor + StepsAhead; ++i) {
        const int order = compareRow(m_rows[i], probe);
        if (order == 0) {
            m_cursor = i + 1;
            index = i;
            return true;
        }
        if (order > 0) {
            // Row i lies past key: key is not held when the row before it lies below key. That
            // row was passed above, or it is the row before the cursor, compared once here. A key
            // at or before that row was asked out of order and is searched for below.
            if (i > m_cursor || i == 0 || compareRow(m_rows[i - 1], probe) < 0) {
                m_cursor = i;
                return false;
            }
            break;
        }
    }
    if (i == count && i > m_cursor) {
        // Every row from the cursor to the last lies below key.
        m_cursor = count;
        return false;
    }
    int order = 0;
    const size_t found = bound(probe, false, &order);
    if (found < count && order == 0) {
        m_cursor = found + 1;
        index = found;
        return true;
    }
    m_cursor = found;
    return false;
}

Item* ScannedRows::get(const Item& key) {
    size_t i = 0;
    if (!seek(key, i))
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
