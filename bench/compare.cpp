// Where the tools stand, in one run: each job beside what a sysop could use
// instead, every result checked to be the tool's byte for byte, and the
// ratios printed (the median over the rounds of the tool's time over the
// other's in the same round, below 1 when the tool is faster, and their spread).
//
//   jobs      QLBUILD CREATE and REVERSE, QLZERO and RECMEND on 1,000,000
//             lines or records, without a terminal, against the floors (a loop
//             of the system calls the tools made per record, and the same work
//             through 1 MiB buffers: bench/floors.cpp) and against Python, mawk
//             and perl scripts that do the same job (bench/peers/). The
//             variants take turns, round after round, so that a change in the
//             machine's load falls on all of them.
//   terminal  QLBUILD CREATE of 100,000 lines in a pseudo-terminal whose
//             output is read as fast as it comes, against the same run without
//             a terminal: what the screen costs.
//   startup   each program on a tiny input against /bin/true, started the same
//             way, in turns.
//   memory    each tool's peak resident memory on 10,000, 1,000,000 and
//             10,000,000 lines or records.
//
//   cmake -S . -B build-bench -DQLT_BENCH=ON -DQLT_TESTS=OFF
//   cmake --build build-bench && build-bench/bench/qlt_compare [options]
//     --records=N --rounds=N --terminal-lines=N --startup-runs=N
//     --sections=jobs,terminal,startup,memory   (default: all of them)
//   The interpreters: $QLT_PYTHON, $QLT_MAWK, $QLT_PERL, or the system's own;
//   the programs: those in $QLT_TOOLS (a build's bin/), or this build's.
//   Peak memory is measured through bench/peak.cpp.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bench/child_runs.h"

namespace {

namespace fs = std::filesystem;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "qlt_compare: %s\n", what.c_str());
  std::exit(1);
}

const char* FromEnvironment(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : fallback;
}

struct Options {
  long records = 1000000;
  int rounds = 5;
  long terminalLines = 100000;
  int startupRuns = 300;
  std::set<std::string> sections = {"jobs", "terminal", "startup", "memory"};
};

Options ReadOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    const std::size_t equals = argument.find('=');
    const std::string name = argument.substr(0, equals);
    const std::string value = equals == std::string::npos ? "" : argument.substr(equals + 1);
    if (name == "--records") {
      options.records = std::atol(value.c_str());
    } else if (name == "--rounds") {
      options.rounds = std::atoi(value.c_str());
    } else if (name == "--terminal-lines") {
      options.terminalLines = std::atol(value.c_str());
    } else if (name == "--startup-runs") {
      options.startupRuns = std::atoi(value.c_str());
    } else if (name == "--sections") {
      options.sections.clear();
      std::stringstream list(value);
      for (std::string section; std::getline(list, section, ',');) options.sections.insert(section);
    } else {
      Fail("unknown option " + argument);
    }
  }
  if (options.records < 1 || options.rounds < 1 || options.terminalLines < 1 ||
      options.startupRuns < 1) {
    Fail("every count must be at least 1");
  }
  return options;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// ---- The inputs.

std::string ScratchDirectory(const char* what) {
  std::string pattern =
      std::string(FromEnvironment("TMPDIR", "/tmp")) + "/qlt-compare-" + what + "-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) Fail("mkdtemp");
  return pattern;
}

// A question source of `lines` lines with CR LF line ends.
void WriteSource(const std::string& path, long lines) {
  std::ofstream source(path, std::ios::binary);
  std::string block;
  for (long i = 1; i <= lines; ++i) {
    block += "Question " + std::to_string(i) + ": which of these is the right answer?|answer " +
             std::to_string(i) + "\r\n";
    if (block.size() > (1 << 20)) {
      source << block;
      block.clear();
    }
  }
  source << block;
  if (!source) Fail("cannot write " + path);
}

