/*
 * Passes the command line on; what run_application returns becomes the process's exit status.
 */
#include "app/application.h"

int main(int argc, char** argv) { return lw::run_application(argc, argv); }
