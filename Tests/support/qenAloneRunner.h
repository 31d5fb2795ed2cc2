// qen::test::runEachAlone: runs every test of a shard in a process of its own, as a run with one
// --gtest_filter per test would, at a fraction of the cost. Each test runs in a child forked from
// this process before any test has run here: the child is as fresh as a new process (no test has
// touched its state, it has no other threads) but skips loading and relocating the program and
// starting the sanitizers, which take most of a second per process in the sanitizer builds. Leaks
// and what runs at the program's exit are left to the executable's whole run.
#pragma once

#include <chrono>
#include <string>

namespace qen::test {

struct AloneOptions {
    // Runs the tests whose index among those the filter selects leaves `shard` modulo `shards`.
    unsigned shard = 0;
    unsigned shards = 1;
    // A test still running after this long counts as hung: it is killed, with its children.
    std::chrono::seconds limit{300};
};

// The number of threads this process runs now, from /proc/self/status; 0 when it cannot be read.
unsigned threadCount();

// Parses the value of --qen_alone ("K/N", K below N); false when it is not one.
bool parseAloneShard(const std::string& text, AloneOptions& options);

// True when `name` ("Suite.Test") is selected by a GoogleTest filter ("A.*:B.c-A.d").
bool filterSelects(const std::string& filter, const std::string& name);

// Runs the shard's tests one after the other, each in a forked child, after InitGoogleTest. Prints
// one line per test, and the whole output of a test that failed or hung. Returns the exit status
// of the run: 0 when every test passed, 1 otherwise (or when this process already runs threads,
// which a fork could leave holding a lock in the child).
int runEachAlone(const AloneOptions& options);

} // namespace qen::test
