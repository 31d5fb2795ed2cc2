// kova::NodePredicateBase: the out-of-line members of the predicate base.
#include "core-kova/kovaNodePredicateBase.h"

namespace kova {

NodePredicateBase::NodePredicateBase() = default;

NodePredicateBase::~NodePredicateBase() = default;

} // namespace kova
