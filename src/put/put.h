#ifndef D88EXTRACT_PUT_PUT_H_
#define D88EXTRACT_PUT_PUT_H_

#include <d88/d88_file.h>

#include <cstdio>

#include "common/image_input.h"

namespace d88 {

// One run of d88put over the command line
//   d88put -o OUTPUT IMAGE NAME=FILE [NAME=FILE ...] [--disk N]
// puts each FILE into the sectors of the entry NAME (as d88extract names it) in a copy of
// IMAGE, written as OUTPUT: all of them, or nothing when any is refused. Lines for the entries
// replaced go to `out`, one line per problem to `err`. Returns the exit status. Given `memory`,
// IMAGE is those bytes, named as the command line names it.
int RunPut(D88File& image, int argc, char** argv, std::FILE* out, std::FILE* err,
           const ImageInMemory* memory = nullptr);

}  // namespace d88

#endif  // D88EXTRACT_PUT_PUT_H_
