// Long names: a sysop names the compiled file and the source by paths of 61 to
// 1,000 characters, and QLBUILD works on exactly those files. The files a name
// cut short would have named are planted beside them and found untouched, and
// each message shows the whole name, wrapping at the screen's last column.
#include <algorithm>
#include <string>
#include <vector>

#include "qlbuild/tests/qlbuild_fixture.h"

namespace qlbuild_test {
namespace {

using test_support::AllNamesUnder;
using test_support::CutsOf;
using test_support::MakeLongName;
using test_support::PlantNearNames;

constexpr char kNearBytes[] = "near\r\n";

// A message line as the screen shows it: a row for every 80 characters, the
// trailing blanks of each row cut as the terminal's rows are read.
std::vector<std::string> Wrapped(const std::string& line) {
  std::vector<std::string> rows;
  for (std::size_t at = 0; at < line.size(); at += 80) {
    std::string row = line.substr(at, 80);
    row.erase(row.find_last_not_of(' ') + 1);
    rows.push_back(row);
  }
  return rows;
}

std::vector<std::string> ErrorScreen(const std::string& message) {
  std::vector<std::string> rows = {kBanner, kErrorLine};
  for (const std::string& row : Wrapped(message)) rows.push_back(row);
  return Screen(rows);
}

class NamesTest : public QlbuildTest {
 protected:
  // Plants a file at every cut of each name.
  std::vector<std::string> PlantBeside(const std::vector<std::string>& names) const {
    std::vector<std::string> cuts;
    for (const std::string& name : names) {
      for (const std::string& cut : CutsOf(name)) cuts.push_back(cut);
    }
    return PlantNearNames(sandbox_.Path(), cuts, kNearBytes);
  }

  void ExpectUntouched(const std::vector<std::string>& planted, std::size_t length) const {
    for (const std::string& name : planted) {
      EXPECT_EQ(sandbox_.Read(name), kNearBytes) << length << ": " << name;
    }
  }

  // The entries of the sandbox and these new ones.
  std::vector<std::string> NamesWith(std::vector<std::string> names,
                                     const std::vector<std::string>& added) const {
    names.insert(names.end(), added.begin(), added.end());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(NamesTest, EveryNameIsUsedWholeHoweverLong) {
  for (std::size_t length : {61, 80, 200, 1000}) {
    SCOPED_TRACE(length);
    const std::string compiled = MakeLongName(sandbox_.Path(), length, "QUESTION.DAT");
    const std::string source = MakeLongName(sandbox_.Path(), length, "SOURCE.TXT");
    const std::string reversed = MakeLongName(sandbox_.Path(), length, "BACK.TXT");
    sandbox_.Write(source, "one\r\ntwo\r\n");
    const std::vector<std::string> planted = PlantBeside({compiled, source, reversed});
    ASSERT_FALSE(planted.empty());
    const std::vector<std::string> before = AllNamesUnder(sandbox_.Path());

    // CREATE writes the compiled file named, and only that one.
    QlbuildRun run = Run({"CREATE", compiled, source});
    EXPECT_TRUE(run.ExitedWith(0)) << run.screen.Screen();
    EXPECT_EQ(run.screen.rows, Screen({kBanner, "", ProgressRow(2)})) << run.screen.Screen();
    EXPECT_EQ(sandbox_.Read(compiled), Stored("one") + Stored("two"));
    EXPECT_EQ(AllNamesUnder(sandbox_.Path()), NamesWith(before, {compiled}));

    // APPEND opens it by the same whole name.
    run = Run({"APPEND", compiled, source});
    EXPECT_TRUE(run.ExitedWith(0)) << run.screen.Screen();
    EXPECT_EQ(sandbox_.Read(compiled).size(), 4u * 121);

    // REVERSE writes its target by its whole name.
    run = Run({"REVERSE", compiled, reversed});
    EXPECT_TRUE(run.ExitedWith(0)) << run.screen.Screen();
    EXPECT_EQ(sandbox_.Read(reversed).substr(0, 121), "one" + Repeat(' ', 116) + "\r\n");
    EXPECT_EQ(AllNamesUnder(sandbox_.Path()), NamesWith(before, {compiled, reversed}));

    // The refusals show each name whole, wrapped at the last column.
    run = Run({"CREATE", compiled, source});
    EXPECT_EQ(run.screen.rows, ErrorScreen("File: " + compiled + " exists, use APPEND instead."))
        << run.screen.Screen();
    run = Run({"REVERSE", compiled, reversed});
    EXPECT_EQ(run.screen.rows,
              ErrorScreen("File: " + reversed + " exists! Please use another filename."))
        << run.screen.Screen();
    const std::string missing = source.substr(0, source.size() - 3) + "XYZ";
    run = Run({"CREATE", "OTHER.DAT", missing});
    EXPECT_EQ(run.screen.rows,
              ErrorScreen("File: " + missing + " cannot be found. Please check spelling"))
        << run.screen.Screen();

    ExpectUntouched(planted, length);
    EXPECT_EQ(AllNamesUnder(sandbox_.Path()), NamesWith(before, {compiled, reversed}));
  }
}

TEST_F(NamesTest, ANameLongerThanTheHostTakesNamesNoFile) {
  // The host takes names of up to 4,095 characters. A longer one is not cut
  // to one it could take: creating it fails as for a missing directory.
  sandbox_.Write("S.TXT", "one\r\n");
  const std::string compiled =
      MakeLongName(sandbox_.Path(), 3990, "") + "/" + Repeat('c', 200) + ".DAT";
  const std::vector<std::string> before = AllNamesUnder(sandbox_.Path());
  const QlbuildRun run = Run({"CREATE", compiled, "S.TXT"});
  EXPECT_TRUE(run.ExitedWith(3)) << run.screen.Screen();
  EXPECT_TRUE(IsFailureLine(run.standardOutput, 3)) << run.standardOutput;
  EXPECT_EQ(AllNamesUnder(sandbox_.Path()), before);
}

}  // namespace
}  // namespace qlbuild_test
