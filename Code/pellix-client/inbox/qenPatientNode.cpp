// qen::PatientNode: construction and rebuild, the latest-post and remaining-info refreshes, the
// layout of title, info and thumbnail area, the thumbnail strip and series details, selection and
// the favourite level.
#include "pellix-client/inbox/qenPatientNode.h"

#include "core/gui/qenGadgetTreeList.h"
#include "core/gui/qenTheme.h"
#include "core/rendering/qenColorPreset.h"
#include "core/rendering/qenRectActor.h"
#include "core/rendering/qenRenderer.h"
#include "core/system/qenSystem.h"
#include "core/types/qenGUID.h"
#include "pellix-client/inbox/qenInboxHost.h"
#include "repo/qenDatum.h"
#include "repo/qenDatumProgressActor.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qen {

namespace {

// The DICOM attributes a structured report's details show: Verification Flag, Completion Flag.
constexpr uint32_t TagVerificationFlag = 0x0040A493;
constexpr uint32_t TagCompletionFlag = 0x0040A491;

// The integer nearest to x, halves away from zero.
float nearest(float x) {
    return std::round(x);
}

// Null while there is no System. Callers test the result and fall back to null fonts, a spacing of
// 0 or a pixel scale of 1.
Theme* theme() {
    return internal::g_system ? internal::g_system->getTheme() : nullptr;
}

bool carriesItem(PatientNode::Type type) {
    return type == PatientNode::Series || type == PatientNode::PresentationState;
}

// The rows of the subtree that carry an item (the row first, then depth first), as rows.
List<GadgetTreeListNode*> rowsWithData(GadgetTreeListNode* row) {
    List<GadgetTreeListNode*> rows;
    row->getNodesContainingData(rows);
    return rows;
}

// Whether the row or a row below it carries an item: !rowsWithData(row).empty(), without
// collecting the rows.
bool anyRowWithData(GadgetTreeListNode* row) {
    // Stops at the first item found. updateRemainingInfo asks this at each level of the tree, so
    // collecting whole lists just to test for emptiness would add up.
    if (row->containingData())
        return true;
    for (const SmartPointer<GadgetTreeListNode>& child : row->m_nodes)
        if (anyRowWithData(child.get()))
            return true;
    return false;
}

} // namespace

PatientNodePrivate::PatientNodePrivate() {
    // Value members that a reference may pass through must never be deleted by one.
    m_titleText.increaseReferenceCount();
    m_infoText.increaseReferenceCount();
    m_detailText.increaseReferenceCount();
    m_latestPostText.increaseReferenceCount();
}

PatientNodePrivate::~PatientNodePrivate() = default;

PatientNode::PatientNode(GadgetTreeList* list, Type type)
    : EventNode(list)
    , m_private(new PatientNodePrivate()) {
    m_tappable = true;
    m_favoriteMarker = true;
    m_swipeEnabled = true;
    m_separatorAbove = false;
    // Only rows that stand for an item of their own can be marked or enter edit mode by a long
    // press; patients and studies merely group such rows.
    if (carriesItem(type)) {
        m_markable = true;
        m_longPressEditMode = true;
    }

    PatientNodePrivate& p = *m_private;
    p.m_type = type;
    const Theme* t = theme();
    BitmapFont* small = t ? t->m_fontSmall.get() : nullptr;
    BitmapFont* medium = t ? t->m_fontMedium.get() : nullptr;
    p.m_titleText.setFont(type == Patient ? (t ? t->m_fontMediumLarge.get() : nullptr) : medium);
    p.m_titleText.m_color =
        (type == Patient || type == Series) ? ColorPreset::White : ColorPreset::BrightGray;
    p.m_infoText.setFont(small);
    p.m_infoText.m_color = ColorPreset::Gray;
    p.m_infoText.setParser(TextActor::ParserMarkup);
    p.m_detailText.setFont(small);
    p.m_detailText.m_color = ColorPreset::Gray;
    p.m_detailText.setVerticalAlign(TextActor::AlignInkCenter);
    p.m_detailText.m_scrollLongLines = true;
    p.m_latestPostText.setFont(small);
    p.m_latestPostText.m_color = ColorPreset::Gray;
    p.m_latestPostText.setHorizontalAlign(TextActor::AlignRight);
    p.m_latestPostText.setVerticalAlign(TextActor::AlignTop);
    p.m_latestPostText.m_scrollLongLines = false;
    if (System* system = internal::g_system) {
        p.m_newBannerSprite = system->getSprite("icon-new-banner.png");
        p.m_brokenSeriesSprite = system->getSprite("icon-broken-series.png");
    }

    // Hidden at once while the fade is still off, then faded in: every new row fades in.
    setActive(false);
    m_animColor.enableAnimation();
    setActive(true);
    // The height follows the fade (the base constructor asks the same).
    enableRelayoutOn(16, this);
}

