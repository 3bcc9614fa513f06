// Loading and writing large configurations, in four shapes of file: image
// mounts and NFS exports (block lists of small mappings), one iPXE table of
// many keys, one long text, and the mounts in flow style. Each shape is
// measured at two sizes.
//
// Budgets, checked at the end of a run and printed as PASS/FAIL lines:
//   - loading (New, then Parse without autodetection) takes at most twice
//     the time of a bare libyaml event scan of the same text, at each size;
//   - the cost is linear: loading's ratio to the bare scan at the larger size
//     is within 1.5 times that at the smaller; dumping the mounts takes a
//     time per byte at the larger size within 1.5 times that at the smaller
//     (within 1.5 times the scan's own slowdown, where the bare scan slows
//     down per byte on a text larger than the caches);
//   - peak memory while loading stays within 2.5 times the size of the text;
//   - writing back (loading, then writing the record's text, the work of the
//     config command on that file) takes at most 1.5 times the bare scan, at
//     each size;
//   - dumping the mounts runs at no less than the throughput of loading
//     them, with peak memory within 4 times the size of the text.
// Loading and writing back are timed in turns with the bare scan, one of
// each an iteration, and held to the median ratio of the turns, so that a
// machine whose speed drifts from second to second slows both alike; the
// other runs by their fastest repetition.
// Peak memory is measured in a fresh run of this program, as the tool reads
// a file in a process of its own, so that what earlier runs left in the heap
// does not count.
// Any FAIL line makes the exit status 1.
// Run by hand: build/<dir>/bench/config_bench; on a busy machine with
// --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true,
// which runs the repetitions of all runs in a shuffled order: the turns of
// every repetition count, and the fastest repetition of the other runs.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <yaml.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "budget.h"
#include "config/configuration.h"
#include "util/write_all.h"

namespace tc = tovrik::config;

namespace {

using tovrik::bench::Budgets;
using tovrik::bench::Recorder;

// The shapes, each at a small and a large size, in its own unit.
struct Shape {
  const char* name;
  std::array<int, 2> sizes;
  const char* unit;
  std::string (*make)(int size);
};

// Image mounts and NFS exports, about megabytes MB, written by Dump.
std::string MountsText(int megabytes) {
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
  return *r.Dump();
}

// An iPXE table of that many keys (about 30 bytes a key), written by Dump.
std::string IpxeText(int keys) {
  tc::TovrikYaml r = *tc::New();
  r.TFTP->IpxeBinaries.clear();
  {
    tc::TextTable::Filler table(r.TFTP->IpxeBinaries);
    for (int i = 0; i < keys; ++i) {
      table.insert_or_assign(
          fmt::format("{:02X}:{:02X}:{:02X}", i >> 16, (i >> 8) & 0xff, i & 0xff),
          fmt::format("ipxe/n{:06}.efi", i));
    }
  }
  return *r.Dump();
}

// One comment of about megabytes MB in lines of 80 characters, written by
// Dump as a literal block.
std::string LongText(int megabytes) {
  tc::TovrikYaml r = *tc::New();
  const std::size_t target = static_cast<std::size_t>(megabytes) << 20;
  r.Comment.reserve(target + 100);
  for (std::size_t i = 0; r.Comment.size() < target; ++i) {
    fmt::format_to(std::back_inserter(r.Comment), "line {:08} {:-<64}\n", i, "");
  }
  return *r.Dump();
}

// The image mounts, about megabytes MB, as one flow mapping.
std::string FlowText(int megabytes) {
  const std::size_t target = static_cast<std::size_t>(megabytes) << 20;
  std::string text =
      "{ipaddr: 10.1.2.3, netmask: 255.255.0.0, network: 10.1.0.0,\n image mounts: [\n";
  for (std::size_t i = 0; text.size() < target; ++i) {
    fmt::format_to(
        std::back_inserter(text),
        "  {{source: /var/lib/tovrik/images/node{:05}/rootfs.img, dest: '/srv/images/node{:05}',"
        " readonly: {}, options: \"ro,noatime\"}},\n",
        i, i, i % 3 == 0);
  }
  text += "  ]}\n";
  return text;
}

constexpr Shape kShapes[] = {
    {"mounts", {1, 10}, "MB", MountsText},
    {"ipxe", {20000, 200000}, "keys", IpxeText},
    {"text", {5, 50}, "MB", LongText},
    {"flow", {1, 10}, "MB", FlowText},
};

const std::string& Text(const Shape& shape, int size) {
  static std::map<std::pair<std::string, int>, std::string> cache;
  std::string& text = cache[{shape.name, size}];
  if (text.empty()) text = shape.make(size);
  return text;
}

std::string RunName(const char* what, const Shape& shape, int size) {
  return fmt::format("{}/{}/{}", what, shape.name, size);
}

// One bare libyaml event scan of text; false when libyaml rejects it.
bool ScanOnce(const std::string& text) {
  yaml_parser_t parser;
  yaml_parser_initialize(&parser);
  yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(text.data()),
                               text.size());
  std::size_t events = 0;
  bool ok = true;
  for (bool done = false; !done;) {
    yaml_event_t event;
    if (!yaml_parser_parse(&parser, &event)) {
      ok = false;
      break;
    }
    done = event.type == YAML_STREAM_END_EVENT;
    ++events;
    yaml_event_delete(&event);
  }
  benchmark::DoNotOptimize(events);
  yaml_parser_delete(&parser);
  return ok;
}

