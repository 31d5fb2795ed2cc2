// qen::StudyInfoNode: the row after an open study's series that says how many of its series the
// user has hidden. One row serves the whole list: the tree builder makes it the trailing row of
// every study row (qenPatientListUpdater.cpp), and it reads the open level each time the list asks
// for its height, taking no room unless the open level is a study with hidden series.
#pragma once

#include "core/gui/qenGadgetTreeListNode.h"
#include "core/rendering/qenTextActor.h"

#include <cstdint>
#include <string>

namespace qen {

class StudyInfoNode : public GadgetTreeListNode {
    QEN_OBJECT(StudyInfoNode)
public:
    explicit StudyInfoNode(GadgetTreeList* list);
    ~StudyInfoNode() override;

    void onRender(Renderer* r) override;
    // No animation of its own.
    void onTimer(float dt) override;
    void onLayout() override;
    // "Info" (not translated).
    std::string getTitleText() override;
    // The text's height and three line heights while the open level is a study with hidden
    // series, else 0; rebuilds the text when the count changed. The width is not used: the text
    // wraps at the width of the last layout.
    float getVerticalNodeSize(float width) override;

    // Markup.
    TextActor m_hiddenText;
    // The hidden count the text was built for; -1 while no text is shown.
    int32_t m_shownCount = -1;
    // Half the text's line height, rounded half away from zero, on every side of the text.
    float m_margin = 0;
};

} // namespace qen