// Takes over the old row's state by pointing at the same PatientNodePrivate, so texts, item, key
// and time stamps carry on without being composed again. Until the old row goes, a change made
// through one row is seen by the other, and findNode on the old tree still finds its rows.
PatientNode::PatientNode(MoveConstructorType, PatientNode& other)
    : EventNode(MoveConstructor, other)
    , m_private(other.m_private) {
    // The fade goes on where the old row stood; the header of the object is not copied.
    m_animColor.m_curColor = other.m_animColor.m_curColor;
    m_animColor.m_wantColor = other.m_animColor.m_wantColor;
    m_animColor.m_lastTime = other.m_animColor.m_lastTime;
    m_animColor.m_pendingMask = other.m_animColor.m_pendingMask;
    m_animColor.m_animationEnabled = other.m_animColor.m_animationEnabled;
    m_animColor.m_settled = other.m_animColor.m_settled;
    Gadget::setActive(other.isActive());
}

PatientNode::~PatientNode() = default;

// ---- queries ----

std::string PatientNode::getTitleText() {
    const PatientNodePrivate& p = *m_private;
    if (p.m_type == Patient)
        return p.m_titleText.getText();
    // A study's title is prefixed with its patient's: patient "A" and study "B" give "A\nB".
    // Without a PatientNode as parent the study's own title is returned. Series and presentation
    // states give an empty string, although they do draw a title.
    if (p.m_type == Study) {
        PatientNode* parent = dynamic_cast<PatientNode*>(m_parentNode);
        if (!parent)
            return p.m_titleText.getText();
        return parent->m_private->m_titleText.getText() + "\n" + p.m_titleText.getText();
    }
    return {};
}

bool PatientNode::containingData() {
    return m_private->m_datum != nullptr;
}

int64_t PatientNode::getLastEventTime() {
    const PatientNodePrivate& p = *m_private;
    // A series or presentation state whose item is absent or failed to import reports -1, whatever
    // time is stored. Patients and studies return their stored time unconditionally.
    if (carriesItem(p.m_type) && (!p.m_datum || p.m_datum->hasImportFailed()))
        return -1;
    return p.m_lastEventTime;
}

// Looks at direct children only and returns the first match in child order, or null. Children that
// are not PatientNodes are skipped.
PatientNode* PatientNode::findNode(const String& key) {
    for (const SmartPointer<GadgetTreeListNode>& child : m_nodes)
        if (PatientNode* row = dynamic_cast<PatientNode*>(child.get()); row && row->m_private->m_key == key)
            return row;
    return nullptr;
}

// Same search as by key, comparing item pointers. A null datum matches the first child that
// carries no item, so pass a real one to look for an item.
PatientNode* PatientNode::findNode(Datum* datum) {
    for (const SmartPointer<GadgetTreeListNode>& child : m_nodes)
        if (PatientNode* row = dynamic_cast<PatientNode*>(child.get());
            row && row->m_private->m_datum == datum)
            return row;
    return nullptr;
}

// ---- refreshes ----

