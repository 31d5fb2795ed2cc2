// qen::StructuredReportCreation: the creator of structured reports with its input dialog, owned
// by the shell.
#pragma once

#include "core/types/qenObject.h"

namespace qen {

class StructuredReportCreation : public Object {
    QEN_OBJECT(StructuredReportCreation)
};

} // namespace qen
