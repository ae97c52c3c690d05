#pragma once
// Reads the 3-D polylines of a saved DXF drawing back (layer and vertices),
// for tests that look at what a build drew.
#include <fstream>
#include <string>
#include <vector>

#include "common/files.h"
#include "common/geometry_types.h"

namespace lw::test {

struct DxfPolyline {
  std::string layer;
  XYZList points;
};

// Every POLYLINE of the file in order, with its VERTEX points.
inline std::vector<DxfPolyline> read_dxf_polylines(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<DxfPolyline> out;
  std::string code, value;
  enum { none, poly, vertex } state = none;
  auto trim = [](std::string s) {
    while (!s.empty() && (s.back() == '\r' || s.back() == ' ')) s.pop_back();
    while (!s.empty() && s.front() == ' ') s.erase(s.begin());
    return s;
  };
  while (std::getline(in, code) && std::getline(in, value)) {
    const int c = std::stoi(trim(code));
    value = trim(value);
    if (c == 0) {
      if (value == "POLYLINE") {
        out.emplace_back();
        state = poly;
      } else if (value == "VERTEX" && state != none) {
        out.back().points.emplace_back();
        state = vertex;
      } else {
        state = none;
      }
    } else if (state == poly && c == 8) {
      out.back().layer = value;
    } else if (state == vertex) {
      XYZ& p = out.back().points.back();
      if (c == 10) p.x = std::stod(value);
      if (c == 20) p.y = std::stod(value);
      if (c == 30) p.z = std::stod(value);
    }
  }
  return out;
}

}  // namespace lw::test