void PatientNode::updateLatestPost() {
    PatientNodePrivate& p = *m_private;
    System* system = internal::g_system;
    // A stored time of 0 means that there is no post. The text then stays as it was.
    if (p.m_type == Study || p.m_lastEventTime == 0 || !system)
        return;
    const uint32_t now = system->frameTime.load();
    // onRender calls this on each draw, so the text is rebuilt only after frameTime has advanced
    // by 1000; a stamp of 0 means it was never built. The unsigned difference survives a wrap of
    // the counter: from 0xFFFFFF00 to 0x00000100 it is 512, not a huge gap.
    if (p.m_latestPostStamp != 0 && uint32_t(now - p.m_latestPostStamp) < 1000)
        return;
    p.m_latestPostStamp = now;

    // Wrapping, not overflowing, for times that no clock gives.
    const int64_t ticks = int64_t(uint64_t(system->getUTCDateTimeFast()) - uint64_t(p.m_lastEventTime));
    // 600 000 000 ticks make a minute. A clock far off would overflow the int: held at its range.
    const double limit = double(std::numeric_limits<int32_t>::max());
    // The factor is 1 / 600 000 000, and the added 0.5 makes the truncation below round positive
    // times to the nearest minute: 1 000 000 000 ticks are 1.67 minutes, plus 0.5 gives 2.17,
    // hence 2.
    const double exact = std::clamp(double(ticks) * 1.6666666666666665e-9 + 0.5, -limit, limit);
    const int32_t minutes = int32_t(exact);
    const int32_t days = minutes / 1440;
    // Hours within the day, then minutes within the hour. 1500 minutes give 1 day, 1 hour, 0
    // minutes. Integer division truncates toward zero, so the parts of a negative time share its
    // sign: -90 gives -1 hour and -30 minutes.
    const int32_t hours = minutes / 60 - days * 24;
    const int32_t rest = minutes - (minutes / 60) * 60;

    String text;
    // Less than a day in either direction, since a post stamped ahead of this clock gives negative
    // minutes. From 1440 on, days and hours are shown and the minutes are dropped.
    if (minutes >= -1439 && minutes <= 1439) {
        if (hours != 0)
            text = String::formatTranslated("hours-minutes", "dd", hours, rest);
        else if (rest != 0)
            text = String::formatTranslated("minutes", "d", rest);
        else
            text = tr("lastminute");
    } else {
        text = String::formatTranslated("days-hours", "dd", days, hours);
    }

    const int32_t n = m_hiddenCount;
    // Adds a line about hidden children after a blank line: presentation states for a series,
    // studies for a patient. One hidden child uses the singular word, more use the translated
    // plural format.
    if (n > 0 && (p.m_type == Series || p.m_type == Patient)) {
        const bool series = p.m_type == Series;
        String part;
        if (n < 2)
            part = String("1 ") + tr(series ? "presentation-state-lower" : "study-lower");
        else
            part = String::formatTranslated(series ? "presentation-state-s" : "studies", "d", n);
        text += String::format("\n\n%s %s", part.c_str(), tr("hidden"));
    }
    p.m_latestPostText.setText(std::move(text));
}

int PatientNode::updateRemainingInfo() {
    // Looks up the signed-in user once and hands it down the recursion, so all rows of one refresh
    // are judged for the same user.
    return updateRemainingInfo(InboxHost::signedInUser());
}

// Works bottom-up, because a row needs its children's results first. The return value tells the
// parent how many hidden rows to count: 1 for a study without children or a patient whose studies
// are all without children, otherwise 0.
int PatientNode::updateRemainingInfo(const GUID& user) {
    PatientNodePrivate& p = *m_private;
    int sum = 0;
    // By index, each child held: the children's refreshes may fade rows, never unlink them.
    for (size_t i = 0; i < m_nodes.size(); ++i) {
        const SmartPointer<GadgetTreeListNode> child = m_nodes[i];
        if (PatientNode* row = dynamic_cast<PatientNode*>(child.get()))
            sum += row->updateRemainingInfo(user);
    }

    // A rebuild refreshes every row: an unchanged text is neither copied nor set again, and the
    // series date is formatted (which reads the month names anew) only when it changed.
    const DatumExtDICOM* dicom = carriesItem(p.m_type) && p.m_datum ? p.m_datum->ext->dicom.get() : nullptr;
    // A zero year, month or day means the date is not usable; the row then shows plain m_info.
    if (dicom && dicom->dateAvailable && dicom->date.year != 0 && dicom->date.month != 0 &&
        dicom->date.day != 0) {
        const GregorianDate& date = dicom->date;
        const GregorianDate& was = p.m_seriesDate;
        // The empty text covers the first call, when m_seriesDate holds no formatted date to
        // compare with. Both live in the private part, so a row carried over to a new tree keeps
        // its formatted date.
        if (p.m_seriesDateText.empty() || date.year != was.year || date.month != was.month ||
            date.day != was.day || date.hour != was.hour || date.minute != was.minute ||
            date.second != was.second) {
            p.m_seriesDate = date;
            p.m_seriesDateText = date.formatAsShortTextDateTimeSeconds(nullptr);
        }
        // The date goes on its own line below m_info, and without the break if m_info is empty.
        // The {eol} mark relies on the markup parser the constructor gives m_infoText.
        String text = p.m_info;
        if (!text.empty())
            text += "{eol}";
        text += tr("series-date");
        text += ": ";
        text += p.m_seriesDateText;
        p.m_infoText.setText(std::move(text));
    } else if (p.m_infoText.getText() != p.m_info) {
        p.m_infoText.setText(String(p.m_info));
    }

    // Drives the banner in drawThumbnails. It depends on the user passed in, so it must be
    // refreshed when another user signs in.
    p.m_isNew =
        carriesItem(p.m_type) && p.m_lastEventTime != 0 && p.m_datum && !p.m_datum->hasBeenViewedBy(user);
    updateLatestPost();

    int result = 0;
    if (p.m_type == Study) {
        // A study with no rows below it counts as one hidden study in its patient's sum.
        result = m_nodes.empty() ? 1 : 0;
    } else if (p.m_type == Patient) {
        m_hiddenCount = sum;
        // With 3 studies of which 3 are hidden the patient itself counts as hidden; with 1 of 3
        // hidden it does not. A patient without studies compares 0 with 0 and counts as hidden
        // too.
        result = int(m_nodes.size()) <= sum ? 1 : 0;
    }
    // A row with no item in its whole subtree fades out but stays linked in the tree, so it can
    // fade in again once an item is there.
    setActive(anyRowWithData(this));
    return result;
}

