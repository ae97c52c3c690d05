/*
 * Fits a smoothing spline curve to points of any dimension and evaluates such curves. The fit
 * gives each point a chord-length parameter, then adds knots and refits by least squares until the
 * sum of squared residuals no longer exceeds the smoothing factor s, and last searches for the
 * smoothing weight p that brings the sum back up to s. These steps share the Fitter's state: a
 * least-squares pass leaves the triangle, the basis values and the knot intervals that the later
 * steps read, so it must follow every change of knots. Evaluation needs only the returned degree,
 * knots and coefficients.
 */
#include "routes/smoothing_spline.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace lw {
namespace {

constexpr double kRelativeTolerance = 0.001;  // |fp - s| < 0.001 s ends the search
// When the steps run out, the last fit is kept even if it misses the tolerance.
constexpr int kMaxPSteps = 20;
// Step factors of the bracketing of p before the rational interpolation.
constexpr double kStepP = 0.04;
constexpr double kOneTenth = 0.1;
constexpr double kNineTenths = 0.9;

// The degree + 1 B-splines that do not vanish on [t[l], t[l+1]), at x
// (Cox-de Boor recursion).
void basis_values(const double* t, int k, double x, int l, double* out) {
  // Slots 1 to k are used, so 8 entries cover the degrees up to 5 that fit_parametric_spline
  // admits.
  double left[8];
  double right[8];
  out[0] = 1.0;
  for (int j = 1; j <= k; ++j) {
    left[j] = x - t[l + 1 - j];
    right[j] = t[l + j] - x;
    double saved = 0.0;
    for (int r = 0; r < j; ++r) {
      // The divisor is the length of a knot span that contains [t[l], t[l+1]], so it is positive
      // as long as that interval is not empty. For k = 1 on [0, 1] at x = 0.25 the results are
      // 0.75 and 0.25.
      const double temp = out[r] / (right[r + 1] + left[j - r]);
      out[r] = saved + right[r + 1] * temp;
      saved = left[j - r] * temp;
    }
    out[j] = saved;
  }
}

// A plane rotation that zeroes `piv` against the diagonal element `diag`;
// the new diagonal is always positive.
struct Rotation {
  double cos = 1.0;
  double sin = 0.0;
};
// The smaller value is divided by the larger, so the squares cannot overflow. piv = 3 and diag = 4
// give r = 5, cos = 0.8 and sin = 0.6. Both values zero would give 0 / 0, which is why callers
// skip a zero piv.
inline Rotation make_rotation(double piv, double& diag) {
  const double a = std::fabs(piv);
  const double b = std::fabs(diag);
  double r;
  if (a >= b)
    r = a * std::sqrt(1.0 + (diag / piv) * (diag / piv));
  else
    r = b * std::sqrt(1.0 + (piv / diag) * (piv / diag));
  Rotation rot{diag / r, piv / r};
  diag = r;
  return rot;
}
// Applies the rotation to the pair (row value, triangle value).
inline void rotate(const Rotation& rot, double& row, double& tri) {
  // Both old values are copied first, since each new value needs both of them.
  const double t = tri;
  const double w = row;
  tri = rot.cos * t + rot.sin * w;
  row = rot.cos * w - rot.sin * t;
}

// Truncation of a double to int as the original integer arithmetic of the
// knot count rule does it; out-of-range values become INT_MIN.
int truncate_to_int(double v) {
  // Written as a negated range test so that NaN fails it too. In the knot count rule INT_MIN then
  // loses to the lower limit of 1.
  if (!(v > -2147483649.0 && v < 2147483648.0)) return std::numeric_limits<int>::min();
  return static_cast<int>(v);
}

class Fitter {
 public:
  Fitter(const std::vector<std::vector<double>>& x, double s, int k)
      : x_(x), s_(s), k_(k), dims_(static_cast<int>(x.size())), m_(static_cast<int>(x[0].size())) {}

  SplineFit run();

