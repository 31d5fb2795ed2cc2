// qen::GadgetFeature: reading the description and its translation, finding icon and
// illustration among the resources, and the card's layout.
#include "core/gui/qenGadgetFeature.h"

#include "core/gui/qenGadgetChangelog.h"
#include "core/gui/qenTheme.h"
#include "core/io/qenResourceLocator.h"
#include "core/rendering/qenColorPreset.h"
#include "core/rendering/qenRenderer.h"
#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"

#include <algorithm>
#include <cmath>

namespace qen {

namespace {

Theme* theme() {
    return internal::g_system ? internal::g_system->getTheme() : nullptr;
}

// Without a System or a locator nothing counts as found, and the card is built without pictures.
bool resourceExists(const String& name) {
    return internal::g_system && internal::g_system->resourceLocator &&
           !internal::g_system->resourceLocator->locateResource(name.c_str()).empty();
}

// A width for word wrapping: whole pixels, at least one (a wrap of 0 would not wrap at all).
int wrapWidth(float width) {
    const float w = std::trunc(width);
    // 250.7 gives 250 and 0.6 gives 1; a NaN fails the comparison and also gives 1. The upper
    // limit keeps the conversion to int defined.
    return w >= 1 ? int(std::min(w, 1073741824.0f)) : 1;
}

} // namespace

GadgetFeature::GadgetFeature(const char* description)
    : m_body(new TextActor())
    , m_title(new TextActor())
    , m_box(new RectActor())
    , m_frame(new RectActor())
    , m_image(new RectActor())
    , m_icon(new RectActor()) {
    m_box->m_color = ColorPreset::Black;
    m_frame->m_color = ColorPreset::White;

    const String line(description ? description : "");
    // "sync, cloud" gives the key "sync" and the icon name "cloud", hence icon-cloud.png and
    // image-feature-sync.png. Without a comma the whole line is the key and the icon name stays
    // empty.
    const size_t comma = line.find(',');
    const String key = String(line.substr(0, comma)).trim_spaces();
    const String iconName = comma == String::npos ? String() : String(line.substr(comma + 1)).trim_spaces();
    if (key.empty())
        return;

    // The first line of the translation is the title and everything after the first line break the
    // body, so a text without a break is rejected.
    const String text = tr(("feature-" + key).c_str());
    const size_t newline = text.find('\n');
    if (text.begins_with("NOTR:") || newline == String::npos) {
        QEN_LOG_WARNING << "feature " << key << " is incorrectly formatted";
        return;
    }

    const Theme* th = theme();
    m_title->setParser(TextActor::ParserMarkup);
    m_title->setHorizontalAlign(TextActor::AlignLeft);
    m_title->setVerticalAlign(TextActor::AlignInkCenter);
    m_title->m_color = ColorPreset::Primary;
    m_title->m_shadow = true;
    m_title->setFont(th ? th->m_fontMedium.get() : nullptr);
    m_title->setText(text.substr(0, newline).c_str());
    m_body->setParser(TextActor::ParserMarkdown);
    m_body->setHorizontalAlign(TextActor::AlignLeft);
    m_body->setVerticalAlign(TextActor::AlignBottom);
    m_body->setFont(th ? th->m_fontSmall.get() : nullptr);
    m_body->setText(text.substr(newline + 1).c_str());

    const String icon = "icon-" + iconName + ".png";
    if (resourceExists(icon)) {
        m_hasIcon = true;
        m_icon->setSprite(icon.c_str());
        m_icon->m_prefetch = true;
        m_icon->m_shadow = true;
    }
    const String image = "image-feature-" + key + ".png";
    if (resourceExists(image)) {
        m_hasImage = true;
        m_image->setSprite(image.c_str());
        m_image->m_prefetch = true;
        m_image->m_scaleMode = RectActor::ScaleFit;
        m_image->m_horizontalAlign = 0;
        m_image->m_verticalAlign = 0;
    }

    // Only pictures that were found become children. The same flags steer onLayout, so a missing
    // illustration takes up no height.
    if (m_hasIcon)
        insertChild(m_icon.get());
    insertChild(m_title.get());
    if (m_hasImage)
        insertChild(m_image.get());
    insertChild(m_box.get());
    insertChild(m_frame.get());
    insertChild(m_body.get());
    // Set last: the early returns above leave without it and without children, and
    // GadgetChangelog::addFeature takes only cards that have it set.
    m_valid = true;
}

GadgetFeature::~GadgetFeature() = default;

void GadgetFeature::onLayout() {
    const Theme* th = theme();
    const float A = th ? float(th->m_sizeA) : 0.0f;
    const float x0 = m_bounds.leftTop.x, y0 = m_bounds.leftTop.y, x1 = m_bounds.rightBottom.x;
    float tx = x0;
    if (m_hasIcon) {
        m_icon->m_bounds = Rect{Float2(x0, y0), Float2(x0 + A, y0 + A)};
        tx = x0 + 1.25f * A;
    }
    // The title is placed twice because its height is known only after wrapping to the width. With
    // A = 40 a title measuring 70 makes the row 70 high and the next part starts at 90; a short
    // one keeps the row at A, the icon's height.
    m_title->setBounds(Rect{Float2(tx, y0), Float2(x1, y0 + A)});
    m_title->setWordWrap(wrapWidth(x1 - tx));
    const float titleHeight = std::max(A, m_title->getActualSize().y);
    m_title->setBounds(Rect{Float2(tx, y0), Float2(x1, y0 + titleHeight)});
    float y = y0 + titleHeight + A / 2;

    // The A / 2 taken off equals the two side margins of A / 4 given to the body below; the two
    // must change together.
    m_body->setWordWrap(wrapWidth(x1 - x0 - A / 2));
    const float b = std::trunc(m_body->getActualSize().y);
    if (m_hasImage) {
        // The height comes from the same function that sizes the changelog's panel, so an
        // illustration fits its scroll area.
        const float h = GadgetChangelog::getOptimalFeatureImageSize().y;
        m_image->m_bounds = Rect{Float2(x0, y), Float2(x1, y + h)};
        y += h;
    }
    // With y = 500, b = 100 and A = 40 the box ends at 620 and the body runs from 510 to 610,
    // exactly its measured height.
    const float bottom = y + b + A / 2;
    m_body->setBounds(Rect{Float2(x0 + A / 4, y + A / 4), Float2(x1 - A / 4, bottom - A / 4)});
    m_box->m_bounds = Rect{Float2(x0, y), Float2(x1, bottom)};
    m_frame->m_bounds = m_box->m_bounds;
    m_frame->m_outline = true;
    // The bottom follows from the content, not from m_bounds; onRender clips to this rectangle.
    m_layoutBounds = Rect{Float2(x0, y0), Float2(x1, bottom)};
}

void GadgetFeature::onRender(Renderer* r) {
    if (!r)
        return;
    r->pushClip(wholePixels(m_layoutBounds));
    if (!r->isClipEmpty())
        Gadget::onRender(r);
    // Stands outside the test, since the clip was pushed even when it turned out empty.
    r->popClip();
}

} // namespace qen
