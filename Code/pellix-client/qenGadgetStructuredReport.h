// qen::GadgetStructuredReport: the sheet on which a view shows a structured report instead of an
// image. Each view holds one from construction; the view asks it to build its text when it is
// given a report item. The text itself comes with the report display's own work.
#pragma once

#include "pellix-client/qenGadgetView.h"

namespace qen {

class GadgetStructuredReport : public GadgetView {
    QEN_OBJECT(GadgetStructuredReport)
public:
    explicit GadgetStructuredReport(View* view)
        : GadgetView(view) {}

    // Builds the text of the view's report item; counted in m_setupCount.
    void setupText() { ++m_setupCount; }

    // How often the text was asked for since construction.
    int m_setupCount = 0;
};

} // namespace qen
