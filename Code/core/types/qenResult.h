// qen::Result<T>: the reference-counted list of the values returned by the receivers of one send
// of a signal with a result, in the order the receivers were called.
#pragma once

#include "core/types/qenContainers.h"
#include "core/types/qenObject.h"

namespace qen {

template <class T>
class Result : public Object, public List<T> {
    QEN_OBJECT(Result)
};

} // namespace qen
