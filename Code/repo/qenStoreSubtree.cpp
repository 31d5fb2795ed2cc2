// qen::StoreSubtree: the in-memory rows and their merge into a real store's subtree.
#include "repo/qenStoreSubtree.h"

#include "core/types/qenPacket.h"
#include "core/types/qenPacketScheme.h"
#include "core/types/qenRecordRows.h"
#include "repo/qenStoredSubtreeMemory.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <array>
#include <cstring>
#include <utility>

namespace qen {

namespace {

// The head of a BUFFER element as Item::addBuffer writes it: its tag, then its length in four
// bytes from the lowest on.
using BufferHead = std::array<uint8_t, 5>;
BufferHead bufferHead(uint32_t length) {
    return {Item::TagBuffer, uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16), uint8_t(length >> 24)};
}

} // namespace

struct StoreSubtree::Spare {
    // Larger ones are given back to the allocator: one huge composition must not pin its memory.
    static constexpr size_t MaxBytes = 262144;
    static constexpr size_t MaxRows = 4096;
    // Empty; without capacity while a composition holds them (compositions may nest: the inner
    // one then allocates its own, and the first to end keeps its buffers here).
    std::vector<uint8_t> bytes;
    std::vector<Row> rows;
    std::vector<Row> batch;
    std::vector<SmartPointer<Packet>> packets;
};

StoreSubtree::Spare& StoreSubtree::spare() {
    static thread_local Spare buffers;
    return buffers;
}

void StoreSubtree::takeSpare() {
    Spare& buffers = spare();
    if (buffers.bytes.capacity() == 0)
        return;
    m_bytes.swap(buffers.bytes);
    m_rows.swap(buffers.rows);
    m_batch.swap(buffers.batch);
    m_packets.swap(buffers.packets);
}

void StoreSubtree::returnSpare() {
    Spare& buffers = spare();
    if (buffers.bytes.capacity() != 0 || m_bytes.capacity() == 0 || m_bytes.capacity() > Spare::MaxBytes ||
        m_rows.capacity() > Spare::MaxRows || m_batch.capacity() > Spare::MaxRows ||
        m_packets.capacity() > Spare::MaxRows)
        return;
    m_bytes.clear();
    m_rows.clear();
    m_batch.clear();
    m_packets.clear();
    buffers.bytes.swap(m_bytes);
    buffers.rows.swap(m_rows);
    buffers.batch.swap(m_batch);
    buffers.packets.swap(m_packets);
}

StoreSubtree::StoreSubtree() {
    takeSpare();
}

StoreSubtree::~StoreSubtree() {
    returnSpare();
}

StoreSubtree::StoreSubtree(const Item& root) {
    takeSpare();
    // Only a root of whole valid elements ends where an element of the keys below it ends.
    int end = 0;
    while (end < int(root.length())) {
        const int start = end;
        if (root.decodeSkipElement(end) == start)
            return;
    }
    if (end != 0)
        m_root.assign(root.data(), root.data() + root.length());
}

StoreSubtree::KeyForm StoreSubtree::formOf(const uint8_t* key, uint32_t length) const {
    if (m_root.empty() || length < m_root.size() || std::memcmp(key, m_root.data(), m_root.size()) != 0)
        return KeyForm::Other;
    // Whole texts up to the key's end: each a text tag and bytes up to their NUL.
    for (uint32_t at = uint32_t(m_root.size()); at < length;) {
        if (key[at] != Item::TagString)
            return KeyForm::BelowRoot;
        const void* nul = std::memchr(key + at + 1, 0, length - at - 1);
        if (!nul)
            return KeyForm::BelowRoot;
        at = uint32_t(static_cast<const uint8_t*>(nul) - key) + 1;
    }
    return KeyForm::TextsBelowRoot;
}

