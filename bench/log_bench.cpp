// The cost of logging. Budgets:
//  - a record below the current level: one integer comparison, well under
//    1 ns per dropped record over BM_LoopBaseline, no formatting and no
//    allocation;
//  - an accepted record: formatted and written in one write(2), here to
//    /dev/null, so the time is the formatter plus one system call.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "tklog/tklog.h"

namespace {

using namespace tovrik;

// The loop alone, to subtract from the dropped-record figure.
void BM_LoopBaseline(benchmark::State& state) {
  int n = 0;
  for (auto _ : state) benchmark::DoNotOptimize(++n);
}
BENCHMARK(BM_LoopBaseline);

void BM_DroppedDebug(benchmark::State& state) {
  const std::string path = "/etc/tovrik/tovrik.conf";
  int n = 0;
  for (auto _ : state) {
    tklog::Debug("persisted: {} ({})", path, n);
    benchmark::DoNotOptimize(++n);
  }
}
BENCHMARK(BM_DroppedDebug);

void BM_AcceptedWarnToDevNull(benchmark::State& state) {
  const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (devNull < 0) {
    state.SkipWithError("cannot open /dev/null");
    return;
  }
  tklog::SetStreams(devNull, devNull);
  const std::string path = "/etc/tovrik/tovrik.conf";
  int n = 0;
  for (auto _ : state) {
    tklog::Warn("failed to persist {}: attempt {}", path, n);
    benchmark::DoNotOptimize(++n);
  }
  tklog::SetStreams(STDOUT_FILENO, STDERR_FILENO);
  close(devNull);
}
BENCHMARK(BM_AcceptedWarnToDevNull);

}  // namespace

BENCHMARK_MAIN();
