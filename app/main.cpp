/*
 * Hands the command line to kestrelMain and returns its exit code.
 */
#include "KestrelMain.h"

int main(int argc, char *argv[]) { return kestrelMain(argc, argv); }
