// The screen walks: the gadget tree read through the parts that gadgets drive themselves, the
// texts a frame drew, and the two checks on them.
#include "pellix-client/qenScreenWalk.h"

#include "core/gui/qenGadgetLabel.h"
#include "core/gui/qenGadgetMaximize.h"
#include "core/gui/qenGadgetMenu.h"
#include "core/gui/qenGadgetTabBar.h"
#include "core/gui/qenGadgetText.h"
#include "core/gui/qenGadgetTextField.h"
#include "core/gui/qenGadgetToolBar.h"
#include "core/gui/qenGadgetTreeList.h"
#include "core/gui/qenGadgetTreeListNode.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace qen::test {

namespace {

// A pixel of slack: laid-out sizes are whole pixels, bounds are not.
constexpr float Slack = 1.0f;
// The longest text quoted in a finding.
constexpr size_t QuotedLength = 60;

std::string quoted(const std::string& text) {
    std::string shown = text.size() > QuotedLength ? text.substr(0, QuotedLength) + "..." : text;
    std::replace(shown.begin(), shown.end(), '\n', '|');
    return "\"" + shown + "\"";
}

std::string nameOf(Gadget* g) {
    std::string name = g->getDynamicClassName();
    if (auto* label = dynamic_cast<GadgetLabel*>(g);
        label && label->m_text->m_visible && !label->m_text->getText().empty())
        name += " " + quoted(label->m_text->getText());
    return name;
}

// Whether a shown text carries a piece of an outside text: screens reorder a DICOM name's
// components ("Family^Given") and may shorten them, so any component's start will do.
bool showsPartOf(const std::string& shown, const std::string& outside) {
    constexpr size_t PieceLength = 12;
    size_t start = 0;
    while (start <= outside.size()) {
        const size_t end = std::min(outside.find('^', start), outside.size());
        const std::string piece = outside.substr(start, std::min(end - start, PieceLength));
        if (!piece.empty() && shown.find(piece) != std::string::npos)
            return true;
        start = end + 1;
    }
    return false;
}

bool lineOnScreen(const TextActor& actor) {
    for (const TextActor::Line& line : actor.m_lines)
        if (line.drawn && line.visible)
            return true;
    return false;
}

bool covers(const Rect& part, const Rect& whole) {
    return part.leftTop.x <= whole.leftTop.x && part.leftTop.y <= whole.leftTop.y &&
           part.rightBottom.x >= whole.rightBottom.x && part.rightBottom.y >= whole.rightBottom.y;
}

float overlapOf(float a0, float a1, float b0, float b1) {
    return std::min(a1, b1) - std::max(a0, b0);
}

} // namespace

void TextNotingRenderer::drawTextActorInternal(TextActor* actor) {
    RendererOpenGL::drawTextActorInternal(actor);
    if (!actor || !lineOnScreen(*actor))
        return;
    Drawn& note = drawn[actor];
    note.bounds = actor->m_bounds;
    note.size = actor->getActualSize();
    note.text = actor->getText();
    note.scrollsLongLines = actor->m_scrollLongLines;
    note.clip = getClip();
    note.fading = actor->m_fading;
    note.left = INFINITY;
    note.right = -INFINITY;
    for (const TextActor::Line& line : actor->m_lines) {
        if (!line.drawn || !line.visible || line.width <= 0)
            continue;
        note.left = std::min(note.left, actor->m_offset.x + line.x);
        note.right = std::max(note.right, actor->m_offset.x + line.x + line.width);
    }
}

ScreenWalk::ScreenWalk(Gadget* root) {
    if (!root)
        return;
    m_seen.insert(root);
    for (Gadget* child : root->m_children)
        visit(child, "");
}