// A user file of `records` 45-byte records whose bytes all differ from their
// neighbours', every fiftieth one damaged.
void WriteUserFile(const std::string& path, long records) {
  std::ofstream file(path, std::ios::binary);
  std::string block;
  for (long i = 0; i < records; ++i) {
    char record[45];
    for (int offset = 0; offset < 45; ++offset) record[offset] = static_cast<char>(i * 7 + offset);
    record[0] = i % 50 == 49 ? 0 : 25;
    block.append(record, sizeof record);
    if (block.size() > (1 << 20)) {
      file << block;
      block.clear();
    }
  }
  file << block;
  if (!file) Fail("cannot write " + path);
}

void Copy(const std::string& from, const std::string& to) {
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

bool SameBytes(const std::string& a, const std::string& b) {
  std::ifstream one(a, std::ios::binary);
  std::ifstream two(b, std::ios::binary);
  if (!one || !two) return false;
  std::vector<char> x(1 << 20);
  std::vector<char> y(1 << 20);
  for (;;) {
    one.read(x.data(), static_cast<std::streamsize>(x.size()));
    two.read(y.data(), static_cast<std::streamsize>(y.size()));
    if (one.gcount() != two.gcount()) return false;
    if (std::memcmp(x.data(), y.data(), static_cast<std::size_t>(one.gcount())) != 0) return false;
    if (one.gcount() == 0) return true;
  }
}

// ---- The jobs.

struct Variant {
  std::string name;
  std::vector<std::string> words;
};

struct Job {
  std::string name;
  // Makes the directory ready for one run (not timed).
  std::function<void()> prepare;
  // The files a run leaves that must be the tool's byte for byte.
  std::vector<std::string> results;
  std::vector<Variant> variants;  // the tool first
};

// A program of this build's, or of the build whose bin/ $QLT_TOOLS names.
std::string Tool(const char* built) {
  const char* other = std::getenv("QLT_TOOLS");
  if (other == nullptr || *other == '\0') return built;
  return std::string(other) + "/" + fs::path(built).filename().string();
}

struct Paths {
  std::string qlbuild = Tool(QLBUILD_PATH);
  std::string qlzero = Tool(QLZERO_PATH);
  std::string recmend = Tool(RECMEND_PATH);
  std::string gatebar = Tool(GATEBAR_PATH);
  std::string floors = FLOORS_PATH;
  std::string peak = PEAK_PATH;
  std::string peers = PEERS_DIR;
  std::string python = FromEnvironment("QLT_PYTHON", "/usr/bin/python3");
  std::string mawk = FromEnvironment("QLT_MAWK", "/usr/bin/mawk");
  std::string perl = FromEnvironment("QLT_PERL", "/usr/bin/perl");
};

// The floors and the three scripts of one job, after the tool.
std::vector<Variant> Others(const Paths& paths, const std::string& job, const std::string& script,
                            const std::vector<std::string>& arguments) {
  auto with = [&](std::vector<std::string> words) {
    words.insert(words.end(), arguments.begin(), arguments.end());
    return words;
  };
  return {
      {"calls", with({paths.floors, "calls", job})},
      {"1MiB", with({paths.floors, "buffered", job})},
      {"python", with({paths.python, paths.peers + "/" + script + ".py"})},
      {"mawk", with({paths.mawk, "-f", paths.peers + "/" + script + ".awk"})},
      {"perl", with({paths.perl, paths.peers + "/" + script + ".pl"})},
  };
}

std::vector<Job> Jobs(const Paths& paths, const std::string& dir) {
  std::vector<Job> jobs;
  auto add = [&](Job job, Variant tool, const std::string& floorJob, const std::string& script,
                 const std::vector<std::string>& arguments) {
    job.variants.push_back(std::move(tool));
    for (Variant& other : Others(paths, floorJob, script, arguments)) {
      job.variants.push_back(std::move(other));
    }
    jobs.push_back(std::move(job));
  };
  add(Job{"QLBUILD CREATE", [dir] { fs::remove(dir + "/NEW.DAT"); }, {"NEW.DAT"}, {}},
      {"tool", {paths.qlbuild, "CREATE", "NEW.DAT", "SOURCE.TXT"}}, "CREATE", "create",
      {"NEW.DAT", "SOURCE.TXT"});
  add(Job{"QLBUILD REVERSE", [dir] { fs::remove(dir + "/BACK.TXT"); }, {"BACK.TXT"}, {}},
      {"tool", {paths.qlbuild, "REVERSE", "COMPILED.DAT", "BACK.TXT"}}, "REVERSE", "reverse",
      {"COMPILED.DAT", "BACK.TXT"});
  add(Job{"QLZERO",
          [dir] { Copy(dir + "/MASTER.USR", dir + "/QUIZLOT.USR"); },
          {"QUIZLOT.USR"},
          {}},
      {"tool", {paths.qlzero}}, "QLZERO", "qlzero", {"QUIZLOT.USR"});
  add(Job{"RECMEND",
          [dir] { Copy(dir + "/MASTER.USR", dir + "/QUIZLOT.USR"); },
          {"QUIZLOT.USR", "out.txt"},
          {}},
      {"tool", {paths.recmend, "QUIZLOT.USR"}}, "RECMEND", "recmend", {"QUIZLOT.USR"});
  return jobs;
}

// The ratio of the tool's time to the other's in each round.
std::vector<double> RoundRatios(const std::vector<double>& tool, const std::vector<double>& other) {
  std::vector<double> ratios;
  for (std::size_t i = 0; i < tool.size() && i < other.size(); ++i) {
    ratios.push_back(tool[i] / other[i]);
  }
  return ratios;
}

// The peak resident memory of one run, in KiB, as bench/peak.cpp measures it.
long PeakOf(const Paths& paths, std::vector<std::string> words, const std::string& dir,
            const std::string& output) {
  const std::string figure = dir + "/peak.txt";
  words.insert(words.begin(), {paths.peak, figure});
  if (RunWithoutTerminal(words, dir, output).exitCode != 0) Fail("cannot measure " + words[2]);
  long peak = 0;
  std::ifstream(figure) >> peak;
  return peak;
}

void RunJobs(const Options& options, const Paths& paths) {
  const std::string dir = ScratchDirectory("jobs");
  WriteSource(dir + "/SOURCE.TXT", options.records);
  WriteUserFile(dir + "/MASTER.USR", options.records);
  if (RunWithoutTerminal({paths.qlbuild, "CREATE", "COMPILED.DAT", "SOURCE.TXT"}, dir).exitCode !=
      0) {
    Fail("QLBUILD CREATE of the input failed");
  }
  std::vector<Job> jobs = Jobs(paths, dir);
  std::printf(
      "\n%ld lines or records, %d rounds; each ratio is the median of the rounds' "
      "ratios of the tool's time over the other's, the spread their least and greatest\n",
      options.records, options.rounds);
  std::printf("%-16s %9s %9s %10s %10s %10s %10s %10s\n", "job", "tool ms", "peak KiB", "calls",
              "1MiB", "python", "mawk", "perl");
  for (Job& job : jobs) {
    std::map<std::string, std::vector<double>> times;
    for (int round = 0; round < options.rounds; ++round) {
      // The tool goes first in one round and last in the next.
      for (std::size_t turn = 0; turn < job.variants.size(); ++turn) {
        const Variant& variant =
            job.variants[round % 2 == 0 ? turn : job.variants.size() - 1 - turn];
        job.prepare();
        const ChildRun run = RunWithoutTerminal(variant.words, dir, dir + "/out.txt");
        if (run.exitCode != 0) {
          Fail(job.name + " by " + variant.name + " ended with " + std::to_string(run.exitCode));
        }
        times[variant.name].push_back(run.seconds);
        if (variant.name == "tool") {
          if (round == 0) {
            for (const std::string& result : job.results) {
              Copy(dir + "/" + result, dir + "/expected-" + result);
            }
          }
        } else if (round == 0) {
          // The same bytes as the tool's, or the comparison means nothing.
          for (const std::string& result : job.results) {
            if (!SameBytes(dir + "/" + result, dir + "/expected-" + result)) {
              Fail(job.name + " by " + variant.name + ": " + result + " differs from the tool's");
            }
          }
        }
      }
    }
    job.prepare();
    const long peak = PeakOf(paths, job.variants[0].words, dir, dir + "/out.txt");
    const double tool = Median(times["tool"]);
    // Each round's ratio is of the tool's run and the other's in that round,
    // side by side, so a change in the machine's load between rounds falls on
    // both: the median of those ratios, and below it their spread.
    std::printf("%-16s %9.1f %9ld", job.name.c_str(), tool * 1000, peak);
    for (std::size_t i = 1; i < job.variants.size(); ++i) {
      std::printf(" %9.2fx", Median(RoundRatios(times["tool"], times[job.variants[i].name])));
    }
    std::printf("\n%-16s %9s %9s", "", "", "  spread");
    for (std::size_t i = 1; i < job.variants.size(); ++i) {
      const std::vector<double> ratios = RoundRatios(times["tool"], times[job.variants[i].name]);
      std::printf(" %4.2f-%4.2f", *std::min_element(ratios.begin(), ratios.end()),
                  *std::max_element(ratios.begin(), ratios.end()));
    }
    std::printf("\n%-16s %9s %9s", "", "", "  (ms)");
    for (std::size_t i = 1; i < job.variants.size(); ++i) {
      std::printf(" %10.1f", Median(times[job.variants[i].name]) * 1000);
    }
    std::printf("\n");
    std::fflush(stdout);
  }
  std::printf("every result byte for byte the tool's\n");
  fs::remove_all(dir);
}

void RunTerminal(const Options& options, const Paths& paths) {
  const std::string dir = ScratchDirectory("terminal");
  WriteSource(dir + "/SOURCE.TXT", options.terminalLines);
  const std::vector<std::string> words = {paths.qlbuild, "CREATE", "NEW.DAT", "SOURCE.TXT"};
  std::vector<double> with;
  std::vector<double> without;
  // Each round's two runs side by side: what the machine does meanwhile (the
  // compiled files of the runs before still going to the disk, other work)
  // falls on both, and the two take turns at going first.
  std::vector<double> ratios;
  long bytes = 0;
  for (int round = 0; round < options.rounds; ++round) {
    ChildRun plain;
    ChildRun shown;
    for (int turn = 0; turn < 2; ++turn) {
      fs::remove(dir + "/NEW.DAT");
      if ((turn + round) % 2 == 0) {
        plain = RunWithoutTerminal(words, dir);
      } else {
        shown = RunInTerminal(words, dir, &bytes);
      }
    }
    if (plain.exitCode != 0 || shown.exitCode != 0) Fail("QLBUILD CREATE failed");
    without.push_back(plain.seconds);
    with.push_back(shown.seconds);
    ratios.push_back(shown.seconds / plain.seconds);
  }
  std::printf("\nQLBUILD CREATE of %ld lines, %d rounds, medians\n", options.terminalLines,
              options.rounds);
  std::printf("  without a terminal %8.1f ms\n", Median(without) * 1000);
  std::printf("  in a terminal      %8.1f ms   %.2fx, %ld bytes to the terminal (%.2f a line)\n",
              Median(with) * 1000, Median(with) / Median(without), bytes,
              static_cast<double>(bytes) / static_cast<double>(options.terminalLines));
  std::printf("  each round's two runs: %.2fx (median), %.2fx to %.2fx\n", Median(ratios),
              *std::min_element(ratios.begin(), ratios.end()),
              *std::max_element(ratios.begin(), ratios.end()));
  std::fflush(stdout);
  fs::remove_all(dir);
}

// A board for gatebar: node 2's caller asks for a free door.
void LayOutBoard(const std::string& dir) {
  fs::create_directories(dir + "/doors/quiz");
  fs::create_directories(dir + "/node2");
  std::ofstream(dir + "/GATEBAR.CFG", std::ios::binary) << "NODE1\\\r\nNODE2\\\r\n";
  std::string drop(128, ' ');
  drop.replace(84, 25, "MARY O'BRIEN             ");
  drop[111] = 2;
  std::ofstream(dir + "/node2/PCBOARD.SYS", std::ios::binary) << drop;
}

void RunStartup(const Options& options, const Paths& paths) {
  const std::string dir = ScratchDirectory("startup");
  std::ofstream(dir + "/SOURCE.TXT", std::ios::binary) << "One question?|answer\r\n";
  WriteUserFile(dir + "/MASTER.USR", 1);
  LayOutBoard(dir);
  struct Program {
    const char* name;
    std::vector<std::string> words;
    std::function<void()> prepare;
  };
  const std::vector<Program> programs = {
      {"/bin/true", {"/bin/true"}, [] {}},
      {"qlbuild CREATE",
       {paths.qlbuild, "CREATE", "NEW.DAT", "SOURCE.TXT"},
       [dir] { fs::remove(dir + "/NEW.DAT"); }},
      {"qlzero", {paths.qlzero}, [dir] { Copy(dir + "/MASTER.USR", dir + "/QUIZLOT.USR"); }},
      {"recmend",
       {paths.recmend, "QUIZLOT.USR"},
       [dir] { Copy(dir + "/MASTER.USR", dir + "/QUIZLOT.USR"); }},
      {"gatebar LOCK",
       {paths.gatebar, "LOCK", "doors/quiz", "node2"},
       [dir] { fs::remove(dir + "/doors/quiz/GATEBAR.LOK"); }},
  };
  std::vector<std::vector<double>> times(programs.size());
  for (int run = 0; run < options.startupRuns; ++run) {
    for (std::size_t i = 0; i < programs.size(); ++i) {
      programs[i].prepare();
      const ChildRun child = RunWithoutTerminal(programs[i].words, dir);
      if (child.exitCode != 0) Fail(std::string(programs[i].name) + " failed");
      times[i].push_back(child.seconds);
    }
  }
  std::printf("\nA tiny input, %d runs each, in turns, medians\n", options.startupRuns);
  const double floor = Median(times[0]);
  for (std::size_t i = 0; i < programs.size(); ++i) {
    std::printf("  %-16s %8.1f us   %.2fx /bin/true\n", programs[i].name, Median(times[i]) * 1e6,
                Median(times[i]) / floor);
  }
  std::fflush(stdout);
  fs::remove_all(dir);
}

void RunMemory(const Paths& paths) {
  std::printf("\nPeak resident memory, KiB\n%-16s %12s %12s %12s\n", "job", "10,000", "1,000,000",
              "10,000,000");
  std::map<std::string, std::vector<long>> peaks;
  for (long records : {10000L, 1000000L, 10000000L}) {
    const std::string dir = ScratchDirectory("memory");
    WriteSource(dir + "/SOURCE.TXT", records);
    WriteUserFile(dir + "/QUIZLOT.USR", records);
    auto run = [&](const std::string& name, std::vector<std::string> words) {
      peaks[name].push_back(PeakOf(paths, std::move(words), dir, dir + "/out.txt"));
    };
    run("QLBUILD CREATE", {paths.qlbuild, "CREATE", "COMPILED.DAT", "SOURCE.TXT"});
    run("QLBUILD REVERSE", {paths.qlbuild, "REVERSE", "COMPILED.DAT", "BACK.TXT"});
    run("QLZERO", {paths.qlzero});
    run("RECMEND", {paths.recmend, "QUIZLOT.USR"});
    fs::remove_all(dir);
  }
  for (const char* name : {"QLBUILD CREATE", "QLBUILD REVERSE", "QLZERO", "RECMEND"}) {
    std::printf("%-16s %12ld %12ld %12ld\n", name, peaks[name][0], peaks[name][1], peaks[name][2]);
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = ReadOptions(argc, argv);
  const Paths paths;
  for (const std::string* tool :
       {&paths.python, &paths.mawk, &paths.perl, &paths.qlbuild, &paths.floors}) {
    if (access(tool->c_str(), X_OK) != 0) Fail(*tool + " is not there (bench/run installs it)");
  }
  if (options.sections.count("jobs") != 0) RunJobs(options, paths);
  if (options.sections.count("terminal") != 0) RunTerminal(options, paths);
  if (options.sections.count("startup") != 0) RunStartup(options, paths);
  if (options.sections.count("memory") != 0) RunMemory(paths);
  return 0;
}
