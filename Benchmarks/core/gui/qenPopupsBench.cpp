// Cost of the drop-down list, the text editor and the menu at the theme's sizes (A 40, B 8, D 8)
// on a 640 × 960 screen in the generated fonts: opening the drop-down for a field with 100 and
// 10 000 suggestions (the rows built, the list laid out and timed once); the editor taking a
// 10 000-character, 200-line text from the keyboard with its refresh, and a frame of a 1 MiB
// text that did not change; the menu laying out 30 entries.
#include "core/gui/qenGadgetDropdown.h"
#include "core/gui/qenGadgetMenu.h"
#include "core/gui/qenGadgetTextEditor.h"
#include "core/gui/qenGadgetTextField.h"
#include "core/gui/qenTheme.h"
#include "core/io/qenResourceDirectory.h"
#include "core/io/qenResourceLocator.h"
#include "core/system/qenApplication.h"
#include "core/system/qenSystem.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenString.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using qen::SmartPointer;

// The System with the theme and the generated fonts; a root of 640 × 960.
class PopupScene {
public:
    PopupScene() {
        qen::System::initialize();
        system = qen::internal::g_system;
        system->resourceLocator->addResourcePackagesFromDirectory(qen::getBuildResourceDirectory());
        qen::Theme* theme = system->getTheme();
        theme->m_fontSmall = system->getFont("font-tahoma-12");
        theme->m_fontMedium = system->getFont("font-tahoma-16");
        theme->m_sizeA = 40;
        theme->m_sizeB = 8;
        theme->m_sizeD = 8;
        theme->m_pixelScale = 1;
        system->framebufferWidth = 640;
        system->framebufferHeight = 960;
        root = new qen::Gadget();
        root->setBounds({{0, 0}, {640, 960}});
    }
    ~PopupScene() {
        if (qen::Application* app = system->getApplication())
            app->setDropdownGadget(nullptr);
        root.reset();
        qen::System::deinitialize();
    }

    qen::System* system = nullptr;
    SmartPointer<qen::Gadget> root;
};

// Opening: the rows built from the suggestions, the list placed, laid out and timed once, as
// the first frame after the tap does. Closing (which drops the rows) is not counted.
void BM_DropdownOpen(benchmark::State& state) {
    PopupScene scene;
    SmartPointer<qen::GadgetDropdown> dropdown(new qen::GadgetDropdown());
    dropdown->setLayer(24);
    dropdown->setActiveSkipAnim(false);
    scene.root->insertChild(dropdown.get());
    scene.system->getApplication()->setDropdownGadget(dropdown.get());
    SmartPointer<qen::GadgetTextField> field(new qen::GadgetTextField());
    scene.root->insertChild(field.get());
    field->setBounds({{100, 100}, {500, 140}});
    field->validateLayout();
    qen::Vector<qen::String> suggestions;
    for (int64_t i = 0; i < state.range(0); ++i)
        suggestions.push_back(
            qen::String::format("patient %lld, born 19%02lld", (long long)i, (long long)(i % 100)));
    field->setDropdownContents(suggestions);
    for (auto _ : state) {
        field->slotShowDropdown();
        dropdown->validateLayout();
        dropdown->forwardTimer(1);
        dropdown->validateLayout();
        benchmark::DoNotOptimize(dropdown->m_list->m_contentHeight);
        state.PauseTiming();
        field->slotShowDropdown(); // the second request closes it
        state.ResumeTiming();
    }
    state.counters["rows"] = double(state.range(0) + 1);
}
BENCHMARK(BM_DropdownOpen)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);

// Lines of about 50 characters joined by newlines, `total` characters in all.
std::string editorText(size_t total, size_t lines) {
    std::string text;
    const size_t perLine = total / lines;
    for (size_t i = 0; i < lines; ++i) {
        std::string line = "Line " + std::to_string(i) + " of the report: ";
        while (line.size() + 1 < perLine)
            line += "finding ";
        line.resize(perLine - 1);
        text += line;
        text += i + 1 < lines ? '\n' : '.';
    }
    return text;
}

// A keystroke in a 10 000-character, 200-line text: the keyboard's whole text arrives and the
// editor refreshes (the text laid out again, the cursor's line kept in view).
void BM_TextEditorKeyboardInput(benchmark::State& state) {
    PopupScene scene;
    SmartPointer<qen::GadgetTextEditor> editor(new qen::GadgetTextEditor());
    scene.root->insertChild(editor.get());
    editor->setBounds({{20, 100}, {620, 500}});
    const std::string base = editorText(10000, 200);
    const std::string texts[2] = {base + "a", base + "b"};
    editor->setText(texts[0].c_str());
    editor->showKeyboard();
    const int n = int(texts[0].size());
    int which = 1;
    for (auto _ : state) {
        editor->processKeyboardInput(texts[which].c_str(), qen::IVec2<int>(n, n));
        which ^= 1;
    }
    state.counters["lines"] = double(editor->m_textGadget->m_text->m_lines.size());
    scene.system->hideKeyboard(editor.get());
}
BENCHMARK(BM_TextEditorKeyboardInput)->Unit(benchmark::kMicrosecond);

// A frame's timer and layout passes over an editor holding 1 MiB of text that did not change.
void BM_TextEditorFrameUnchanged1MiB(benchmark::State& state) {
    PopupScene scene;
    SmartPointer<qen::GadgetTextEditor> editor(new qen::GadgetTextEditor());
    scene.root->insertChild(editor.get());
    editor->setBounds({{20, 100}, {620, 500}});
    editor->setText(editorText(1 << 20, 20000).c_str());
    editor->showKeyboard();
    for (auto _ : state) {
        scene.root->forwardTimer(1);
        scene.root->validateLayout();
        editor->validateLayout();
        benchmark::DoNotOptimize(editor->m_scrollArea->m_scrollOffset);
    }
    scene.system->hideKeyboard(editor.get());
}
BENCHMARK(BM_TextEditorFrameUnchanged1MiB)->Unit(benchmark::kMicrosecond);

// The menu's layout pass with 30 entries over 15 rows under three titles, beside a tool button.
void BM_MenuLayout30Entries(benchmark::State& state) {
    PopupScene scene;
    SmartPointer<qen::GadgetMenu> menu(new qen::GadgetMenu());
    scene.root->insertChild(menu.get());
    menu->setBounds({{0, 0}, {640, 960}});
    SmartPointer<qen::Gadget> button(new qen::Gadget());
    scene.root->insertChild(button.get());
    button->setBounds({{20, 880}, {620, 940}});
    int row = 0;
    for (int title = 0; title < 3; ++title) {
        menu->addTitle(row++, "Tools");
        for (int pair = 0; pair < 5; ++pair, ++row) {
            menu->addEntry(row, "Zoom", "icon-magnifyglass.png", nullptr);
            menu->addEntry(row, "Measure distance", "icon-list.png", nullptr);
        }
    }
    menu->trackGadget(button.get());
    menu->setActiveSkipAnim(true);
    for (auto _ : state) {
        menu->postLayout();
        menu->validateLayout();
        benchmark::DoNotOptimize(menu->m_panel->m_bounds);
    }
    state.counters["panel_w"] = double(menu->m_panel->m_bounds.width());
    state.counters["panel_h"] = double(menu->m_panel->m_bounds.height());
}
BENCHMARK(BM_MenuLayout30Entries)->Unit(benchmark::kMicrosecond);

} // namespace
