#pragma once

// What the benchmarks share: a reporter that keeps the time of each run, and
// the PASS/FAIL lines of the budget checks made after the runs.

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <unistd.h>

#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "util/write_all.h"

namespace tovrik::bench {

/// The console reporter, keeping the seconds per iteration of each run; of
/// repetitions (--benchmark_repetitions), the fastest, which other work on a
/// busy machine disturbs least. In colour on a terminal only: a file or pipe
/// gets the PASS and FAIL lines without escapes before them.
class Recorder : public benchmark::ConsoleReporter {
 public:
  Recorder() : ConsoleReporter(::isatty(STDOUT_FILENO) == 1 ? OO_ColorTabular : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (!run.error_occurred && run.iterations > 0 && run.run_type == Run::RT_Iteration) {
        const double seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
        // The name as registered, without what a run's settings add to it
        // ("/min_time:1.000", "/manual_time").
        std::string name = run.run_name.function_name;
        if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
        auto [it, added] = seconds_.emplace(name, seconds);
        if (!added && seconds < it->second) it->second = seconds;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  /// The seconds per iteration of the named run ("BM_Load/10"), or -1 when
  /// it did not run or failed.
  double Seconds(const std::string& name) const {
    auto it = seconds_.find(name);
    return it == seconds_.end() ? -1 : it->second;
  }

 private:
  std::map<std::string, double> seconds_;
};

/// Prints one PASS or FAIL line per budget and remembers any failure.
class Budgets {
 public:
  void Check(bool ok, const std::string& what) {
    if (!ok) ++failures_;
    (void)util::WriteAll(1, fmt::format("{}: {}\n", ok ? "PASS" : "FAIL", what));
  }

  /// True when every measurement a budget needs came out; a missing one is
  /// given as a negative number, and then the budget fails with what.
  bool Measured(std::initializer_list<double> values, const std::string& what) {
    for (double v : values) {
      if (!(v >= 0)) {
        Check(false, what + ": a measurement is missing");
        return false;
      }
    }
    return true;
  }

  /// The exit status of the benchmark program: 1 after any FAIL line.
  int ExitCode() const { return failures_ == 0 ? 0 : 1; }

 private:
  int failures_ = 0;
};

/// The main function of a benchmark program: runs the benchmarks named on
/// the command line, then the budget checks over their times. Gives the exit
/// status: 1 after any FAIL line.
template <typename CheckBudgets>
int RunWithBudgets(int argc, char** argv, CheckBudgets check) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Recorder rec;
  benchmark::RunSpecifiedBenchmarks(&rec);
  Budgets budgets;
  check(rec, budgets);
  benchmark::Shutdown();
  return budgets.ExitCode();
}

}  // namespace tovrik::bench
