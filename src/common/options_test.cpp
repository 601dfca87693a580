#include "common/options.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace d88 {
namespace {

const OptionSpec kSpecs[] = {
    {"output", 'o', "OUTPUT"},
    {"disk", '\0', "N"},
    {"json", '\0', nullptr},
};

// The items of a command line, one string each: "output=x", "json", "operand x", or the error
// as printed.
std::vector<std::string> Read(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "tool");
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(&argument[0]);
  OptionReader reader(static_cast<int>(argv.size()), argv.data(), kSpecs, 3);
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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.front());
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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.front());
    EXPECT_EQ(Read(c.arguments), c.items);
  }
}

TEST(ParseNumberTest, TakesWholeDecimalNumbersInRange) {
  long number = -1;
  EXPECT_TRUE(ParseNumber("0", 0, 63, &number));
  EXPECT_EQ(number, 0);
  EXPECT_TRUE(ParseNumber("63", 0, 63, &number));
  EXPECT_EQ(number, 63);
  EXPECT_TRUE(ParseNumber("-2", -5, 5, &number));
  EXPECT_EQ(number, -2);
  for (const char* refused :
       {"64", "-1", "", "x", "3x", " 3", "+3", "0x10", "99999999999999999999"})
    EXPECT_FALSE(ParseNumber(refused, 0, 63, &number)) << refused;
  EXPECT_EQ(number, -2);
}

}  // namespace
}  // namespace d88
