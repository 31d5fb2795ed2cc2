// Cost of the text field taking the platform keyboard's whole text: a 10 000-character text
// handed over as each key changes it (plain, secret with its wiped copies, and with bytes read
// as Windows-1252).
#include "core/gui/qenGadgetTextField.h"
#include "core/system/qenSystem.h"
#include "core/types/qenSmartPointer.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using qen::GadgetTextField;
using qen::SmartPointer;

// Two texts of `length` characters differing in their last one, as consecutive keystrokes send.
void keyboardInput(benchmark::State& state, int keyboardType, char filler) {
    qen::System::initialize();
    SmartPointer<GadgetTextField> field(new GadgetTextField());
    field->m_keyboardType = keyboardType;
    field->showKeyboard();
    const size_t length = size_t(state.range(0));
    std::string texts[2] = {std::string(length - 1, filler) + "a", std::string(length - 1, filler) + "b"};
    int which = 0;
    for (auto _ : state) {
        field->processKeyboardInput(texts[which].c_str(), qen::IVec2<int>(int(length), int(length)));
        which ^= 1;
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(length));
    state.counters["bytes"] = double(field->m_content.size());
    field->hideKeyboard();
    field.reset();
    qen::System::deinitialize();
}

void BM_TextFieldKeyboardInputPlain(benchmark::State& state) {
    keyboardInput(state, 0, 'x');
}
BENCHMARK(BM_TextFieldKeyboardInputPlain)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_TextFieldKeyboardInputSecret(benchmark::State& state) {
    keyboardInput(state, 2, 'x');
}
BENCHMARK(BM_TextFieldKeyboardInputSecret)->Arg(10000)->Unit(benchmark::kMicrosecond);

// Every byte invalid UTF-8: each is read as Windows-1252, and the keyboard gets the text back.
void BM_TextFieldKeyboardInputRepaired(benchmark::State& state) {
    keyboardInput(state, 0, '\xE9');
}
BENCHMARK(BM_TextFieldKeyboardInputRepaired)->Arg(10000)->Unit(benchmark::kMicrosecond);

} // namespace