int StoreSubtree::compareKeys(const uint8_t* a, uint32_t aLength, KeyForm aForm, const uint8_t* b,
                              uint32_t bLength, KeyForm bForm) const {
    // The keys of one item share the long run of the repository's key, "data" and the item's
    // GUID. Equal whole leading elements never decide an order, so the comparison may begin after
    // them: it then neither steps over them nor looks at their bytes again.
    const uint32_t shared = uint32_t(m_root.size());
    if (aForm == KeyForm::TextsBelowRoot && bForm == KeyForm::TextsBelowRoot) {
        // Past the root both are texts only, and such keys rank as their bytes do. Up to the first
        // differing byte both hold the same elements; that byte lies inside texts that begin at
        // the same place (two tags would be equal), where a NUL ends the shorter text, which ranks
        // first as the 0 does, and otherwise the bytes rank the texts. Without a differing byte
        // the shorter key holds fewer whole texts: its end ranks below the other's next text.
        const uint32_t common = (aLength < bLength ? aLength : bLength) - shared;
        if (common != 0) {
            const int c = std::memcmp(a + shared, b + shared, common);
            if (c != 0)
                return c < 0 ? -1 : 1;
        }
        return aLength < bLength ? -1 : (aLength > bLength ? 1 : 0);
    }
    if (aForm != KeyForm::Other && bForm != KeyForm::Other)
        return compareAfterSharedPrefix(a, aLength, b, bLength, shared);
    return Item::compare(a, aLength, b, bLength);
}

int StoreSubtree::compareRow(const Row& row, const Item& key, KeyForm keyForm) const {
    return compareKeys(m_bytes.data() + row.key, row.keyLength, row.form, key.data(), key.length(), keyForm);
}

int StoreSubtree::compareRow(const Row& row, const ProbeKey& key) const {
    return key.compareWith(m_bytes.data() + row.key, row.keyLength);
}

Item StoreSubtree::keyOf(const Row& row) const {
    Item key;
    key.setExternalBuffer(m_bytes.data() + row.key, row.keyLength);
    return key;
}

Item StoreSubtree::valueOf(const Row& row, std::vector<uint8_t>& scratch) const {
    const uint8_t* head = m_bytes.data() + row.key + row.keyLength;
    Item value;
    if (!row.tail) {
        value.setExternalBuffer(head, row.valueLength);
        return value;
    }
    scratch.assign(head, head + (row.valueLength - row.tailLength));
    scratch.insert(scratch.end(), row.tail, row.tail + row.tailLength);
    value.setExternalBuffer(scratch.data(), row.valueLength);
    return value;
}

bool StoreSubtree::valueEquals(const Row& row, const uint8_t* bytes, uint32_t length) const {
    if (length != row.valueLength)
        return false;
    const uint32_t headLength = row.tail ? row.valueLength - row.tailLength : row.valueLength;
    if (headLength != 0 && std::memcmp(bytes, m_bytes.data() + row.key + row.keyLength, headLength) != 0)
        return false;
    return !row.tail || std::memcmp(bytes + headLength, row.tail, row.tailLength) == 0;
}

size_t StoreSubtree::lowerBound(const Item& key, bool* found) const {
    return lowerBound(key, formOf(key), found);
}

size_t StoreSubtree::lowerBound(const Item& key, KeyForm keyForm, bool* found) const {
    // A composition sets its rows mostly in key order: the row usually belongs right at the
    // expected place, found with a comparison or two instead of a search.
    const size_t count = m_rows.size();
    const size_t expected = m_next < count ? m_next : count;
    if (expected == 0 || compareRow(m_rows[expected - 1], key, keyForm) < 0) {
        // The row at the expected place against key: key belongs there unless it sorts after.
        const int order = expected == count ? 1 : compareRow(m_rows[expected], key, keyForm);
        if (order >= 0) {
            if (found)
                *found = order == 0;
            return expected;
        }
    }
    size_t low = 0, high = count;
    if (keyForm == KeyForm::TextsBelowRoot) {
        // Compared as bytes with the rows of that form: nothing to work out beforehand.
        while (low < high) {
            const size_t middle = low + (high - low) / 2;
            if (compareRow(m_rows[middle], key, keyForm) < 0)
                low = middle + 1;
            else
                high = middle;
        }
        if (found)
            *found = low < count && compareRow(m_rows[low], key, keyForm) == 0;
        return low;
    }
    // A search compares key with row after row: its element ends are worked out once.
    const ProbeKey probe(key);
    while (low < high) {
        const size_t middle = low + (high - low) / 2;
        if (compareRow(m_rows[middle], probe) < 0)
            low = middle + 1;
        else
            high = middle;
    }
    if (found)
        *found = low < count && compareRow(m_rows[low], probe) == 0;
    return low;
}

