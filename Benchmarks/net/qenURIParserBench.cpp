// Cost of parsing a URI: a link address (scheme, host, port) as the network host reads it, and a
// launch URL with a path and a query of several keys as the application logic reads it.
#include "net/qenURIParser.h"

#include <benchmark/benchmark.h>

namespace {

void parse(benchmark::State& state, const char* text) {
    qen::URIParser parser;
    for (auto _ : state) {
        const bool parsed = parser.decodeURI(text);
        benchmark::DoNotOptimize(parsed);
        benchmark::DoNotOptimize(parser.host.data());
    }
}

void BM_URIParserLinkAddress(benchmark::State& state) {
    parse(state, "qsp://gateway.hospital.example.org:32000");
}
BENCHMARK(BM_URIParserLinkAddress);

void BM_URIParserLaunchURL(benchmark::State& state) {
    parse(state, "pellix://open/study/series?PatientID=12345678&StudyUID=1.2.840.113619.2.55.3&"
                 "Name=Doe%5EJane&Modality=CT&U=a%20b+c");
}
BENCHMARK(BM_URIParserLaunchURL);

} // namespace
