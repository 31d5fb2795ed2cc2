// qen::QRFormNode: the search form at the top of the query/retrieve tab: patient ID, name, birth
// date and, where the server allows it, the requesting service. It checks the birth date and
// turns its fields into the DICOM query keys of a patient search in the server's character set;
// the browser (qen::QRList) sends them. It knows nothing of queries.
#pragma once

#include "core/gui/qenGadgetDate.h"
#include "core/gui/qenGadgetLabel.h"
#include "core/gui/qenGadgetTextField.h"
#include "core/gui/qenGadgetTreeListNode.h"
#include "core/types/qenItem.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenString.h"

namespace qen {

class PellixViewerLogic;

class QRFormNode : public GadgetTreeListNode {
    QEN_OBJECT(QRFormNode)
public:
    // The form's rows, cleared; the requesting row starts inactive (the list window shows it from
    // the server option). errorLabel (may be null) is the creator's label for the form's error
    // text; the form places it below its rows while it shows a text.
    QRFormNode(GadgetTreeList* list, GadgetLabel* errorLabel);
    ~QRFormNode() override;

    // Label column and input column, one row per field, and the error line while there is one.
    void onLayout() override;

    // Empties name, birth date, ID, error label and requesting field; the form is valid again.
    void slotClearAllFields();
    // Checks the birth date again and writes the error label.
    void slotCheckGUI();
    // The translation of "qr-faultybirth" after a failed check, else empty. Does not check again.
    String getErrorText() const;
    // Checks the form: false (keys untouched) when it is invalid; else appends Patient's Name,
    // Patient's Birth Date, Patient ID, Specific Character Set and, while the requesting row is
    // shown, Requesting Service, each a tag and a value in the server's query charset.
    bool getDicomQuerySearchParameters(Item& keys);

    bool m_birthDateValid = true;
    SmartPointer<GadgetLabel> m_idLabel;
    SmartPointer<GadgetTextField> m_idField;
    SmartPointer<GadgetLabel> m_nameLabel;
    SmartPointer<GadgetTextField> m_nameField;
    SmartPointer<GadgetLabel> m_birthDateLabel;
    SmartPointer<GadgetDate> m_birthDateInput;
    SmartPointer<GadgetLabel> m_requestingLabel;
    SmartPointer<GadgetTextField> m_requestingField;
    SmartPointer<GadgetLabel> m_errorLabel;
    // Source of the query charset (server option "qr_charset"); null means Latin-1. Not owned.
    PellixViewerLogic* m_logic = nullptr;

private:
    // The check itself: empty or complete and in range.
    bool birthDateIsValid() const;
};

} // namespace qen