// ---- layout ----

void PatientNode::onLayout() {
    GadgetTreeListNode::onLayout();
    PatientNodePrivate& p = *m_private;
    const float L = m_contentRect.leftTop.x;
    const float T = m_contentRect.leftTop.y;
    const float R = m_contentRect.rightBottom.x;
    const Theme* t = theme();
    const float sizeD = t ? float(t->m_sizeD) : 0.0f;
    const float pixelScale = t ? float(t->m_pixelScale) : 1.0f;

    // Margins derive from the title's line height and are rounded to whole units: a height of 21
    // gives g = 11 above and below the content and m = 5 before the thumbnail.
    const float f = p.m_titleText.getLineHeight();
    const float g = nearest(f * 0.5f);
    const float m = nearest(f * 0.25f);

    // These two types show no latest post, so their title may use the full width.
    if (p.m_type == Study || p.m_type == PresentationState) {
        p.m_titleText.setWordWrap(int(R - L));
        p.m_titleText.setBounds(Rect{Float2(L, T + g), Float2(R, T + g + f)});
    } else {
        // The post's width is measured first because the title gets what remains. With R = 300, a
        // text 60 wide and sizeD = 10, x is 240 - 10 = 230: the title ends there, while the
        // right-aligned post starts at 240, which leaves the gap.
        const float w = p.m_latestPostText.getActualSize().x;
        const float x = R - w - sizeD;
        p.m_latestPostText.setBounds(Rect{Float2(x, T + g), Float2(R, T + g + f)});
        p.m_titleText.setWordWrap(int(x - L));
        p.m_titleText.setBounds(Rect{Float2(L, T + g), Float2(x, T + g + f)});
    }
    // Must follow setWordWrap, since the measured height depends on the wrapping width.
    float y = T + g + p.m_titleText.getActualSize().y;
    // A title that wraps (a long name) takes as many lines as it needs: its box and the row grow
    // with it, so it never runs over the lines below.
    Rect title = p.m_titleText.m_bounds;
    title.rightBottom.y = std::max(title.rightBottom.y, y);
    p.m_titleText.setBounds(title);

    if (!p.m_infoText.getText().empty()) {
        p.m_infoText.setWordWrap(int(R - L));
        // The box has no height yet; it only fixes the position and width. The height the wrapped
        // text needs is read back on the next line and moves y down.
        p.m_infoText.setBounds(Rect{Float2(L, y), Float2(R, y)});
        y += p.m_infoText.getActualSize().y;
    }

    // A study keeps its strip even when it has no items to draw. A series needs an item that was
    // imported successfully, and the other types have none.
    const bool thumbnail =
        p.m_type == Study || (p.m_type == Series && p.m_datum && !p.m_datum->hasImportFailed());
    if (thumbnail) {
        y += m;
        // drawThumbnails insets the picture by 2 * pixelScale on each side, so the inner square is
        // three detail lines high. With a line of 16 and a scale of 1 the side is 52 and the inner
        // square 48.
        const float side = 3.0f * p.m_detailText.getLineHeight() + 4.0f * pixelScale;
        p.m_thumbnailRect = Rect{Float2(L, y), Float2(L + side, y + side)};
        y += side;
        p.m_hasThumbnail = true;
    } else {
        p.m_hasThumbnail = false;
    }

    const float h = y + g - T;
    // The row's height grows and shrinks with its fade: a full height of 80 at a factor of 0.5
    // takes 40, so the rows below slide instead of jumping. The texts keep their full-size
    // positions, and onRender's clip cuts what does not fit yet.
    const float shown = h * std::clamp(m_animColor.getClampedAnimFactor(), 0.0f, 1.0f);
    setActualClientBounds(Rect{Float2(L, T), Float2(R, T + shown)});
}

