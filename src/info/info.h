#ifndef D88EXTRACT_INFO_INFO_H_
#define D88EXTRACT_INFO_INFO_H_

#include <d88/d88_file.h>

#include <cstddef>
#include <cstdint>

#include "common/image_input.h"

namespace d88 {

// Room in which d88info reads an image file whole before it describes it, so that the report
// costs one read of the file rather than one for each window and run of sectors it looks at.
// A file that does not fit (the room must hold a byte more than the file), does not end at its
// size (a device) or whose whole read fails is read as the report goes.
struct WholeFileRoom {
  uint8_t* data;
  size_t size;
};

// One run of d88info over the command line: describes every image of each file, as text or
// as one JSON document, or with --brief in a line an image. Writes nothing but standard output and
// standard error. Returns the exit status. Given `memory`, each IMAGE is those bytes, named as the
// command line names it; otherwise each file is read into `room` where it fits.
int RunInfo(D88File& image, int argc, char** argv, const ImageInMemory* memory = nullptr,
            const WholeFileRoom* room = nullptr);

}  // namespace d88

#endif  // D88EXTRACT_INFO_INFO_H_