void Scan(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    if (!ScanOnce(text)) {
      state.SkipWithError("libyaml rejected the text");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void Load(const std::string& text) {
  tc::TovrikYaml* r = tc::New();
  if (!r->Parse(text, false).ok()) std::abort();
}

// The time of each load or write-back against that of a bare scan run next
// to it, by run name ("writeback/mounts/10").
std::map<std::string, std::vector<double>> turnRatios;

// work and the bare scan in turns, each iteration one of each, which goes
// first changing from one to the next: a machine whose speed drifts, as a
// shared one's does from second to second, slows both of a turn alike.
// Keeps the ratio of each turn; the time reported is work's.
template <typename Work>
void InTurns(benchmark::State& state, const std::string& name, const std::string& text, Work work) {
  using Clock = std::chrono::steady_clock;
  std::vector<double>& turns = turnRatios[name];
  bool scanFirst = true;
  for (auto _ : state) {
    double scan = 0;
    double worked = 0;
    for (const bool scanning : {scanFirst, !scanFirst}) {
      const Clock::time_point start = Clock::now();
      if (scanning) {
        if (!ScanOnce(text)) state.SkipWithError("libyaml rejected the text");
      } else {
        work();
      }
      const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
      (scanning ? scan : worked) = seconds;
    }
    scanFirst = !scanFirst;
    turns.push_back(worked / scan);
    state.SetIterationTime(worked);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BenchLoad(benchmark::State& state, const std::string& name, const std::string& text) {
  InTurns(state, name, text, [&text] { Load(text); });
}

void BenchWriteBack(benchmark::State& state, const std::string& name, const std::string& text) {
  InTurns(state, name, text, [&text] {
    Load(text);
    auto out = tc::Get()->Dump();
    benchmark::DoNotOptimize(out.value().data());
  });
}

void BenchDump(benchmark::State& state, const std::string& text) {
  Load(text);
  const tc::TovrikYaml& r = *tc::Get();
  for (auto _ : state) {
    auto out = r.Dump();
    benchmark::DoNotOptimize(out.value().data());
    if (out->size() != text.size()) state.SkipWithError("the text did not read back the same");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Scan, load and write-back of each shape and size side by side, and dumping
// the mounts.
void RegisterAll() {
  for (const Shape& shape : kShapes) {
    for (int size : shape.sizes) {
      const std::string* text = &Text(shape, size);
      benchmark::RegisterBenchmark(RunName("scan", shape, size).c_str(), [text](
                                                                             benchmark::State& st) {
        Scan(st, *text);
      })->Unit(benchmark::kMillisecond);
      for (auto bench : {BenchLoad, BenchWriteBack}) {
        const std::string name = RunName(bench == BenchLoad ? "load" : "writeback", shape, size);
        benchmark::RegisterBenchmark(
            name.c_str(), [text, name, bench](benchmark::State& st) { bench(st, name, *text); })
            ->UseManualTime()
            // A second of work a run: turns enough for a median at every size.
            ->MinTime(1)
            ->Unit(benchmark::kMillisecond);
      }
      if (&shape == &kShapes[0]) {
        benchmark::RegisterBenchmark(RunName("dump", shape, size).c_str(),
                                     [text](benchmark::State& st) { BenchDump(st, *text); })
            ->Unit(benchmark::kMillisecond);
      }
    }
  }
}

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

constexpr std::string_view kMeasureFlag = "--measure-peak";

// Run as "config_bench --measure-peak load|dump" with the text on its
// standard input: prints the growth of its peak resident size, in bytes,
// while it loads the text onto a record of defaults ("load"), or writes the
// record it loaded from the text ("dump"). A fresh process, as the tool's
// is: the heap and the allocator thresholds that earlier runs leave behind
// would move large blocks onto a fragmented heap, and the figures would
// depend on which runs came first.
int MeasurePeak(std::string_view what) {
  if (what != "load" && what != "dump") return 2;
  struct stat st {};
  if (::fstat(0, &st) != 0) return 1;
  std::string text(static_cast<std::size_t>(st.st_size), '\0');
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = ::pread(0, text.data() + done, text.size() - done, static_cast<off_t>(done));
    if (n <= 0) return 1;
    done += static_cast<std::size_t>(n);
  }
  const bool dump = what == "dump";
  if (dump) {
    Load(text);
  } else {
    tc::New();
  }
  ::malloc_trim(0);
  auto work = [&] {
    if (dump) {
      benchmark::DoNotOptimize(tc::Get()->Dump());
    } else {
      Load(text);
    }
  };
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
  return tovrik::util::WriteAll(1, fmt::format("{}\n", growth)) ? 0 : 1;
}

// The growth of the peak resident size while text is loaded ("load") or its
// record written ("dump"), in bytes, measured by a fresh run of this program;
// -1 when the measurement failed.
long PeakGrowth(const char* what, const std::string& text) {
  const int input = ::memfd_create("config_bench text", MFD_CLOEXEC);
  if (input < 0) return -1;
  int out[2];
  if (!tovrik::util::WriteAll(input, text) || ::pipe2(out, O_CLOEXEC) != 0) {
    ::close(input);
    return -1;
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::dup2(input, 0) == 0 && ::dup2(out[1], 1) == 1) {
      ::execl("/proc/self/exe", "config_bench", kMeasureFlag.data(), what,
              static_cast<char*>(nullptr));
    }
    ::_exit(127);
  }
  ::close(input);
  ::close(out[1]);
  std::string reply;
  char buf[64];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;)
    reply.append(buf, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0 || reply.empty()) {
    return -1;
  }
  return std::atol(reply.c_str());
}

constexpr double kLoadPeakBudget = 2.5;
constexpr double kDumpPeakBudget = 4;
constexpr double kLoadBudget = 2;
constexpr double kWriteBackBudget = 1.5;

// "loading peak memory 12.3 MB <= 2.5 x 5.9 MB (2.1x)"
std::string PeakLine(const std::string& what, long peak, double size, double budget) {
  return fmt::format("{} peak memory {:.1f} MB <= {} x {:.1f} MB ({:.1f}x)", what,
                     static_cast<double>(peak) / 1e6, budget, size / 1e6,
                     static_cast<double>(peak) / size);
}

// The median ratio of the turns of a run, or -1 when it did not run.
double MedianTurn(const std::string& name) {
  std::vector<double> turns = turnRatios[name];
  if (turns.empty()) return -1;
  const auto middle = turns.begin() + static_cast<std::ptrdiff_t>(turns.size() / 2);
  std::nth_element(turns.begin(), middle, turns.end());
  return *middle;
}

void CheckBudgets(const Recorder& rec, Budgets& budgets) {
  for (const Shape& shape : kShapes) {
    // MB/s of a run, or -1 when it is missing.
    auto rate = [&](const char* what, int size) -> double {
      const double seconds = rec.Seconds(RunName(what, shape, size));
      if (seconds <= 0) return -1;
      return static_cast<double>(Text(shape, size).size()) / seconds / 1e6;
    };
    const bool dumped = &shape == &kShapes[0];
    for (int size : shape.sizes) {
      const std::string& text = Text(shape, size);
      const std::string label = fmt::format("{} {} {} ({:.1f} MB)", shape.name, size, shape.unit,
                                            static_cast<double>(text.size()) / 1e6);
      // "loading 1.21x the time of the bare scan, the median of 40 turns of each"
      auto turns = [&](const char* what, const char* doing, double budget) {
        const std::string name = RunName(what, shape, size);
        const double ratio = MedianTurn(name);
        if (!budgets.Measured({ratio}, label + ": " + doing + " against the bare scan")) return;
        budgets.Check(ratio <= budget,
                      fmt::format("{}: {} {:.2f}x the time of the bare scan, the median of {} "
                                  "turns of each (<= {}x)",
                                  label, doing, ratio, turnRatios[name].size(), budget));
      };
      turns("load", "loading", kLoadBudget);
      turns("writeback", "writing back", kWriteBackBudget);
      const double bytes = static_cast<double>(text.size());
      const long loadPeak = PeakGrowth("load", text);
      if (budgets.Measured({static_cast<double>(loadPeak)}, label + ": loading peak memory")) {
        budgets.Check(static_cast<double>(loadPeak) <= kLoadPeakBudget * bytes,
                      label + ": " + PeakLine("loading", loadPeak, bytes, kLoadPeakBudget));
      }
      if (!dumped) continue;
      const double load = rate("load", size);
      const double dump = rate("dump", size);
      if (budgets.Measured({load, dump}, label + ": dumping against loading")) {
        budgets.Check(dump >= load, fmt::format("{}: dumping {:.1f} MB/s >= loading {:.1f} MB/s",
                                                label, dump, load));
      }
      const long dumpPeak = PeakGrowth("dump", text);
      if (budgets.Measured({static_cast<double>(dumpPeak)}, label + ": dumping peak memory")) {
        budgets.Check(static_cast<double>(dumpPeak) <= kDumpPeakBudget * bytes,
                      label + ": " + PeakLine("dumping", dumpPeak, bytes, kDumpPeakBudget));
      }
    }
    // Loading against the scan at each size, the larger against the smaller.
    {
      const double small = MedianTurn(RunName("load", shape, shape.sizes[0]));
      const double large = MedianTurn(RunName("load", shape, shape.sizes[1]));
      const std::string label =
          fmt::format("{} load: time per byte at {} {} against {}, each against the bare scan's",
                      shape.name, shape.sizes[1], shape.unit, shape.sizes[0]);
      if (budgets.Measured({small, large}, label)) {
        budgets.Check(large / small <= 1.5,
                      fmt::format("{}, is {:.2f}x (<= 1.5x)", label, large / small));
      }
    }
    if (!dumped) continue;
    const double small = rate("dump", shape.sizes[0]);
    const double large = rate("dump", shape.sizes[1]);
    const std::string label = fmt::format("{} dump: time per byte at {} {} against {}", shape.name,
                                          shape.sizes[1], shape.unit, shape.sizes[0]);
    const double scanSmall = rate("scan", shape.sizes[0]);
    const double scanLarge = rate("scan", shape.sizes[1]);
    if (budgets.Measured({small, large, scanSmall, scanLarge}, label)) {
      const double scanSlowdown = scanSmall / scanLarge > 1 ? scanSmall / scanLarge : 1;
      budgets.Check(small / large <= 1.5 * scanSlowdown,
                    fmt::format("{} is {:.2f}x (<= 1.5 x {:.2f}, the bare scan's)", label,
                                small / large, scanSlowdown));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && argv[1] == kMeasureFlag) return MeasurePeak(argv[2]);
  RegisterAll();
  return tovrik::bench::RunWithBudgets(argc, argv, CheckBudgets);
}
