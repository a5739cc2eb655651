/*
 * Hands the whole command line to tamro::run, whose result is the exit status.
 */
#include "shell/cli.h"

int main(int argc, char** argv) { return tamro::run(argc, argv); }
