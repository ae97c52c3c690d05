/*
 * Builds the PROJ transformers of one run and shifts their output so that the anchor lands at the
 * origin. The constructor of Transformers creates the context first, then checks the code, makes
 * both transformers through Impl::make and reads the units; forward and inverse afterwards only
 * run them. PROJ calls leave their error messages in Impl::last_message, from which error_text
 * builds exception texts. LocalFrame adds its offsets after forward and takes them off before
 * inverse.
 */
#include "drawing/frame.h"

#include <cmath>

#include <proj.h>

#include "common/numbers.h"

namespace lw {

namespace {

// Keeps the last message PROJ logged on the run's context, so that a failure
// can say what went wrong instead of a bare error number.
void keep_last_message(void* user, int level, const char* msg) {
  // PROJ's levels rise with verbosity, so `<=` lets errors through and drops debug and trace text.
  // The assignment copies the message, which belongs to PROJ.
  if (level <= PJ_LOG_ERROR && msg) *static_cast<std::string*>(user) = msg;
}

struct PjDeleter {
  void operator()(PJ* p) const noexcept {
    if (p) proj_destroy(p);
  }
};
using PjPtr = std::unique_ptr<PJ, PjDeleter>;

}  // namespace

struct Transformers::Impl {
  PJ_CONTEXT* ctx = nullptr;
  std::string last_message;
  PjPtr fwd;
  PjPtr inv;

  // The body runs before the members are destroyed, so the transformers are reset by hand here;
  // otherwise they would outlive the context they were made in.
  ~Impl() {
    fwd.reset();
    inv.reset();
    if (ctx) proj_context_destroy(ctx);
  }

  std::string error_text() const {
    std::string text;
    int err = proj_context_errno(ctx);
    if (err) text = proj_context_errno_string(ctx, err);
    if (!last_message.empty()) text += (text.empty() ? "" : ": ") + last_message;
    return text.empty() ? std::string("lỗi không rõ của PROJ") : text;
  }

  PjPtr make(const std::string& from, const std::string& to) {
    // Cleared so that a failure below cannot quote a message left by an earlier call.
    last_message.clear();
    PjPtr raw(proj_create_crs_to_crs(ctx, from.c_str(), to.c_str(), nullptr));
    if (!raw)
      throw FrameError("Không tạo được phép chuyển tọa độ " + from + " -> " + to + " (" + error_text() + ")");
    // EPSG:4326 lists latitude first. Without this step forward(lon, lat) would feed the two
    // values in swapped.
    PjPtr norm(proj_normalize_for_visualization(ctx, raw.get()));
    if (!norm)
      throw FrameError("Không tạo được phép chuyển tọa độ " + from + " -> " + to + " (" + error_text() + ")");
    return norm;
  }

  // What the plane axes of `crs_text` measure in: whether both are metres
  // on a projected system, and the unit's name.
  struct Units {
    bool metric = false;
    bool geographic = false;
    std::string unit;
    std::string crs_name;
  };
  Units axis_units(const std::string& crs_text) {
    Units out;
    PjPtr crs(proj_create(ctx, crs_text.c_str()));
    if (!crs) return out;
    if (const char* name = proj_get_name(crs.get())) out.crs_name = name;
    PJ_TYPE type = proj_get_type(crs.get());
    // The plane axes belong to the first part of a compound system or to the source of a bound
    // one. The argument is evaluated before reset destroys the outer object, so crs.get() is still
    // valid in the call.
    if (type == PJ_TYPE_COMPOUND_CRS) crs.reset(proj_crs_get_sub_crs(ctx, crs.get(), 0));
    else if (type == PJ_TYPE_BOUND_CRS) crs.reset(proj_get_source_crs(ctx, crs.get()));
    if (!crs) return out;
    type = proj_get_type(crs.get());
    out.geographic = type == PJ_TYPE_GEOGRAPHIC_2D_CRS || type == PJ_TYPE_GEOGRAPHIC_3D_CRS;
    PjPtr cs(proj_crs_get_coordinate_system(ctx, crs.get()));
    if (!cs) return out;
    bool metres = proj_cs_get_axis_count(ctx, cs.get()) >= 2;
    for (int axis = 0; axis < 2 && metres; ++axis) {
      double factor = 0.0;
      const char* unit = nullptr;
      if (!proj_cs_get_axis_info(ctx, cs.get(), axis, nullptr, nullptr, nullptr, &factor, &unit, nullptr, nullptr))
        return out;
      if (axis == 0 && unit) out.unit = unit;
      // The factor converts to the SI unit: 1.0 for metres, 0.3048 for feet, about 0.01745 for
      // degrees. A first axis in another unit ends the loop, with its name already stored.
      metres = factor == 1.0;
    }
    // A geocentric system measures in metres too, but not on a plane.
    out.metric = metres && type == PJ_TYPE_PROJECTED_CRS;
    return out;
  }

