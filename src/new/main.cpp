/*
 * Hands the arguments and standard streams to RunNew, whose result becomes the exit status.
 */
#include <cstdio>

#include "new/new.h"

int main(int argc, char** argv) { return d88::RunNew(argc, argv, stdout, stderr); }
