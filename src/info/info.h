#ifndef D88EXTRACT_INFO_INFO_H_
#define D88EXTRACT_INFO_INFO_H_

#include <d88/d88_file.h>

#include "common/image_input.h"

namespace d88 {

// One run of d88info over the command line: describes every image of the file, as text or
// as one JSON document. Writes nothing but standard output and standard error. Returns the
// exit status. Given `memory`, each IMAGE is those bytes, named as the command line names it.
int RunInfo(D88File& image, int argc, char** argv, const ImageInMemory* memory = nullptr);

}  // namespace d88

#endif  // D88EXTRACT_INFO_INFO_H_
