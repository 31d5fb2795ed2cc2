// qen::test::buildPath: where the build put a test's data, programs and output folders. The build
// defines those paths relative to the folder of the executable that uses them
// (qen_path_definitions in cmake/QenBuild.cmake), never as absolute paths: every clone then
// compiles the same bytes and takes its objects from the compiler cache the clones share.
#pragma once

#include <string>

namespace qen::test {

// The path `relative` to the folder of the running executable, made plain ("a/b/../c" is "a/c").
std::string buildPath(const char* relative);

} // namespace qen::test
