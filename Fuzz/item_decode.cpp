// Fuzz target for qen::Item: arbitrary bytes taken as an item, every element read by each
// decoder, then the text form, the order against a fixed key and the key shape operations, all
// in time linear in the input's length.
// Items come from disk and wire, so none of this may read outside the item's bytes.
#include "core/types/qenBuffer.h"
#include "core/types/qenGUID.h"
#include "core/types/qenItem.h"
#include "core/types/qenString.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Sums what the decoders hand back, so nothing they read is optimised away.
volatile uint64_t g_sink = 0;

void touch(const void* bytes, size_t length) {
    uint64_t sum = 0;
    for (size_t i = 0; i < length; ++i)
        sum += static_cast<const uint8_t*>(bytes)[i];
    g_sink = g_sink + sum;
}

const qen::Item& fixedKey() {
    static const qen::Item key = [] {
        qen::Item item;
        item.addString("users");
        item.addInteger(42);
        item.addFloat(2.5);
        qen::Item nested;
        nested.addString("inner");
        nested.addInteger(-70000);
        item.addSubItem(nested);
        item.addBuffer("\x00\x01\x02", 3);
        item.addMeta();
        return item;
    }();
    return key;
}

// Each decoder at pos; pos moves only when one succeeds and must then land inside the item.
void decodeEveryWay(const qen::Item& item, int pos) {
    const int length = int(item.length());
    {
        int at = pos;
        int value = 0;
        if (item.decodeElementAsInteger(at, value))
            g_sink = g_sink + uint64_t(value);
        if (at < pos || at > length)
            __builtin_trap();
    }
    {
        int at = pos;
        int64_t value = 0;
        if (item.decodeElementAsInteger(at, value))
            g_sink = g_sink + uint64_t(value);
        if (at < pos || at > length)
            __builtin_trap();
    }
    {
        int at = pos;
        uint64_t value = 0;
        if (item.decodeElementAsInteger(at, value))
            g_sink = g_sink + value;
    }
    {
        int at = pos;
        double value = 0;
        if (item.decodeElementAsFloat(at, value))
            g_sink = g_sink + uint64_t(value == value);
    }
    {
        int at = pos;
        qen::String text;
        if (item.decodeElementAsString(at, text))
            touch(text.c_str(), text.length());
    }
    {
        int at = pos;
        if (const char* text = item.decodeElementAsCStr(at)) {
            const size_t textLength = std::strlen(text);
            if (text < reinterpret_cast<const char*>(item.data()) ||
                text + textLength >= reinterpret_cast<const char*>(item.data()) + length)
                __builtin_trap();
        }
    }
    {
        int at = pos;
        qen::Buffer buffer;
        if (item.decodeElementAsBuffer(at, buffer))
            touch(buffer.data(), buffer.length());
    }
    {
        int at = pos;
        qen::GUID guid;
        if (item.decodeElementAsGUID(at, guid))
            touch(guid.data(), qen::GUID::Size);
    }
    {
        int at = pos;
        qen::Item nested;
        if (item.decodeElementAsSubItem(at, nested)) {
            touch(nested.data(), nested.length());
            g_sink = g_sink + uint64_t(nested.depth());
        }
    }
    {
        int at = pos;
        qen::Item view;
        if (item.decodeElementAsSubItemExternalBuffer(at, view)) {
            touch(view.data(), view.length());
            g_sink = g_sink + view.asString().length();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Rejected elements log a line each; libFuzzer reports on standard error. QEN_FUZZ_LOG=1 keeps them, to
    // follow one input.
    if (!std::getenv("QEN_FUZZ_LOG") && !std::freopen("/dev/null", "w", stdout))
        return 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qen::Item item;
    if (!item.setData(data, uint32_t(size)))
        return 0;

    // Walk the elements: each decoder at each element start, then skip to the next one.
    int pos = 0;
    while (pos < int(item.length())) {
        decodeEveryWay(item, pos);
        const int before = pos;
        item.decodeSkipElement(pos);
        if (pos == before)
            break;
        if (pos < before || pos > int(item.length()))
            __builtin_trap();
    }

    const qen::String text = item.asString();
    touch(text.c_str(), text.length());

    // The order is a total order: antisymmetric and reflexive, whatever the bytes.
    const qen::Item& key = fixedKey();
    const int forward = qen::Item::compare(item, key);
    const int backward = qen::Item::compare(key, item);
    if ((forward < 0) != (backward > 0) || (forward == 0) != (backward == 0))
        __builtin_trap();
    if (qen::Item::compare(item, item) != 0)
        __builtin_trap();
    // A search key that keeps its element ends orders exactly as the plain comparison, on either
    // side, also against the input's own halves, which share its leading bytes.
    if (qen::ProbeKey(key).compareWith(item) != forward || qen::ProbeKey(item).compareWith(key) != backward)
        __builtin_trap();
    const uint32_t half = item.length() / 2;
    const qen::ProbeKey whole(item);
    const qen::ProbeKey front(item.data(), half);
    if (whole.compareWith(item.data(), half) !=
            qen::Item::compare(item.data(), half, item.data(), item.length()) ||
        front.compareWith(item) != qen::Item::compare(item.data(), item.length(), item.data(), half) ||
        whole.compareWith(item.data() + half, item.length() - half) !=
            qen::Item::compare(item.data() + half, item.length() - half, item.data(), item.length()))
        __builtin_trap();

    // Key shape: parent, trail, two steps up, and the depth cut to the full depth, one past it
    // and a small fixed one. Each of these scans the whole item, so a fixed count of them keeps a
    // run linear in the input's length: walking every depth would cost length times depth.
    const int depth = item.depth();
    qen::Item parent;
    if (item.parent(parent) && parent.depth() != depth - 1)
        __builtin_trap();
    qen::Item last;
    if (item.trail(last))
        touch(last.data(), last.length());
    const qen::Item trail = item.trail();
    touch(trail.data(), trail.length());
    qen::Item walker(item);
    for (int step = 0; step < 2 && walker.parent(); ++step)
        touch(walker.data(), walker.length());
    constexpr int SmallDepth = 2;
    for (const int n : {depth + 1, depth, SmallDepth}) {
        qen::Item reduced(item);
        reduced.reduceDepthTo(n);
        if (reduced.depth() != std::min(n, depth))
            __builtin_trap();
        g_sink = g_sink + uint64_t(qen::Item::compare(reduced, item) <= 0);
    }
    return 0;
}
