// Finding the resource directory: the order of option, environment, installed layout, build
// tree and working directory, and the warnings for named places that are no directories.
#include "core/io/qenResourceDirectory.h"

#include "support/qenProcessEnvironment.h"
#include "support/qenTemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using qen::String;
using qen::internal::findResourceDirectory;
using qen::test::Arguments;
using qen::test::EnvironmentValue;

// Lays out a directory tree with a candidate for every step of the search. Tests then leave out an
// argument or remove a directory to see which place comes next.
class ResourceDirectoryTest : public qen::test::TemporaryDirectoryTest {
protected:
    // Parents are listed before their children, so each directory is made inside one that already
    // exists.
    void SetUp() override {
        // Every place exists unless a test removes it.
        for (const char* name :
             {"option", "environment", "bin", "share", "share/pellix", "share/pellix/resources", "build"})
            temp.makeDirectory(name);
    }

    // Runs the search with every input given explicitly, as if the program were installed in
    // "bin". No file "bin/pellix" is created: the search only derives a directory from that path.
    String find(Arguments arguments, const char* environment) {
        const std::string executable = temp / "bin/pellix";
        const std::string build = temp / "build";
        return findResourceDirectory(arguments.argc(), arguments.argv(), environment, executable.c_str(),
                                     build.c_str());
    }

    // The expected spelling keeps the "..", since the result is compared as text and is not
    // normalised. "bin" must exist for the path to resolve.
    const std::string installed = temp / "bin/../share/pellix/resources";
};

// Each call takes away the strongest remaining place, so the next one in the order has to answer.
// An empty environment value counts the same as an unset one.
TEST_F(ResourceDirectoryTest, TakesTheFirstPlaceThatIsADirectory) {
    const std::string option = temp / "option", environment = temp / "environment";
    EXPECT_EQ(find(Arguments({"--resources", option}), environment.c_str()), option);
    EXPECT_EQ(find(Arguments({}), environment.c_str()), environment);
    EXPECT_EQ(find(Arguments({}), ""), installed);
    EXPECT_EQ(find(Arguments({}), nullptr), installed);
    std::filesystem::remove(temp / "share/pellix/resources");
    EXPECT_EQ(find(Arguments({}), nullptr), temp / "build");
}

TEST_F(ResourceDirectoryTest, TheLastResourcesOptionCountsAndOtherArgumentsAreIgnored) {
    const std::string option = temp / "option", environment = temp / "environment";
    // Both values of --resources are existing directories, so only their order can decide.
    EXPECT_EQ(find(Arguments({"--verbose", "--resources", environment, "x", "--resources", option}), nullptr),
              option);
    // The option and its value must be separate arguments. The form with "=" is not recognised,
    // and a bare path is no option, so the search goes on to the installed place.
    EXPECT_EQ(find(Arguments({"--resources=" + option, option}), nullptr), installed);
}

// A bad place does not end the search. Each one gets a warning that says where its name came from,
// in search order, and the installed directory is still found.
TEST_F(ResourceDirectoryTest, NamedPlacesThatAreNoDirectoriesAreSkippedWithAWarning) {
    // A plain file stands in for the environment's directory: the path exists, but existence is
    // not enough.
    temp.write("file", "");
    const std::string file = temp / "file", missing = temp / "missing";
    qen::test::LogCapture log;
    EXPECT_EQ(find(Arguments({"--resources", missing}), file.c_str()), installed);
    EXPECT_EQ(log.text(), "[WARNING] resource directory '" + missing +
                              "' given with --resources is not a directory\n"
                              "[WARNING] resource directory '" +
                              file + "' given in PELLIX_RESOURCES is not a directory\n");
}

// The option is the last argument, so there is no value to read after it; the search warns and
// continues with the other places.
TEST_F(ResourceDirectoryTest, ResourcesOptionWithoutValueIsSkippedWithAWarning) {
    qen::test::LogCapture log;
    EXPECT_EQ(find(Arguments({"--resources"}), nullptr), installed);
    EXPECT_EQ(log.text(), "[WARNING] option --resources needs a directory\n");
}

TEST_F(ResourceDirectoryTest, FallsBackToTheWorkingDirectorysResources) {
    std::filesystem::remove(temp / "share/pellix/resources");
    std::filesystem::remove(temp / "build");
    // Makes the temporary directory the working one. It has no "resources" yet, so the first
    // search below runs out of places and returns an empty text with a warning.
    qen::test::WorkingDirectory working(temp.path());
    {
        qen::test::LogCapture log;
        EXPECT_EQ(find(Arguments({}), nullptr), "");
        EXPECT_EQ(log.text(), "[WARNING] no resource directory found\n");
    }
    temp.makeDirectory("resources");
    // The result is a relative path, so it holds only as long as the working directory stays the
    // same.
    EXPECT_EQ(find(Arguments({}), nullptr), "./resources");
}

// The overload with two arguments gathers the environment and the program's own paths itself. The
// option is checked first because it wins whatever the environment holds.
TEST_F(ResourceDirectoryTest, ProgramFactsReachTheChoice) {
    const std::string option = temp / "option";
    Arguments arguments({"--resources", option});
    EXPECT_EQ(qen::findResourceDirectory(arguments.argc(), arguments.argv()), option);

    EnvironmentValue environment("PELLIX_RESOURCES", temp / "environment");
    Arguments none({});
    EXPECT_EQ(qen::findResourceDirectory(none.argc(), none.argv()), temp / "environment");
    // Only the ending is compared; what stands before it is left open by this test.
    EXPECT_TRUE(String(qen::getBuildResourceDirectory()).ends_with("/resources"));
}

} // namespace
