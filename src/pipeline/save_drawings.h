#pragma once
// The two drawings of a run: made new at the start, saved near the end.
#include "pipeline/run_context.h"

namespace lw {

// Makes `doc` (the 3-D result) and `doc2` (the 2-D plan) as new drawings and
// announces the plan.
void start_drawings(RunContext& run);

// Composes the file names (shortened by fit_file_name when the project name
// makes them longer than 255 bytes) and writes `doc`, then `doc2`, into the
// project folder (each through a temporary file renamed when complete), never
// over a file already there: a taken name gets "_2", "_3", ... and the run's
// names and paths are the ones written. Throws on failure; the run's outer
// handler reports it.
void save_result_drawings(RunContext& run);

}  // namespace lw
