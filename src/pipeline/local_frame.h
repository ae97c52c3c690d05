#pragma once
// The opening step of a build run: the coordinate-system question, the two
// transformers, the anchor of the local metre frame and the offsets.
#include "pipeline/run_context.h"

namespace lw {

// Asks for the EPSG code, makes the run's transformers (stored on the window
// as well), picks the anchor and fixes dx, dy. Returns StepEnd::end_run when
// the question was cancelled (the "done" cancel text is posted then).
// Throws on an unusable code or a site the system cannot hold.
StepEnd build_local_frame(RunContext& run);

// The geometry of a feature as a GEOS geometry in longitude/latitude (a
// polygon with its holes).
GeomPtr feature_geometry_lonlat(const GeosContext& geos, const KmlFeature& f);

// A polygon's holes in the frame, each vertex taken by run.tr; empty for a
// feature without holes.
std::vector<XYList> feature_holes_in_frame(const RunContext& run, const KmlFeature& f);

}  // namespace lw
