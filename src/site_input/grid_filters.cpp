#include "site_input/grid_filters.h"

#include <array>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

namespace lw {

namespace {

constexpr int kRadius = 4;  // 4 sigma with sigma = 1 cell

std::array<double, 2 * kRadius + 1> gaussian_weights() {
  std::array<double, 2 * kRadius + 1> w{};
  double sum = 0.0;
  for (int k = -kRadius; k <= kRadius; ++k) {
    w[k + kRadius] = std::exp(-0.5 * k * k);
    sum += w[k + kRadius];
  }
  for (double& v : w) v /= sum;
  return w;
}

// Index into [0, n) of the grid reflected about its edges, the edge cell
// repeated: ... c b a | a b c ... | x y z | z y x ...
int reflect_index(int i, int n) {
  const int period = 2 * n;
  int m = i % period;
  if (m < 0) m += period;
  return m < n ? m : period - 1 - m;
}

// Index into [0, n) of the grid mirrored about its edge cells, which are not
// repeated: ... c b | a b c ... x y z | y x ...
int mirror_index(int i, int n) {
  if (n == 1) return 0;
  const int period = 2 * n - 2;
  int m = i % period;
  if (m < 0) m += period;
  return m < n ? m : period - m;
}

// The pass along the columns of `g` into `out` (same size; its storage is
// reused, and need not hold anything).
void convolve_columns(const Grid& g, Grid& out) {
  static const auto w = gaussian_weights();
  out.rows = g.rows;
  out.cols = g.cols;
  out.values.resize(g.values.size());
  const int n = g.rows;
  std::vector<int> idx(static_cast<size_t>(n) + 2 * kRadius);
  for (int i = 0; i < n + 2 * kRadius; ++i) idx[i] = reflect_index(i - kRadius, n);
  // Whole rows at a time, so memory is walked in order. The sum starts from
  // 0.0 as the plain sum of the nine products does.
  const size_t cols = static_cast<size_t>(g.cols);
  for (int r = 0; r < g.rows; ++r) {
    double* dst = &out.values[r * cols];
    {
      const double* src = &g.values[static_cast<size_t>(idx[r]) * cols];
      const double w0 = w[0];
      for (size_t c = 0; c < cols; ++c) dst[c] = 0.0 + w0 * src[c];
    }
    for (int k = 1; k <= 2 * kRadius; ++k) {
      const double* src = &g.values[static_cast<size_t>(idx[r + k]) * cols];
      const double wk = w[k];
      for (size_t c = 0; c < cols; ++c) dst[c] += wk * src[c];
    }
  }
}

// The pass along the rows of `g`, in place (each row is copied out first).
void convolve_rows_in_place(Grid& g) {
  static const auto w = gaussian_weights();
  const int n = g.cols;
  std::vector<int> idx(static_cast<size_t>(n) + 2 * kRadius);
  for (int i = 0; i < n + 2 * kRadius; ++i) idx[i] = reflect_index(i - kRadius, n);
  std::vector<double> line(static_cast<size_t>(n) + 2 * kRadius);
  for (int r = 0; r < g.rows; ++r) {
    double* row = &g.values[static_cast<size_t>(r) * g.cols];
    for (int i = 0; i < n + 2 * kRadius; ++i) line[i] = row[idx[i]];
    for (int c = 0; c < n; ++c) {
      double s = 0.0;
      for (int k = 0; k <= 2 * kRadius; ++k) s += w[k] * line[c + k];
      row[c] = s;
    }
  }
}

// Both passes, columns first, into `out`.
void convolve_2d(const Grid& g, Grid& out) {
  convolve_columns(g, out);
  convolve_rows_in_place(out);
}

Grid convolve_2d(const Grid& g) {
  Grid out;
  convolve_2d(g, out);
  return out;
}

bool has_missing(const Grid& g) {
  for (double v : g.values)
    if (std::isnan(v)) return true;
  return false;
}

// Masked convolution: the sums of weights times present values, and of the
// weights of the present cells.
// The input's present values and the mask are made one after the other in
// one buffer, which then holds nothing needed.
void masked_sums(const Grid& in, Grid& num, Grid& den) {
  Grid work(in.rows, in.cols, Grid::Unfilled{});
  for (size_t i = 0; i < in.values.size(); ++i) work.values[i] = std::isnan(in.values[i]) ? 0.0 : in.values[i];
  convolve_2d(work, num);
  for (size_t i = 0; i < in.values.size(); ++i) work.values[i] = std::isnan(in.values[i]) ? 0.0 : 1.0;
  convolve_2d(work, den);
}

// Interpolating cubic B-spline prefilter of one line of `n` values spaced
// `stride` apart, mirrored at the ends.
const double kPole = std::sqrt(3.0) - 2.0;

void spline_prefilter_line(double* c, int n, size_t stride) {
  if (n < 2) return;
  const double z = kPole;
  auto at = [&](int i) -> double& { return c[static_cast<size_t>(i) * stride]; };
  for (int i = 0; i < n; ++i) at(i) *= (1.0 - z) * (1.0 - 1.0 / z);
  // Causal start value over one mirrored period.
  const double zn1 = std::pow(z, n - 1);
  double c0 = at(0) + zn1 * at(n - 1);
  double zi = z;
  for (int i = 1; i < n - 1; ++i) {
    c0 += zi * (at(i) + zn1 * at(n - 1 - i));
    zi *= z;
    if (zi == 0.0) break;
  }
  at(0) = c0 / (1.0 - zn1 * zn1);
  for (int i = 1; i < n; ++i) at(i) += z * at(i - 1);
  at(n - 1) = (z / (z * z - 1.0)) * (z * at(n - 2) + at(n - 1));
  for (int i = n - 2; i >= 0; --i) at(i) = z * (at(i + 1) - at(i));
}

// The four cubic B-spline weights of offsets -1, 0, 1, 2 from floor(x).
std::array<double, 4> bspline_weights(double t) {
  const double t2 = t * t, t3 = t2 * t, u = 1.0 - t;
  return {u * u * u / 6.0, (4.0 - 6.0 * t2 + 3.0 * t3) / 6.0, (1.0 + 3.0 * t + 3.0 * t2 - 3.0 * t3) / 6.0,
          t3 / 6.0};
}

}  // namespace

Grid gaussian_smooth(const Grid& in) {
  if (in.rows == 0 || in.cols == 0) return in;
  if (!has_missing(in)) return convolve_2d(in);
  Grid num, den;
  masked_sums(in, num, den);
  Grid& out = num;  // reused in place
  for (size_t i = 0; i < in.values.size(); ++i)
    out.values[i] = std::isnan(in.values[i]) ? std::numeric_limits<double>::quiet_NaN()
                                             : num.values[i] / den.values[i];
  return num;
}

namespace {

// Fills the missing cells listed in `pending` outwards from the present ones,
// one ring of neighbours at a time: each ring takes the mean of its
// neighbours filled before it. A grid without any present cell becomes zeros.
void fill_rings(Grid& grid, const std::vector<size_t>& pending) {
  if (pending.empty()) return;
  if (pending.size() == grid.values.size()) {
    for (double& v : grid.values) v = 0.0;
    return;
  }
  const int rows = grid.rows, cols = grid.cols;
  std::vector<unsigned char> queued(grid.values.size(), 0);
  auto for_neighbours = [&](size_t i, auto&& fn) {
    const int r = static_cast<int>(i / cols), c = static_cast<int>(i % cols);
    for (int dr = -1; dr <= 1; ++dr)
      for (int dc = -1; dc <= 1; ++dc) {
        const int rr = r + dr, cc = c + dc;
        if ((dr == 0 && dc == 0) || rr < 0 || cc < 0 || rr >= rows || cc >= cols) continue;
        fn(static_cast<size_t>(rr) * cols + cc);
      }
  };
  std::vector<size_t> ring;
  for (size_t i : pending) {
    bool touches = false;
    for_neighbours(i, [&](size_t j) { touches = touches || !std::isnan(grid.values[j]); });
    if (touches) {
      ring.push_back(i);
      queued[i] = 1;
    }
  }
  std::vector<double> ring_values;
  std::vector<size_t> next;
  while (!ring.empty()) {
    ring_values.assign(ring.size(), 0.0);
    for (size_t k = 0; k < ring.size(); ++k) {
      double sum = 0.0;
      int count = 0;
      for_neighbours(ring[k], [&](size_t j) {
        if (!std::isnan(grid.values[j])) {
          sum += grid.values[j];
          ++count;
        }
      });
      ring_values[k] = sum / count;
    }
    next.clear();
    for (size_t k = 0; k < ring.size(); ++k) grid.values[ring[k]] = ring_values[k];
    for (size_t i : ring)
      for_neighbours(i, [&](size_t j) {
        if (!queued[j] && std::isnan(grid.values[j])) {
          queued[j] = 1;
          next.push_back(j);
        }
      });
    ring.swap(next);
  }
}

}  // namespace

void fill_missing(Grid& grid) {
  if (!has_missing(grid)) return;
  Grid num, den;
  masked_sums(grid, num, den);
  std::vector<size_t> pending;
  for (size_t i = 0; i < grid.values.size(); ++i) {
    if (!std::isnan(grid.values[i])) continue;
    if (den.values[i] > 0.0)
      grid.values[i] = num.values[i] / den.values[i];
    else
      pending.push_back(i);
  }
  fill_rings(grid, pending);
}

Grid gaussian_smooth_filled(const Grid& in) {
  if (in.rows == 0 || in.cols == 0 || !has_missing(in)) return gaussian_smooth(in);
  Grid num, den;
  masked_sums(in, num, den);
  Grid& out = num;  // reused in place
  std::vector<size_t> pending;
  for (size_t i = 0; i < out.values.size(); ++i) {
    if (den.values[i] > 0.0) {
      out.values[i] /= den.values[i];
    } else {
      out.values[i] = std::numeric_limits<double>::quiet_NaN();
      pending.push_back(i);
    }
  }
  fill_rings(out, pending);
  return num;
}

CubicZoom3::CubicZoom3(const Grid& in)
    : in_rows_(in.rows), in_cols_(in.cols), out_rows_(3 * in.rows), out_cols_(3 * in.cols), coef_(in.values) {
  prefilter();
}

CubicZoom3::CubicZoom3(Grid&& in)
    : in_rows_(in.rows),
      in_cols_(in.cols),
      out_rows_(3 * in.rows),
      out_cols_(3 * in.cols),
      coef_(std::move(in.values)) {
  in.rows = in.cols = 0;
  in.values.clear();
  prefilter();
}

void CubicZoom3::prefilter() {
  if (in_rows_ <= 0 || in_cols_ <= 0) throw std::invalid_argument("empty grid");
  row_step_ = out_rows_ > 1 ? static_cast<double>(in_rows_ - 1) / (out_rows_ - 1) : 0.0;
  col_step_ = out_cols_ > 1 ? static_cast<double>(in_cols_ - 1) / (out_cols_ - 1) : 0.0;

  // Prefilter along the columns, all columns together, then along the rows.
  const size_t cols = static_cast<size_t>(in_cols_);
  if (in_rows_ >= 2) {
    const double z = kPole;
    const double gain = (1.0 - z) * (1.0 - 1.0 / z);
    const int n = in_rows_;
    auto row = [&](int i) { return &coef_[static_cast<size_t>(i) * cols]; };
    for (double& v : coef_) v *= gain;
    const double zn1 = std::pow(z, n - 1);
    std::vector<double> c0(row(0), row(0) + cols);
    for (size_t c = 0; c < cols; ++c) c0[c] += zn1 * row(n - 1)[c];
    double zi = z;
    for (int i = 1; i < n - 1 && zi != 0.0; ++i) {
      const double* a = row(i);
      const double* b = row(n - 1 - i);
      for (size_t c = 0; c < cols; ++c) c0[c] += zi * (a[c] + zn1 * b[c]);
      zi *= z;
    }
    const double d = 1.0 - zn1 * zn1;
    for (size_t c = 0; c < cols; ++c) row(0)[c] = c0[c] / d;
    for (int i = 1; i < n; ++i) {
      double* cur = row(i);
      const double* prev = row(i - 1);
      for (size_t c = 0; c < cols; ++c) cur[c] += z * prev[c];
    }
    {
      double* last = row(n - 1);
      const double* prev = row(n - 2);
      const double f = z / (z * z - 1.0);
      for (size_t c = 0; c < cols; ++c) last[c] = f * (z * prev[c] + last[c]);
    }
    for (int i = n - 2; i >= 0; --i) {
      double* cur = row(i);
      const double* nxt = row(i + 1);
      for (size_t c = 0; c < cols; ++c) cur[c] = z * (nxt[c] - cur[c]);
    }
  }
  for (int r = 0; r < in_rows_; ++r) spline_prefilter_line(&coef_[static_cast<size_t>(r) * cols], in_cols_, 1);

  col_base_.resize(static_cast<size_t>(out_cols_) * 4);
  col_weights_.resize(static_cast<size_t>(out_cols_) * 4);
  for (int j = 0; j < out_cols_; ++j) {
    const double x = col_position(j);
    const double f = std::floor(x);
    const auto w = bspline_weights(x - f);
    for (int k = 0; k < 4; ++k) {
      col_base_[4 * j + k] = mirror_index(static_cast<int>(f) - 1 + k, in_cols_);
      col_weights_[4 * j + k] = w[k];
    }
  }
  cache_.resize(8);
}

const std::vector<double>& CubicZoom3::zoomed_coefficient_row(int k) {
  CachedRow& slot = cache_[static_cast<size_t>(k) % cache_.size()];
  if (slot.index == k) return slot.values;
  slot.index = k;
  slot.values.resize(static_cast<size_t>(out_cols_));
  const double* src = &coef_[static_cast<size_t>(k) * in_cols_];
  for (int j = 0; j < out_cols_; ++j) {
    const int* b = &col_base_[4 * static_cast<size_t>(j)];
    const double* w = &col_weights_[4 * static_cast<size_t>(j)];
    slot.values[j] = w[0] * src[b[0]] + w[1] * src[b[1]] + w[2] * src[b[2]] + w[3] * src[b[3]];
  }
  return slot.values;
}

void CubicZoom3::row(int r, double* out) {
  const double y = row_position(r);
  const double f = std::floor(y);
  const auto w = bspline_weights(y - f);
  int idx[4];
  for (int k = 0; k < 4; ++k) idx[k] = mirror_index(static_cast<int>(f) - 1 + k, in_rows_);
  const double* rows[4];
  for (int k = 0; k < 4; ++k) rows[k] = zoomed_coefficient_row(idx[k]).data();
  for (int j = 0; j < out_cols_; ++j)
    out[j] = w[0] * rows[0][j] + w[1] * rows[1][j] + w[2] * rows[2][j] + w[3] * rows[3][j];
}

Grid zoom3_cubic(const Grid& in) {
  CubicZoom3 zoom(in);
  Grid out(zoom.rows(), zoom.cols(), Grid::Unfilled{});
  for (int r = 0; r < out.rows; ++r) zoom.row(r, &out.values[static_cast<size_t>(r) * out.cols]);
  return out;
}

}  // namespace lw
