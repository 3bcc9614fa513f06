// Loading and writing large configurations.
//
// Budgets, checked at the end of a run and printed as PASS/FAIL lines:
//   - loading (New, then Parse without autodetection) runs at no less than
//     half the throughput of a bare libyaml event scan of the same text;
//   - Dump runs at no less than the throughput of loading;
//   - peak memory while loading, and while dumping, stays below 20 times the
//     size of the text;
//   - the cost is linear: time per byte at 10 MB is within 1.5 times that at
//     1 MB, for loading and for dumping.
// Any FAIL line makes the exit status 1.
// Run by hand: build/<dir>/bench/config_bench

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <yaml.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>

#include "budget.h"
#include "config/configuration.h"
#include "util/write_all.h"

namespace tc = tovrik::config;

namespace {

using tovrik::bench::Budgets;
using tovrik::bench::Recorder;

// A configuration of about megabytes MB: image mounts and NFS exports.
const std::string& Text(int megabytes) {
  static std::map<int, std::string> cache;
  std::string& text = cache[megabytes];
  if (!text.empty()) return text;
  tc::TovrikYaml r = *tc::New();
  r.Comment = "generated for the benchmark\nsecond line";
  r.Ipaddr = "10.1.2.3";
  r.Netmask = "255.255.0.0";
  r.Network = "10.1.0.0";
  const std::size_t target = static_cast<std::size_t>(megabytes) << 20;
  const std::size_t entries = target / 232;
  r.MountsImage.clear();
  for (std::size_t i = 0; i < entries; ++i) {
    r.MountsImage.push_back({fmt::format("/var/lib/tovrik/images/node{:05}/rootfs.img", i),
                             fmt::format("/srv/images/node{:05}", i), i % 3 == 0,
                             i % 2 ? "ro,noatime" : "", i % 5 == 0});
    r.NFS->ExportsExtended.push_back(
        {fmt::format("/srv/exports/share{:05}", i),
         i % 7 ? "rw,sync,no_subtree_check" : "@ro, root_squash #legacy"});
  }
  text = *r.Dump();
  return text;
}

int Megabytes(const benchmark::State& state) { return static_cast<int>(state.range(0)); }

void BM_Scan(benchmark::State& state) {
  const std::string& text = Text(Megabytes(state));
  for (auto _ : state) {
    yaml_parser_t parser;
    yaml_parser_initialize(&parser);
    yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(text.data()),
                                 text.size());
    std::size_t events = 0;
    for (bool done = false; !done;) {
      yaml_event_t event;
      if (!yaml_parser_parse(&parser, &event)) {
        state.SkipWithError("libyaml rejected the text");
        break;
      }
      done = event.type == YAML_STREAM_END_EVENT;
      ++events;
      yaml_event_delete(&event);
    }
    benchmark::DoNotOptimize(events);
    yaml_parser_delete(&parser);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void Load(const std::string& text) {
  tc::TovrikYaml* r = tc::New();
  if (!r->Parse(text, false).ok()) std::abort();
}

void BM_Load(benchmark::State& state) {
  const std::string& text = Text(Megabytes(state));
  for (auto _ : state) Load(text);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_Dump(benchmark::State& state) {
  const std::string& text = Text(Megabytes(state));
  Load(text);
  const tc::TovrikYaml& r = *tc::Get();
  for (auto _ : state) {
    auto out = r.Dump();
    benchmark::DoNotOptimize(out.value().data());
    if (out->size() != text.size()) state.SkipWithError("the text did not read back the same");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

BENCHMARK(BM_Scan)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dump)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM"), or -1.
long StatusBytes(const char* field) {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (f == nullptr) return -1;
  char line[256];
  long kb = -1;
  const std::size_t n = std::strlen(field);
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (std::strncmp(line, field, n) == 0 && line[n] == ':') kb = std::atol(line + n + 1);
  }
  std::fclose(f);
  return kb < 0 ? -1 : kb * 1024;
}

// The growth of the peak resident size while work runs, in bytes. Measured in
// a child process whose freed heap is handed back and whose peak is reset
// first, so that earlier runs do not hide it.
long PeakGrowth(const std::function<void()>& work) {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::malloc_trim(0);
    long growth = -1;
    if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
      std::fputs("5", f);  // resets the peak to the current size
      std::fclose(f);
      const long base = StatusBytes("VmRSS");
      work();
      const long peak = StatusBytes("VmHWM");
      if (base >= 0 && peak >= 0) growth = peak - base;
    } else {
      rusage before{};
      rusage after{};
      ::getrusage(RUSAGE_SELF, &before);
      work();
      ::getrusage(RUSAGE_SELF, &after);
      growth = (after.ru_maxrss - before.ru_maxrss) * 1024;
    }
    (void)!::write(fds[1], &growth, sizeof growth);
    ::_exit(0);
  }
  ::close(fds[1]);
  long growth = -1;
  if (::read(fds[0], &growth, sizeof growth) != sizeof growth) growth = -1;
  ::close(fds[0]);
  ::waitpid(pid, nullptr, 0);
  return growth;
}

void CheckBudgets(const Recorder& rec, Budgets& budgets) {
  // MB/s of a run, or -1 when it is missing.
  auto rate = [&](const std::string& name, int mb) -> double {
    const double seconds = rec.Seconds(fmt::format("{}/{}", name, mb));
    if (seconds <= 0) return -1;
    return static_cast<double>(Text(mb).size()) / seconds / 1e6;
  };
  for (int mb : {1, 10}) {
    const double scan = rate("BM_Scan", mb);
    const double load = rate("BM_Load", mb);
    const double dump = rate("BM_Dump", mb);
    const double size = static_cast<double>(Text(mb).size());
    if (budgets.Measured({scan, load}, fmt::format("{} MB: loading against the bare scan", mb))) {
      budgets.Check(load >= 0.5 * scan,
                    fmt::format("{} MB: loading {:.1f} MB/s >= half the bare scan's {:.1f} MB/s",
                                mb, load, scan));
    }
    if (budgets.Measured({load, dump}, fmt::format("{} MB: dumping against loading", mb))) {
      budgets.Check(dump >= load, fmt::format("{} MB: dumping {:.1f} MB/s >= loading {:.1f} MB/s",
                                              mb, dump, load));
    }
    const std::string& text = Text(mb);
    const long loadPeak = PeakGrowth([&] { Load(text); });
    Load(text);
    const long dumpPeak = PeakGrowth([] { benchmark::DoNotOptimize(tc::Get()->Dump()); });
    if (budgets.Measured({static_cast<double>(loadPeak)},
                         fmt::format("{} MB: loading peak memory", mb))) {
      budgets.Check(static_cast<double>(loadPeak) < 20 * size,
                    fmt::format("{} MB: loading peak memory {:.1f} MB < 20 x {:.1f} MB ({:.1f}x)",
                                mb, static_cast<double>(loadPeak) / 1e6, size / 1e6,
                                static_cast<double>(loadPeak) / size));
    }
    if (budgets.Measured({static_cast<double>(dumpPeak)},
                         fmt::format("{} MB: dumping peak memory", mb))) {
      budgets.Check(static_cast<double>(dumpPeak) < 20 * size,
                    fmt::format("{} MB: dumping peak memory {:.1f} MB < 20 x {:.1f} MB ({:.1f}x)",
                                mb, static_cast<double>(dumpPeak) / 1e6, size / 1e6,
                                static_cast<double>(dumpPeak) / size));
    }
  }
  for (const char* name : {"BM_Load", "BM_Dump"}) {
    const double small = rate(name, 1);
    const double large = rate(name, 10);
    if (budgets.Measured({small, large},
                         fmt::format("{}: time per byte at 10 MB against 1 MB", name))) {
      budgets.Check(small / large <= 1.5,
                    fmt::format("{}: time per byte at 10 MB is {:.2f}x that at 1 MB (<= 1.5x)",
                                name, small / large));
    }
  }
}

}  // namespace

int main(int argc, char** argv) { return tovrik::bench::RunWithBudgets(argc, argv, CheckBudgets); }
