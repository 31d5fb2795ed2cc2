// Cost of qen::ResourceLocator::locateResource over five resource packages: a resource in the
// first package looked at, one in the last, and one in none (five failed file-status queries).
#include "core/io/qenResourceLocator.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Five packages res-0 .. res-4 with priorities 0 .. 4 below a temporary directory; "first.txt"
// is in every package, "last.txt" only in res-0, which is looked at last.
class FivePackages {
public:
    FivePackages() {
        const char* root = std::getenv("TMPDIR");
        std::string pattern = std::string(root && *root ? root : "/tmp") + "/qen-bench-XXXXXX";
        if (!mkdtemp(pattern.data()))
            return;
        m_root = pattern;
        for (int i = 0; i < 5; ++i) {
            const std::filesystem::path package = m_root / ("res-" + std::to_string(i));
            std::filesystem::create_directories(package / "fonts");
            std::ofstream(package / "resources.ini") << "[general]\npriority = " << i << "\n";
            std::ofstream(package / "fonts/first.txt") << "x";
            if (i == 0)
                std::ofstream(package / "fonts/last.txt") << "x";
        }
        locator.addResourcePackagesFromDirectory(m_root.c_str());
    }
    ~FivePackages() {
        std::error_code error;
        if (!m_root.empty())
            std::filesystem::remove_all(m_root, error);
    }

    qen::ResourceLocator locator;

private:
    std::filesystem::path m_root;
};

void locate(benchmark::State& state, const char* name) {
    FivePackages packages;
    if (packages.locator.locateResource(name).empty() != (std::string(name) == "fonts/missing.txt")) {
        state.SkipWithError("the packages were not set up");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(packages.locator.locateResource(name));
}

void BM_LocateResourceInFirstPackage(benchmark::State& state) {
    locate(state, "fonts/first.txt");
}
BENCHMARK(BM_LocateResourceInFirstPackage);

void BM_LocateResourceInLastPackage(benchmark::State& state) {
    locate(state, "fonts/last.txt");
}
BENCHMARK(BM_LocateResourceInLastPackage);

void BM_LocateMissingResource(benchmark::State& state) {
    locate(state, "fonts/missing.txt");
}
BENCHMARK(BM_LocateMissingResource);

} // namespace
