#include "image/d88_file.h"
#include "info/info.h"

namespace {

d88::D88File image;

}  // namespace

int main(int argc, char** argv) { return d88::RunInfo(image, argc, argv); }
