/*
 * Hands the arguments to `zelto::run` and returns its result as the exit code.
 */
#include "app/app.h"

int main(int argc, char** argv) { return zelto::run(argc, argv); }
