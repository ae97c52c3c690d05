// Writes the sample drawing that tests/checks/dxf_check.py reads back with
// ezdxf and GDAL. With LW_DXF_SAMPLE_DIR set, the drawing and a JSON list of
// what was put into it go there; otherwise into a scratch folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "common/files.h"
#include "common/numbers.h"
#include "dxf/document.h"
#include "support/test_support.h"

namespace lw::dxf {
namespace {

// The expected contents as JSON, built beside the drawing from the same inputs.
class Expect {
 public:
  // The closing "]}" of a space is held back until the next one begins, and text() closes the
  // last. Resetting first_entity_ keeps the new array from opening with a comma. Names go in
  // without JSON escaping, so they must hold no quote or backslash.
  void begin_space(const std::string& name, const XYZ& base = {}) {
    if (!first_space_) json_ << "]},\n";
    first_space_ = false;
    first_entity_ = true;
    json_ << "{\"space\": \"" << name << "\", \"base\": [" << num_text(base.x) << ", " << num_text(base.y) << ", "
          << num_text(base.z) << "], \"entities\": [";
  }
  // Needs an earlier begin_space, or the object lands outside an "entities" array. `extra` is
  // pasted in raw after the values, so it has to start with its own comma, as in ", \"closed\":
  // true".
  void entity(const std::string& type, const std::string& layer, int color, const std::vector<double>& values,
              const std::string& extra = "") {
    if (!first_entity_) json_ << ",";
    first_entity_ = false;
    json_ << "\n  {\"type\": \"" << type << "\", \"layer\": \"" << layer << "\", \"color\": " << color
          << ", \"values\": [";
    for (size_t i = 0; i < values.size(); ++i) json_ << (i ? ", " : "") << num_text(values[i]);
    json_ << "]" << extra << "}";
  }
  // Closes the last entity list and its space, then the list of spaces and the root object. At
  // least one begin_space must have run, or the first "]}" has nothing to close.
  std::string text() const { return "{\"spaces\": [\n" + json_.str() + "]}\n]}\n"; }

