#include <cstdio>

#include "image/d88_file.h"
#include "put/put.h"

namespace {

d88::D88File image;

}  // namespace

int main(int argc, char** argv) { return d88::RunPut(image, argc, argv, stdout, stderr); }
