// qen::LinuxLayoutDump: the texts collected through the text actor's draw observer, the gadget
// tree walked as the render pass walks it, and the file replaced by a rename.
#include "glue-linux/qenLinuxLayoutDump.h"

#include "core/gui/qenGadget.h"
#include "core/gui/qenGadgetActorProxy.h"
#include "core/gui/qenGadgetLabel.h"
#include "core/gui/qenGadgetMaximize.h"
#include "core/rendering/qenTextActor.h"
#include "core/rendering/qenTextDrawObserver.h"
#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace qen {

namespace {

LinuxLayoutDump* g_dump = nullptr;

// The text as the actor's last layout read it: its glyphs, a blank for each space, tab or spacer
// and a newline at each line or paragraph end, codes and translations resolved.
String laidOutText(const TextActor& actor) {
    String text;
    for (const TextActor::Token& token : actor.m_tokens) {
        switch (token.kind) {
        case TextActor::TokenGlyph:
            text.utf8_append(int32_t(token.value));
            break;
        case TextActor::TokenSpace:
        case TextActor::TokenTab:
        case TextActor::TokenSpacer:
            text += ' ';
            break;
        case TextActor::TokenEndOfLine:
        case TextActor::TokenEndOfParagraph:
            text += '\n';
            break;
        default:
            break;
        }
    }
    // The end of the text closes its last line and paragraph, which show nothing.
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

// A text on one line of the file.
void appendEscaped(std::string& out, const std::string& text) {
    for (const char c : text) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\\')
            out += "\\\\";
        else if (c == '\t' || c == '\r')
            out += ' ';
        else
            out += c;
    }
}

void appendBounds(std::string& out, const Rect& bounds) {
    for (const float edge :
         {bounds.leftTop.x, bounds.leftTop.y, bounds.rightBottom.x, bounds.rightBottom.y}) {
        out += '\t';
        out += std::isfinite(edge) ? std::to_string(std::lround(edge)) : std::string("nan");
    }
}

// The text a gadget shows as its own: a label's (buttons and fields are labels).
String gadgetText(Gadget* gadget) {
    const auto* label = dynamic_cast<GadgetLabel*>(gadget);
    const TextActor* text = label ? label->m_text.get() : nullptr;
    return text && text->m_visible ? laidOutText(*text) : String();
}

// The gadget and the children the render pass reaches: an exclusive gadget's from its topmost
// blocking child on, and of those only the visible ones. The proxies that place actors are left
// out: their texts are among the drawn texts.
void describeGadget(std::string& out, Gadget* gadget, int depth) {
    if (dynamic_cast<GadgetActorProxy*>(gadget))
        return;
    out += "gadget\t" + std::to_string(depth) + '\t' + gadget->getDynamicClassName();
    appendBounds(out, gadget->getBounds());
    out += gadget->isTouchable() ? "\t1\t" : "\t0\t";
    appendEscaped(out, gadgetText(gadget));
    out += '\n';
    auto start = gadget->m_children.begin();
    if (gadget->m_exclusive) {
        for (auto it = gadget->m_children.end(); it != gadget->m_children.begin();) {
            --it;
            if ((*it)->isBlockingUnderlying()) {
                start = it;
                break;
            }
        }
    }
    for (auto it = start; it != gadget->m_children.end(); ++it)
        if ((*it)->isVisible())
            describeGadget(out, *it, depth + 1);
    // The maximiser draws the views it holds without making them its children.
    if (auto* maximize = dynamic_cast<GadgetMaximize*>(gadget)) {
        Gadget* shown = maximize->m_overlay ? maximize->m_overlay.get() : maximize->m_primary.get();
        if (shown && shown->isVisible())
            describeGadget(out, shown, depth + 1);
    }
}

} // namespace

LinuxLayoutDump::LinuxLayoutDump(std::string path, Gadget* (*root)(), ReceiverPlacement placement)
    : m_path(std::move(path))
    , m_root(root)
    , m_placement(placement) {
    g_dump = this;
    g_textDrawObserver = &LinuxLayoutDump::textDrawn;
}

LinuxLayoutDump::~LinuxLayoutDump() {
    g_textDrawObserver = nullptr;
    g_dump = nullptr;
}

void LinuxLayoutDump::textDrawn(const TextActor& actor) {
    if (g_dump)
        g_dump->m_texts.push_back({actor.m_bounds, laidOutText(actor)});
}

std::string LinuxLayoutDump::describe(Gadget* root, const std::vector<DrawnText>& texts, uint64_t frame,
                                      ReceiverPlacement placement) {
    std::string out = "frame\t" + std::to_string(frame) + '\n';
    if (root)
        describeGadget(out, root, 0);
    // What takes what is typed, so a driver can wait for a tap to have given it the keys. Some
    // panels draw their fields themselves, without making them children.
    Object* receiver = internal::g_system ? internal::g_system->keyboardReceiver.get() : nullptr;
    Rect bounds;
    bool placed = false;
    if (auto* gadget = dynamic_cast<Gadget*>(receiver)) {
        bounds = gadget->getBounds();
        placed = true;
    } else if (receiver && placement) {
        placed = placement(receiver, bounds);
    }
    if (placed) {
        out += "keyboard";
        appendBounds(out, bounds);
        out += '\n';
    }
    for (const DrawnText& text : texts) {
        out += "text";
        appendBounds(out, text.bounds);
        out += '\t';
        appendEscaped(out, text.text);
        out += '\n';
    }
    return out;
}

bool LinuxLayoutDump::frameDrawn() {
    m_content = describe(m_root ? m_root() : nullptr, m_texts, ++m_frame, m_placement);
    m_texts.clear();
    return replaceFile(m_content);
}

bool LinuxLayoutDump::resting() {
    return m_frame == 0 || replaceFile(m_content + "resting\n");
}

bool LinuxLayoutDump::replaceFile(const std::string& content) {
    // Beside the file, so that the rename stays within one file system; owner-only from the start.
    const std::string temporary = m_path + ".new";
    const int descriptor =
        open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    bool written = descriptor >= 0;
    for (size_t done = 0; written && done < content.size();) {
        const ssize_t put = write(descriptor, content.data() + done, content.size() - done);
        if (put < 0 && errno == EINTR)
            continue;
        written = put > 0;
        done += written ? size_t(put) : 0;
    }
    if (descriptor >= 0 && close(descriptor) != 0)
        written = false;
    if (written && rename(temporary.c_str(), m_path.c_str()) != 0)
        written = false;
    if (!written && !m_warned) {
        m_warned = true;
        QEN_LOG_WARNING << "[LINUX] cannot write the layout dump " << m_path.c_str() << ": "
                        << std::strerror(errno);
    }
    return written;
}

} // namespace qen
