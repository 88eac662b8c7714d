// Shared by the benchmarks: nothing yet beyond the benchmark main.
#include <benchmark/benchmark.h>

BENCHMARK_MAIN();