 private:
  // Borrowed from the caller, one inner vector per dimension; it must outlive the Fitter.
  const std::vector<std::vector<double>>& x_;
  double s_;
  int k_;
  int dims_;
  int m_;
  // Parameter of each data point, strictly increasing from 0 to 1 once run has checked it.
  std::vector<double> u_;
  // Allocated for the largest knot count; only the first n_ entries are in use.
  std::vector<double> t_;
  int n_ = 0;

  // Per data point: its knot interval and the non-zero B-spline values.
  std::vector<int> interval_;
  std::vector<double> q_;
  // The triangle of the least-squares problem (band of width k + 1), its
  // right-hand sides per dimension and the coefficients per dimension.
  std::vector<double> a_;
  std::vector<double> z_;
  // Stored dimension after dimension, nk1() values each, as in z_.
  std::vector<double> c_;
  double fp_ = 0.0;

  // Knot placement bookkeeping: per knot interval the residual share and the
  // number of data points strictly inside it.
  std::vector<double> fpint_;
  std::vector<int> nrdata_;

  // Number of coefficients per dimension: a cubic with 8 knots has 4.
  int nk1() const { return n_ - k_ - 1; }
  // Puts k + 1 equal knots at either end, which makes the curve start at its first coefficient and
  // end at its last. It depends on n_, so it runs again when the knot count has changed.
  void clamp_ends() {
    for (int j = 0; j <= k_; ++j) {
      t_[j] = 0.0;
      t_[n_ - 1 - j] = 1.0;
    }
  }
  void interpolation_knots();
  void least_squares();
  double residual(int i, const std::vector<double>& c) const;
  double residual_sum(const std::vector<double>& c) const;
  void residual_shares();
  bool add_knot();
  void smooth(double fp0, double fpms);
  void back_substitute(const std::vector<double>& g, int width, std::vector<double>& c) const;
  SplineFit result() const;
};

void Fitter::interpolation_knots() {
  // Interior knots at the data points (odd degree) or between them (even).
  const int count = m_ - k_ - 1;
  // For k = 3 and 6 points two knots are set, t[4] = u[2] and t[5] = u[3]: the second and the
  // second-to-last point get no knot. This leaves as many coefficients as points.
  const int half = k_ / 2;
  for (int i = 0; i < count; ++i) {
    const int j = half + 1 + i;
    t_[k_ + 1 + i] = (k_ % 2 == 1) ? u_[j] : 0.5 * (u_[j] + u_[j - 1]);
  }
}

// Each data point gives one equation with k + 1 non-zero entries. It is rotated into the triangle
// as it comes, so the full matrix is never stored.
void Fitter::least_squares() {
  const int w = k_ + 1;
  const int nc = nk1();
  a_.assign(static_cast<size_t>(nc) * w, 0.0);
  z_.assign(static_cast<size_t>(dims_) * nc, 0.0);
  interval_.resize(m_);
  q_.resize(static_cast<size_t>(m_) * w);
  fp_ = 0.0;
  double h[8];
  double xi[16];
  std::vector<double> xv(dims_);
  // The parameters ascend, so l only moves forward over the whole loop. Its limit of nc - 1 keeps
  // the last point, at 1, in the last non-empty interval.
  int l = k_;
  for (int i = 0; i < m_; ++i) {
    const double ui = u_[i];
    while (l < nc - 1 && ui >= t_[l + 1]) ++l;
    interval_[i] = l;
    double* qi = &q_[static_cast<size_t>(i) * w];
    basis_values(t_.data(), k_, ui, l, qi);
    // The rotations destroy h, while q_ must keep the basis values for the residuals and for
    // smooth.
    for (int j = 0; j < w; ++j) h[j] = qi[j];
    for (int d = 0; d < dims_; ++d) xv[d] = x_[d][i];
    const int j0 = l - k_;
    for (int jj = 0; jj < w; ++jj) {
      const double piv = h[jj];
      if (piv == 0.0) continue;
      const int row = j0 + jj;
      // A row of the triangle is stored from its diagonal on: ar[0] is the diagonal and ar[j]
      // belongs to column row + j.
      double* ar = &a_[static_cast<size_t>(row) * w];
      const Rotation rot = make_rotation(piv, ar[0]);
      for (int d = 0; d < dims_; ++d) rotate(rot, xv[d], z_[static_cast<size_t>(d) * nc + row]);
      for (int i1 = jj + 1; i1 < w; ++i1) rotate(rot, h[i1], ar[i1 - jj]);
    }
    // What the rotations leave of the right-hand side is this equation's part of the squared
    // residual, so fp_ is known before the coefficients are solved.
    for (int d = 0; d < dims_; ++d) fp_ += xv[d] * xv[d];
  }
  (void)xi;
  c_.assign(static_cast<size_t>(dims_) * nc, 0.0);
  for (int d = 0; d < dims_; ++d) {
    std::vector<double> rhs(z_.begin() + static_cast<long>(d) * nc, z_.begin() + static_cast<long>(d + 1) * nc);
    back_substitute(a_, w, rhs);
    std::copy(rhs.begin(), rhs.end(), c_.begin() + static_cast<long>(d) * nc);
  }
}

// On entry c holds the right-hand side of one dimension, on return its solution. Every diagonal
// element of g must be non-zero.
void Fitter::back_substitute(const std::vector<double>& g, int width, std::vector<double>& c) const {
  const int nc = nk1();
  for (int i = nc - 1; i >= 0; --i) {
    const double* gr = &g[static_cast<size_t>(i) * width];
    double v = c[i];
    // The last rows have fewer columns to their right than the band is wide: with nc = 5 and width
    // 4, row 3 has just one.
    const int span = std::min(width - 1, nc - 1 - i);
    for (int j = 1; j <= span; ++j) v -= gr[j] * c[i + j];
    c[i] = v / gr[0];
  }
}

double Fitter::residual(int i, const std::vector<double>& c) const {
  const int w = k_ + 1;
  const int nc = nk1();
  const double* qi = &q_[static_cast<size_t>(i) * w];
  // Only the k + 1 coefficients ending at the point's knot interval have a non-zero B-spline
  // there.
  const int j0 = interval_[i] - k_;
  double sum = 0.0;
  for (int d = 0; d < dims_; ++d) {
    const double* cd = &c[static_cast<size_t>(d) * nc + j0];
    double v = 0.0;
    for (int j = 0; j < w; ++j) v += cd[j] * qi[j];
    const double e = v - x_[d][i];
    sum += e * e;
  }
  return sum;
}

double Fitter::residual_sum(const std::vector<double>& c) const {
  double fp = 0.0;
  for (int i = 0; i < m_; ++i) fp += residual(i, c);
  return fp;
}

void Fitter::residual_shares() {
  // The residual of a point on an interior knot counts half to either side.
  const int nrint = n_ - 2 * k_ - 1;
  const int last_interior = nk1() - 1;
  double part = 0.0;
  int interval = 0;
  int next_knot = k_ + 1;
  for (int i = 0; i < m_; ++i) {
    const double term = residual(i, c_);
    part += term;
    // Residuals 1, 2 and 4 with a knot at the second point give shares 1 + 1 = 2 and 1 + 4 = 5;
    // the shares still add up to the whole residual.
    if (next_knot <= last_interior && u_[i] >= t_[next_knot]) {
      ++next_knot;
      const double half = term * 0.5;
      fpint_[interval] = part - half;
      ++interval;
      part = half;
    }
  }
  fpint_[nrint - 1] = part;
}

bool Fitter::add_knot() {
  // The new knot goes to the middle data point of the interval with the
  // largest residual share among those that hold data points.
  const int nrint = n_ - 2 * k_ - 1;
  double best = 0.0;
  int number = -1;
  int first_point = 0;
  int best_first = 0;
  for (int j = 0; j < nrint; ++j) {
    if (nrdata_[j] != 0 && fpint_[j] > best) {
      best = fpint_[j];
      number = j;
      best_first = first_point;
    }
    // first_point is the index of the data point at the left end of interval j. The extra 1 steps
    // over the point that lies on the knot between two intervals.
    first_point += nrdata_[j] + 1;
  }
  // No interval has both an inner point and a positive share, so the caller stops adding knots.
  if (number < 0) return false;
  const int inside = nrdata_[number];
  // With 5 points inside, ihalf is 3: the third becomes the knot and 2 stay on either side. With 4
  // inside, 2 stay on the left and 1 on the right.
  const int ihalf = inside / 2 + 1;
  const int at = best_first + ihalf;
  // Copied from the end backwards, so no entry is overwritten before it has moved.
  for (int j = nrint - 1; j > number; --j) {
    fpint_[j + 1] = fpint_[j];
    nrdata_[j + 1] = nrdata_[j];
  }
  for (int j = n_ - 1; j >= number + k_ + 1; --j) t_[j + 1] = t_[j];
  nrdata_[number] = ihalf - 1;
  nrdata_[number + 1] = inside - ihalf;
  const double am = inside;
  // An estimate that lets further knots be chosen before the next fit: a share of 8 over 5 inner
  // points becomes 8 * 2 / 5 = 3.2 for each half.
  fpint_[number] = best * static_cast<double>(nrdata_[number]) / am;
  fpint_[number + 1] = best * static_cast<double>(nrdata_[number + 1]) / am;
  t_[number + k_ + 1] = u_[at];
  ++n_;
  return true;
}

SplineFit Fitter::result() const {
  SplineFit out;
  out.spline.degree = k_;
  out.spline.knots.assign(t_.begin(), t_.begin() + n_);
  const int nc = nk1();
  out.spline.coefficients.resize(dims_);
  for (int d = 0; d < dims_; ++d)
    out.spline.coefficients[d].assign(c_.begin() + static_cast<long>(d) * nc, c_.begin() + static_cast<long>(d + 1) * nc);
  out.u = u_;
  out.fp = fp_;
  return out;
}

// Looks for the p at which f(p) = fp - s is zero. f falls as p grows, from fp0 - s for the single
// polynomial at p = 0 to the negative fpms of the least-squares spline at p = infinity, so a root
// lies between. It needs a_, q_ and interval_ of the current knots.
void Fitter::smooth(double fp0, double fpms) {
  const int nc = nk1();
  const int k1 = k_ + 1;
  const int k2 = k_ + 2;
  const int n8 = n_ - 2 * k1;  // interior knots
  const double acc = kRelativeTolerance * s_;

  // Jumps of the k-th derivative of the B-splines at every interior knot,
  // scaled by the mean knot interval to the power k.
  std::vector<double> b(static_cast<size_t>(n8) * k2, 0.0);
  {
    const double fac = static_cast<double>(nc - k_) / (t_[nc] - t_[k_]);
    for (int it = 0; it < n8; ++it) {
      const int l = k1 + it;
      for (int jj = 0; jj < k2; ++jj) {
        const int lp = it + jj;  // the B-spline on t[lp .. lp + k + 1]
        double prod = 1.0;
        bool first = true;
        for (int i = lp; i <= lp + k1; ++i) {
          // The knot itself would contribute a zero factor. That leaves k + 1 factors, of which
          // all but the first carry fac, hence the power k.
          if (i == l) continue;
          if (first) {
            prod = t_[l] - t_[i];
            first = false;
          } else {
            prod = prod * (t_[l] - t_[i]) * fac;
          }
        }
        b[static_cast<size_t>(it) * k2 + jj] = (t_[lp + k1] - t_[lp]) / prod;
      }
    }
  }

  double p1 = 0.0, f1 = fp0 - s_;
  double p3 = -1.0, f3 = fpms;
  double diag_sum = 0.0;
  for (int i = 0; i < nc; ++i) diag_sum += a_[static_cast<size_t>(i) * k1];
  // The starting guess is the reciprocal of the mean diagonal element, which brings p to the scale
  // of the problem.
  double p = static_cast<double>(nc) / diag_sum;
  // Set once f has been seen clearly negative (ich3) or clearly positive (ich1) at a tried p; that
  // side is then no longer tested.
  bool ich1 = false, ich3 = false;

  // For each p the observation rows and the jump rows (weighted 1/p) are
  // reduced together by plane rotations, taken in the order of their first
  // column, so that no row fills in beyond the band of width k + 2.
  std::vector<double> g(static_cast<size_t>(nc) * k2);
  std::vector<double> cc(c_.size());
  std::vector<double> yi(dims_);
  double h[8];
  auto rotate_in = [&](int start) {
    for (int col = start, used = 0; col < nc && used < k2; ++col, ++used) {
      const double piv = h[0];
      if (piv != 0.0) {
        double* gr = &g[static_cast<size_t>(col) * k2];
        const Rotation rot = make_rotation(piv, gr[0]);
        for (int d = 0; d < dims_; ++d) rotate(rot, yi[d], cc[static_cast<size_t>(d) * nc + col]);
        for (int i = 1; i < k2; ++i) rotate(rot, h[i], gr[i]);
      }
      // Shifting left keeps h[0] at the current column, so h[i] and gr[i] stay aligned.
      for (int i = 1; i < k2; ++i) h[i - 1] = h[i];
      h[k2 - 1] = 0.0;
    }
  };
  for (int iter = 1; iter <= kMaxPSteps; ++iter) {
    // A large p makes the jump rows nearly vanish and leaves the least-squares fit; a small p
    // forces the jumps towards zero and so the curve towards one polynomial.
    const double pinv = 1.0 / p;
    std::fill(g.begin(), g.end(), 0.0);
    std::fill(cc.begin(), cc.end(), 0.0);
    int next_data = 0;
    int next_jump = 0;
    while (next_data < m_ || next_jump < n8) {
      const int data_start = next_data < m_ ? interval_[next_data] - k_ : nc;
      // Merges two lists that are both sorted by first column: a data row starts at its interval
      // minus k, jump row j at column j. On a tie the data row goes first.
      if (next_data < m_ && (next_jump >= n8 || data_start <= next_jump)) {
        const double* qi = &q_[static_cast<size_t>(next_data) * k1];
        for (int i = 0; i < k1; ++i) h[i] = qi[i];
        // A data row has one entry fewer than the band, so the last slot is cleared of the
        // previous row's value.
        h[k1] = 0.0;
        for (int d = 0; d < dims_; ++d) yi[d] = x_[d][next_data];
        rotate_in(data_start);
        ++next_data;
      } else {
        for (int i = 0; i < k2; ++i) h[i] = b[static_cast<size_t>(next_jump) * k2 + i] * pinv;
        std::fill(yi.begin(), yi.end(), 0.0);
        rotate_in(next_jump);
        ++next_jump;
      }
    }
    for (int d = 0; d < dims_; ++d) {
      std::vector<double> rhs(cc.begin() + static_cast<long>(d) * nc, cc.begin() + static_cast<long>(d + 1) * nc);
      back_substitute(g, k2, rhs);
      std::copy(rhs.begin(), rhs.end(), c_.begin() + static_cast<long>(d) * nc);
    }
    // Computed from the points themselves, because the leftovers of the rotations would also
    // contain the jump rows.
    fp_ = residual_sum(c_);
    fpms = fp_ - s_;
    if (std::fabs(fpms) < acc) return;
    if (iter == kMaxPSteps) return;
    const double p2 = p;
    const double f2 = fpms;
    if (!ich3) {
      // f is still too close to its value at the upper end to interpolate, so this p becomes the
      // upper end and is cut to 1/25.
      if (!(f2 - f3 > acc)) {
        // p was too large
        p3 = p2;
        f3 = f2;
        p = p * kStepP;
        // Keeps p above the lower end: for p1 = 1 and p2 = 10 the cut gives 0.4, so p becomes 0.9
        // + 1 = 1.9 instead.
        if (p <= p1) p = p1 * kNineTenths + p2 * kOneTenth;
        continue;
      }
      if (f2 < 0.0) ich3 = true;
    }
    if (!ich1) {
      if (!(f1 - f2 > acc)) {
        // p was too small
        p1 = p2;
        f1 = f2;
        p = p / kStepP;
        // Without a finite upper end, p may grow freely.
        if (p3 < 0.0) continue;
        if (p >= p3) p = p2 * kOneTenth + p3 * kNineTenths;
        continue;
      }
      if (f2 > 0.0) ich1 = true;
    }
    // f must fall strictly between its bracket values; otherwise stop here.
    if (f2 >= f1 || f2 <= f3) return;
    // Root of the rational function (a p + b) / (p + c) through the three
    // points (p3 < 0 stands for p3 = infinity).
    if (p3 < 0.0) {
      p = (p1 * (f1 - f3) * f2 - p2 * (f2 - f3) * f1) / ((f1 - f2) * f3);
    } else {
      const double h1 = f1 * (f2 - f3);
      const double h2 = f2 * (f3 - f1);
      const double h3 = f3 * (f1 - f2);
      p = -(p1 * p2 * h3 + p2 * p3 * h1 + p3 * p1 * h2) / (p1 * h1 + p2 * h2 + p3 * h3);
    }
    // The new point replaces the end where f has the same sign, so the root stays between p1 and
    // p3.
    if (f2 < 0.0) {
      p3 = p2;
      f3 = f2;
    } else {
      p1 = p2;
      f1 = f2;
    }
  }
}

SplineFit Fitter::run() {
  // Chord-length parameters.
  u_.assign(m_, 0.0);
  for (int i = 1; i < m_; ++i) {
    double dist = 0.0;
    for (int d = 0; d < dims_; ++d) {
      const double e = x_[d][i] - x_[d][i - 1];
      dist += e * e;
    }
    u_[i] = u_[i - 1] + std::sqrt(dist);
  }
  const double total = u_[m_ - 1];
  // Catches points that are all equal as well as lengths that overflowed or became NaN, before the
  // division by total.
  if (!(total > 0.0) || !std::isfinite(total)) throw SplineFitError("the points do not span a curve");
  for (int i = 1; i < m_; ++i) u_[i] /= total;
  u_[m_ - 1] = 1.0;
  for (int i = 1; i < m_; ++i)
    if (!(u_[i - 1] < u_[i])) throw SplineFitError("two consecutive points coincide");

  const int k1 = k_ + 1;
  // nmin is the end knots alone, a single polynomial; nmax gives one coefficient per point, which
  // is interpolation. For 10 points and k = 3 they are 8 and 14, and nest is 16.
  const int nmin = 2 * k1;
  const int nmax = m_ + k1;
  const int nest = m_ + 2 * k_;
  const double acc = kRelativeTolerance * s_;
  t_.assign(static_cast<size_t>(nest) + 1, 0.0);

  if (s_ == 0.0) {
    n_ = nmax;
    clamp_ends();
    interpolation_knots();
    least_squares();
    return result();
  }

  n_ = nmin;
  fpint_.assign(static_cast<size_t>(nest) + 1, 0.0);
  nrdata_.assign(static_cast<size_t>(nest) + 1, 0);
  // All points but the first and the last lie inside the single starting interval.
  nrdata_[0] = m_ - 2;
  double fpold = 0.0;
  double fp0 = 0.0;
  int nplus = 0;
  bool polynomial_stage = false;
  double fpms = 0.0;
  bool converged_knots = false;
  for (int iter = 0; iter < m_; ++iter) {
    if (n_ == nmin) polynomial_stage = true;
    clamp_ends();
    least_squares();
    // Kept for smooth, which needs the residual of the single polynomial as its value at p = 0.
    if (polynomial_stage) fp0 = fp_;
    fpms = fp_ - s_;
    if (std::fabs(fpms) < acc) return result();
    if (fpms < 0.0) {
      converged_knots = true;
      break;
    }
    if (n_ == nmax || n_ == nest) return result();
    if (polynomial_stage) {
      nplus = 1;
      polynomial_stage = false;
    } else {
      int npl1 = nplus * 2;
      const double rn = nplus;
      // Estimates the knots still needed from the drop the last ones brought, held between half
      // and double the last count. If 2 knots took the residual from 100 to 80 and s is 30, the
      // estimate is 2 * 50 / 20 = 5, capped at 4.
      if (fpold - fp_ > acc) npl1 = truncate_to_int(rn * fpms / (fpold - fp_));
      nplus = std::min(nplus * 2, std::max({npl1, nplus / 2, 1}));
    }
    fpold = fp_;
    // Must run before the knots change, as it reads the coefficients and intervals of the fit just
    // made.
    residual_shares();
    for (int added = 0; added < nplus; ++added) {
      if (!add_knot()) break;
      if (n_ == nmax) {
        // At this count the knots chosen so far are replaced by the interpolation set, so the next
        // fit passes through the points.
        clamp_ends();
        interpolation_knots();
        break;
      }
      if (n_ == nest) break;
    }
  }
  if (!converged_knots) return result();
  if (polynomial_stage) return result();  // the cubic polynomial fits within s
  smooth(fp0, fpms);
  return result();
}

}  // namespace

