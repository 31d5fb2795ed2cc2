// qen::wipeString: the overwrite that the optimiser may not drop, and the test observer.
#include "core/types/qenWipe.h"

#include <string.h>

namespace qen {

namespace {
internal::WipeObserver g_observer = nullptr;
} // namespace

void wipeString(String& text) {
    // The whole capacity: a text that shrank keeps its longer past in the bytes after its end.
    explicit_bzero(text.data(), text.capacity());
    if (g_observer)
        g_observer(text.data(), text.capacity());
    text.clear();
}

void internal::setWipeObserver(WipeObserver observer) {
    g_observer = observer;
}

} // namespace qen
