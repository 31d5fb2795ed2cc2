// qen::LinuxLayoutDump: what the window shows, told to test tools outside the program. With the
// environment variable QEN_LAYOUT_DUMP naming a file, the program rewrites that file after each
// frame it presents (a new file renamed over the old one, so a reader never sees half of one):
// every gadget the render pass reaches, with its class, its bounds in window pixels, whether it
// takes touches and its label's text, then every text drawn in that frame with its bounds; and
// once more when the program comes to rest on that frame. A journey finds "the button whose text
// is the translation of X" there and clicks its centre, and knows when fades and slides are over.
// Without the variable nothing is hooked and nothing is collected.
//
// The file holds what the screen shows, patient names included, so only its owner may read it.
#pragma once

#include "core/rendering/qenRect.h"
#include "core/types/qenString.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qen {

class Gadget;
class Object;
class TextActor;

class LinuxLayoutDump {
public:
    static constexpr const char* EnvironmentName = "QEN_LAYOUT_DUMP";

    struct DrawnText {
        Rect bounds;
        String text;
    };

    // Where a keyboard receiver that is no gadget takes what is typed (a view's annotations take
    // a note's text over the view): false for a receiver it does not place.
    using ReceiverPlacement = bool (*)(Object* receiver, Rect& bounds);

    // Collects the texts drawn from now on; `root` tells the gadget tree's root when a frame was
    // drawn (null while there is none), `placement` places receivers that are no gadgets. One
    // dump at a time.
    LinuxLayoutDump(std::string path, Gadget* (*root)(), ReceiverPlacement placement = nullptr);
    ~LinuxLayoutDump();
    LinuxLayoutDump(const LinuxLayoutDump&) = delete;
    LinuxLayoutDump& operator=(const LinuxLayoutDump&) = delete;

    // After a frame was presented: the file anew, and the drawn texts forgotten. False, with a
    // warning the first time, when it cannot be written.
    bool frameDrawn();
    // The program rests on the latest frame (qenLinuxRunLoop.h's resting hook): the file anew with
    // that frame's description and a last line "resting", until the next frame. False as
    // frameDrawn; nothing before the first frame.
    bool resting();

    // The file's content: "frame N", then a line "gadget DEPTH CLASS X0 Y0 X1 Y1 TOUCHABLE TEXT"
    // for each gadget the render pass reaches from the root (depth 0), in drawing order, a line
    // "keyboard X0 Y0 X1 Y1" with the bounds of what takes the typing while a receiver holds the
    // keyboard (a gadget, child or not, or what `placement` places), and a line
    // "text X0 Y0 X1 Y1 TEXT" for each drawn text; fields are separated by tabs, bounds are
    // whole pixels, a newline in a text is written "\n" and a backslash "\\".
    static std::string describe(Gadget* root, const std::vector<DrawnText>& texts, uint64_t frame,
                                ReceiverPlacement placement = nullptr);

private:
    static void textDrawn(const TextActor& actor);
    // Replaces the file with the content (a new file renamed over the old one).
    bool replaceFile(const std::string& content);

    std::string m_path;
    Gadget* (*m_root)();
    ReceiverPlacement m_placement;
    std::vector<DrawnText> m_texts;
    uint64_t m_frame = 0;
    // The latest frame's description.
    std::string m_content;
    bool m_warned = false;
};

} // namespace qen
