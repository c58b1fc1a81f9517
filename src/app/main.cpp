/*
 * Hands the whole life of the process to runFernlatch and returns its code.
 */
#include "app/ProcessEntry.h"

int main(int argc, char** argv) { return fl::runFernlatch(argc, argv); }
