// QLBUILD CREATE and REVERSE of large question sets, each run a process of its
// own as a sysop's would be, measured from start to end (wall time) with its
// peak resident memory, against the floor: a plain loop that does the same
// system calls per record. The last pair runs CREATE with a pseudo-terminal
// attached, whose output the benchmark reads as fast as it comes, to show what
// the progress line costs.
//
//   cmake --preset bench
//   cmake --build build-bench && build-bench/bench/qlbuild_bench
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench/child_runs.h"

namespace {

namespace fs = std::filesystem;

// A scratch directory with a source of `lines` questions and its compiled
// file, made once for each size.
struct QuestionSet {
  std::string directory;
  std::uintmax_t sourceBytes = 0;
};

std::map<int, QuestionSet>& Sets() {
  static std::map<int, QuestionSet> sets;
  return sets;
}

const QuestionSet& SetOf(int lines) {
  QuestionSet& set = Sets()[lines];
  if (!set.directory.empty()) return set;
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/qlbuild-bench-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  set.directory = pattern;
  {
    std::ofstream source(set.directory + "/SOURCE.TXT", std::ios::binary);
    for (int i = 1; i <= lines; ++i) {
      source << "Question " << i << ": which of these is the right answer?|answer " << i << "\r\n";
    }
  }
  set.sourceBytes = fs::file_size(set.directory + "/SOURCE.TXT");
  RunWithoutTerminal({QLBUILD_PATH, "CREATE", "COMPILED.DAT", "SOURCE.TXT"}, set.directory);
  return set;
}

void Remove(const std::string& path) { std::remove(path.c_str()); }

void Report(benchmark::State& state, const std::vector<long>& peaks, int lines) {
  long peak = 0;
  for (long p : peaks) peak = p > peak ? p : peak;
  state.counters["peak_rss_kib"] = static_cast<double>(peak);
  state.counters["records_per_s"] =
      benchmark::Counter(static_cast<double>(lines) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}

enum class Program { kQlbuild, kFloor };

// The program's command line for a job: the floor's names its per-record loop.
std::vector<std::string> Words(Program program, std::vector<std::string> job) {
  if (program == Program::kFloor) job.insert(job.begin(), "calls");
  job.insert(job.begin(), program == Program::kQlbuild ? QLBUILD_PATH : QLBUILD_FLOOR_PATH);
  return job;
}

void Create(benchmark::State& state, Program program) {
  const int lines = static_cast<int>(state.range(0));
  const QuestionSet& set = SetOf(lines);
  std::vector<long> peaks;
  for (auto _ : state) {
    Remove(set.directory + "/NEW.DAT");
    const ChildRun run =
        RunWithoutTerminal(Words(program, {"CREATE", "NEW.DAT", "SOURCE.TXT"}), set.directory);
    if (run.exitCode != 0) state.SkipWithError("CREATE failed");
    state.SetIterationTime(run.seconds);
    peaks.push_back(run.peakKib);
  }
  if (fs::file_size(set.directory + "/NEW.DAT") != static_cast<std::uintmax_t>(lines) * 121) {
    state.SkipWithError("wrong number of records");
  }
  Report(state, peaks, lines);
}

void Reverse(benchmark::State& state, Program program) {
  const int lines = static_cast<int>(state.range(0));
  const QuestionSet& set = SetOf(lines);
  std::vector<long> peaks;
  for (auto _ : state) {
    Remove(set.directory + "/BACK.TXT");
    const ChildRun run =
        RunWithoutTerminal(Words(program, {"REVERSE", "COMPILED.DAT", "BACK.TXT"}), set.directory);
    if (run.exitCode != 0) state.SkipWithError("REVERSE failed");
    state.SetIterationTime(run.seconds);
    peaks.push_back(run.peakKib);
  }
  if (fs::file_size(set.directory + "/BACK.TXT") != static_cast<std::uintmax_t>(lines) * 121) {
    state.SkipWithError("wrong number of lines");
  }
  Report(state, peaks, lines);
}

void BM_QlbuildCreate(benchmark::State& state) { Create(state, Program::kQlbuild); }
void BM_FloorCreate(benchmark::State& state) { Create(state, Program::kFloor); }
void BM_QlbuildReverse(benchmark::State& state) { Reverse(state, Program::kQlbuild); }
void BM_FloorReverse(benchmark::State& state) { Reverse(state, Program::kFloor); }

void BM_QlbuildCreateInTerminal(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  const QuestionSet& set = SetOf(lines);
  std::vector<long> peaks;
  long terminalBytes = 0;
  for (auto _ : state) {
    Remove(set.directory + "/NEW.DAT");
    const ChildRun run = RunInTerminal({QLBUILD_PATH, "CREATE", "NEW.DAT", "SOURCE.TXT"},
                                       set.directory, &terminalBytes);
    if (run.exitCode != 0) state.SkipWithError("CREATE failed");
    state.SetIterationTime(run.seconds);
    peaks.push_back(run.peakKib);
  }
  Report(state, peaks, lines);
  state.counters["terminal_bytes"] = static_cast<double>(terminalBytes);
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->Arg(10000)->Arg(1000000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
}

BENCHMARK(BM_FloorCreate)->Apply(Sizes);
BENCHMARK(BM_QlbuildCreate)->Apply(Sizes);
BENCHMARK(BM_FloorReverse)->Apply(Sizes);
BENCHMARK(BM_QlbuildReverse)->Apply(Sizes);
BENCHMARK(BM_QlbuildCreateInTerminal)->Apply(Sizes);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const auto& [lines, set] : Sets()) fs::remove_all(set.directory);
  return 0;
}
