#pragma once
// The ground model of a build run: linear interpolation of the ground
// samples over the Delaunay triangulation of their plan positions, and the
// nearest sample's height where a point lies outside that triangulation.
//
// Samples without a height (NaN) are left out. Samples sharing one plan
// position are merged into one node carrying the mean of their heights.
// Queries are fastest in spatial order: each locate starts from the face the
// previous query ended in.
#include <array>
#include <cstddef>
#include <memory>
#include <vector>

#include "terrain/terrain_grid.h"
#include "common/geometry_types.h"

namespace lw {

class GroundModel {
 public:
  explicit GroundModel(const XYZList& samples);
  ~GroundModel();
  GroundModel(GroundModel&&) noexcept;
  GroundModel& operator=(GroundModel&&) noexcept;
  GroundModel(const GroundModel&) = delete;
  GroundModel& operator=(const GroundModel&) = delete;

  // Distinct plan positions with a height.
  std::size_t node_count() const;
  // True when the nodes span an area (at least three not on one line).
  bool has_triangulation() const;

  // Linear interpolation at each point; NaN outside the triangulation.
  // Throws TerrainError when no triangulation can be made.
  std::vector<double> linear(const XYList& pts) const;
  // The nearest node's height at each point. Throws TerrainError without nodes.
  std::vector<double> nearest(const XYList& pts) const;
  // Linear, then the nearest node's height where linear gives none.
  std::vector<double> linear_then_nearest(const XYList& pts) const;

  // The same over every node of a grid (its z is replaced). Grids are filled
  // face by face; the nearest fill walks the empty nodes in row order.
  void linear(TerrainGrid& grid) const;
  void linear_then_nearest(TerrainGrid& grid) const;

  // The outline of the triangulation (the nodes' convex hull): its corners
  // in order around it, the first not repeated; empty when no triangulation
  // can be made.
  XYList hull() const;

  // The triangles of the triangulation, corners as (x, y, z) of the nodes.
  // Throws TerrainError when no triangulation can be made.
  std::vector<std::array<XYZ, 3>> triangles() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace lw
