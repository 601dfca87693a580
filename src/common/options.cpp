/*
 * Splits argv into options, operands and errors, one item per call, by matching names against the
 * caller's table of specs. Next() sorts an argument by its leading dashes and hands it to the long
 * or the short matcher; both leave values to TakeValue(), which may use up a further argument. An
 * error is only recorded, and its message also draws on option_, so PrintError() has to run before
 * the next call of Next(). The number parser shares none of this state.
 */
#include "common/options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace d88 {

OptionReader::OptionReader(int argc, char* const* argv, const OptionSpec* specs, int specCount)
    : argc_(argc), argv_(argv), specs_(specs), specCount_(specCount) {}

OptionReader::Item OptionReader::Next() {
  // Reset for each item, so that an unknown option leaves Option() at -1 and not at the option
  // before it.
  option_ = -1;
  value_ = nullptr;
  if (next_ >= argc_) return kEnd;
  const char* argument = argv_[next_++];
  // An empty argument is an operand: its first byte is not '-', and the second is then not read.
  if (optionsEnded_ || argument[0] != '-' || argument[1] == '\0') {
    value_ = argument;
    return kOperand;
  }
  if (argument[1] != '-') return ShortOption(argument);
  if (argument[2] == '\0') {
    optionsEnded_ = true;
    // Goes one level deep at most, since a second "--" is now an operand.
    return Next();
  }
  return LongOption(argument);
}

OptionReader::Item OptionReader::LongOption(const char* argument) {
  const char* name = argument + 2;
  const char* equals = std::strchr(name, '=');
  // For "--disk=3" the length is 4, and typedLength is 6, which cuts the message to "--disk".
  const size_t length = equals != nullptr ? static_cast<size_t>(equals - name) : std::strlen(name);
  const int typedLength = static_cast<int>(length + 2);
  for (int i = 0; i < specCount_; ++i) {
    const char* longName = specs_[i].longName;
    // Comparing lengths first keeps "dis" from matching "disk"; strncmp is needed because the
    // typed name may end at '=' and not at a null.
    if (longName == nullptr || std::strlen(longName) != length ||
        std::strncmp(longName, name, length) != 0) {
      continue;
    }
    option_ = i;
    if (specs_[i].valueName == nullptr) {
      return equals == nullptr ? kOption : Fail(kValueNotTaken, argument, typedLength);
    }
    return TakeValue(equals != nullptr ? equals + 1 : nullptr, argument, typedLength);
  }
  return Fail(kUnknown, argument, static_cast<int>(std::strlen(argument)));
}

OptionReader::Item OptionReader::ShortOption(const char* argument) {
  for (int i = 0; i < specCount_; ++i) {
    if (specs_[i].shortName == '\0' || specs_[i].shortName != argument[1]) continue;
    option_ = i;
    const char* attached = argument[2] != '\0' ? argument + 2 : nullptr;
    if (specs_[i].valueName == nullptr) {
      return attached == nullptr ? kOption : Fail(kValueNotTaken, argument, 2);
    }
    return TakeValue(attached, argument, 2);
  }
  return Fail(kUnknown, argument, static_cast<int>(std::strlen(argument)));
}

// The value stands in the same argument, or else is the next one, whatever it looks like (as
// "-o -x" names the file -x). An empty value is no value.
OptionReader::Item OptionReader::TakeValue(const char* attached, const char* argument,
                                           int nameLength) {
  if (attached == nullptr && next_ < argc_) attached = argv_[next_++];
  if (attached == nullptr || attached[0] == '\0') {
    return Fail(kValueMissing, argument, nameLength);
  }
  value_ = attached;
  return kOption;
}

OptionReader::Item OptionReader::Fail(Error error, const char* argument, int nameLength) {
  error_ = error;
  errorArgument_ = argument;
  errorNameLength_ = nameLength;
  return kError;
}

void OptionReader::PrintError(std::FILE* err, const char* program) const {
  switch (error_) {
    case kUnknown:
      std::fprintf(err, "%s: unknown option %s\n", program, errorArgument_);
      break;
    case kValueMissing:
      std::fprintf(err, "%s: %.*s %s is missing\n", program, errorNameLength_, errorArgument_,
                   option_ >= 0 ? specs_[option_].valueName : "");
      break;
    case kValueNotTaken:
      std::fprintf(err, "%s: %.*s takes no value\n", program, errorNameLength_, errorArgument_);
      break;
  }
}

bool ParseNumber(const char* text, long low, long high, long* number) {
  // strtol would skip leading blanks and take a '+', so the start is checked here.
  if (text[0] < '0' || text[0] > '9') {
    if (text[0] != '-' || text[1] < '0' || text[1] > '9') return false;
  }
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success.
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  // An overflow yields LONG_MAX or LONG_MIN, which a wide range could admit, hence the ERANGE
  // test. "3x" stops at the x and is refused.
  if (*end != '\0' || errno == ERANGE || value < low || value > high) return false;
  *number = value;
  return true;
}

}  // namespace d88
