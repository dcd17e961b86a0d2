/*
 * Hands the arguments to program_main and returns its exit status.
 */
#include "app/startup.h"

int main(int argc, char** argv) { return rx::program_main(argc, argv); }