SplineFit fit_parametric_spline(const std::vector<std::vector<double>>& coords, double s, int degree) {
  if (degree < 1 || degree > 5) throw SplineFitError("the degree must lie between 1 and 5");
  if (coords.empty()) throw SplineFitError("no coordinates to fit");
  const size_t m = coords[0].size();
  for (const auto& c : coords) {
    if (c.size() != m) throw SplineFitError("coordinate sequences differ in length");
    for (double v : c)
      if (!std::isfinite(v)) throw SplineFitError("a coordinate is not a finite number");
  }
  // At least degree + 1 points keep nmax from falling below nmin.
  if (m <= static_cast<size_t>(degree)) throw SplineFitError("too few points for the spline degree");
  // The negated comparison also refuses NaN.
  if (!(s >= 0.0) || !std::isfinite(s)) throw SplineFitError("the smoothing factor must be a number of at least 0");
  Fitter f(coords, s, degree);
  return f.run();
}

std::vector<std::vector<double>> evaluate_spline(const ParametricSpline& spline, const std::vector<double>& params) {
  const int k = spline.degree;
  const auto& t = spline.knots;
  const int n = static_cast<int>(t.size());
  const int nc = n - k - 1;
  std::vector<std::vector<double>> out(spline.coefficients.size(), std::vector<double>(params.size()));
  double h[8];
  for (size_t pi = 0; pi < params.size(); ++pi) {
    // The interval search below looks at the interior knots only, so x = 1 lands in the last
    // interval, and a parameter outside 0 to 1 continues the first or last polynomial piece.
    const double x = params[pi];
    // interval t[l] <= x < t[l+1], k <= l <= nc - 1
    int l = static_cast<int>(std::upper_bound(t.begin() + k + 1, t.begin() + nc, x) - t.begin()) - 1;
    l = std::clamp(l, k, nc - 1);
    basis_values(t.data(), k, x, l, h);
    for (size_t d = 0; d < spline.coefficients.size(); ++d) {
      // Points at coefficient l - k, the first of the k + 1 that count at x.
      const double* c = spline.coefficients[d].data() + (l - k);
      double v = 0.0;
      for (int j = 0; j <= k; ++j) v += c[j] * h[j];
      out[d][pi] = v;
    }
  }
  return out;
}

}  // namespace lw
