// Runs the micro benchmarks; the dispatch benchmarks are registered from a
// table at start.
#include <benchmark/benchmark.h>

namespace bench {
void RegisterDispatchBenchmarks();
}

int main(int argc, char** argv) {
    bench::RegisterDispatchBenchmarks();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
