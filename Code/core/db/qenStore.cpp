// qen::Store: the abstract ordered store; everything lives in the implementations.
//
// This file anchors the class's virtual table in one object file.
#include "core/db/qenStore.h"
