// Fuzz target for the desktop keyboard's edit buffer and its clipboard: random sequences of show
// (any bytes, selection and keyboard type), typing, deleting, selecting (Shift with the arrows,
// Home and End), copy, cut and paste of random bytes, and hide. After every step the selection
// lies within the text, the text is valid UTF-8 of as many code points as the buffer counts, and
// a password field's text never reached the clipboard. No display is needed: the clipboard is a
// plain text here.
#include "glue-linux/qenLinuxClipboard.h"
#include "glue-linux/qenLinuxKeyboardText.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

class MemoryClipboard : public qen::LinuxClipboardStore {
public:
    void put(const qen::String& text) override {
        held = text;
        has = true;
    }
    bool take(qen::String& out) override {
        out = held;
        return has;
    }
    std::string held;
    bool has = false;
};

void check(bool condition) {
    if (!condition)
        std::abort();
}

void checkBuffer(const qen::LinuxKeyboardText& buffer) {
    const int n = buffer.length();
    const qen::IVec2<int> selection = buffer.selection();
    check(selection.x >= 0 && selection.x <= n && selection.y >= 0 && selection.y <= n);
    qen::String text;
    buffer.text(text);
    check(text.utf8_fix() == text);
    check(int(text.utf8_size()) == n);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    qen::LinuxKeyboardText buffer;
    MemoryClipboard clipboard;
    while (input.remaining_bytes() > 0) {
        switch (input.ConsumeIntegralInRange<int>(0, 9)) {
        case 0: {
            const int type = input.ConsumeIntegralInRange<int>(-1, 8);
            const int start = input.ConsumeIntegralInRange<int>(-5, 300);
            const int end = input.ConsumeIntegralInRange<int>(-5, 300);
            const std::string text = input.ConsumeRandomLengthString(256);
            buffer.assign(text.c_str(), qen::IVec2<int>(start, end), type);
            break;
        }
        case 1: {
            clipboard.has = input.ConsumeBool();
            clipboard.held = input.ConsumeRandomLengthString(4096);
            qen::linuxClipboardPaste(buffer, clipboard);
            break;
        }
        case 2:
        case 3: {
            const std::string before = clipboard.held;
            const bool secure = buffer.isSecure();
            if (input.ConsumeBool())
                qen::linuxClipboardCopy(buffer, clipboard);
            else
                qen::linuxClipboardCut(buffer, clipboard);
            // A password field leaves the clipboard as it was.
            check(!secure || clipboard.held == before);
            break;
        }
        case 4:
            buffer.moveBy(input.ConsumeBool() ? 1 : -1, input.ConsumeBool());
            break;
        case 5:
            buffer.moveToEnd(input.ConsumeBool(), input.ConsumeBool());
            break;
        case 6:
            buffer.insert(input.ConsumeRandomLengthString(32).c_str());
            break;
        case 7:
            buffer.erase(input.ConsumeBool());
            break;
        case 8:
            buffer.clear();
            check(buffer.length() == 0 && !buffer.isSecure());
            break;
        default: {
            qen::String pasted(input.ConsumeRandomLengthString(512));
            bool cut = false;
            qen::repairPastedText(pasted, cut);
            check(!cut && pasted.utf8_fix() == pasted);
            break;
        }
        }
        checkBuffer(buffer);
    }
    return 0;
}
