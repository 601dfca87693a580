#ifndef D88EXTRACT_EXTRACT_RUN_H_
#define D88EXTRACT_EXTRACT_RUN_H_

#include <d88/d88_file.h>

namespace d88 {

// One run of the tool over the command line: opens the image file with `image`, prepares
// the output directory, and extracts every image. Returns the exit status.
int RunExtractor(D88File& image, int argc, char** argv);

}  // namespace d88

#endif  // D88EXTRACT_EXTRACT_RUN_H_