void ScreenWalk::visit(Gadget* g, const std::string& parentPath) {
    if (!g || m_seen.count(g) || !g->isVisible())
        return;
    m_seen.insert(g);
    Node node;
    node.gadget = g;
    node.path = parentPath.empty() ? nameOf(g) : parentPath + " > " + nameOf(g);
    m_paths[g] = node.path;

    // Parts placed side by side, and parts that float over others by design (visited only).
    std::vector<Part> parts;
    std::vector<Gadget*> floating;
    const auto place = [&](Gadget* part, const Rect& covers) {
        if (part && part->isVisible())
            parts.push_back({part, covers});
    };
    for (Gadget* child : g->m_children) {
        if (auto* proxy = dynamic_cast<GadgetActorProxy*>(child)) {
            if (auto* text = dynamic_cast<TextActor*>(proxy->m_actor.get()))
                m_textOwners[text] = node.path;
            continue;
        }
        place(child, child->m_bounds);
    }
    // The parts that gadgets lay out and draw themselves, outside their child lists.
    if (auto* bar = dynamic_cast<GadgetToolBar*>(g)) {
        // Each group spans the bar; its buttons take its laid-out extent from its end.
        place(&bar->m_first, bar->m_first.m_layoutBounds);
        place(&bar->m_second, bar->m_second.m_layoutBounds);
        const bool middleIsChild = std::any_of(
            parts.begin(), parts.end(), [&](const Part& p) { return p.gadget == bar->m_middle.get(); });
        if (bar->m_middle && !middleIsChild)
            place(bar->m_middle.get(), bar->m_middle->m_bounds);
    } else if (auto* list = dynamic_cast<GadgetTreeList*>(g)) {
        for (Gadget* part :
             {static_cast<Gadget*>(list->m_topBar.get()), static_cast<Gadget*>(list->m_bottomBar.get()),
              static_cast<Gadget*>(list->m_tabBar.get())})
            place(part, part->m_bounds);
        // The floating buttons lie over the rows by design.
        floating.push_back(list->m_buttonArea.get());
        const Rect& area = list->m_rowsArea;
        if (GadgetTreeListNode* active = list->getActiveNode()) {
            for (const SmartPointer<GadgetTreeListNode>& row : active->m_nodes) {
                const Rect& r = row->m_bounds;
                // Rows scrolled out of the rows area are neither drawn nor touched; the others
                // show only their part within it.
                if (r.leftTop.y < area.rightBottom.y && r.rightBottom.y > area.leftTop.y)
                    place(row.get(),
                          Rect{Float2(r.leftTop.x, std::max(r.leftTop.y, area.leftTop.y)),
                               Float2(r.rightBottom.x, std::min(r.rightBottom.y, area.rightBottom.y))});
            }
        }
    } else if (auto* maximiser = dynamic_cast<GadgetMaximize*>(g)) {
        // The view area, and the view shown over it while one is maximised.
        for (Gadget* part : {maximiser->m_primary.get(), maximiser->m_overlay.get()})
            if (part && part->isVisible())
                floating.push_back(part);
    } else if (auto* menu = dynamic_cast<GadgetMenu*>(g)) {
        place(menu->m_scrollArea.get(), menu->m_scrollArea->m_bounds);
    } else if (auto* field = dynamic_cast<GadgetTextField*>(g)) {
        m_textOwners[field->m_textActor.get()] = node.path;
    } else if (auto* text = dynamic_cast<GadgetText*>(g)) {
        m_textOwners[text->m_text.get()] = node.path;
    }
    node.parts = parts;
    m_nodes.push_back(node);
    for (const Part& part : parts)
        visit(part.gadget, node.path);
    for (Gadget* part : floating)
        visit(part, node.path);
}

std::string ScreenWalk::ownerOf(const TextActor* actor) const {
    auto found = m_textOwners.find(actor);
    return found == m_textOwners.end() ? "" : found->second;
}

std::string ScreenWalk::pathOf(const Gadget* gadget) const {
    auto found = m_paths.find(gadget);
    return found == m_paths.end() ? std::string(gadget ? gadget->getDynamicClassName() : "?") : found->second;
}

