// qen::QREnumerationNode: a row of the query/retrieve browser's two filter sections: a section
// header, a fixed study-date or modality choice, or one of the two input rows where the user types
// a date or a modality. The browser (qen::QRList) creates the rows, sets their captions and
// highlights, and reads their inputs; the row itself only lays out and draws.
#pragma once

#include "core/gui/qenGadgetDate.h"
#include "core/gui/qenGadgetTextField.h"
#include "core/gui/qenGadgetTreeListNode.h"
#include "core/rendering/qenTextActor.h"
#include "core/types/qenSmartPointer.h"

#include <cstdint>
#include <string>

namespace qen {

class QREnumerationNode : public GadgetTreeListNode {
    QEN_OBJECT(QREnumerationNode)
public:
    enum Type : int32_t {
        // Opens its section.
        Header = 0,
        StudyDate = 1,
        Modality = 2,
        // The input rows: their gadget takes the touches.
        CustomStudyDate = 3,
        CustomModality = 4,
    };

    // A row of list with its caption empty; the input rows get their input gadget as a child.
    QREnumerationNode(GadgetTreeList* list, Type type, int value);
    ~QREnumerationNode() override;

    // A highlighted row first fills its bounds grey, then the row, then the caption.
    void onRender(Renderer* r) override;
    // Caption at the top, the input gadget of an input row below it.
    void onLayout() override;
    // The translation of "qr-enumerationtitle".
    std::string getTitleText() override;
    // A + B for headers and choices, 2A + 3B for the input rows, 0 for any other type.
    float getVerticalNodeSize(float width) override;

    Type m_type;
    // The choice value; 0 for section headers.
    int32_t m_value;
    SmartPointer<GadgetDate> m_dateInput;
    SmartPointer<GadgetTextField> m_textInput;
    bool m_highlighted = false;
    // Plain text: captions may carry what the user typed.
    TextActor m_text;
};

} // namespace qen
