#pragma once
// The state of one build run: the request, the window port, the run's own
// GEOS context and coordinate frame, the two drawings and the values each
// step sets for the later ones. One RunContext per run, owned by the build
// thread; nothing in it is shared with another run.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "drawing/frame.h"
#include "drawing/stroke_text.h"
#include "pipeline/planting_records.h"
#include "pipeline/surface_model.h"
#include "drawing/vector_font.h"
#include "pipeline/window_port.h"
#include "common/files.h"
#include "common/geometry_types.h"
#include "common/geos.h"
#include "dxf/document.h"
#include "site_input/build_request.h"

namespace lw {

// One entry of `parcel_data_met`: a drawn feature in the local frame (a
// point, a parcel polygon or a line), in feature order.
struct ParcelGeometry {
  std::string name;
  GeomPtr geometry;  // made in the run's GEOS context
};

// How a step ends the run early (inside the frame, the plan or the mode
// phases): `go_on` lets the run continue; `end_run` stops it at once with no
// saving and no final message. A step that ends the run posts its own
// message first (see RunContext::end_with_error_box).
enum class StepEnd { go_on, end_run };

class RunContext {
 public:
  RunContext(WindowPort& window, BuildRequest request);
  ~RunContext();
  RunContext(const RunContext&) = delete;
  RunContext& operator=(const RunContext&) = delete;

  WindowPort& window;
  const BuildRequest request;  // the request as handed to the thread
  GeosContext geos;            // this run's GEOS context

  // --- Unpacked request (see the request's own fields for the rest).
  const std::string& mode() const { return request.mode; }
  const std::vector<KmlFeature>& features() const { return request.features; }
  // The main feature (index `idx`): name, geometry and description. The
  // per-feature loops rebind these to the feature in hand.
  std::string name_b;
  KmlFeature geom_b;
  std::string dest_b;
  std::vector<int> target_indices;
  std::vector<const KmlFeature*> active_features;  // into request.features

  // --- Coordinate system and frame (fixed once, never changed).
  std::string epsg;
  std::shared_ptr<const Transformers> transformers;  // also stored on the window
  double anchor_lon = 0.0;
  double anchor_lat = 0.0;
  LocalFrame frame;
  double dx() const { return frame.dx(); }
  double dy() const { return frame.dy(); }
  XY tr(double lon, double lat) const { return frame.tr(lon, lat); }
  XY tr(const XY& lonlat) const { return frame.tr(lonlat); }
  XY to_geo(double x, double y) const { return frame.to_geo(x, y); }

  // --- The run's stroke font and text routines, bound to the run.
  const VectorFont& font = vector_font();
  RunRandom random;  // seeded once per run (label block suffixes)
  void draw_vector_text(std::string_view text, const XYZ& start_pt, double char_h, dxf::Space& target,
                        std::string_view layer) const {
    lw::draw_vector_text(text, start_pt, char_h, target, layer, font);
  }
  // Label along a line; `draw_z` absent means the height of the line's first
  // point. Returns the label block's name.
  std::string draw_text_on_path(std::string_view text, const GEOSGeometry* path_geom, const XY& start_xy,
                                std::optional<double> draw_z, double char_h, double offset_h, dxf::Space& target,
                                dxf::Document& target_doc, std::string_view layer) {
    return lw::draw_text_on_path(text, geos, path_geom, start_xy, draw_z, char_h, offset_h, target, target_doc, layer,
                                 font, random);
  }

  // The projected (not yet shifted) vertices of every feature, in feature
  // order, when the anchor step projected them (automatic corner mode); the
  // plan reuses them instead of projecting each vertex a second time.
  std::vector<XYList> projected_features;

  // Empty unless adaptive terraces ran; part of the output file names.
  std::string adaptiveinfo;

  // --- The two drawings: `doc` the 3-D result (model space `msp()`), `doc2`
  // the 2-D plan (`msp2()`); made new right after the frame is fixed.
  std::unique_ptr<dxf::Document> doc;
  std::unique_ptr<dxf::Document> doc2;
  dxf::Space& msp() { return doc->modelspace(); }
  dxf::Space& msp2() { return doc2->modelspace(); }

  // --- Set by the 2-D plan.
  std::string v_name;       // version prefix as answered ("Vx" when none)
  std::string safe_v_name;  // the prefix cleaned for layer, block and file names
  std::string lay_ten;
  std::vector<AreaReportEntry> areareport_data;
  int stt_counter = 1;
  std::vector<ParcelGeometry> parcel_data_met;
  XYZList pts_3d_local;  // ground samples (x, y, z) in the frame
  XYList p_xy_local;     // their (x, y)

  // --- "contour" / "auto_route": the surface answers, the per-feature
  // records and the feature in hand (outline, plot polygon, fine grid).
  SurfaceState surface;

  // --- "generate_straight_rows": the planting parameters, per-plot results
  // and totals (planting_records.h).
  PlantingState planting;

  // --- Set when the drawings are saved.
  std::string dfx_filename;
  std::string dfx2d_filename;
  fs::path out_dxf;
  fs::path out_dxf2d;

  fs::path output_folder() const { return path_from_utf8(request.output_folder); }

  // --- Messages on the window's queue.
  void log(std::string text) { post("log", std::move(text)); }
  void status(std::string text) { post("status", std::move(text)); }
  void error(std::string text) { post("error", std::move(text)); }
  void done(std::string text) { post("done", std::move(text)); }
  void post(std::string kind, std::string text);
  // A step that ends the run with an error box: the box goes through the
  // queue as an "error" message, so the window also restores its normal
  // cursor. Returns StepEnd::end_run for the caller to pass on.
  StepEnd end_with_error_box(std::string text);
  // Whether the last message this run posted was "done" or "error" (after
  // which the window shows the normal cursor).
  bool last_post_ends_task() const { return last_kind_ == "done" || last_kind_ == "error"; }

  // --- Selected features whose work failed (no surface, no route, no
  // terraces, no rows, no road). A phase that gives up on a feature posts its
  // own message and then calls feature_failed; the run's closing message
  // names these features instead of reporting success. `why` is a few plain
  // words ("không dựng được bề mặt 3D"). The same feature reported again
  // right after counts once.
  struct FailedFeature {
    std::string name;
    std::string why;
  };
  void feature_failed(const std::string& name, std::string why);
  const std::vector<FailedFeature>& failed_features() const { return failed_; }
  // Runs one selected feature's work. Running out of memory there costs that
  // feature alone: its message is posted, it counts as failed, and the caller
  // goes on with the next feature (false). Other failures pass through.
  bool feature_work(const std::string& name, const std::function<void()>& work);

 private:
  std::string last_kind_;
  std::vector<FailedFeature> failed_;
};

}  // namespace lw