std::vector<std::string> textOverflows(TextNotingRenderer& renderer, const ScreenWalk& walk,
                                       const std::vector<std::string>& scrolling) {
    std::vector<std::string> found;
    for (const auto& [actor, note] : renderer.drawn) {
        const std::string owner = walk.ownerOf(actor);
        const Rect& bounds = note.bounds;
        const Float2& size = note.size;
        const bool outside = std::any_of(scrolling.begin(), scrolling.end(),
                                         [&](const std::string& s) { return showsPartOf(note.text, s); });
        // Bounds of no height (or width) only anchor a text that its gadget measures and makes
        // room for in that direction.
        const bool tooWide =
            bounds.width() > 0 && size.x > bounds.width() + Slack && !(outside && note.scrollsLongLines);
        // A scroll area shows a text taller than itself by scrolling it.
        const bool scrolls = owner.find("GadgetScrollarea") != std::string::npos;
        const bool tooTall = bounds.height() > 0 && size.y > bounds.height() + Slack && !scrolls;
        if (!tooWide && !tooTall)
            continue;
        std::ostringstream line;
        line << (owner.empty() ? "(a text drawn by its gadget)" : owner) << ": " << quoted(note.text)
             << " needs " << size.x << " x " << size.y << " in " << bounds.width() << " x " << bounds.height()
             << " at (" << bounds.leftTop.x << ", " << bounds.leftTop.y << ")";
        found.push_back(line.str());
    }
    std::sort(found.begin(), found.end());
    return found;
}

std::vector<std::string> textsCutByClip(TextNotingRenderer& renderer, const ScreenWalk& walk) {
    std::vector<std::string> found;
    for (const auto& [actor, note] : renderer.drawn) {
        if (note.fading || !(note.left <= note.right))
            continue;
        const float clipLeft = float(note.clip.x), clipRight = float(note.clip.z);
        if (note.left >= clipLeft - Slack && note.right <= clipRight + Slack)
            continue;
        // Wholly outside, as a button slid off the screen: nothing of it shows, nothing is cut.
        if (note.right <= clipLeft || note.left >= clipRight)
            continue;
        const std::string owner = walk.ownerOf(actor);
        std::ostringstream line;
        line << (owner.empty() ? "(a text drawn by its gadget)" : owner) << ": " << quoted(note.text)
             << " drawn from x " << note.left << " to " << note.right << " in a clip from " << clipLeft
             << " to " << clipRight;
        found.push_back(line.str());
    }
    std::sort(found.begin(), found.end());
    return found;
}

std::vector<std::string> overlaps(const ScreenWalk& walk,
                                  bool (*stacked)(const std::string& a, const std::string& b)) {
    std::vector<std::string> found;
    for (const ScreenWalk::Node& node : walk.nodes()) {
        const std::vector<ScreenWalk::Part>& parts = node.parts;
        for (size_t i = 0; i < parts.size(); ++i) {
            for (size_t j = i + 1; j < parts.size(); ++j) {
                Gadget* a = parts[i].gadget;
                Gadget* b = parts[j].gadget;
                if (a->getLayer() != b->getLayer())
                    continue;
                const Rect& ra = parts[i].covers;
                const Rect& rb = parts[j].covers;
                const float w = overlapOf(ra.leftTop.x, ra.rightBottom.x, rb.leftTop.x, rb.rightBottom.x);
                const float h = overlapOf(ra.leftTop.y, ra.rightBottom.y, rb.leftTop.y, rb.rightBottom.y);
                if (!(w > Slack && h > Slack))
                    continue;
                // A part as large as its whole parent is a layer of it, stacked by design.
                const Rect& whole = node.gadget->m_bounds;
                if (covers(ra, whole) || covers(rb, whole))
                    continue;
                const std::string pa = walk.pathOf(a), pb = walk.pathOf(b);
                if (stacked && stacked(pa, pb))
                    continue;
                std::ostringstream line;
                line << pa << " and " << pb << " share " << w << " x " << h;
                found.push_back(line.str());
            }
        }
    }
    return found;
}

} // namespace qen::test
