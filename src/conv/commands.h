#ifndef D88EXTRACT_CONV_COMMANDS_H_
#define D88EXTRACT_CONV_COMMANDS_H_

#include <cstdio>

namespace d88 {

// The usage lines of d88conv, a format that takes the program's path once a line.
extern const char kConvUsage[];

// Each command of d88conv over its own command line: word 0 is the command's name, the
// options and operands follow. Each returns the exit status.
int RunSplit(int argc, char** argv, std::FILE* out, std::FILE* err);
int RunJoin(int argc, char** argv, std::FILE* out, std::FILE* err);
int RunRaw(int argc, char** argv, std::FILE* out, std::FILE* err);
int RunD88(int argc, char** argv, std::FILE* out, std::FILE* err);

}  // namespace d88

#endif  // D88EXTRACT_CONV_COMMANDS_H_
