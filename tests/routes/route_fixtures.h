/*
 * Supplies the route tests with synthetic grids and with cases read from a tagged text file. Each
 * line opens with a tag; a case line starts a new record and the lines after it fill that record,
 * so it has to come before them.
 */
#pragma once
// Reader of tests/data/routes/route_cases.txt (tools/make_route_fixtures.py).
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/geometry_types.h"
#include "routes/grid.h"
#include "routes/route_graph.h"
#include "support/grid_fixtures.h"
#include "support/test_support.h"

namespace lw::test {

// A 2 m grid of `rows` x `cols` nodes from (x0, y0) with heights f(x, y).
inline Grid2D make_grid(int rows, int cols, double x0, double y0, const std::function<double(double, double)>& f) {
  // make_terrain_grid takes the column count before the row count, the reverse of this function's
  // order.
  return make_terrain_grid(x0, y0, cols, rows, 2.0, f);
}

struct RouteCase {
  std::string name;
  Grid2D grid;
  std::string poly_wkt;
  XYList points;
  bool has_chain = false;
  std::vector<GridNode> chain;
  XYZList path;
  // nullopt stands for a route stored with a negative count, which differs from a route that has
  // no points.
  std::map<std::string, std::optional<XYZList>> scenario;  // raw routes
  std::vector<std::pair<std::string, XYZList>> smoothed;   // the set's records
};

inline XYZList read_xyz_n(std::istringstream& in, int count) {
  XYZList out;
  for (int i = 0; i < count; ++i) {
    XYZ p;
    in >> p.x >> p.y >> p.z;
    out.push_back(p);
  }
  return out;
}

inline XYZList read_xyz(std::istringstream& in) {
  int count;
  in >> count;
  return read_xyz_n(in, count);
}

inline std::vector<RouteCase> load_route_cases() {
  std::ifstream f(data_path("routes/route_cases.txt"));
  std::vector<RouteCase> cases;
  std::string line;
  while (std::getline(f, line)) {
    std::istringstream in(line);
    std::string tag;
    in >> tag;
    if (tag == "case") {
      cases.emplace_back();
      in >> cases.back().name;
      continue;
    }
    RouteCase& c = cases.back();
    if (tag == "grid") {
      in >> c.grid.x0 >> c.grid.y0 >> c.grid.step >> c.grid.ny >> c.grid.nx;
    } else if (tag == "z") {
      double v;
      while (in >> v) c.grid.z.push_back(v);
    } else if (tag == "poly") {
      // Skips the tag and its space, five characters; the rest is kept whole because WKT contains
      // spaces that >> would split on.
      c.poly_wkt = line.substr(5);
    } else if (tag == "points") {
      XY p;
      while (in >> p.x >> p.y) c.points.push_back(p);
    } else if (tag == "chain") {
      std::string first;
      // The first token is read only to detect an absent chain. In a real chain it is already a
      // row number, so the pairs are read again from a second stream that starts behind the tag.
      if (!(in >> first) || first == "none") continue;
      c.has_chain = true;
      std::istringstream all(line.substr(6));
      GridNode n;
      while (all >> n.row >> n.col) c.chain.push_back(n);
    } else if (tag == "path") {
      c.path = read_xyz(in);
    } else if (tag == "scenario") {
      std::string name;
      int count;
      in >> name >> count;
      if (count < 0)
        c.scenario[name] = std::nullopt;
      else
        c.scenario[name] = read_xyz_n(in, count);
    } else if (tag == "smoothed") {
      std::string name;
      in >> name;
      c.smoothed.emplace_back(name, read_xyz(in));
    }
  }
  return cases;
}

}  // namespace lw::test
