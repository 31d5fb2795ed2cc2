// qen::SrvInfoNode: a passive list row of numbered status lines (server information, retrieve
// progress, the per-archive lines of a query/retrieve row). Writers address lines by number; the
// row shows the non-empty ones one under the other and takes no room while all are empty.
#pragma once

#include "core/gui/qenGadgetTreeListNode.h"
#include "core/rendering/qenTextActor.h"
#include "core/types/qenContainers.h"
#include "core/types/qenString.h"

#include <string>

namespace qen {

class SrvInfoNode : public GadgetTreeListNode {
    QEN_OBJECT(SrvInfoNode)
public:
    // An empty row of list: neither markable nor tappable.
    explicit SrvInfoNode(GadgetTreeList* list);
    ~SrvInfoNode() override;

    void onRender(Renderer* r) override;
    // No row animations.
    void onTimer(float dt) override;
    void onLayout() override;
    // "Server Info" (not translated).
    std::string getTitleText() override;
    // 0 while the shown text is empty, else the text's height and a margin above and below.
    float getVerticalNodeSize(float width) override;

    // Sets line `line` (null empties it), growing the lines as needed, and rebuilds the shown
    // text. A negative number is ignored with a warning.
    void setLine(int line, const char* text);
    // Removes every line.
    void clear();

    // Markup (brace codes): writers escape outside text before it gets here.
    TextActor m_infoText;
    // Half the font's line height, rounded half away from zero.
    float m_margin = 0;
    Vector<String> m_lines;

private:
    void rebuildText();
};

} // namespace qen
