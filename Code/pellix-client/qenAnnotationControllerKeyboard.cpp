// The annotation controller as the on-screen keyboard's receiver: while a note is selected, the
// keyboard's whole current text becomes the note's text, its invalid UTF-8 repaired. Adding a note
// and touch editing open the keyboard; deselection closes it (qenAnnotationController.cpp).
#include "pellix-client/qenAnnotationController.h"

#include "core/system/qenSystem.h"

namespace qen {

void AnnotationController::openNoteKeyboard(DatumExtAnno& note) {
    System* system = internal::g_system;
    if (!system)
        return;
    const int n = int(note.text.utf8_size());
    keyboardSelection = IVec2<int>(n, n);
    system->showKeyboard(this, note.text.c_str(), 0, keyboardSelection);
}

void AnnotationController::processKeyboardInput(const char* text, const IVec2<int>& selection) {
    keyboardSelection = selection;
    DatumExtAnno* note = selected.get();
    if (note && note->type == DatumExtAnno::Note)
        note->text = text ? String(text).utf8_fix() : String();
}

void AnnotationController::processKeyboardSelection(const IVec2<int>& selection) {
    keyboardSelection = selection;
}

// The end key neither closes the keyboard nor ends the selection.
void AnnotationController::processKeyboardEnd() {}

} // namespace qen
