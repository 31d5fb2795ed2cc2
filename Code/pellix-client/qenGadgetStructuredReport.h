// qen::GadgetStructuredReport: the sheet of paper on which a view shows a structured report
// instead of an image, with the report's content tree as scrollable text. Each view holds one
// from construction, between the presentation-state overlay and the information layer; the view
// calls setupText when it is given a report item. The gadget draws, lays out and takes touches
// only while the view's item carries a report.
//
// Report trees come from other users and clients: every text of a node is escaped before it
// enters the markup, and the recursion stops at a fixed depth.
//
// Main thread only.
#pragma once

#include "core/gui/qenGadgetScrollarea.h"
#include "core/gui/qenGadgetText.h"
#include "core/rendering/qenRect.h"
#include "core/rendering/qenRectActor.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenString.h"
#include "pellix-client/qenGadgetView.h"

namespace qen {

class Item;
class Sprite;

// Nodes deeper than this are not written (a received tree may nest without bound).
constexpr int MaxReportDepth = 32;

// Appends the markup of node (kind, name, value, children) and, depth-first, of its children at
// depth + 1. Missing or mistyped elements count as 0 or empty; names and values show braces as
// braces. Nodes below MaxReportDepth are left out with one warning line per call.
void parseReport(String& out, const Item& node, int depth);

class GadgetStructuredReport : public GadgetView {
    QEN_OBJECT(GadgetStructuredReport)
public:
    explicit GadgetStructuredReport(View* view);
    ~GadgetStructuredReport() override;

    // Grey backdrop, the paper with its shadow, the scroll area.
    void onRender(Renderer* r) override;
    void onTouch(TouchState* t) override;
    // The scroll area's timers; the layout is redone so the paper follows the information text.
    void onTimer(float dt) override;
    // The paper inside the bounds, shortened by the information text and lengthened while the
    // information layer is switched off; the scroll area on the paper.
    void onLayout() override;

    // Builds the markup of the view's report item, if it has one.
    void setupText();
    const String& getMarkup() const { return m_markup; }
    // The view's item carries a structured report.
    bool hasReport() const;

    const Rect& getPaperRect() const { return m_paperRect; }
    const Rect& getTextRect() const { return m_textRect; }
    GadgetText* getTextGadget() const { return m_text.get(); }
    GadgetScrollarea* getScrollArea() const { return m_scrollArea.get(); }

private:
    RectActor m_sheet;
    Rect m_textRect;
    Rect m_paperRect;
    SmartPointer<GadgetText> m_text;
    SmartPointer<GadgetScrollarea> m_scrollArea;
    SmartPointer<Sprite> m_paperSprite;
    String m_markup;
};

} // namespace qen