// ---- drawing ----

void PatientNode::onRender(Renderer* renderer) {
    if (!renderer)
        return;
    // Held: the base's drawing may reach an owner that lets the row go.
    SmartPointer<PatientNode> self(this);
    PatientNodePrivate& p = *m_private;
    renderer->pushColor(m_animColor.getColor());
    const Rect across = m_list ? m_list->getBounds() : m_bounds;
    // Cuts vertically at the row's own bounds, because content is laid out at full height even in
    // mid-fade. Horizontally the whole list is allowed.
    renderer->pushClip(wholePixels(Rect{Float2(across.leftTop.x, m_bounds.leftTop.y),
                                        Float2(across.rightBottom.x, m_bounds.rightBottom.y)}));

    GadgetTreeListNode::onRender(renderer);

    if (!renderer->isClipEmpty()) {
        p.m_titleText.onRender(renderer);
        p.m_infoText.onRender(renderer);
    }
    if (p.m_type == Patient || p.m_type == Series) {
        // Refreshed while drawing, so the elapsed time moves on without a rebuild of the tree.
        updateLatestPost();
        if (!renderer->isClipEmpty())
            p.m_latestPostText.onRender(renderer);
    }
    if (p.m_hasThumbnail && !renderer->isClipEmpty()) {
        // A copy, because drawThumbnails shifts it to the right past the squares it draws.
        // drawDetails then starts where the strip ended, and m_thumbnailRect stays intact for the
        // next frame.
        Rect r = p.m_thumbnailRect;
        drawThumbnails(renderer, r);
        if (p.m_type == Series && p.m_datum)
            drawDetails(renderer, r);
    }

    // Pops mirror the pushes, clip before color. A return added between them would leave the
    // renderer's stacks unbalanced for whatever is drawn next.
    renderer->popClip();
    renderer->popColor();
}

