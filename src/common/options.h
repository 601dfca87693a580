#ifndef D88EXTRACT_COMMON_OPTIONS_H_
#define D88EXTRACT_COMMON_OPTIONS_H_

#include <cstdio>

namespace d88 {

// An option a tool takes: a long name ("disk" for --disk), a short one ('o' for -o), or both,
// and the name of its value in messages ("N", "OUTPUT"), or none for an option without one.
struct OptionSpec {
  const char* longName;
  char shortName;
  const char* valueName;
};

// Reads a command line by the GNU conventions: options and operands in any order; a value as
// "--disk N" or "--disk=N", "-o OUTPUT" or "-oOUTPUT"; "--" ends the options, and "-" alone
// is an operand. Names are matched whole (no abbreviations), and short options are not
// combined ("-fo" is -f given a value). The reader keeps no copy of the arguments and
// allocates nothing.
class OptionReader {
 public:
  enum Item { kOption, kOperand, kError, kEnd };

  OptionReader(int argc, char* const* argv, const OptionSpec* specs, int specCount);

  // The next item of the command line. For kOption, Option() is its index among the specs
  // and Value() its value (null for an option without one); for kOperand, Value() is the
  // operand; for kError, PrintError tells what is wrong.
  Item Next();
  int Option() const { return option_; }
  const char* Value() const { return value_; }
  // "PROGRAM: unknown option --x", "PROGRAM: -o OUTPUT is missing" or "PROGRAM: --json takes
  // no value", with a newline.
  void PrintError(std::FILE* err, const char* program) const;
  // For kError, the argument as typed; Option() is the option's index where it is known.
  const char* ErrorArgument() const { return errorArgument_; }

 private:
  enum Error { kUnknown, kValueMissing, kValueNotTaken };
  Item Fail(Error error, const char* argument, int nameLength);
  Item LongOption(const char* argument);
  Item ShortOption(const char* argument);
  Item TakeValue(const char* attached, const char* argument, int nameLength);

  int argc_;
  char* const* argv_;
  const OptionSpec* specs_;
  int specCount_;
  int next_ = 1;
  bool optionsEnded_ = false;
  int option_ = -1;
  const char* value_ = nullptr;
  Error error_ = kUnknown;
  const char* errorArgument_ = nullptr;
  int errorNameLength_ = 0;  // of the option as typed, "--disk" in "--disk=x"
};

// Reads the whole command line: each error is told on `err` as `program`'s, and each option
// and operand goes to take(option, value), option being -1 for an operand, which tells whether
// it can be used. True when every item could.
template <typename Take>
bool ReadCommandLine(int argc, char* const* argv, const OptionSpec* specs, int specCount,
                     std::FILE* err, const char* program, Take take) {
  OptionReader options(argc, argv, specs, specCount);
  bool usable = true;
  for (OptionReader::Item item = options.Next(); item != OptionReader::kEnd;
       item = options.Next()) {
    if (item == OptionReader::kError) {
      options.PrintError(err, program);
      usable = false;
    } else if (!take(item == OptionReader::kOperand ? -1 : options.Option(), options.Value())) {
      usable = false;
    }
  }
  return usable;
}

// Reads `text` as a decimal number from `low` to `high`, all of it; false otherwise.
bool ParseNumber(const char* text, long low, long high, long* number);

}  // namespace d88

#endif  // D88EXTRACT_COMMON_OPTIONS_H_
