// qen::VRNode: one row of the volume-rendering preset list (qenVRPresetList.h): the preset's fixed
// name over a second, empty line. Type -1 is the list's root row, whose title is the window's
// header.
#pragma once

#include "core/gui/qenGadgetTreeListNode.h"
#include "core/rendering/qenTextActor.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenString.h"

#include <string>

namespace qen {

class VRNode : public GadgetTreeListNode {
    QEN_OBJECT(VRNode)
public:
    // -1 the root row, 0 no volume visualization, 1 to 7 the presets of the list.
    using Type = int;
    static constexpr Type RootType = -1;
    static constexpr int PresetCount = 8;

    // A tappable row of list with the type's name.
    VRNode(GadgetTreeList* list, Type type);

    // The base row, then the name and the second line, each while the clip is not empty.
    void onRender(Renderer* r) override;
    // The name in the content rectangle less the margin above and below; the second line one
    // name line lower.
    void onLayout() override;
    // "Volume Rendering Presets": the header while the root row is shown.
    std::string getTitleText() override;
    // The margin's ceiling plus the two lines' heights.
    float getVerticalNodeSize(float width) override;

    Type getType() const { return m_type; }
    const String& getName() const { return m_name; }
    // The fixed name of a type; empty for the root and any type outside the list.
    static const char* nameOf(Type type);

    const Type m_type;
    String m_name;
    SmartPointer<TextActor> m_nameActor;
    SmartPointer<TextActor> m_secondActor;
    // Half the name's line height.
    float m_margin = 0;
    float m_marginCeiling = 0;

private:
    // Fonts (which may arrive after the row was made) and the margin from them.
    void measure();
};

} // namespace qen
