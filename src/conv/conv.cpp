/*
 * Turns the d88conv command line into a call of one command, or answers --help and --version
 * itself. RunConv first looks for those two options among the words before a "--", then matches
 * the first word against kCommands and hands over the rest with both streams. The command's status
 * is returned as it is; a missing or unknown command gets an error and the usage on `err`.
 */
#include "conv/conv.h"

#include <cstring>

#include "common/output_file.h"
#include "common/version.h"
#include "conv/commands.h"

namespace d88 {

// Holds four %s, so both fprintf calls in RunConv pass the program four times; a usage line added
// here needs one more in each.
const char kConvUsage[] =
    "Usage: %s split IMAGE [-o PREFIX] [--force]\n"
    "       %s join -o OUTPUT [--force] IMAGE...\n"
    "       %s raw IMAGE [--disk N] [--fill BYTE] -o OUTPUT [--force]\n"
    "       %s d88 RAW --geometry G [--name NAME] [--media M] -o OUTPUT\n"
    "                   [--force]\n";

namespace {

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;

struct Command {
  const char* name;
  int (*run)(int argc, char** argv, std::FILE* out, std::FILE* err);
};
constexpr Command kCommands[] = {
    {"split", RunSplit}, {"join", RunJoin}, {"raw", RunRaw}, {"d88", RunD88}};

// A false `listed` fails at once; otherwise the exit status follows what FinishListing returns for
// the stream.
int Answer(std::FILE* stream, std::FILE* err, bool listed) {
  if (!listed) return kExitFailure;
  return FinishListing(stream, err, "d88conv", nullptr) ? kExitSuccess : kExitFailure;
}

// The first --help or --version of the command line, before a "--" that ends the options, or
// null: as the command, or anywhere after it, it asks for that and nothing else.
const char* AskedForHelp(int argc, char** argv) {
  for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "--version") == 0) {
      return argv[i];
    }
  }
  return nullptr;
}

}  // namespace

int RunConv(int argc, char** argv, std::FILE* out, std::FILE* err) {
  const char* program = argc > 0 && argv[0] != nullptr ? argv[0] : "d88conv";
  const char* asked = AskedForHelp(argc, argv);
  // A help option wins over the command: "join --help" prints the usage and does not reach
  // RunJoin.
  const char* command = asked != nullptr ? asked : argc > 1 ? argv[1] : nullptr;
  if (command != nullptr && std::strcmp(command, "--help") == 0) {
    std::fprintf(out, kConvUsage, program, program, program, program);
    std::fputs(
        "Splits a D88 file into one file a disk, joins disks into one file, and turns a\n"
        "disk into a raw sector image and back. Every output is written whole or not at\n"
        "all; an existing one is replaced only with --force. See d88conv(1).\n",
        out);
    return Answer(out, err, true);
  }
  if (command != nullptr && std::strcmp(command, "--version") == 0) {
    std::fprintf(out, "d88conv %s\n", kVersion);
    return Answer(out, err, true);
  }
  for (const Command& known : kCommands) {
    if (command != nullptr && std::strcmp(command, known.name) == 0) {
      // Drops the program's path: for "d88conv raw X", argc 3 becomes 2 and word 0 is "raw".
      return known.run(argc - 1, argv + 1, out, err);
    }
  }
  if (command == nullptr) {
    std::fprintf(err, "d88conv: a command is missing: split, join, raw or d88\n");
  } else {
    std::fprintf(err, "d88conv: unknown command %s: split, join, raw or d88\n", command);
  }
  std::fprintf(err, kConvUsage, program, program, program, program);
  return kExitFailure;
}

}  // namespace d88
