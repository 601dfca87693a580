/*
 * Picks an image's source: bytes in memory win over the path.
 */
#include "common/image_input.h"

namespace d88 {

bool OpenImage(D88File& image, const char* path, const ImageInMemory* memory) {
  return memory != nullptr ? image.OpenMemory(memory->data, memory->size) : image.Open(path);
}

}  // namespace d88
