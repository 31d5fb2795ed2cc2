// qen::VRNode: the preset names, the row's two text lines and its height.
#include "pellix-client/qenVRNode.h"

#include "core/gui/qenTheme.h"
#include "core/rendering/qenColorPreset.h"
#include "core/rendering/qenRenderer.h"
#include "core/system/qenSystem.h"

#include <cmath>

namespace qen {

namespace {

// Fixed names, not translated: they name the toolkit's preset tables.
constexpr const char* PresetNames[VRNode::PresetCount] = {
    "No volume visualization", "CT Generic", "CT Thorax Large", "CT Thorax Small", "CT Bone",
    "CT Bone Gradient",        "CT Cardiac", "MR Generic",
};

} // namespace

// The range check makes it safe to pass in a type before it is validated: 3 gives "CT Thorax
// Small", while -1 and 8 give the empty string. The result is never null, so the constructor can
// build m_name from it directly.
const char* VRNode::nameOf(Type type) {
    return type >= 0 && type < PresetCount ? PresetNames[type] : "";
}

// Both actors exist before the body runs, because measure() at its end sets their fonts and reads
// a line height from the first. The second line gets a markup parser but no text here.
VRNode::VRNode(GadgetTreeList* list, Type type)
    : GadgetTreeListNode(list)
    , m_type(type)
    , m_name(nameOf(type))
    , m_nameActor(new TextActor())
    , m_secondActor(new TextActor()) {
    m_tappable = true;
    m_nameActor->m_color = ColorPreset::White;
    m_nameActor->setHorizontalAlign(TextActor::AlignLeft);
    m_nameActor->setVerticalAlign(TextActor::AlignTop);
    m_nameActor->setText(m_name.c_str());
    m_secondActor->m_color = ColorPreset::Gray;
    m_secondActor->setParser(TextActor::ParserMarkup);
    m_secondActor->setHorizontalAlign(TextActor::AlignLeft);
    m_secondActor->setVerticalAlign(TextActor::AlignTop);
    measure();
}

// Runs again at each height query, so a font that was missing at construction is picked up later.
// Without a system the actors keep the fonts they have, and the margin still follows from the line
// height.
void VRNode::measure() {
    if (internal::g_system) {
        const Theme* t = internal::g_system->getTheme();
        m_nameActor->setFont(t->m_fontMedium.get());
        m_secondActor->setFont(t->m_fontSmall.get());
    }
    // A line height of 15 gives a margin of 7.5 and a ceiling of 8. Layout uses the exact margin,
    // the row height the rounded one.
    m_margin = m_nameActor->getLineHeight() / 2;
    m_marginCeiling = std::ceil(m_margin);
}

void VRNode::onRender(Renderer* r) {
    GadgetTreeListNode::onRender(r);
    if (!r || r->isClipEmpty())
        return;
    m_nameActor->onRender(r);
    if (!r->isClipEmpty())
        m_secondActor->onRender(r);
}

void VRNode::onLayout() {
    GadgetTreeListNode::onLayout();
    Rect name = m_contentRect;
    name.leftTop.y += m_margin;
    name.rightBottom.y -= m_margin;
    m_nameActor->setBounds(name);
    Rect second = name;
    second.leftTop.y += m_nameActor->getLineHeight();
    m_secondActor->setBounds(second);
}

std::string VRNode::getTitleText() {
    return "Volume Rendering Presets";
}

// Not a pure query: it leaves the row's bounds at the given width and the returned height, with
// the top left corner unchanged.
float VRNode::getVerticalNodeSize(float width) {
    measure();
    // The texts are measured at the row's width: laid out once at a provisional height first.
    Rect b = m_bounds;
    b.rightBottom.x = b.leftTop.x + width;
    // For a line height of 15 the provisional height is 2 * 8 + 2 * 15 = 46; if each text then
    // measures 15, the final height is 8 + 15 + 15 = 38.
    b.rightBottom.y = b.leftTop.y + 2 * m_marginCeiling + 2 * m_nameActor->getLineHeight();
    setBounds(b);
    validateLayout();
    const float height = m_marginCeiling + m_nameActor->getActualSize().y + m_secondActor->getActualSize().y;
    b.rightBottom.y = b.leftTop.y + height;
    // The second layout pass fits the two actors to the final height; without it they would keep
    // the bounds of the provisional one.
    setBounds(b);
    validateLayout();
    return height;
}

} // namespace qen
