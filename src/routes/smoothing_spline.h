#pragma once
// Parametric smoothing spline after P. Dierckx: a curve through points in any
// number of dimensions, parameterised by cumulative chord length on [0, 1],
// whose squared distance sum to the points stays within a smoothing factor s.
// Knots are added where the residuals are largest; then the smoothing
// parameter p is sought by rational interpolation until the sum lies within
// 0.1 % of s (at most 20 steps). The result is the spline the search ends on,
// also when it stops at one of its limits.
#include <stdexcept>
#include <vector>

namespace lw {

class SplineFitError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ParametricSpline {
  std::vector<double> knots;                      // n knots, clamped at 0 and 1
  std::vector<std::vector<double>> coefficients;  // per dimension, n - degree - 1 each
  int degree = 3;
};

struct SplineFit {
  ParametricSpline spline;
  std::vector<double> u;  // the parameter of every point
  double fp = 0.0;        // squared distance sum of the returned spline
};

// coords: one sequence per dimension, all of length m. Throws SplineFitError
// when the points cannot be fitted: m <= degree, sequences of unequal length,
// a value that is not finite, or two consecutive equal points.
SplineFit fit_parametric_spline(const std::vector<std::vector<double>>& coords, double s,
                                int degree = 3);

// The curve's values at each parameter: one sequence per dimension.
std::vector<std::vector<double>> evaluate_spline(const ParametricSpline& spline,
                                                 const std::vector<double>& params);

}  // namespace lw