 private:
  std::ostringstream json_;
  bool first_space_ = true;
  bool first_entity_ = true;
};

// Every add_ call for a block or an entity is matched by hand with an `ex` call, so change both
// together. Colour 256 is DXF's BYLAYER, expected wherever the call sets no colour.
void build_sample(Document& doc, Expect& ex) {
  // Only these three layers are added. Entities below also use others, such as MARKER and
  // TEXT_LAYER, so the sample covers layer names without an add_layer call.
  doc.add_layer("Đường đồng mức", 3);
  doc.add_layer("RANH_GIỚI", 1, "DASHED", 35);
  doc.add_layer("2D_PLANT_ROWS_ĐỒI CHÈ", 5);

  // Three levels of blocks: leaf, label (holds the leaf), group (holds the label).
  Space& leaf = doc.add_block("Khối_Lá", {1.0, 2.0, 0.0});
  // The base point is repeated here because the other spaces rely on the zero default.
  ex.begin_space("Khối_Lá", {1.0, 2.0, 0.0});
  leaf.add_line({0, 0, 0}, {1.5, 0.25, 0}, {.layer = "Đường đồng mức"});
  ex.entity("LINE", "Đường đồng mức", 256, {0, 0, 0, 1.5, 0.25, 0});
  // Colour 0 is BYBLOCK: the circle takes its colour from the insert that places the block.
  leaf.add_circle({0.5, 0.5, 0}, 0.125, {.layer = "0", .color = 0});
  ex.entity("CIRCLE", "0", 0, {0.5, 0.5, 0, 0.125});

  Space& label = doc.add_block("GRP_Nhãn_A1B2");
  ex.begin_space("GRP_Nhãn_A1B2");
  // The block is named in lower case here, while the expectation keeps the spelling given to
  // add_block. The three scales and the angle follow the position in the expected values: 2, 2, 1,
  // 30.
  label.add_insert("khối_lá", {10, 20, 0}, {.layer = "LỚP_KHÔNG_KHAI_BÁO"}, 2.0, 2.0, 1.0, 30.0);
  ex.entity("INSERT", "LỚP_KHÔNG_KHAI_BÁO", 256, {10, 20, 0, 2, 2, 1, 30}, ", \"block\": \"Khối_Lá\"");
  const XY tri[] = {{0, 0}, {3, 0}, {0, 4}};
  // Closed by the flag, not by repeating the first corner: three points give six expected numbers.
  label.add_lwpolyline(tri, true, {.layer = "TEXT_LAYER", .color = 2});
  ex.entity("LWPOLYLINE", "TEXT_LAYER", 2, {0, 0, 3, 0, 0, 4}, ", \"closed\": true");

  Space& group = doc.add_block("Khối_Gốc");
  ex.begin_space("Khối_Gốc");
  // With only a name and a position, the expectation is layer "0", colour 256, scales of 1 and
  // angle 0.
  group.add_insert("GRP_Nhãn_A1B2", {-5, -5, 0});
  ex.entity("INSERT", "0", 256, {-5, -5, 0, 1, 1, 1, 0}, ", \"block\": \"GRP_Nhãn_A1B2\"");
  group.add_arc({0, 0, 0}, 7.5, 15.0, 300.0, {.layer = "RANH_GIỚI"});
  ex.entity("ARC", "RANH_GIỚI", 256, {0, 0, 0, 7.5, 15, 300});

  Space& msp = doc.modelspace();
  ex.begin_space("*Model_Space");
  // 0.30000000000000004 is the double just above 0.3 and needs 17 significant digits to survive;
  // 1e-7 and 1e15 stretch the number format both ways.
  msp.add_line({0.1, 0.2, 0.30000000000000004}, {1e-7, -123456789.123456, 1e15}, {.layer = "Đường đồng mức"});
  ex.entity("LINE", "Đường đồng mức", 256, {0.1, 0.2, 0.30000000000000004, 1e-7, -123456789.123456, 1e15});
  // This arc runs through zero, from 350 to 10 degrees, a sweep of 20. The angles are expected as
  // given, not as 350 to 370.
  msp.add_arc({100, 200, 5}, 12.25, 350.0, 10.0, {.layer = "RANH_GIỚI", .color = 1});
  ex.entity("ARC", "RANH_GIỚI", 1, {100, 200, 5, 12.25, 350, 10});
  msp.add_circle({-50.5, 60.75, 0}, 3.0, {.layer = "lớp không bảng"});
  ex.entity("CIRCLE", "lớp không bảng", 256, {-50.5, 60.75, 0, 3});
  const XY ring[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  msp.add_lwpolyline(ring, true, {.layer = "RANH_GIỚI"});
  ex.entity("LWPOLYLINE", "RANH_GIỚI", 256, {0, 0, 10, 0, 10, 10, 0, 10}, ", \"closed\": true");
  const XY open[] = {{1, 1}, {2, 3}, {5, 8}};
  msp.add_lwpolyline(open, false, {.layer = "2D_PLANT_ROWS_ĐỒI CHÈ", .color = 256});
  ex.entity("LWPOLYLINE", "2D_PLANT_ROWS_ĐỒI CHÈ", 256, {1, 1, 2, 3, 5, 8}, ", \"closed\": false");
  // A polyline of one vertex is expected in the drawing as it stands, neither dropped nor turned
  // into a point.
  const XY single[] = {{7.25, -3.5}};
  msp.add_lwpolyline(single, false, {.layer = "MARKER"});
  ex.entity("LWPOLYLINE", "MARKER", 256, {7.25, -3.5}, ", \"closed\": false");
  const XYZ path[] = {{0, 0, 100.5}, {10, 5, 101.25}, {20, 5, 99.875}};
  msp.add_polyline3d(path, false, {.layer = "3D-MESH_3D_ĐỒI", .color = 4});
  ex.entity("POLYLINE", "3D-MESH_3D_ĐỒI", 4, {0, 0, 100.5, 10, 5, 101.25, 20, 5, 99.875}, ", \"closed\": false");
  const XYZ loop[] = {{0, 0, 1}, {4, 0, 2}, {4, 4, 3}, {0, 4, 4}};
  msp.add_polyline3d(loop, true, {.layer = "Đường đồng mức"});
  ex.entity("POLYLINE", "Đường đồng mức", 256, {0, 0, 1, 4, 0, 2, 4, 4, 3, 0, 4, 4}, ", \"closed\": true");
  msp.add_3dface({0, 0, 10}, {2, 0, 10.5}, {2, 2, 11}, {0, 2, 10.25}, {.layer = "3D-MESH_3D_ĐỒI"});
  ex.entity("3DFACE", "3D-MESH_3D_ĐỒI", 256, {0, 0, 10, 2, 0, 10.5, 2, 2, 11, 0, 2, 10.25});
  // A face given three corners is expected with the third repeated, since a 3DFACE has four: 5, 6,
  // 2 appears twice.
  msp.add_3dface({5, 5, 1}, {6, 5, 1}, {5, 6, 2}, {.layer = "3D-MESH_3D_ĐỒI", .color = 7});
  ex.entity("3DFACE", "3D-MESH_3D_ĐỒI", 7, {5, 5, 1, 6, 5, 1, 5, 6, 2, 5, 6, 2});
  msp.add_insert("Khối_Gốc", {1000, 2000, 0}, {.layer = "RANH_GIỚI"});
  ex.entity("INSERT", "RANH_GIỚI", 256, {1000, 2000, 0, 1, 1, 1, 0}, ", \"block\": \"Khối_Gốc\"");
}

TEST(DxfSample, WritesTheCheckedSample) {
  test::TempDir scratch;
  fs::path dir = scratch.path();
  if (const char* env = std::getenv("LW_DXF_SAMPLE_DIR")) dir = path_from_utf8(env);
  fs::create_directories(dir);

  Document doc;
  Expect ex;
  build_sample(doc, ex);
  const fs::path dxf = dir / "sample.dxf";
  doc.save(dxf);
  write_file_atomic(dir / "sample.expected.json", ex.text());

  const std::string text = read_file_bytes(dxf);
  // rfind with position 0 can match only at the very start, so this is a prefix test.
  EXPECT_EQ(text.rfind("  0\nSECTION\n  2\nHEADER\n  9\n$ACADVER\n  1\nAC1032\n", 0), 0u);
  EXPECT_NE(text.find("Khối_Gốc"), std::string::npos);  // raw UTF-8, no escapes
  // The ending is 8 bytes long: three for the group code, three for EOF and two line feeds.
  EXPECT_EQ(text.substr(text.size() - 8), "  0\nEOF\n");
}

}  // namespace
}  // namespace lw::dxf
