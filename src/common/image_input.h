#ifndef D88EXTRACT_COMMON_IMAGE_INPUT_H_
#define D88EXTRACT_COMMON_IMAGE_INPUT_H_

#include <d88/d88_file.h>

#include <cstddef>
#include <cstdint>

namespace d88 {

// An image a tool is handed as bytes rather than as a file (the web page's): its command line
// then names it as the tool's messages are to name it, and no file of that name is read.
struct ImageInMemory {
  const uint8_t* data;
  size_t size;
};

// Opens the image the command line names as `path`: the file of that name or, where `memory`
// is given, its bytes.
bool OpenImage(D88File& image, const char* path, const ImageInMemory* memory);

}  // namespace d88

#endif  // D88EXTRACT_COMMON_IMAGE_INPUT_H_
