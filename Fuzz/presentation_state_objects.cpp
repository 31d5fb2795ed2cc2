// Fuzz target for presentation states from outside: the bytes as a received record 215, read,
// repaired by sanitizeObjects and turned into line segments as the overlay does, at the scale of
// one screen pixel per image pixel and at a strongly unequal one. After the repair every text is
// valid UTF-8 of at most 1024 bytes, every point is finite, no object has more than 65 536
// points, and a second repair finds nothing to do.
#include "core/types/qenPacket.h"
#include "core/types/qenSmartPointer.h"
#include "repo/qenDatumExtPresentationState.h"
#include "repo_fuzz_support.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace {

using State = qen::DatumExtPresentationState;

bool isValidText(const qen::String& text) {
    if (text.size() > State::MaximumTextBytes)
        return false;
    qen::String::const_iterator it = text.begin();
    // The repair ends a text at its first zero code point, so none is left inside.
    while (it != text.end())
        if (text.utf8_strict_parse(it) <= 0)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (fuzz::quietStandardOutput(), true);
    (void)quiet;
    const qen::SmartPointer<qen::Packet> packet =
        fuzz::receive(215, qen::Packet::FlagVersionSuffix, data, size);
    const qen::SmartPointer<State> state = State::createFromPacket(packet.get());
    if (!state)
        return 0;
    state->sanitizeObjects();
    for (const State::TextObject& text : state->textObjects)
        if (!isValidText(text.text))
            __builtin_trap();
    for (const State::GraphicObject& object : state->graphicObjects) {
        if (object.points.size() > State::MaximumObjectPoints)
            __builtin_trap();
        for (const qen::Float2& point : object.points)
            if (!std::isfinite(point.x) || !std::isfinite(point.y))
                __builtin_trap();
        for (const qen::Float2& scale : {qen::Float2(1, 1), qen::Float2(1e-3f, 1e3f)}) {
            State::GraphicObject copy = object;
            copy.calculateCachedPoints(scale);
            fuzz::touch(copy.cachedPoints.data(), copy.cachedPoints.size() * sizeof(qen::Float2));
        }
    }
    if (state->sanitizeObjects() != 0)
        __builtin_trap();
    return 0;
}
