// qen::ScannedRows: the row table over one block of bytes, and its binary searches.
#include "repo/qenScannedRows.h"

#include "core/system/qenLogging.h"
#include "core/types/qenPacket.h"
#include "core/types/qenRecordRows.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

namespace qen {

namespace {

// Whether the bytes hold whole texts only, one after another (or nothing). When they do, first
// and second receive the offsets just past the first and the second text (0 for one not there).
bool holdsTextsOnly(const uint8_t* bytes, uint32_t length, uint32_t& first, uint32_t& second) {
    uint32_t p = 0;
    first = second = 0;
    while (p < length) {
        if (bytes[p] != Item::TagString)
            return false;
        const void* nul = std::memchr(bytes + p + 1, 0, length - p - 1);
        if (!nul)
            return false;
        p = uint32_t(static_cast<const uint8_t*>(nul) - bytes) + 1;
        if (first == 0)
            first = p;
        else if (second == 0)
            second = p;
    }
    return true;
}

// Sets the packet's member from the stored value as readStoredMember does, viewing the value's
// bytes where readStoredMember would copy them into a dynamic member: a byte array member (the
// bytes of a BUFFER element, which setBuffer and viewBuffer both keep as they are when they are
// whole elements, and both copy otherwise) and a text of 1-byte elements (the text and its NUL,
// which setString copies as they are). Every other member goes through readStoredMember.
void viewStoredMember(Packet* packet, const PacketScheme::Element& member, const Item& value) {
    const bool inItem = (member.flags & PacketScheme::FlagNotInItem) == 0;
    const bool raw = (member.flags & PacketScheme::FlagRawInItem) != 0;
    if (!inItem || !member.isDynamic() || member.elementSize == 0) {
        readStoredMember(packet, member, value);
        return;
    }
    if (member.typeClass == PacketScheme::ClassText && !raw) {
        int position = 0;
        const char* text = value.decodeElementAsCStr(position);
        if (text && member.elementSize == 1)
            packet->viewBuffer(member, reinterpret_cast<const unsigned char*>(text),
                               unsigned(std::strlen(text) + 1));
        else if (text)
            readStoredMember(packet, member, value);
        return;
    }
    // A dynamic member of any other class is kept as bytes in item form.
    if (const ConstByteSpan bytes = storedBufferBytes(value); bytes.data)
        packet->viewBuffer(member, bytes.data, bytes.length);
}

} // namespace

bool compareTextTails(const uint8_t* a, uint32_t aLength, const uint8_t* b, uint32_t bLength, int& order) {
    // The first differing byte, a word at a time: the tails of siblings share long names.
    const uint32_t common = aLength < bLength ? aLength : bLength;
    uint32_t d = 0;
    for (; d + 8 <= common; d += 8) {
        uint64_t x, y;
        std::memcpy(&x, a + d, 8);
        std::memcpy(&y, b + d, 8);
        if (x != y)
            break;
    }
    while (d < common && a[d] == b[d])
        ++d;
    // The identical bytes hold whole texts up to p, and p starts the text holding byte d (or is d).
    uint32_t p = 0;
    while (p < d) {
        if (a[p] != Item::TagString)
            return false;
        const void* nul = std::memchr(a + p + 1, 0, d - p - 1);
        if (!nul)
            break;
        p = uint32_t(static_cast<const uint8_t*>(nul) - a) + 1;
    }
    if (p == d) {
        // Equal texts: equal keys, or one is the other's leading elements and ranks first when the
        // other goes on with a text (an ANY there would compare equal). Two other elements that
        // differ are left to the full comparison.
        const bool aEnds = d == aLength, bEnds = d == bLength;
        if (aEnds && bEnds)
            order = 0;
        else if ((aEnds || bEnds) && (aEnds ? b[d] : a[d]) == Item::TagString)
            order = aEnds ? -1 : 1;
        else
            return false;
        return true;
    }
    // Inside one text: the first differing byte decides when both texts end in their keys, a NUL
    // there being the shorter text's end, which ranks first as 0 does.
    if (d == common || !std::memchr(a + d, 0, aLength - d) || !std::memchr(b + d, 0, bLength - d))
        return false;
    order = a[d] < b[d] ? -1 : 1;
    return true;
}

void ScannedRows::Block::append(const uint8_t* a, size_t aLength, const uint8_t* b, size_t bLength) {
    const size_t needed = m_size + aLength + bLength;
    uint8_t* target = m_data.get();
    std::unique_ptr<uint8_t[]> grown;
    if (needed > m_capacity) {
        size_t capacity = std::max<size_t>(m_capacity * 2, 4096);
        while (capacity < needed)
            capacity *= 2;
        grown.reset(new uint8_t[capacity]);
        if (m_size != 0)
            std::memcpy(grown.get(), m_data.get(), m_size);
        target = grown.get();
        m_capacity = capacity;
    }
    // Copied before the old bytes go, which a row given from them may lie in.
    if (aLength != 0)
        std::memcpy(target + m_size, a, aLength);
    if (bLength != 0)
        std::memcpy(target + m_size + aLength, b, bLength);
    if (grown)
        m_data = std::move(grown);
    m_size = needed;
}

void ScannedRows::append(const Item& key, const Item& value, uint32_t shared) {
    Row row{m_bytes.size(), key.length(), value.length()};
    const bool keyShares = shared != 0 && key.length() >= shared;
    // Looked at only while the order is still checked, for the row after this one.
    bool texts = false;
    if (!m_rows.empty() && m_ordered) {
        const Row& last = m_rows.back();
        const uint8_t* lastKey = m_bytes.data() + last.key;
        const bool bothShare =
            keyShares && last.keyLength >= shared && std::memcmp(lastKey, key.data(), shared) == 0;
        // A subtree's rows mostly differ in their trailing texts only. Past shared whole elements,
        // keys of whole texts only are in the order of their bytes: the first differing byte lies
        // inside a text of the same start on both sides (a NUL there ends the shorter text, which
        // ranks first as 0 does), or one key is the other's leading texts and ranks first.
        int order = 0;
        if (bothShare) {
            row.sameAsPrevious = shared;
            uint32_t first = 0, second = 0;
            texts = holdsTextsOnly(key.data() + shared, key.length() - shared, first, second);
            // Kept from the shared bytes on, where a walk below them looks for the texts' ends.
            if (texts) {
                row.firstTextEnd = first ? shared + first : 0;
                row.secondTextEnd = second ? shared + second : 0;
            }
        }
        if (!bothShare) {
            order = Item::compare(lastKey, last.keyLength, key.data(), key.length());
        } else if (texts && m_lastTexts && m_lastShared == shared) {
            const uint32_t lastTail = last.keyLength - shared, tail = key.length() - shared;
            order = std::memcmp(lastKey + shared, key.data() + shared, std::min(lastTail, tail));
            if (order == 0)
                order = lastTail < tail ? -1 : (lastTail > tail ? 1 : 0);
        } else if (!compareTextTails(lastKey + shared, last.keyLength - shared, key.data() + shared,
                                     key.length() - shared, order)) {
            order = compareAfterSharedPrefix(lastKey, last.keyLength, key.data(), key.length(), shared);
        }
        if (order >= 0)
            m_ordered = false;
    } else if (m_rows.empty() && keyShares) {
        uint32_t first = 0, second = 0;
        texts = holdsTextsOnly(key.data() + shared, key.length() - shared, first, second);
    }
    m_lastTexts = texts;
    m_lastShared = shared;
    // A large value of one BUFFER element keeps the element's bytes apart, copied once into a
    // block that a reader of pixels can take over instead of copying them again.
    ConstByteSpan payload;
    if (m_holdApart && value.length() >= DetachedMinimum && value.data()[0] == Item::TagBuffer) {
        const ConstByteSpan bytes = storedBufferBytes(value);
        if (bytes.data && bytes.data + bytes.length == value.data() + value.length())
            payload = bytes;
    }
    if (!payload.data) {
        m_bytes.append(key.data(), key.length(), value.data(), value.length());
    } else {
        const uint32_t head = uint32_t(payload.data - value.data());
        m_bytes.append(key.data(), key.length(), value.data(), head);
        if (m_detachedUsed == m_detached.size())
            m_detached.emplace_back();
        Detached& detached = m_detached[m_detachedUsed];
        detached.payload.resize(payload.length);
        std::memcpy(detached.payload.data(), payload.data, payload.length);
        m_heldApartBytes += payload.length;
        row.detached = uint32_t(m_detachedUsed++);
    }
    m_rows.push_back(row);
    m_listed = false;
}

const uint8_t* ScannedRows::joinedValue(const Row& row) {
    const uint8_t* held = m_bytes.data() + row.key + row.keyLength;
    Detached& detached = m_detached[row.detached];
    if (detached.taken) {
        ++m_failures;
        QEN_LOG_ERROR << "[STORE.SCANNED] a value read after its bytes were handed over";
        return nullptr;
    }
    if (!detached.joinedValid) {
        const uint32_t head = row.valueLength - detached.payload.length();
        detached.joined.resize(row.valueLength);
        std::memcpy(detached.joined.data(), held, head);
        std::memcpy(detached.joined.data() + head, detached.payload.data(), detached.payload.length());
        detached.joinedValid = true;
    }
    return detached.joined.data();
}

void ScannedRows::appendItemRows(const Item& key) {
    Store* store = key.getStore();
    if (!store)
        return;
    Item from = key;
    from.setStore(nullptr);
    Item end = from;
    end.addMeta();
    store->scan(from, end, [this](const Item& row, const Item& value) { append(row, value); });
}

void ScannedRows::clearRows() {
    m_bytes.clear();
    for (size_t i = 0; i < m_detachedUsed; ++i) {
        m_detached[i].joinedValid = false;
        m_detached[i].taken = false;
    }
    m_detachedUsed = 0;
    m_heldApartBytes = 0;
    m_rows.clear();
    m_ordered = true;
    m_lastTexts = false;
    m_hint = 0;
    m_cursor = 0;
    m_parent = SIZE_MAX;
    m_listed = false;
    m_afterOuter = SIZE_MAX;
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
    for (Row row : m_rows) {
        // What a row shared with the row appended before it says nothing about its new neighbour.
        row.sameAsPrevious = 0;
        row.firstTextEnd = row.secondTextEnd = 0;
        if (!unique.empty() && !less(unique.back(), row))
            unique.back() = row;
        else
            unique.push_back(row);
    }
    m_rows = std::move(unique);
    m_ordered = true;
    m_cursor = 0;
    m_parent = SIZE_MAX;
    m_listed = false;
    m_afterOuter = SIZE_MAX;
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
    // A record held inside the one whose children were visited last (a message under its
    // event) is read after it: its row may be that key's first child. The record after an
    // enclosing one starts past the enclosing one's subtree, where the cursor was before the
    // inner record's visit moved it back.
    for (const size_t at : {m_cursor, m_parent + 1, m_afterOuter}) {
        if (at >= count)
            continue;
        const Row& row = m_rows[at];
        if (row.keyLength == key.length() &&
            std::memcmp(m_bytes.data() + row.key, key.data(), key.length()) == 0) {
            index = at;
            m_cursor = at + 1;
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
    const uint8_t* value = valueOf(row);
    if (!value)
        return nullptr;
    m_value.setExternalBuffer(value, row.valueLength);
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
    const SubtreeBound end(to);
    for (size_t i = bound(ProbeKey(from), false);
         i < m_rows.size() && end.isAbove(m_bytes.data() + m_rows[i].key, m_rows[i].keyLength); ++i) {
        const Row& row = m_rows[i];
        const uint8_t* bytes = valueOf(row);
        if (!bytes)
            continue;
        key.setExternalBuffer(m_bytes.data() + row.key, row.keyLength);
        value.setExternalBuffer(bytes, row.valueLength);
        visit(key, value);
    }
}

bool ScannedRows::visitTextChildren(const Item& key,
                                    const std::function<void(std::string_view, const Item&)>& visit) {
    if (!listTextChildren(key))
        return false;
    visitChildren(key.length(), visit);
    return true;
}

bool ScannedRows::listTextChildren(const Item& key) {
    order();
    const uint8_t* parent = key.data();
    const uint32_t parentLength = key.length();
    // The key the last walk listed, asked again with the rows unchanged (an item's record is read
    // from the item's own children, then the item's fields from the same children): the walk
    // would find the same children and end at the same row, so it is not repeated.
    // While listed, the key's row is the one the walk started from.
    if (m_listed && m_parent < m_rows.size() && m_rows[m_parent].keyLength == parentLength &&
        std::memcmp(m_bytes.data() + m_rows[m_parent].key, parent, parentLength) == 0) {
        m_cursor = m_listedEnd;
        m_afterOuter = m_listedEnd;
        return true;
    }
    const bool childrenListed = m_listed;
    m_listed = false;
    // Kept for the next record: an item's key is longer than an item holds without a block of
    // its own.
    m_childrenBound.setData(parent, parentLength);
    m_childrenBound.addMeta();
    // A key with a broken element would let a row's bytes begin with it while its elements differ.
    // An item's records are visited after the item: a key that is the last whole key visited and
    // one text more is whole without walking it again.
    const size_t known = m_wholeKey.size();
    const bool wholeText =
        parentLength > known && known != 0 && parent[known] == Item::TagString &&
        std::memcmp(parent, m_wholeKey.data(), known) == 0 &&
        std::memchr(parent + known + 1, 0, parentLength - known - 1) == parent + parentLength - 1;
    if (!wholeText) {
        m_childrenEnd.reset(m_childrenBound);
        if (m_childrenEnd.prefixLength() != parentLength) {
            m_wholeKey.clear();
            return false;
        }
        m_wholeKey.assign(parent, parent + parentLength);
    }
    const size_t count = m_rows.size();
    auto holdsKey = [&](size_t i) {
        const Row& row = m_rows[i];
        return row.keyLength == parentLength &&
               std::memcmp(m_bytes.data() + row.key, parent, parentLength) == 0;
    };
    // The key's row: just read (a record read before its children), visited last, one of the
    // children the last walk listed (an item's record after the item's fields), or searched.
    size_t start = 0;
    size_t child = 0;
    if (m_cursor > 0 && m_cursor <= count && holdsKey(m_cursor - 1)) {
        start = m_cursor;
    } else if (m_parent < count && holdsKey(m_parent)) {
        start = m_parent + 1;
    } else if (childrenListed && listedChild(key, child)) {
        start = child + 1;
    } else {
        size_t found = 0;
        if (!seek(key, found) || !holdsKey(found))
            return false;
        start = found + 1;
    }
    // A key inside the subtree the last outer visit walked keeps that walk's end.
    if (!(m_parent < start - 1 && start - 1 < m_afterOuter && m_afterOuter <= count))
        m_afterOuter = SIZE_MAX;
    m_parent = start - 1;
    // Rows beginning with the key's bytes continue it element by element, so a text there is a
    // child's name and what follows it the child's subtree. Held rows are distinct keys: a row that
    // ends after the text is the one get finds for it, and a longer one is not equal to it unless
    // an ANY follows the text.
    // The row before each one walked begins with the key's bytes (the key's own row, then each
    // row the walk kept going past), so a row found to share them with it when it was added does
    // too; a text end found then is the one looked for when the key ends where that text starts.
    m_children.clear();
    size_t i = start;
    for (; i < count; ++i) {
        const Row& row = m_rows[i];
        const uint8_t* bytes = m_bytes.data() + row.key;
        if (row.keyLength <= parentLength ||
            (row.sameAsPrevious < parentLength && std::memcmp(bytes, parent, parentLength) != 0))
            break;
        if (bytes[parentLength] != Item::TagString)
            return false;
        uint32_t textEnd = 0;
        if (row.firstTextEnd != 0 && parentLength == row.sameAsPrevious) {
            textEnd = row.firstTextEnd;
        } else if (row.secondTextEnd != 0 && parentLength == row.firstTextEnd) {
            textEnd = row.secondTextEnd;
        } else {
            const void* nul = std::memchr(bytes + parentLength + 1, 0, row.keyLength - parentLength - 1);
            if (!nul)
                return false;
            textEnd = uint32_t(static_cast<const uint8_t*>(nul) - bytes) + 1;
        }
        if (textEnd == row.keyLength)
            m_children.push_back(i);
        else if (bytes[textEnd] == Item::TagAny)
            return false;
    }
    // The first row that does not begin so must lie past the subtree; one below its end was
    // written with other bytes for equal elements, and only a search finds what equals it. A row
    // that begins with the whole key the key was found to extend (a record's next sibling
    // under the item) is compared past it.
    if (i < count) {
        const Row& row = m_rows[i];
        const uint8_t* bytes = m_bytes.data() + row.key;
        const bool sharesWhole =
            wholeText && row.keyLength >= known && std::memcmp(bytes, m_wholeKey.data(), known) == 0;
        const int order = sharesWhole ? compareAfterSharedPrefix(bytes, row.keyLength, m_childrenBound.data(),
                                                                 m_childrenBound.length(), uint32_t(known))
                                      : Item::compare(bytes, row.keyLength, m_childrenBound.data(),
                                                      m_childrenBound.length());
        if (order < 0)
            return false;
    }
    m_cursor = i;
    m_listedEnd = i;
    m_listed = true;
    if (m_afterOuter == SIZE_MAX)
        m_afterOuter = i;
    return true;
}

bool ScannedRows::listedChild(const Item& key, size_t& index) const {
    if (m_parent >= m_rows.size())
        return false;
    const Row& parentRow = m_rows[m_parent];
    const uint32_t shared = parentRow.keyLength;
    const uint8_t* bytes = key.data();
    const uint32_t length = key.length();
    if (length <= shared + 1 || bytes[shared] != Item::TagString ||
        std::memcmp(bytes, m_bytes.data() + parentRow.key, shared) != 0)
        return false;
    // The children's keys are the parent's and one whole text each, in key order, which for such
    // tails is the order of their bytes (a text's NUL ranks it before a longer one it begins).
    const uint8_t* tail = bytes + shared;
    const uint32_t tailLength = length - shared;
    size_t low = 0, high = m_children.size();
    while (low < high) {
        const size_t middle = low + (high - low) / 2;
        const Row& row = m_rows[m_children[middle]];
        const uint32_t rowTail = row.keyLength - shared;
        const int order = std::memcmp(m_bytes.data() + row.key + shared, tail, std::min(rowTail, tailLength));
        if (order < 0 || (order == 0 && rowTail < tailLength))
            low = middle + 1;
        else
            high = middle;
    }
    // Equal bytes are the key's row, as for seek: no two held rows are equal keys. Any other key
    // (of more elements, or not held) is left to the search.
    if (low == m_children.size())
        return false;
    const Row& row = m_rows[m_children[low]];
    if (row.keyLength != length || std::memcmp(m_bytes.data() + row.key + shared, tail, tailLength) != 0)
        return false;
    index = m_children[low];
    return true;
}

void ScannedRows::visitChildren(uint32_t parentLength,
                                const std::function<void(std::string_view, const Item&)>& visit) {
    Item value;
    for (size_t child : m_children) {
        const Row& row = m_rows[child];
        const uint8_t* bytes = valueOf(row);
        if (!bytes)
            continue;
        value.setExternalBuffer(bytes, row.valueLength);
        visit(childName(row, parentLength), value);
    }
}

bool ScannedRows::fetchRecord(const Item& key, Packet* packet, MemberView* view) {
    if (view) {
        view->viewed = false;
        view->bytes = {};
        view->owned = Buffer();
    }
    const PacketScheme* scheme = packet ? packet->getScheme() : nullptr;
    if (!scheme || key.getStore() != this)
        return key.fetchPacket(packet);
    // fetchPacket reads below the key's whole elements and only when that key is held; a held
    // key of whole elements is what the walk starts from, anything else goes the long way.
    if (!get(key))
        return key.fetchPacket(packet);
    // The viewed member is one that readStoredMember would set from a stored BUFFER element's
    // bytes with setBuffer, which for 1-byte elements copies them as they are.
    const PacketScheme::Element* viewed = nullptr;
    if (view && view->member) {
        const PacketScheme::Element& member = *view->member;
        const bool asBytes =
            (member.flags & PacketScheme::FlagRawInItem) != 0 || member.typeClass != PacketScheme::ClassText;
        if (member.isDynamic() && member.elementSize == 1 && asBytes &&
            (member.flags & PacketScheme::FlagNotInItem) == 0)
            viewed = &member;
    }
    if (!listTextChildren(key))
        return key.fetchPacket(packet);
    // The members come in the scheme's name order, as the children do.
    const auto& members = scheme->getElementsInNameOrder();
    auto next = members.begin();
    const uint32_t parentLength = key.length();
    ConstByteSpan viewedBytes;
    Detached* handed = nullptr;
    Item value;
    for (size_t child : m_children) {
        const Row& row = m_rows[child];
        const std::string_view name = childName(row, parentLength);
        int order = -1;
        while (next != members.end() && (order = std::string_view(*next->name).compare(name)) < 0)
            ++next;
        if (next == members.end() || order != 0)
            continue;
        // The names come in ascending order, each once: the next one lies past this member.
        const PacketScheme::Element& member = *(next++)->element;
        if (&member == viewed && row.detached != NotDetached && view->take &&
            !m_detached[row.detached].taken) {
            // Held apart only as one whole BUFFER element: its bytes are the element's.
            handed = &m_detached[row.detached];
            continue;
        }
        const uint8_t* bytes = valueOf(row);
        if (!bytes)
            continue;
        value.setExternalBuffer(bytes, row.valueLength);
        if (&member != viewed) {
            if (m_viewMembers)
                viewStoredMember(packet, member, value);
            else
                readStoredMember(packet, member, value);
            continue;
        }
        // A valid BUFFER element, as readStoredMember checks it; anything else leaves it empty.
        viewedBytes = storedBufferBytes(value);
    }
    if (viewed) {
        view->viewed = true;
        view->bytes = viewedBytes;
        if (handed) {
            view->owned = std::move(handed->payload);
            handed->taken = true;
            view->bytes = {view->owned.data(), view->owned.length()};
        }
    }
    return true;
}

bool ScannedRows::recordValues(const Item& key, const std::string_view* names, size_t count,
                               ConstByteSpan* values) {
    std::fill(values, values + count, ConstByteSpan{});
    // fetchRecord's own conditions for its walk: the key held (the walk finds its row, which it
    // leaves at m_parent) and, as its get would log otherwise, a value not handed over.
    if (key.getStore() != this || !listTextChildren(key) || isTaken(m_rows[m_parent]))
        return false;
    const uint32_t parentLength = key.length();
    size_t next = 0;
    for (size_t child : m_children) {
        const Row& row = m_rows[child];
        const std::string_view name = childName(row, parentLength);
        // Rows as written hold the members one after another: the next name is most often the one.
        int order = -1;
        if (next < count && names[next].size() == name.size() &&
            std::memcmp(names[next].data(), name.data(), name.size()) == 0) {
            order = 0;
        } else {
            while (next < count && (order = names[next].compare(name)) < 0)
                ++next;
        }
        if (next == count || order != 0)
            continue;
        if (isTaken(row))
            return false;
        values[next++] = {valueOf(row), row.valueLength};
    }
    return true;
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
