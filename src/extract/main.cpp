#include "extract/run.h"
#include "image/d88_file.h"

namespace {

// The image file stays open for the whole run and is closed when the process ends.
d88::D88File image;

}  // namespace

int main(int argc, char** argv) { return d88::RunExtractor(image, argc, argv); }