// Draws one square per item from left to right. On entry r is the first square; on return it is
// the place after the last one drawn, or unchanged if nothing was drawn.
void PatientNode::drawThumbnails(Renderer* renderer, Rect& r) {
    PatientNodePrivate& p = *m_private;
    List<GadgetTreeListNode*> items;
    // A series shows only its own picture; a study has no item and collects those of the rows
    // below it.
    if (p.m_datum)
        items.push_back(this);
    else
        items = rowsWithData(this);

    const Theme* t = theme();
    const float lh = p.m_detailText.getLineHeight();
    const float s = 2.0f * (t ? float(t->m_pixelScale) : 1.0f);

    RectActor backdrop;
    // These actors live on the stack. The extra reference keeps the count above zero when a smart
    // pointer to one is taken and dropped during drawing, which would otherwise delete a stack
    // object.
    backdrop.increaseReferenceCount();
    backdrop.m_color = ColorPreset::Black;
    RectActor image;
    image.increaseReferenceCount();
    image.m_prefetch = true;
    RectActor keyImage;
    keyImage.increaseReferenceCount();
    keyImage.setSprite("icon-postit-key-image.png");
    keyImage.m_shadow = true;
    keyImage.m_scaleMode = RectActor::ScaleFixedHeight;
    keyImage.m_horizontalAlign = -1;
    keyImage.m_verticalAlign = -1;
    DatumProgressActor progress;
    progress.increaseReferenceCount();

    const float contentRight = m_contentRect.rightBottom.x;
    for (GadgetTreeListNode* node : items) {
        PatientNode* item = dynamic_cast<PatientNode*>(node);
        Datum* datum = item ? item->m_private->m_datum.get() : nullptr;
        // Skipped before r is advanced, so presentation states leave no gap in the strip.
        if (!datum || datum->ext->presentationState)
            continue;

        backdrop.m_bounds = r;
        backdrop.onRender(renderer);
        const Rect inner{r.leftTop + Float2(s, s), r.rightBottom - Float2(s, s)};

        if (datum->hasImportFailed()) {
            image.m_sprite = p.m_brokenSeriesSprite;
            image.m_bounds = inner;
            image.onRender(renderer);
        } else {
            const DatumExtImage* extImage = datum->ext->image.get();
            const DatumExtThumb* thumb = datum->ext->thumb.get();
            if (extImage && thumb && thumb->sprite) {
                // Physical size, not the pixel count, gives the aspect, so images with unequal
                // spacing are not distorted.
                const float pw = float(double(extImage->extents[0]) * extImage->spacing[0]);
                const float ph = float(double(extImage->extents[1]) * extImage->spacing[1]);
                // Extents or spacing of 0 (or worse) have no aspect to fit: no picture then.
                if (pw > 0 && ph > 0 && std::isfinite(pw) && std::isfinite(ph)) {
                    const float W = inner.width();
                    // The longer side fills the square and the other shrinks in proportion,
                    // centered. An image of 256 by 128 mm in an inner square of 48 becomes 48 by
                    // 24, placed 12 below the top.
                    const float tw = W * pw / std::max(pw, ph);
                    const float th = W * ph / std::max(pw, ph);
                    const float left = inner.leftTop.x + (W - tw) * 0.5f;
                    const float top = inner.leftTop.y + (W - th) * 0.5f;
                    image.m_sprite = thumb->sprite;
                    image.m_bounds = Rect{Float2(left, top), Float2(left + tw, top + th)};
                    image.onRender(renderer);
                }
            } else if (!extImage && datum->ext->structuredReport) {
                image.setSprite("icon-page.png");
                image.m_bounds = inner;
                image.onRender(renderer);
            }
            // Drawn after the picture so that it lies on top. The item is taken off the actor
            // again once it is drawn.
            progress.m_datum = datum;
            progress.setBounds(inner);
            progress.onRender(renderer);
            progress.m_datum = nullptr;
        }

        if (item->m_private->m_type == Series && !item->m_nodes.empty()) {
            // A series with rows below it gets the key image mark, which sticks out slightly above
            // the square. For a square of 52 it starts 7 to the right and 2 higher, with a target
            // height of 21.
            const float w = r.width(), h = r.height();
            keyImage.m_bounds = Rect{
                Float2(r.leftTop.x + nearest(w / 7), r.leftTop.y - nearest(h * 0.03125f)), r.rightBottom};
            keyImage.m_targetSize = Float2(0, nearest(h * 0.4f));
            keyImage.onRender(renderer);
        }

        if (item->m_private->m_isNew) {
            image.m_sprite = item->m_private->m_newBannerSprite;
            // The banner covers the lower right of the inner square, leaving a quarter free at the
            // left and top: in a square of 48 it starts at 12, 12 and is 36 wide.
            image.m_bounds = Rect{inner.leftTop + Float2(inner.width() * 0.25f, inner.height() * 0.25f),
                                  inner.rightBottom};
            image.onRender(renderer);
        }

        // The next square keeps the width and leaves half a detail line between: with a line
        // height of 16, a square from 10 to 62 is followed by one from 70 to 122.
        const float width = r.width();
        r.leftTop.x = r.rightBottom.x + lh * 0.5f;
        r.rightBottom.x = r.leftTop.x + width;
        // Tested after drawing, so the first item is shown however narrow the row is. Further
        // items that would reach the right edge are left out.
        if (r.rightBottom.x >= contentRight)
            break;
    }
}

