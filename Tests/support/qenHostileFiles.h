// qen::test::hostileFiles: the things a resource folder may hold in place of a file (FIFOs,
// devices, directories, symbolic links to each, a file too large), made on request, so every
// reader of such folders is tried on the same table.
#pragma once

#include "support/qenTemporaryDirectory.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qen::test {

struct HostileFile {
    const char* kind;
    // Makes one at `name` in the directory; an over-size file gets `tooLarge` bytes (sparse).
    // False when this process may not make it (a device node needs privileges).
    bool (*make)(const TemporaryDirectory& directory, const std::string& name, uint64_t tooLarge);
};

const std::vector<HostileFile>& hostileFiles();

} // namespace qen::test
