#include <d88/d88_file.h>

#include "extract/run.h"

namespace {

// The image file stays open for the whole run and is closed when the process ends.
d88::D88File image;

}  // namespace

int main(int argc, char** argv) { return d88::RunExtractor(image, argc, argv); }
