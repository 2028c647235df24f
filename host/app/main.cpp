/*
 * Program entry point: it passes the command line to runApplication and returns that function's
 * result as the exit status.
 */
#include "host/app/app.h"

int main(int argc, char** argv) { return velna::host::runApplication(argc, argv); }
