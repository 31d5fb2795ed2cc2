// qen::g_textDrawObserver: told of every text the render pass draws, its layout up to date. How a
// test tool outside the program learns what the screen shows (the Linux layout dump, which sets
// it); null in normal runs, where it costs one test per drawn text.
#pragma once

namespace qen {

class TextActor;

using TextDrawObserver = void (*)(const TextActor& actor);
extern TextDrawObserver g_textDrawObserver;

} // namespace qen
