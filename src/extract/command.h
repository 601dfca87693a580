#ifndef D88EXTRACT_EXTRACT_COMMAND_H_
#define D88EXTRACT_EXTRACT_COMMAND_H_

#include <cstdio>

#include "extract/selection.h"

namespace d88 {

// The command line as a user writes it, for the messages that show it.
constexpr const char kExtractUsage[] =
    "d88extract IMAGE [-d] [-C DIR] [--list] [--disk N] [NAME...]";

// What the command line asks of a run, beside the entries it takes.
struct ExtractCommand {
  const char* image = nullptr;       // the first argument, always
  const char* directory = nullptr;   // -C DIR: where the files go, made after IMAGE is opened
  bool intoDirectoryItself = false;  // -d: the files go there, not into FILES
  bool listOnly = false;             // --list, -t: nothing is made or written
  bool argumentsIgnored = false;     // some argument was not used
};

// Reads the command line: the image first, then options and operands in any order. NAME
// operands and --disk go to `selection`. An argument that cannot be used, an operand of
// another form, an unknown option or a -d given a value, gets a line on `err` and is left out,
// and the run is as without it. False, after a line on `err` for each problem, where another
// option is given no value or one it does not take, --disk no disk number, or an option two
// values: the run would not be the one asked for.
bool ReadExtractCommand(int argc, char** argv, ExtractCommand* command, EntrySelection* selection,
                        std::FILE* err);

}  // namespace d88

#endif  // D88EXTRACT_EXTRACT_COMMAND_H_