// Needs an item, which onRender checks before the call. The text is composed anew on each draw, so
// changes of the flags show without a layout.
void PatientNode::drawDetails(Renderer* renderer, const Rect& r) {
    PatientNodePrivate& p = *m_private;
    const Datum* datum = p.m_datum.get();
    String text;
    if (const DatumExtImage* image = datum->ext->image.get()) {
        text += String::format("%s: %d (%.2fmm)\n", tr("columns"), image->extents[0], image->spacing[0]);
        text += String::format("%s: %d (%.2fmm)\n", tr("rows"), image->extents[1], image->spacing[1]);
        if (image->dimensionInterpretation != 1 && image->dimensionInterpretation != 2)
            text += String::format("%s: %d (%.2fmm)\n", tr("images"), image->extents[2], image->spacing[2]);
    } else if (datum->ext->structuredReport && datum->ext->dicom) {
        for (uint32_t tag : {TagVerificationFlag, TagCompletionFlag})
            if (datum->ext->dicom->checkExtraTag(tag))
                text += String::format("%s\n", datum->ext->dicom->getExtraTagAsString(tag).c_str());
    }

    const int32_t flags = datum->flags;
    // At most one status line is shown, and the order of the tests decides which. An item marked
    // both export-failed and upload-succeeded reads as failed; one marked both running and
    // succeeded passes the second test, which requires running without succeeded.
    if (!(flags & Datum::FlagPacsUploadRunning) && datum->uploadMetaUserGUID != GUID())
        text += tr("sending-to-server");
    else if ((flags & (Datum::FlagPacsUploadRunning | Datum::FlagPacsUploadSucceeded)) ==
             Datum::FlagPacsUploadRunning)
        text += tr("pacs-upload-in-progress");
    else if (flags & Datum::FlagExportFailed)
        text += tr("export-failed");
    else if (flags & Datum::FlagPacsUploadSucceeded)
        text += tr("pacs-upload-success");

    // Fills the space from the end of the strip to the right edge, with the height of the
    // thumbnail.
    p.m_detailText.setBounds(Rect{r.leftTop, Float2(m_contentRect.rightBottom.x, r.rightBottom.y)});
    p.m_detailText.setText(std::move(text));
    p.m_detailText.onRender(renderer);
}

// ---- selection and favourites ----

void PatientNode::onSelect() {
    PatientNodePrivate& p = *m_private;
    // The row and its list are held because the handlers of the signals below may replace the tree
    // while this method still runs.
    SmartPointer<PatientNode> self(this);
    SmartPointer<GadgetTreeList> list(m_list);
    if (p.m_type == Patient || p.m_type == Study) {
        if (list)
            list->setActiveNode(this);
        return;
    }
    SmartPointer<InboxHost> host(InboxHost::get());
    if (!p.m_datum) {
        if (list)
            list->deactivate();
        return;
    }
    // A corrupted or missing series only raises a message. The list is not deactivated in these
    // cases, so the user stays where they were.
    if (p.m_datum->hasImportFailed()) {
        if (host)
            host->signalShowMessage.send(AuthenticationCode::Message, tr("series-corrupted"));
        return;
    }
    if (p.m_missingSeries) {
        if (host)
            host->signalShowMessage.send(AuthenticationCode::Message, tr("missing-series"));
        return;
    }
    // The item is announced before the list closes. After the signal only the local list pointer
    // is used, not m_list.
    if (host)
        host->signalOpenItem.send(p.m_datum.get());
    if (list)
        list->deactivate();
}

namespace {

// The items whose favourite marks the row shows: the rows of the subtree with an item that is
// not a presentation state.
List<Datum*> favoriteItems(GadgetTreeListNode* row) {
    // A series contributes its own item and a study or patient those of all series below, so marks
    // on a group are really marks on its items.
    List<Datum*> items;
    for (GadgetTreeListNode* node : rowsWithData(row)) {
        PatientNode* item = dynamic_cast<PatientNode*>(node);
        Datum* datum = item ? item->m_private->m_datum.get() : nullptr;
        if (datum && !datum->ext->presentationState)
            items.push_back(datum);
    }
    return items;
}

} // namespace

// Returns 0 for none, 1 for some and 2 for all: two favorites among three items give 1. Without a
// signed-in user, or without items, it is 0.
int PatientNode::getFavoriteLevel() {
    const GUID user = InboxHost::signedInUser();
    if (user == GUID())
        return 0;
    int yes = 0, no = 0;
    for (const Datum* datum : favoriteItems(this))
        (datum->isFavoriteOfUser(user) ? yes : no) += 1;
    if (yes == 0)
        return 0;
    return no == 0 ? 2 : 1;
}

void PatientNode::setFavoriteLevel(bool favorite) {
    const GUID user = InboxHost::signedInUser();
    if (user == GUID())
        return;
    // Sets every item to the same state, so a partly marked group becomes uniform rather than
    // having each mark toggled.
    for (Datum* datum : favoriteItems(this)) {
        if (favorite)
            datum->addFavoriteOfUser(user);
        else
            datum->removeFavoriteOfUser(user);
    }
}

} // namespace qen
