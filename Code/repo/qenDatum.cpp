// qen::Datum: construction and release of a data item and its extensions record.
#include "repo/qenDatum.h"

namespace qen {

Datum::Datum()
    : ext(std::make_unique<DatumExtensions>()) {}

Datum::~Datum() = default;

} // namespace qen
