// Fuzz target for the stored level/window presets read back at start-up: the input is a program
// of small operations that build an arbitrary subtree under the presets' root key in a memory
// store, past the key API where it helps (children without their own key, values of every kind,
// raw key bytes, huge names, thousands of children). Reading must not crash, must give the same
// presets twice, never more presets than stored keys, and only finite levels and windows.
//
// Operations (first byte, modulo 5), each reading its operands from the bytes that follow:
//   0 i          the key root + INT(i) with an empty value
//   1 i f k ...  root + INT(i) + STR(field f of presetName, level, window, other) with a value of
//                kind k: a string (length byte, bytes), a double (8 bytes), an integer (4 bytes)
//                or raw value bytes (length byte, bytes)
//   2 n ... m ...  n raw bytes appended to root as the key, m raw bytes as the value
//   3 c l        c * 16 children from INT(i) on, each only a name of l bytes
//   4 h          a name of h * 4096 bytes under root + INT(255)
#include "core/db/qenMemoryStore.h"
#include "core/system/qenSystem.h"
#include "core/types/qenItem.h"
#include "core/types/qenSmartPointer.h"
#include "fuzz_input_reader.h"
#include "pellix/qenLWPresetEntry.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using Reader = FuzzInputReader;

qen::Item key(const qen::Item& parent, int64_t index) {
    qen::Item k = parent;
    k.addInteger(index);
    return k;
}

qen::Item key(const qen::Item& parent, const char* name) {
    qen::Item k = parent;
    k.addString(name);
    return k;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool initialized = (qen::System::initialize(), true);
    (void)initialized;
    if (size > 1 << 16)
        return 0;
    qen::SmartPointer<qen::MemoryStore> store(new qen::MemoryStore);
    qen::Item root(store.get());
    root.addString("pellix");
    root.addString("lwpresets");
    store->set(root, qen::Item());

    static const char* const fields[] = {"presetName", "level", "window", "other"};
    Reader in{data, size};
    while (in.more()) {
        qen::Item value;
        switch (in.byte() % 5) {
        case 0:
            store->set(key(root, in.byte()), value);
            break;
        case 1: {
            const qen::Item k = key(key(root, in.byte()), fields[in.byte() % 4]);
            switch (in.byte() % 4) {
            case 0:
                value.addString(in.bytes(in.byte()).c_str());
                break;
            case 1: {
                double v = 0;
                const std::string b = in.bytes(8);
                std::memcpy(&v, b.data(), b.size());
                value.addFloat(v);
                break;
            }
            case 2: {
                int32_t v = 0;
                const std::string b = in.bytes(4);
                std::memcpy(&v, b.data(), b.size());
                value.addInteger(v);
                break;
            }
            default: {
                const std::string b = in.bytes(in.byte());
                value.setData(b.data(), uint32_t(b.size()));
                break;
            }
            }
            store->set(k, value);
            break;
        }
        case 2: {
            const qen::Item k = withRawTail(root, in.bytes(in.byte()));
            const std::string b = in.bytes(in.byte());
            value.setData(b.data(), uint32_t(b.size()));
            store->set(k, value);
            break;
        }
        case 3: {
            const int count = in.byte() * 16;
            const std::string name(in.byte(), 'n');
            value.addString(name);
            for (int i = 0; i < count; ++i)
                store->set(key(key(root, 1000 + i), "presetName"), value);
            break;
        }
        default: {
            const std::string name(size_t(in.byte()) * 4096, 'h');
            value.addString(name);
            store->set(key(key(root, 255), "presetName"), value);
            break;
        }
        }
    }

    size_t keys = 0;
    qen::Item k;
    for (bool found = store->first(k); found; found = store->next(qen::Item(k), k))
        ++keys;

    qen::List<qen::LWPresetEntry> first, second;
    qen::lwpresets::read(root, first);
    qen::lwpresets::read(root, second);
    if (first.size() != second.size() || first.size() > keys)
        std::abort();
    auto a = first.begin();
    for (const qen::LWPresetEntry& b : second) {
        if (!std::isfinite(a->level) || !std::isfinite(a->window) || a->presetName != b.presetName ||
            a->level != b.level || a->window != b.window)
            std::abort();
        ++a;
    }
    return 0;
}
