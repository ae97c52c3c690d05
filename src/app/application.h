#pragma once

namespace lw {
// Starts the program: builds the main window and runs its event loop.
int run_application(int argc, char** argv);
}  // namespace lw