  XY run(PJ* p, double a, double b, const char* what) const {
    // HUGE_VAL as the time means "no time given". proj_trans also returns HUGE_VAL on failure, so
    // the finite check below catches its errors.
    PJ_COORD c = proj_coord(a, b, 0.0, HUGE_VAL);
    PJ_COORD r = proj_trans(p, PJ_FWD, c);
    if (!std::isfinite(r.xy.x) || !std::isfinite(r.xy.y))
      throw FrameError(std::string("Hệ tọa độ không phù hợp với khu đất: không chuyển được ") + what + " (" +
                       num_text(a) + ", " + num_text(b) + ")");
    return {r.xy.x, r.xy.y};
  }
};

Transformers::Transformers(const std::string& epsg) : impl_(std::make_unique<Impl>()), epsg_(epsg) {
  impl_->ctx = proj_context_create();
  if (!impl_->ctx) throw FrameError("Không tạo được ngữ cảnh PROJ");
  proj_context_set_enable_network(impl_->ctx, 0);
  // Set before the first PROJ object is made, so that its errors are kept too. The address stays
  // good because Impl lives on the heap and owns the string.
  proj_log_func(impl_->ctx, &impl_->last_message, &keep_last_message);
  const std::string target = "EPSG:" + epsg;
  {
    // A code the database does not hold, or one that names something other
    // than a coordinate system (a unit, an ellipsoid), is the planner's typing
    // and is said so; PROJ's own text would not tell what to do.
    PjPtr crs(proj_create(impl_->ctx, target.c_str()));
    if (!crs)
      throw FrameError("Mã EPSG " + epsg +
                       " không có trong danh mục hệ tọa độ. Hãy chạy lại và nhập đúng mã EPSG của hệ tọa độ dùng "
                       "cho khu đất (ví dụ 9210).");
    if (!proj_is_crs(crs.get()))
      throw FrameError("Mã EPSG " + epsg +
                       " không phải mã của một hệ tọa độ. Hãy chạy lại và nhập đúng mã EPSG của hệ tọa độ dùng "
                       "cho khu đất (ví dụ 9210).");
    AreaOfUse area;
    const char* name = nullptr;
    // PROJ reports -1000 for an unknown bound; area_ then stays empty.
    if (proj_get_area_of_use(impl_->ctx, crs.get(), &area.west, &area.south, &area.east, &area.north, &name) &&
        area.west > -1000.0) {
      area.name = name ? name : "";
      area_ = std::move(area);
    }
  }
  // The inverse first, as the run makes it.
  impl_->inv = impl_->make(target, "EPSG:4326");
  impl_->fwd = impl_->make("EPSG:4326", target);
  const Impl::Units units = impl_->axis_units(target);
  metric_ = units.metric;
  geographic_ = units.geographic;
  axis_unit_ = units.unit;
  crs_name_ = units.crs_name;
}

Transformers::~Transformers() = default;

XY Transformers::forward(double lon, double lat) const { return impl_->run(impl_->fwd.get(), lon, lat, "điểm"); }

XY Transformers::inverse(double e, double n) const { return impl_->run(impl_->inv.get(), e, n, "tọa độ"); }

LocalFrame::LocalFrame(std::shared_ptr<const Transformers> transformers, double anchor_lon, double anchor_lat)
    : transformers_(std::move(transformers)) {
  XY a = transformers_->forward(anchor_lon, anchor_lat);
  dx_ = -a.x;
  dy_ = -a.y;
}

XY LocalFrame::tr(double lon, double lat) const {
  XY p = transformers_->forward(lon, lat);
  return {p.x + dx_, p.y + dy_};
}

XY LocalFrame::to_geo(double x, double y) const { return transformers_->inverse(x - dx_, y - dy_); }

bool AreaOfUse::holds(double lon, double lat) const {
  // Written as a negation so that a NaN latitude is refused.
  if (!(lat >= south && lat <= north)) return false;
  if (west <= east) return lon >= west && lon <= east;
  // With west 170 and east -170, longitudes 175 and -175 are inside and 0 is not.
  return lon >= west || lon <= east;  // across the antimeridian
}

std::ptrdiff_t corner_pick(const std::vector<CornerEntry>& entries) {
  std::ptrdiff_t best = -1;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (best < 0) {
      best = 0;
      continue;
    }
    const CornerEntry& e = entries[i];
    const CornerEntry& b = entries[static_cast<std::size_t>(best)];
    // Strict comparisons keep the earlier of two equal entries: (5, 2), (3, 9), (3, 4), (3, 4)
    // gives index 2.
    if (e.x_m < b.x_m || (e.x_m == b.x_m && e.y_m < b.y_m)) best = static_cast<std::ptrdiff_t>(i);
  }
  return best;
}

}  // namespace lw
