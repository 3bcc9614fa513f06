// The cost of logging.
//
// Budgets, checked at the end of a run and printed as PASS/FAIL lines:
//   - a record below the current level costs one integer comparison: under
//     1 ns per dropped record over BM_LoopBaseline;
//   - dropping records allocates nothing (counted by this program's own
//     operator new);
//   - an accepted record is formatted and written in one write(2), whatever
//     its length (counted as the packets a SOCK_SEQPACKET socket receives);
//   - an accepted Warn written to /dev/null takes under 5 us.
// Any FAIL line makes the exit status 1.
// Run by hand: build/<dir>/bench/log_bench

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "budget.h"
#include "tklog/tklog.h"

namespace {

// Every allocation this program makes through operator new.
std::atomic<std::size_t> allocations{0};

void* Allocate(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace tovrik;
using bench::Budgets;
using bench::Recorder;

const std::string kPath = "/etc/tovrik/tovrik.conf";

// The loop alone, to subtract from the dropped-record figure.
void BM_LoopBaseline(benchmark::State& state) {
  int n = 0;
  for (auto _ : state) benchmark::DoNotOptimize(++n);
}
BENCHMARK(BM_LoopBaseline);

void BM_DroppedDebug(benchmark::State& state) {
  int n = 0;
  for (auto _ : state) {
    tklog::Debug("persisted: {} ({})", kPath, n);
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
  int n = 0;
  for (auto _ : state) {
    tklog::Warn("failed to persist {}: attempt {}", kPath, n);
    benchmark::DoNotOptimize(++n);
  }
  tklog::SetStreams(STDOUT_FILENO, STDERR_FILENO);
  close(devNull);
}
BENCHMARK(BM_AcceptedWarnToDevNull);

// The allocations made by a million records below the current level.
std::size_t AllocationsWhileDropping() {
  const std::size_t before = allocations.load();
  for (int n = 0; n < 1000000; ++n) {
    tklog::Debug("persisted: {} ({})", kPath, n);
    tklog::Verbose("failed to persist {}: {}", kPath, n);
  }
  return allocations.load() - before;
}

// The packets (writes) that arrive for each accepted record, one entry per
// record, or an empty list when the socket cannot be made.
std::vector<int> PacketsPerRecord() {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0) return {};
  const std::string longText(8000, 'x');
  std::vector<int> packets;
  tklog::SetStreams(fds[0], fds[0]);
  for (int record = 0; record < 4; ++record) {
    switch (record) {
      case 0:
        tklog::Info("persisted: {}", kPath);
        break;
      case 1:
        tklog::Warn("failed to persist {}: attempt {}", kPath, record);
        break;
      case 2:
        tklog::Error("cannot read {}\n", kPath);
        break;
      default:
        tklog::Warn("a long record: {}", longText);
        break;
    }
    int count = 0;
    char buffer[16384];
    while (recv(fds[1], buffer, sizeof buffer, MSG_DONTWAIT) > 0) ++count;
    packets.push_back(count);
  }
  tklog::SetStreams(STDOUT_FILENO, STDERR_FILENO);
  close(fds[0]);
  close(fds[1]);
  return packets;
}

void CheckBudgets(const Recorder& rec, Budgets& budgets) {
  const double baseline = rec.Seconds("BM_LoopBaseline") * 1e9;
  const double dropped = rec.Seconds("BM_DroppedDebug") * 1e9;
  const double warn = rec.Seconds("BM_AcceptedWarnToDevNull") * 1e9;
  if (budgets.Measured({baseline, dropped}, "a dropped record over the loop baseline")) {
    budgets.Check(dropped - baseline < 1.0,
                  fmt::format("a dropped record costs {:.3f} ns over the loop baseline (< 1 ns)",
                              dropped - baseline));
  }
  const std::size_t allocated = AllocationsWhileDropping();
  budgets.Check(allocated == 0,
                fmt::format("dropping 2000000 records allocates {} times (0)", allocated));
  const std::vector<int> packets = PacketsPerRecord();
  if (budgets.Measured({packets.empty() ? -1.0 : 0.0}, "writes per accepted record")) {
    bool one = true;
    std::string counts;
    for (int p : packets) {
      one = one && p == 1;
      counts += fmt::format("{}{}", counts.empty() ? "" : " ", p);
    }
    budgets.Check(
        one,
        fmt::format("an accepted record is one write(2): writes per record {} (1 each)", counts));
  }
  if (budgets.Measured({warn}, "an accepted Warn to /dev/null")) {
    budgets.Check(warn < 5000,
                  fmt::format("an accepted Warn to /dev/null takes {:.0f} ns (< 5000 ns)", warn));
  }
}

}  // namespace

int main(int argc, char** argv) { return tovrik::bench::RunWithBudgets(argc, argv, CheckBudgets); }
