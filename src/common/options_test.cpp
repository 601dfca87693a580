#include "common/options.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/messages.h"
#include "common/version.h"

namespace d88 {
namespace {

const OptionSpec kSpecs[] = {
    {"output", 'o', "OUTPUT"},
    {"disk", '\0', "N"},
    {"json", '\0', nullptr},
    {"force", 'f', nullptr},
};

// The items of a command line, one string each: "output=x", "json", "operand x", or the error
// as printed.
// The reader knows the first `specCount` specs, all of them by default.
std::vector<std::string> Read(std::vector<std::string> arguments,
                              int specCount = static_cast<int>(sizeof kSpecs / sizeof kSpecs[0])) {
  arguments.insert(arguments.begin(), "tool");
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(&argument[0]);
  argv.push_back(nullptr);  // as main() has it
  OptionReader reader(static_cast<int>(argv.size() - 1), argv.data(), kSpecs, specCount);
  std::vector<std::string> items;
  for (OptionReader::Item item = reader.Next(); item != OptionReader::kEnd; item = reader.Next()) {
    if (item == OptionReader::kOperand) {
      items.push_back(std::string("operand ") + reader.Value());
    } else if (item == OptionReader::kOption) {
      items.push_back(std::string(kSpecs[reader.Option()].longName) +
                      (reader.Value() != nullptr ? std::string("=") + reader.Value() : ""));
    } else {
      std::FILE* err = std::tmpfile();
      reader.PrintError(err, "tool");
      std::rewind(err);
      char text[256] = {};
      items.push_back(std::string(text, std::fread(text, 1, sizeof text, err)));
      std::fclose(err);
    }
  }
  return items;
}

using Items = std::vector<std::string>;

std::string TextOf(std::FILE* file) {
  std::rewind(file);
  char text[512] = {};
  return std::string(text, std::fread(text, 1, sizeof text, file));
}

std::string Joined(const Items& arguments) {
  std::string text;
  for (const std::string& argument : arguments) text += "[" + argument + "]";
  return text;
}

TEST(OptionReaderTest, ReadsTheGnuForms) {
  struct Case {
    Items arguments, items;
  } cases[] = {
      {{"-o", "out", "in"}, {"output=out", "operand in"}},
      {{"-oout", "in"}, {"output=out", "operand in"}},
      {{"in", "--output=out", "--output", "again"}, {"operand in", "output=out", "output=again"}},
      {{"--disk", "3", "--disk=4", "--json"}, {"disk=3", "disk=4", "json"}},
      // The value is the next argument, whatever it looks like.
      {{"-o", "-x", "--disk", "--json"}, {"output=-x", "disk=--json"}},
      {{"-", "--", "--json", "-o"}, {"operand -", "operand --json", "operand -o"}},
      {{"--", "--"}, {"operand --"}},
      {{"in", "--", "-"}, {"operand in", "operand -"}},
      // A value is taken before "--" could end the options: "-o --" names the file --.
      {{"-o", "--", "--json"}, {"output=--", "json"}},
      {{"--output", "-", "-o-"}, {"output=-", "output=-"}},
      // The same option twice, with the same value or another: both reach the tool, which
      // decides.
      {{"--disk", "3", "--disk=3", "-o", "a", "-oa"}, {"disk=3", "disk=3", "output=a", "output=a"}},
      {{"--json", "--json", "-f", "--force"}, {"json", "json", "force", "force"}},
      // A long option's name ends at the first '='; the value may hold more of them.
      {{"--output=a=b.d88", "-oc=d", "-o", "=e", "--disk==3"},
       {"output=a=b.d88", "output=c=d", "output==e", "disk==3"}},
      {{"--output", "x=y"}, {"output=x=y"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Joined(c.arguments));
    EXPECT_EQ(Read(c.arguments), c.items);
  }
}

TEST(OptionReaderTest, SaysWhatIsWrong) {
  struct Case {
    Items arguments, items;
  } cases[] = {
      {{"-o"}, {"tool: -o OUTPUT is missing\n"}},
      {{"--output="}, {"tool: --output OUTPUT is missing\n"}},
      {{"--disk"}, {"tool: --disk N is missing\n"}},
      {{"-o", ""}, {"tool: -o OUTPUT is missing\n"}},
      {{"--json=yes", "x"}, {"tool: --json takes no value\n", "operand x"}},
      {{"-x", "--dis", "--disks=2", "-"},
       {"tool: unknown option -x\n", "tool: unknown option --dis\n",
        "tool: unknown option --disks=2\n", "operand -"}},
      // Names are whole and exact: no abbreviation, no other case, no short name for an option
      // that has none, no long name for a short one.
      {{"--Json", "---json", "--=x", "-d", "--o", "-1"},
       {"tool: unknown option --Json\n", "tool: unknown option ---json\n",
        "tool: unknown option --=x\n", "tool: unknown option -d\n", "tool: unknown option --o\n",
        "tool: unknown option -1\n"}},
      {{"--outputx=a", "-xo", "a"},
       {"tool: unknown option --outputx=a\n", "tool: unknown option -xo\n", "operand a"}},
      // The value missing at the end, after other options, and as an empty value after '='.
      {{"--json", "--disk="}, {"json", "tool: --disk N is missing\n"}},
      {{"in", "--output"}, {"operand in", "tool: --output OUTPUT is missing\n"}},
      // An error does not end the reading, and the next option is read afresh.
      {{"-o", "", "--disk"}, {"tool: -o OUTPUT is missing\n", "tool: --disk N is missing\n"}},
      // Short options are not combined: no tool has two short options to combine, and "-fo x"
      // read as "-f -o x" would take a typing slip for a request.
      {{"-fo", "x"}, {"tool: -f takes no value\n", "operand x"}},
      {{"--force=", "--json=x=y"},
       {"tool: --force takes no value\n", "tool: --json takes no value\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Joined(c.arguments));
    EXPECT_EQ(Read(c.arguments), c.items);
  }
  // Only the specs counted are known, whatever lies beyond them.
  EXPECT_EQ(Read({"--force", "-f", "--json"}, 3),
            (Items{"tool: unknown option --force\n", "tool: unknown option -f\n", "json"}));
}

// The whole command line: each error told, every option and operand (as -1) handed over in
// order, and usable only where there was no error and every item could be taken.
TEST(ReadCommandLineTest, HandsOverEachItemAndTellsEachError) {
  struct Case {
    Items arguments;
    const char* refused;  // the value the tool cannot take, or null
    bool usable;
    std::string taken, told;
  } cases[] = {
      {{"-o", "a", "in", "--json"}, nullptr, true, "0=a -1=in 2 ", ""},
      {{"-o", "a", "in", "--json"}, "in", false, "0=a -1=in 2 ", ""},
      {{"-x", "--disk", "3", "in"}, nullptr, false, "1=3 -1=in ", "tool: unknown option -x\n"},
      {{"--json=1", "in", "-o"},
       nullptr,
       false,
       "-1=in ",
       "tool: --json takes no value\ntool: -o OUTPUT is missing\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Joined(c.arguments));
    Items arguments = c.arguments;
    arguments.insert(arguments.begin(), "tool");
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(&argument[0]);
    argv.push_back(nullptr);
    std::FILE* err = std::tmpfile();
    std::string taken;
    EXPECT_EQ(
        ReadCommandLine(static_cast<int>(argv.size() - 1), argv.data(), kSpecs, 4, err, "tool",
                        [&](int option, const char* value) {
                          taken += std::to_string(option);
                          if (value != nullptr) taken += std::string("=") + value;
                          taken += " ";
                          return c.refused == nullptr || value == nullptr ||
                                 std::strcmp(value, c.refused) != 0;
                        }),
        c.usable);
    EXPECT_EQ(taken, c.taken);
    EXPECT_EQ(TextOf(err), c.told);
    std::fclose(err);
  }
}

TEST(ParseNumberTest, TakesWholeDecimalNumbersInRange) {
  struct Case {
    const char* text;
    long low, high;
    bool taken;
    long number;  // where taken
  } cases[] = {
      {"0", 0, 63, true, 0},
      {"63", 0, 63, true, 63},
      {"9", 0, 63, true, 9},
      {"007", 0, 63, true, 7},
      {"-2", -5, 5, true, -2},
      {"-9", -9, 0, true, -9},
      {"-0", 0, 63, true, 0},
      {"64", 0, 63, false, 0},
      {"-1", 0, 63, false, 0},
      {"-10", -9, 0, false, 0},
      {"", 0, 63, false, 0},
      {"-", -5, 5, false, 0},
      {"x", 0, 63, false, 0},
      {"3x", 0, 63, false, 0},
      {"3 ", 0, 63, false, 0},
      {" 3", 0, 63, false, 0},
      {"+3", 0, 63, false, 0},
      {"--3", -5, 5, false, 0},
      {"-x", -5, 5, false, 0},
      {":", 0, 63, false, 0},
      {"/", 0, 63, false, 0},
      {"0x10", 0, 63, false, 0},
      {"99999999999999999999", 0, 63, false, 0},
      {"-99999999999999999999", -5, 5, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    long number = 12345;
    EXPECT_EQ(ParseNumber(c.text, c.low, c.high, &number), c.taken);
    EXPECT_EQ(number, c.taken ? c.number : 12345);  // left alone when refused
  }
}

// What a tool answers before its work: the usage where the command line cannot be used, with
// --help or --version what they ask for, and otherwise nothing, the run going on.
TEST(AnswerCommandLineTest, AnswersHelpVersionAndUnusableCommandLines) {
  const std::string version = std::string("tool ") + kVersion + "\n";
  struct Case {
    const char* what;
    const char* argv0;
    bool usable, help, version;
    int status;
    std::string out, err;
  } cases[] = {
      {"unusable", "./t", false, false, false, 1, "", "use ./t X\n  or ./t Y\n"},
      {"unusable, with --help", "./t", false, true, true, 1, "", "use ./t X\n  or ./t Y\n"},
      {"--help", "./t", true, true, false, 0, "use ./t X\n  or ./t Y\nabout\n", ""},
      {"--help before --version", "./t", true, true, true, 0, "use ./t X\n  or ./t Y\nabout\n", ""},
      {"--version", "./t", true, false, true, 0, version, ""},
      {"no argv[0]", nullptr, true, true, false, 0, "use tool X\n  or tool Y\nabout\n", ""},
      {"the run goes on", "./t", true, false, false, -1, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    EXPECT_EQ(AnswerCommandLine("tool", "use %s X\n  or %s Y\n", "about\n", c.argv0, c.usable,
                                c.help, c.version, out, err),
              c.status);
    EXPECT_EQ(TextOf(out), c.out);
    EXPECT_EQ(TextOf(err), c.err);
    std::fclose(out);
    std::fclose(err);
  }
  // The answer must reach standard output.
  std::FILE* full = std::fopen("/dev/full", "w");
  if (full == nullptr) GTEST_SKIP() << "no /dev/full";
  std::FILE* err = std::tmpfile();
  EXPECT_EQ(AnswerCommandLine("tool", "use %s\n", "", "./t", true, false, true, full, err), 1);
  EXPECT_EQ(TextOf(err),
            std::string("tool: cannot write to standard output: ") + std::strerror(ENOSPC) + "\n");
  std::fclose(err);
  std::fclose(full);
}

}  // namespace
}  // namespace d88
