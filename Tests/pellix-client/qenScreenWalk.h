// qen::test screen walks: what a whole screen of the shell shows, checked as a user would find it.
// - TextNotingRenderer: the shell's own OpenGL renderer, noting every text actor it draws with at
//   least one line on screen, so the check sees exactly the texts a frame showed.
// - ScreenWalk: the gadget tree from the root, through the parts that gadgets drive themselves
//   (tool-bar groups, a list's bars and rows, a menu's rows), naming each gadget by its path.
// - textOverflows / textsCutByClip / overlaps: a drawn text laid out wider or taller than the
//   rectangle it is drawn in, a drawn text cut sideways by the clip of what holds it (a scroll
//   area's view beside its scrollbar), and two visible sibling gadgets of one layer that cover
//   each other.
#pragma once

#include "core/gui/qenGadget.h"
#include "core/gui/qenGadgetActorProxy.h"
#include "core/rendering/qenTextActor.h"
#include "glue-opengl/qenRendererOpenGL.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace qen::test {

class TextNotingRenderer : public RendererOpenGL {
    QEN_OBJECT(TextNotingRenderer)
public:
    // What a drawn text showed, taken while it is drawn: actors may be members or locals of
    // their gadgets, so the actor itself is never held or read afterwards.
    struct Drawn {
        Rect bounds;
        Float2 size; // the laid-out text
        std::string text;
        bool scrollsLongLines = false;
        // Where its drawn lines lie sideways, and the renderer's clip they were drawn in.
        float left = 0, right = 0;
        IVec4<int> clip;
        // Drawn faded at the clip's edges: a line that scrolls sideways in its box.
        bool fading = false;
    };
    // Notes the actor with the bounds it is drawn in (the last drawing: a shadow copy is drawn
    // first), when any of its lines is on screen.
    void drawTextActorInternal(TextActor* actor) override;

    // The texts of the frames since the last clear, by actor (the key only names it).
    std::map<const TextActor*, Drawn> drawn;
};

// The gadget tree of a screen as the checks read it.
class ScreenWalk {
public:
    // Walks the visible gadgets from `root`.
    explicit ScreenWalk(Gadget* root);

    // A visible child gadget or driven part, with the rectangle it covers: its bounds, a tool-bar
    // group's laid-out extent, a list row's part within the rows area.
    struct Part {
        Gadget* gadget = nullptr;
        Rect covers;
    };
    struct Node {
        Gadget* gadget = nullptr;
        std::string path;        // class names from the root's child down, with a label's text
        std::vector<Part> parts; // the parts that must not cover each other
    };
    const std::vector<Node>& nodes() const { return m_nodes; }
    // The path of the gadget that holds the text actor, or "" when no gadget of the walk does.
    std::string ownerOf(const TextActor* actor) const;
    // The path of a walked gadget.
    std::string pathOf(const Gadget* gadget) const;

private:
    void visit(Gadget* g, const std::string& parentPath);

    std::vector<Node> m_nodes;
    std::map<const TextActor*, std::string> m_textOwners;
    std::map<const Gadget*, std::string> m_paths;
    std::set<const Gadget*> m_seen;
};

// One line per drawn text whose laid-out size exceeds its bounds by more than a pixel: the
// gadget's path and the text. `scrolling` texts (outside data in a line that scrolls sideways
// within its box) may be wider; a text in a scroll area may be taller.
std::vector<std::string> textOverflows(TextNotingRenderer& renderer, const ScreenWalk& walk,
                                       const std::vector<std::string>& scrolling);

// One line per drawn text whose lines reach sideways more than a pixel past the clip they were
// drawn in (the part beyond was cut away), unless the text fades at its edges because it scrolls
// sideways in its box by design, or lies wholly outside the clip.
std::vector<std::string> textsCutByClip(TextNotingRenderer& renderer, const ScreenWalk& walk);

// One line per pair of visible sibling gadgets of one layer whose rectangles share more than a
// pixel each way, unless one of them is as large as their parent (a layer of it) or `stacked`
// (the pair's paths) says the screen puts one over the other.
std::vector<std::string> overlaps(const ScreenWalk& walk,
                                  bool (*stacked)(const std::string& a, const std::string& b));

} // namespace qen::test
