#ifndef D88EXTRACT_NEW_NEW_H_
#define D88EXTRACT_NEW_NEW_H_

#include <cstdio>

namespace d88 {

// One run of d88new over the command line
//   d88new -o OUTPUT [--disks N] [--cylinders 40|80] [--letter L] [--name TEXT] [FILE ...]
// writes OUTPUT: N blank disks of the layout d88extract reads, the FILEs laid on the first as
// its entries 000, 001, ... It is all or nothing. A line for each file placed goes to `out`,
// one line per problem to `err`. Returns the exit status.
int RunNew(int argc, char** argv, std::FILE* out, std::FILE* err);

}  // namespace d88

#endif  // D88EXTRACT_NEW_NEW_H_
