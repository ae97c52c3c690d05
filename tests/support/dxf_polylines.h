#pragma once
// Reads the entities of a saved DXF drawing back (type, layer, block and
// points), for tests that look at what a build drew.
#include <fstream>
#include <string>
#include <vector>

#include "common/files.h"
#include "common/geometry_types.h"

namespace lw::test {

struct DxfEntity {
  std::string type;   // "POLYLINE", "LWPOLYLINE", "3DFACE", "LINE", ...
  std::string layer;
  std::string block;  // the block that holds it; empty in the ENTITIES section
  int flags = 0;      // group 70 (1: closed polyline)
  XYZList points;     // a polyline's vertices; a face's or line's corners
};

// Every entity of the ENTITIES and BLOCKS sections in file order; a
// POLYLINE gets its VERTEX points.
inline std::vector<DxfEntity> read_dxf_entities(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<DxfEntity> out;
  std::string code, value, section, block;
  enum { none, entity, vertex, block_header } state = none;
  auto trim = [](std::string s) {
    while (!s.empty() && (s.back() == '\r' || s.back() == ' ')) s.pop_back();
    while (!s.empty() && s.front() == ' ') s.erase(s.begin());
    return s;
  };
  auto point = [&](std::size_t k) -> XYZ& {
    XYZList& pts = out.back().points;
    if (pts.size() <= k) pts.resize(k + 1);
    return pts[k];
  };
  bool section_name = false;
  while (std::getline(in, code) && std::getline(in, value)) {
    const int c = std::stoi(trim(code));
    value = trim(value);
    if (c == 0) {
      section_name = value == "SECTION";
      if (value == "VERTEX" && state != none && !out.empty() && out.back().type == "POLYLINE") {
        out.back().points.emplace_back();
        state = vertex;
      } else if (value == "BLOCK") {
        state = block_header;
      } else if (value == "ENDBLK") {
        block.clear();
        state = none;
      } else if ((section == "ENTITIES" || section == "BLOCKS") && value != "SECTION" && value != "ENDSEC" &&
                 value != "SEQEND" && value != "VERTEX") {
        out.push_back({value, "", block, 0, {}});
        state = entity;
      } else {
        state = none;
      }
      continue;
    }
    if (section_name && c == 2) {
      section = value;
      section_name = false;
      continue;
    }
    if (state == block_header && c == 2) block = value;
    if (state == entity) {
      DxfEntity& e = out.back();
      if (c == 8) e.layer = value;
      if (c == 70) e.flags = std::stoi(value);
      if (e.type == "LWPOLYLINE") {
        if (c == 10) e.points.push_back({std::stod(value), 0.0, 0.0});
        if (c == 20 && !e.points.empty()) e.points.back().y = std::stod(value);
      } else if (e.type != "POLYLINE") {
        if (c >= 10 && c <= 13) point(static_cast<std::size_t>(c - 10)).x = std::stod(value);
        if (c >= 20 && c <= 23) point(static_cast<std::size_t>(c - 20)).y = std::stod(value);
        if (c >= 30 && c <= 33) point(static_cast<std::size_t>(c - 30)).z = std::stod(value);
      }
    } else if (state == vertex) {
      XYZ& p = out.back().points.back();
      if (c == 10) p.x = std::stod(value);
      if (c == 20) p.y = std::stod(value);
      if (c == 30) p.z = std::stod(value);
    }
  }
  return out;
}

struct DxfPolyline {
  std::string layer;
  XYZList points;
};

// Every POLYLINE of the file in order, with its VERTEX points.
inline std::vector<DxfPolyline> read_dxf_polylines(const fs::path& path) {
  std::vector<DxfPolyline> out;
  for (DxfEntity& e : read_dxf_entities(path))
    if (e.type == "POLYLINE") out.push_back({std::move(e.layer), std::move(e.points)});
  return out;
}

}  // namespace lw::test