size_t StoreSubtree::upperBound(const Item& key) const {
    const ProbeKey probe(key);
    size_t low = 0, high = m_rows.size();
    while (low < high) {
        const size_t middle = low + (high - low) / 2;
        if (compareRow(m_rows[middle], probe) <= 0)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

bool StoreSubtree::holds(const Item& item) const {
    const auto start = reinterpret_cast<uintptr_t>(m_bytes.data());
    const auto at = reinterpret_cast<uintptr_t>(item.data());
    return item.length() != 0 && at >= start && at < start + m_bytes.capacity();
}

void StoreSubtree::set(const Item& key, const Item& value) {
    // A key or value read from these rows would move with the block as it grows.
    if (holds(key) || holds(value)) {
        const Item ownKey = key, ownValue = value;
        set(ownKey, ownValue);
        return;
    }
    setRow(key, formOf(key), value.data(), value.length(), nullptr, 0);
}

void StoreSubtree::setRow(const Item& key, KeyForm form, const uint8_t* head, uint32_t headLength,
                          const uint8_t* tail, uint32_t tailLength, bool viewTail) {
    bool found = false;
    const size_t at = lowerBound(key, form, &found);
    if (m_bytes.empty()) {
        // A data item's composition holds about a hundred rows: the table grows once at most,
        // instead of doubling from one row on.
        constexpr size_t InitialRows = 128;
        m_bytes.reserve(InitialBytes);
        m_rows.reserve(InitialRows);
    }
    Row row{m_bytes.size(), key.length(), headLength + tailLength, form};
    m_bytes.insert(m_bytes.end(), key.data(), key.data() + key.length());
    m_bytes.insert(m_bytes.end(), head, head + headLength);
    if (viewTail && tailLength != 0) {
        row.tail = tail;
        row.tailLength = tailLength;
    } else if (tailLength != 0) {
        m_bytes.insert(m_bytes.end(), tail, tail + tailLength);
    }
    if (found)
        m_rows[at] = row;
    else
        m_rows.insert(m_rows.begin() + std::ptrdiff_t(at), row);
    m_next = at + 1;
}

void StoreSubtree::storeRecord(const Item& key, const SmartPointer<Packet>& record) {
    if (!record)
        return;
    const Packet& packet = *record;
    // The root itself, or right below it: the root's bytes and one whole text, so the key is whole
    // elements and its parent is the root.
    const uint32_t length = key.length();
    const uint32_t shared = uint32_t(m_root.size());
    const bool isRoot =
        shared != 0 && length == shared && std::memcmp(key.data(), m_root.data(), shared) == 0;
    const bool belowRoot =
        packet.getScheme() &&
        (isRoot || (formOf(key) == KeyForm::TextsBelowRoot && length > shared &&
                    std::memchr(key.data() + shared + 1, 0, length - shared - 1) == key.data() + length - 1));
    Item root;
    root.setExternalBuffer(m_root.data(), shared);
    if (!belowRoot || holds(key) || !get(root)) {
        Item record = key;
        record.setStore(this);
        record.storePacket(&packet);
        return;
    }
    // The members' rows follow the record's own row.
    size_t after;
    if (get(key)) {
        after = m_found + 1;
    } else {
        setRow(key, KeyForm::TextsBelowRoot, nullptr, 0, nullptr, 0);
        after = m_next;
    }
    m_packets.push_back(record);
    if (composeNewMembers(key, packet, after))
        return;
    // Below a key of whole texts each member's key, the key and its name, is whole texts too.
    Item memberKey, value;
    ConstByteSpan raw;
    for (const PacketScheme::NamedElement& named : packet.getScheme()->getElementsInNameOrder()) {
        const std::string& name = *named.name;
        if (!storedMemberValue(packet, name.c_str(), *named.element, value, &raw))
            continue;
        memberKey.setData(key.data(), length);
        memberKey.addString(name.c_str());
        if (!raw.data) {
            setRow(memberKey, KeyForm::TextsBelowRoot, value.data(), value.length(), nullptr, 0);
            continue;
        }
        // The buffer element straight from the packet, its bytes viewed there.
        const BufferHead head = bufferHead(raw.length);
        setRow(memberKey, KeyForm::TextsBelowRoot, head.data(), uint32_t(head.size()), raw.data, raw.length,
               true);
    }
}

bool StoreSubtree::composeNewMembers(const Item& key, const Packet& packet, size_t after) {
    // Only when no row lies below the key yet, as in a composition of a data item: the members'
    // rows then all go right after the key's row, in the order of their names. The row after the
    // key, when there is one, must be of whole texts to tell so from its bytes; the members' keys
    // are of whole texts too, so the row ranks above each of them as its bytes do.
    const uint32_t length = key.length();
    if (after != m_rows.size()) {
        const Row& next = m_rows[after];
        if (next.form != KeyForm::TextsBelowRoot ||
            (next.keyLength > length && std::memcmp(m_bytes.data() + next.key, key.data(), length) == 0))
            return false;
    }
    // The scheme's members come in the order of their names as strings, which is the order of
    // their keys' bytes: a name's end, its NUL, ranks below any further letter.
    m_batch.clear();
    Item value;
    ConstByteSpan raw;
    for (const PacketScheme::NamedElement& named : packet.getScheme()->getElementsInNameOrder()) {
        const std::string& name = *named.name;
        if (!storedMemberValue(packet, name.c_str(), *named.element, value, &raw))
            continue;
        // The scheme's names come from C strings: the string's size is the name's length.
        const uint64_t nameLength = name.size();
        const uint64_t keyLength = uint64_t(length) + nameLength + 2;
        // A key Item::addString would refuse: the member-by-member way does what it does.
        if (nameLength > Item::MaxLength || keyLength > Item::MaxLength)
            return false;
        // The key (the record's key, a text tag, the name and its NUL) and the value's head, put
        // in place at once.
        const BufferHead head = bufferHead(raw.length);
        const uint8_t* valueBytes = raw.data ? head.data() : value.data();
        const uint32_t valueLength = raw.data ? uint32_t(head.size()) : value.length();
        const size_t at = m_bytes.size();
        m_bytes.resize(at + size_t(keyLength) + valueLength);
        uint8_t* out = m_bytes.data() + at;
        std::memcpy(out, key.data(), length);
        out += length;
        *out++ = Item::TagString;
        std::memcpy(out, name.data(), nameLength);
        out += nameLength;
        *out++ = 0;
        if (valueLength != 0)
            std::memcpy(out, valueBytes, valueLength);
        Row& row = m_batch.emplace_back();
        row.key = at;
        row.keyLength = uint32_t(keyLength);
        row.form = KeyForm::TextsBelowRoot;
        row.valueLength = valueLength;
        if (raw.data && raw.length != 0) {
            // The buffer element straight from the packet, its bytes viewed there.
            row.valueLength += raw.length;
            row.tail = raw.data;
            row.tailLength = raw.length;
        }
    }
    m_rows.insert(m_rows.begin() + std::ptrdiff_t(after), m_batch.begin(), m_batch.end());
    m_next = after + m_batch.size();
    return true;
}

Item* StoreSubtree::get(const Item& key) {
    // The parent asked again before each record's own key is stored: the row found last.
    const KeyForm form = formOf(key);
    bool found = m_found < m_rows.size() && compareRow(m_rows[m_found], key, form) == 0;
    size_t at = m_found;
    // A record's own key set just before its members are stored: the row set last.
    if (!found && m_next != 0 && m_next <= m_rows.size() && compareRow(m_rows[m_next - 1], key, form) == 0) {
        found = true;
        at = m_next - 1;
    }
    if (!found)
        at = lowerBound(key, form, &found);
    if (!found) {
        // A missing key is usually asked for just before it is set (a record's own key): its
        // place is where that write will look first.
        m_next = at;
        return nullptr;
    }
    m_found = at;
    m_fetched = valueOf(m_rows[at], m_fetchedBytes);
    m_fetched.setStore(this);
    return &m_fetched;
}

void StoreSubtree::remove(const Item& from, const Item& to) {
    if (Item::compare(from, to) > 0)
        return;
    const size_t begin = lowerBound(from);
    const size_t end = upperBound(to);
    if (begin < end)
        m_rows.erase(m_rows.begin() + std::ptrdiff_t(begin), m_rows.begin() + std::ptrdiff_t(end));
    m_next = m_rows.size();
}

bool StoreSubtree::next(const Item& key, Item& out) {
    const size_t found = upperBound(key);
    if (found == m_rows.size())
        return false;
    out.setData(m_bytes.data() + m_rows[found].key, m_rows[found].keyLength);
    out.setStore(this);
    return true;
}

bool StoreSubtree::prev(const Item& key, Item& out) {
    const size_t found = lowerBound(key);
    if (found == 0)
        return false;
    out.setData(m_bytes.data() + m_rows[found - 1].key, m_rows[found - 1].keyLength);
    out.setStore(this);
    return true;
}

bool StoreSubtree::first(Item& out) {
    if (m_rows.empty())
        return false;
    out.setData(m_bytes.data() + m_rows.front().key, m_rows.front().keyLength);
    out.setStore(this);
    return true;
}

bool StoreSubtree::walkRange(Store& target, const Item& from, const Item& end, size_t row, size_t composedEnd,
                             Changes& changes) const {
    // First compare, then change: the range walk may not be interrupted by writes. Both sides
    // come in key order, so one pass pairs them. The walk also tells whether from is stored.
    // Its state in one place, so the visitor holds two pointers and fits the function wrapper
    // without a block of its own for every write.
    struct Walk {
        Changes& changes;
        size_t row;
        size_t composedEnd;
        Item from;
        bool fromStored = false;
        bool firstRow = true;
    } walk{changes, row, composedEnd, from};
    walk.from.setStore(nullptr);
    target.scan(walk.from, end, [this, &walk](const Item& key, const Item& stored) {
        size_t& row = walk.row;
        const size_t composedEnd = walk.composedEnd;
        std::vector<size_t>& writes = walk.changes.writes;
        // The range starts at from: it is stored when the first row is from itself.
        if (walk.firstRow) {
            walk.fromStored = Item::compare(key, walk.from) == 0;
            walk.firstRow = false;
        }
        // Mostly the stored row is the composed row expected next: the same bytes are the same
        // key, found without working out the key's form or walking its elements.
        int order = 1;
        if (row != composedEnd && m_rows[row].keyLength == key.length() &&
            std::memcmp(m_bytes.data() + m_rows[row].key, key.data(), key.length()) == 0) {
            order = 0;
        } else {
            const KeyForm form = formOf(key);
            while (row != composedEnd && (order = compareRow(m_rows[row], key, form)) < 0)
                writes.push_back(row++);
        }
        if (row != composedEnd && order == 0) {
            // Bytes, not item order: a value written in another form is written again.
            if (!valueEquals(m_rows[row], stored.data(), stored.length()))
                writes.push_back(row);
            ++row;
        } else {
            Item removed;
            removed.setData(key.data(), key.length());
            walk.changes.removals.push_back(std::move(removed));
        }
    });
    for (size_t left = walk.row; left != composedEnd; ++left)
        changes.writes.push_back(left);
    return walk.fromStored;
}

bool StoreSubtree::describeChildren(const Item& root, size_t begin, size_t end, Children& children) const {
    // Only a composition of this very root, which begins with the root's own row.
    const uint32_t rootLength = uint32_t(m_root.size());
    if (rootLength == 0 || root.length() != rootLength ||
        std::memcmp(root.data(), m_root.data(), rootLength) != 0 || begin == end ||
        m_rows[begin].keyLength != rootLength)
        return false;
    // The root's own row comes first, alone: its value is remembered as a child's would be.
    children.starts.assign(1, uint32_t(begin));
    children.digests.assign(1, digestOfRow(m_rows[begin]));
    // A record has two rows or more, so its words (two and one a row) are at most two a row.
    children.records.clear();
    children.records.reserve(2 * (end - begin));
    uint64_t layout = 0;
    for (size_t row = begin + 1; row != end;) {
        // A child is the root and one text; the rows that begin with its bytes lie below it.
        const Row& child = m_rows[row];
        const uint8_t* key = m_bytes.data() + child.key;
        const uint32_t length = child.keyLength;
        if (child.form != KeyForm::TextsBelowRoot || length < rootLength + 2 ||
            key[rootLength] != Item::TagString ||
            std::memchr(key + rootLength + 1, 0, length - rootLength - 1) != key + length - 1)
            return false;
        size_t below = row + 1;
        while (below != end && m_rows[below].keyLength > length &&
               std::memcmp(m_bytes.data() + m_rows[below].key, key, length) == 0)
            ++below;
        uint64_t digest;
        if (below - row == 1) {
            digest = digestOfRow(child);
        } else {
            // A record: each row's digest is kept, so that a change of some members is written
            // without reading the others; its keys' digest tells whether the rows still pair up.
            std::vector<uint64_t>& records = children.records;
            const size_t at = records.size();
            records.push_back(0);
            records.push_back(below - row);
            uint64_t keys = 0;
            for (size_t member = row; member != below; ++member) {
                uint64_t keyDigest;
                records.push_back(digestOfRow(m_rows[member], &keyDigest));
                keys = XXH3_64bits_withSeed(&keyDigest, sizeof keyDigest, keys);
            }
            records[at] = keys;
            digest = XXH3_64bits(records.data() + at + 2, (below - row) * sizeof(uint64_t));
        }
        // Whether the child has rows below it belongs to the layout: a child remembered with
        // rows below it may leave rows behind that only a walk finds.
        layout = XXH3_64bits_withSeed(key, length, layout + (below - row > 1 ? 1 : 0));
        children.starts.push_back(uint32_t(row));
        children.digests.push_back(digest);
        row = below;
    }
    children.starts.push_back(uint32_t(end));
    children.layout = layout;
    return true;
}

uint64_t StoreSubtree::digestOfRow(const Row& row, uint64_t* keyDigestOut) const {
    const uint8_t* key = m_bytes.data() + row.key;
    const uint64_t keyDigest = XXH3_64bits(key, row.keyLength);
    if (keyDigestOut)
        *keyDigestOut = keyDigest;
    if (!row.tail)
        return XXH3_64bits_withSeed(key + row.keyLength, row.valueLength, keyDigest);
    // The value's digest is that of its bytes, wherever its head and tail lie.
    // Zeroed first: the reset reads the state's last seed and secret to decide what to redo.
    XXH3_state_t state{};
    XXH3_64bits_reset_withSeed(&state, keyDigest);
    XXH3_64bits_update(&state, key + row.keyLength, row.valueLength - row.tailLength);
    XXH3_64bits_update(&state, row.tail, row.tailLength);
    return XXH3_64bits_digest(&state);
}

bool StoreSubtree::stillStored(Store& target, const Item& root, size_t row, size_t begin, size_t end) const {
    // Against a remover that did not say so: the subtree is trusted only while the store holds
    // its rows around the first change as composed (everything before that change is unchanged,
    // so the key stored right before it is the composed row before it). That asks the store's
    // key index only, not the rows, at the place the change writes to anyway.
    Item found;
    auto foundIs = [&](size_t at) {
        return found.length() == m_rows[at].keyLength &&
               std::memcmp(found.data(), m_bytes.data() + m_rows[at].key, found.length()) == 0;
    };
    if (row != begin)
        return target.prev(keyOf(m_rows[row]), found) && foundIs(row - 1);
    if (row + 1 != end)
        return target.next(root, found) && foundIs(row + 1);
    return target.get(root) != nullptr;
}

bool StoreSubtree::changesFromMemory(Store& target, const Item& root, const Children& children,
                                     Changes& changes) const {
    const StoredSubtreeMemory::Entry* memory = StoredSubtreeMemory::find(target, root.data(), root.length());
    const uint32_t count = uint32_t(children.digests.size());
    if (!memory || memory->layout != children.layout || memory->count != count ||
        memory->recordWords != children.records.size())
        return false;
    const size_t begin = children.starts.front();
    const size_t end = children.starts.back();
    const uint64_t* remembered = memory->digests();
    // The records' words of both sides, walked along with the children: the same layout gives
    // both the same records in the same order, but their row counts may differ.
    const uint64_t* mine = children.records.data();
    const uint64_t* theirs = memory->records();
    const uint64_t* theirsEnd = theirs + memory->recordWords;
    bool checked = false;
    auto check = [&](size_t row) { return checked || (checked = stillStored(target, root, row, begin, end)); };
    for (uint32_t child = 0; child != count; ++child) {
        const size_t row = children.starts[child];
        const size_t below = children.starts[child + 1];
        const uint64_t* composedRecord = nullptr;
        const uint64_t* rememberedRecord = nullptr;
        if (below - row > 1) {
            composedRecord = mine;
            rememberedRecord = theirs;
            if (theirsEnd - theirs < 2 || uint64_t(theirsEnd - theirs - 2) < theirs[1])
                return false;
            mine += 2 + composedRecord[1];
            theirs += 2 + rememberedRecord[1];
        }
        if (children.digests[child] == remembered[child])
            continue;
        // A single row (the root's own, or a field) differs from what the store holds, which is
        // what was remembered.
        if (!composedRecord) {
            if (!check(row))
                return false;
            changes.writes.push_back(row);
            continue;
        }
        // A record of the same keys: the rows pair up, and those whose digest moved are written.
        if (composedRecord[0] == rememberedRecord[0] && composedRecord[1] == rememberedRecord[1]) {
            for (size_t member = 0; member != below - row; ++member) {
                if (composedRecord[2 + member] == rememberedRecord[2 + member])
                    continue;
                if (!check(row + member))
                    return false;
                changes.writes.push_back(row + member);
            }
            continue;
        }
        // Members came or went: the record's own range is compared as the whole subtree would be.
        if (!check(row))
            return false;
        Item from;
        from.setData(m_bytes.data() + m_rows[row].key, m_rows[row].keyLength);
        Item recordEnd = from;
        recordEnd.addEnd();
        recordEnd.setStore(nullptr);
        walkRange(target, from, recordEnd, row, below, changes);
    }
    // Nothing changed: still the subtree must be there, for a write that leaves it as it is.
    return check(count > 1 ? size_t(children.starts[1]) : begin);
}

void StoreSubtree::replaceSubtree(Store& target, const Item& root) const {
    // Every key of the subtree sorts from root up to root followed by the end tag.
    Item end = root;
    end.addEnd();
    end.setStore(nullptr);
    const size_t begin = lowerBound(root);
    const size_t composedEnd = lowerBound(end);
    const uint64_t failures = target.getFailureCount();
    const uint64_t rollbacks = target.getRollbackCount();

    // With a memory of what the last write left, only the children whose digest moved are read.
    Children children;
    const bool described = describeChildren(root, begin, composedEnd, children);
    Changes changes;
    bool rootStored = true;
    if (!described || !changesFromMemory(target, root, children, changes)) {
        changes.removals.clear();
        changes.writes.clear();
        rootStored = walkRange(target, root, end, begin, composedEnd, changes);
    }
    apply(target, root, rootStored, changes);
    // Remembered only when every write took: a failure or rollback may have undone some.
    if (described && target.getFailureCount() == failures && target.getRollbackCount() == rollbacks)
        StoredSubtreeMemory::remember(target, root.data(), root.length(), children.layout,
                                      children.digests.data(), uint32_t(children.digests.size()),
                                      children.records.data(), uint32_t(children.records.size()));
    else
        StoredSubtreeMemory::forget(target, root);
}

void StoreSubtree::apply(Store& target, const Item& root, bool rootStored, Changes& changes) const {
    std::vector<size_t>& writes = changes.writes;
    const std::vector<Item>& removals = changes.removals;
    // An unchanged subtree costs its walk only: no transaction, no write.
    if (rootStored && removals.empty() && writes.empty())
        return;

    target.begin();
    if (!rootStored) {
        // The root and its missing ancestors, stored empty first, as the walk found none of the
        // subtree; a composed empty root then needs no second write.
        Item bound(&target);
        bound.setData(root.data(), root.length());
        bound.store(Item());
        if (!writes.empty() && compareRow(m_rows[writes.front()], root, formOf(root)) == 0 &&
            m_rows[writes.front()].valueLength == 0)
            writes.erase(writes.begin());
    }
    for (const Item& key : removals)
        target.remove(key, key);
    std::vector<uint8_t> scratch;
    for (const size_t write : writes)
        target.set(keyOf(m_rows[write]), valueOf(m_rows[write], scratch));
    target.commit();
}

} // namespace qen
