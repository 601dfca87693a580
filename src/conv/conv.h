#ifndef D88EXTRACT_CONV_CONV_H_
#define D88EXTRACT_CONV_CONV_H_

#include <cstdio>

namespace d88 {

// One run of d88conv over the command line, "d88conv COMMAND ...", COMMAND being split, join,
// raw or d88: writes what the command makes, whole or not at all, with its listing on `out`
// and one line per problem on `err`. Returns the exit status.
int RunConv(int argc, char** argv, std::FILE* out, std::FILE* err);

}  // namespace d88

#endif  // D88EXTRACT_CONV_CONV_H_
