// qen::parseReport: the markup of a report's content tree. Kept apart from the sheet so the
// fuzz target can compile it without the view and the imaging toolkit.
#include "core/rendering/qenColorUtil.h"
#include "core/system/qenLogging.h"
#include "core/types/qenItem.h"
#include "pellix-client/qenGadgetStructuredReport.h"
#include "repo/qenDatumExtStructuredReport.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace qen {

namespace {

struct SectionMarkup {
    const char* opening;
    const char* closing;
};

SectionMarkup sectionMarkup(int depth) {
    switch (depth) {
    case 1:
        return {"{font:large}{align:center}{bar}{color:white}", "{endbar:dark-primary}"};
    case 2:
        return {"{font:medium-large}{align:left}{bar}{quarter_spacer}{push_margin}{color:white}",
                "{pop_margin}{endbar:10103f}"};
    case 3:
        return {"{font:medium}{align:left}{bar}{quarter_spacer}{push_margin}{color:white}",
                "{pop_margin}{endbar:103f10}"};
    default:
        return {"{font:medium}{align:left}{color:black}", ""};
    }
}

// The value code point by code point: a line feed starts a new line aligned as given, a brace
// is escaped, a zero ends the text. Invalid bytes come out repaired.
void appendValue(String& out, const String& value, bool rightToLeft) {
    const char* lineBreak = rightToLeft ? "{align:right}{optional_eol}" : "{align:left}{optional_eol}";
    String::const_iterator it = value.begin();
    while (it != value.end()) {
        // Plain ASCII goes through as it stands; everything else is read as a code point.
        const unsigned char byte = static_cast<unsigned char>(*it);
        if (byte >= 0x20 && byte < 0x80 && byte != '{') {
            out.push_back(char(byte));
            ++it;
            continue;
        }
        const int32_t c = value.utf8_parse(it);
        if (c == 0)
            break;
        if (c == '\n')
            out += lineBreak;
        else if (c == '{')
            out += "{!";
        else
            out.utf8_append(c);
    }
}

void writeNode(String& out, const Item& node, int depth, bool& warned) {
    if (depth > MaxReportDepth) {
        if (!warned)
            QEN_LOG_WARNING << "[PELLIX] report nested deeper than " << MaxReportDepth << " levels, cut";
        warned = true;
        return;
    }
    int pos = 0;
    int kind = 0;
    String name, value;
    node.decodeElementAsInteger(pos, kind);
    node.decodeElementAsString(pos, name);
    node.decodeElementAsString(pos, value);
    Item children;
    const bool hasChildren = node.decodeElementAsSubItemExternalBuffer(pos, children);

    // A section's name is a heading bar; an entry's name is its label, joined to the value by ": ".
    bool pushedMargin = false;
    if (kind != DatumExtStructuredReport::NodeEntry) {
        const SectionMarkup markup = sectionMarkup(depth);
        if (!name.empty()) {
            out += markup.opening;
            out += util::escapeMarkup(name);
            out += markup.closing;
        }
        if (!value.empty())
            out += "{optional_eol}{eop}";
    } else if (!name.empty()) {
        if (depth >= 5) {
            out += "{font:small}{align:left}{color:black}";
            for (int i = 0; i < depth - 4; ++i)
                out += "{tab}";
            out += "{push_margin}";
            pushedMargin = true;
        } else {
            out += "{font:medium}{align:left}{color:black}";
        }
        out += util::escapeMarkup(name);
        if (!value.empty())
            out += ": ";
    }
    if (!value.empty()) {
        out += depth >= 5 ? "{font:small}{align:left}{color:gray}" : "{font:medium}{align:left}{color:gray}";
        appendValue(out, value, name.empty() && (value.utf8_rtl_flags() & 1) != 0);
    }
    // Every node that wrote something ends its paragraph, so a heading bar holds its title alone.
    if (!name.empty() || !value.empty() || pushedMargin) {
        if (pushedMargin)
            out += "{pop_margin}";
        out += "{optional_eol}{eop}";
    }

    if (!hasChildren)
        return;
    int at = 0;
    Item child;
    while (children.decodeElementAsSubItemExternalBuffer(at, child))
        writeNode(out, child, depth + 1, warned);
}

} // namespace

void parseReport(String& out, const Item& node, int depth) {
    // The markup is a few times the tree's bytes; one allocation instead of many regrowths,
    // bounded so a huge received record cannot reserve without limit.
    constexpr size_t ReserveLimit = size_t(16) << 20;
    out.reserve(out.size() + std::min(size_t(node.length()) * 3, ReserveLimit));
    bool warned = false;
    writeNode(out, node, depth, warned);
}

} // namespace qen
