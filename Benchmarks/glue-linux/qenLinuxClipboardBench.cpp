// Cost of a paste into the desktop keyboard's buffer: 64 KiB of clipboard text (mostly ASCII, one
// two-byte character in eight) into the middle of a 10 KB text, through linuxClipboardPaste (the
// repair to UTF-8, the 64 KiB check, the decoding and the wiping splice); beside it the peer, the
// same code points already decoded and spliced into a plain vector. And the cost of one
// SDL_GetClipboardText of a short text the process itself holds, under the X server of DISPLAY
// (Xvfb), beside SDL_HasClipboardText.
#include "glue-linux/qenLinuxClipboard.h"
#include "glue-linux/qenLinuxKeyboardText.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

class MemoryClipboard : public qen::LinuxClipboardStore {
public:
    void put(const qen::String& text) override { held = text; }
    bool take(qen::String& out) override {
        out = held;
        return true;
    }
    qen::String held;
};

std::string pastedText() {
    std::string text;
    while (text.size() + 9 <= qen::LinuxMaxPasteBytes)
        text += "abcdefg\xC3\xA9";
    return text;
}

const std::string BaseText(10 * 1000, 'x');

void BM_LinuxPaste64KiBInto10KB(benchmark::State& state) {
    MemoryClipboard clipboard;
    clipboard.held = pastedText();
    qen::LinuxKeyboardText buffer;
    for (auto _ : state) {
        state.PauseTiming();
        buffer.assign(BaseText.c_str(), qen::IVec2<int>(5000, 5000), 1);
        state.ResumeTiming();
        benchmark::DoNotOptimize(qen::linuxClipboardPaste(buffer, clipboard));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(clipboard.held.size()));
}
BENCHMARK(BM_LinuxPaste64KiBInto10KB)->Unit(benchmark::kMicrosecond);

// The peer: the splice alone, of code points decoded beforehand.
void BM_VectorSplice64KiBInto10KB(benchmark::State& state) {
    const qen::String pasted(pastedText());
    std::vector<int32_t> codePoints;
    qen::String::const_iterator it = pasted.begin();
    while (const int32_t c = pasted.utf8_parse(it))
        codePoints.push_back(c);
    const std::vector<int32_t> base(BaseText.begin(), BaseText.end());
    for (auto _ : state) {
        std::vector<int32_t> next;
        next.reserve(base.size() + codePoints.size());
        next.insert(next.end(), base.begin(), base.begin() + 5000);
        next.insert(next.end(), codePoints.begin(), codePoints.end());
        next.insert(next.end(), base.begin() + 5000, base.end());
        benchmark::DoNotOptimize(next.data());
    }
}
BENCHMARK(BM_VectorSplice64KiBInto10KB)->Unit(benchmark::kMicrosecond);

// A window of this process owns the clipboard: SDL answers from its own copy through the server.
struct ClipboardWindow {
    ClipboardWindow() {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display || SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
            return;
        window = SDL_CreateWindow("clipboard bench", 0, 0, 32, 32, SDL_WINDOW_HIDDEN);
        ready = window && SDL_SetClipboardText("clipboard text of a benchmark, 48 bytes long..") == 0;
    }
    ~ClipboardWindow() {
        if (window)
            SDL_DestroyWindow(window);
    }
    SDL_Window* window = nullptr;
    bool ready = false;
};

void BM_SDLGetClipboardText(benchmark::State& state) {
    ClipboardWindow clipboard;
    if (!clipboard.ready) {
        state.SkipWithError("no X display for SDL's clipboard");
        return;
    }
    for (auto _ : state) {
        char* text = SDL_GetClipboardText();
        benchmark::DoNotOptimize(text);
        SDL_free(text);
    }
}
BENCHMARK(BM_SDLGetClipboardText)->Unit(benchmark::kMicrosecond);

void BM_SDLHasClipboardText(benchmark::State& state) {
    ClipboardWindow clipboard;
    if (!clipboard.ready) {
        state.SkipWithError("no X display for SDL's clipboard");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(SDL_HasClipboardText());
}
BENCHMARK(BM_SDLHasClipboardText)->Unit(benchmark::kMicrosecond);

} // namespace
