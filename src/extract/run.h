#ifndef D88EXTRACT_EXTRACT_RUN_H_
#define D88EXTRACT_EXTRACT_RUN_H_

#include <d88/d88_file.h>

#include "common/image_input.h"
#include "extract/file_output.h"

namespace d88 {

// One run of the tool over the command line: opens the image file with `image`, prepares
// the output directory, and extracts every image. Returns the exit status. Given `memory`, the
// image is those bytes, which the command line names as the messages are to name them. Given
// `writer`, the files go to it rather than into the folder, which is still made and entered.
int RunExtractor(D88File& image, int argc, char** argv, const ImageInMemory* memory = nullptr,
                 FileWriter* writer = nullptr);

}  // namespace d88

#endif  // D88EXTRACT_EXTRACT_RUN_H_
