// Writing a large drawing: 1,000,000 3DFACEs and 100,000 light-weight
// polylines (5 vertices each) into one R2018 DXF file. Reports the time to
// fill the drawing and to save it, the file size and the process's peak
// resident memory. Beside it, a native peer: the same drawing written with
// dxflib (as R2000, the newest version dxflib writes). Each file is read back
// by GDAL's DXF driver (every entity counted, a sample of faces compared)
// before its timing counts, then deleted. The floor: the same entities
// written by a plain buffered writer (no library, no tables: group codes and
// shortest round-trip numbers straight into a 1 MiB stdio buffer).
// bench/dxf_write_baseline.py runs the three back to back in pairs, and
// ezdxf writing the same entities.
#include <benchmark/benchmark.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include <dxflib/dl_dxf.h>
#include <gdal.h>
#include <ogr_api.h>

#include "bench_support.h"
#include "dxf/document.h"

namespace {

// Faces lie 1000 to a row, so this count makes a 1000 x 1000 sheet of 2-unit squares.
// check_with_gdal derives its expected total from the same constants.
constexpr int kFaces = 1'000'000;
constexpr int kPolylines = 100'000;

using lw::bench::peak_rss_mb;

// Stays within 92 to 108. The check recomputes the expected z with this function, so writers and
// check must share it.
double height(double x, double y) { return 100.0 + 5.0 * std::sin(x * 0.01) + 3.0 * std::cos(y * 0.013); }

// Faces go in before polylines because check_with_gdal takes the first entity read back for face
// 0. The coordinate formulas are repeated in write_with_dxflib and write_plain, and all three must
// change together or the files no longer hold the same drawing.
void fill(lw::dxf::Document& doc) {
  doc.add_layer("3D-MESH_3D_DOI", 3);
  doc.add_layer("2D_PLANT_ROWS_DOI", 5, "DASHED", 35);
  auto& msp = doc.modelspace();
  for (int i = 0; i < kFaces; ++i) {
    // Remainder gives the column, integer division the row: i = 1001 gives x = 2.123456789, y =
    // 2.987654321.
    const double x = (i % 1000) * 2.0 + 0.123456789, y = (i / 1000) * 2.0 + 0.987654321;
    msp.add_3dface({x, y, height(x, y)}, {x + 2, y, height(x + 2, y)}, {x + 2, y + 2, height(x + 2, y + 2)},
                   {x, y + 2, height(x, y + 2)}, {.layer = "3D-MESH_3D_DOI"});
  }
  lw::XYList pts(5);
  for (int i = 0; i < kPolylines; ++i) {
    // 500 polylines to a row, 4 units apart. Each spans 4 * 0.75 = 3 units in x, so neighbours
    // leave a gap of 1.
    const double x0 = (i % 500) * 4.0 + 0.31, y0 = (i / 500) * 10.0 + 0.17;
    for (int k = 0; k < 5; ++k) pts[k] = {x0 + k * 0.75, y0 + k * 0.333};
    msp.add_lwpolyline(pts, false, {.layer = "2D_PLANT_ROWS_DOI"});
  }
}

// Reads the file back through GDAL: the entity count must be that of the
// drawing, and the first face's first corner where it was written.
void check_with_gdal(const std::filesystem::path& path) {
  // Drivers must be registered before the open. Each benchmark comes through here, and repeating
  // the call is harmless.
  GDALAllRegister();
  GDALDatasetH ds = GDALOpenEx(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
  lw::bench::require(__func__, ds != nullptr, "GDAL cannot open " + path.string());
  OGRLayerH layer = GDALDatasetGetLayer(ds, 0);
  long long count = 0;
  bool first_ok = false;
  OGR_L_ResetReading(layer);
  // The caller owns each feature, while the geometry and ring handles are borrowed from it, so
  // they are read before OGR_F_Destroy.
  while (OGRFeatureH f = OGR_L_GetNextFeature(layer)) {
    if (count == 0) {
      OGRGeometryH g = OGR_F_GetGeometryRef(f);
      // A face arrives as a polygon, whose points sit in its outer ring, sub-geometry 0. If either
      // is absent, first_ok stays false and the check fails.
      OGRGeometryH ring = g ? OGR_G_GetGeometryRef(g, 0) : nullptr;
      if (ring && OGR_G_GetPointCount(ring) > 0) {
        const double x = OGR_G_GetX(ring, 0), y = OGR_G_GetY(ring, 0), z = OGR_G_GetZ(ring, 0);
        // The tolerance catches rounded output: x written with six decimals would be 0.123457, off
        // by about 2e-7.
        first_ok = std::fabs(x - 0.123456789) < 1e-9 && std::fabs(y - 0.987654321) < 1e-9 &&
                   std::fabs(z - height(0.123456789, 0.987654321)) < 1e-9;
      }
    }
    ++count;
    OGR_F_Destroy(f);
  }
  GDALClose(ds);
  lw::bench::require(__func__, count == kFaces + kPolylines && first_ok,
                     "GDAL read back " + std::to_string(count) + " entities of " + path.string() +
                         (first_ok ? "" : ", the first face misplaced"));
}

void BM_WriteLargeDrawing(benchmark::State& state) {
  const auto path = std::filesystem::temp_directory_path() / "loamwright_bench_large.dxf";
  double fill_s = 0, save_s = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    // The document is built and destroyed inside the iteration, so its destruction counts in the
    // benchmark's own time but in neither fill_s nor save_s.
    lw::dxf::Document doc;
    fill(doc);
    const auto t1 = std::chrono::steady_clock::now();
    doc.save(path);
    const auto t2 = std::chrono::steady_clock::now();
    fill_s += std::chrono::duration<double>(t1 - t0).count();
    save_s += std::chrono::duration<double>(t2 - t1).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["fill_s"] = fill_s / n;
  state.counters["save_s"] = save_s / n;
  state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
  // Read before the GDAL check, so that reading the file back does not raise the figure. The
  // kernel's high-water mark never falls, so anything run earlier in the process is included.
  state.counters["peak_rss_MB"] = peak_rss_mb();
  // A failed check ends the process, so no figure is reported and the file stays in the temporary
  // folder.
  check_with_gdal(path);
  std::filesystem::remove(path);
}
BENCHMARK(BM_WriteLargeDrawing)->Unit(benchmark::kSecond)->Iterations(1);

// The same drawing through dxflib.
void write_with_dxflib(const std::filesystem::path& path) {
  DL_Dxf dxf;
  // out() hands over a writer that the caller must delete, or null when the file cannot be opened.
  std::unique_ptr<DL_WriterA> dw(dxf.out(path.c_str(), DL_Codes::AC1015));
  if (!dw) throw std::runtime_error("dxflib cannot write " + path.string());
  // writeHeader leaves its section open, hence the sectionEnd that follows. dxflib streams
  // straight to the file, so sections and tables must be called in file order.
  dxf.writeHeader(*dw);
  dw->sectionEnd();
  dw->sectionTables();
  dxf.writeVPort(*dw);
  // The table size is written ahead of the entries, so it must match the four writeLinetype calls
  // below. The same holds for the three layers.
  dw->tableLinetypes(4);
  dxf.writeLinetype(*dw, DL_LinetypeData("BYBLOCK", "", 0, 0, 0.0));
  dxf.writeLinetype(*dw, DL_LinetypeData("BYLAYER", "", 0, 0, 0.0));
  dxf.writeLinetype(*dw, DL_LinetypeData("CONTINUOUS", "Solid line", 0, 0, 0.0));
  double dashes[2] = {0.5, -0.25};
  // Two pattern elements, a 0.5 dash and a 0.25 gap (negative), with total length 0.5 + 0.25 =
  // 0.75.
  dxf.writeLinetype(*dw, DL_LinetypeData("DASHED", "Dashed __ __ __", 0, 2, 0.75, dashes));
  dw->tableEnd();
  dw->tableLayers(3);
  dxf.writeLayer(*dw, DL_LayerData("0", 0), DL_Attributes("", 7, 0, "CONTINUOUS", 1.0));
  dxf.writeLayer(*dw, DL_LayerData("3D-MESH_3D_DOI", 0), DL_Attributes("", 3, 0, "CONTINUOUS", 1.0));
  dxf.writeLayer(*dw, DL_LayerData("2D_PLANT_ROWS_DOI", 0), DL_Attributes("", 5, 35, "DASHED", 1.0));
  dw->tableEnd();
  dw->tableStyle(1);
  dxf.writeStyle(*dw, DL_StyleData("standard", 0, 2.5, 1.0, 0.0, 0, 2.5, "txt", ""));
  dw->tableEnd();
  dxf.writeView(*dw);
  dxf.writeUcs(*dw);
  dw->tableAppid(1);
  dxf.writeAppid(*dw, "ACAD");
  dw->tableEnd();
  dxf.writeDimStyle(*dw, 1, 1, 1, 1, 1);
  dxf.writeBlockRecord(*dw);
  dw->tableEnd();
  dw->sectionEnd();
  dw->sectionBlocks();
  dxf.writeBlock(*dw, DL_BlockData("*Model_Space", 0, 0.0, 0.0, 0.0));
  dxf.writeEndBlock(*dw, "*Model_Space");
  dxf.writeBlock(*dw, DL_BlockData("*Paper_Space", 0, 0.0, 0.0, 0.0));
  dxf.writeEndBlock(*dw, "*Paper_Space");
  dw->sectionEnd();
  dw->sectionEntities();
  // Colour 256 and width -1 mean "by layer", so the entities take their look from the layer table.
  const DL_Attributes mesh("3D-MESH_3D_DOI", 256, -1, "BYLAYER", 1.0);
  for (int i = 0; i < kFaces; ++i) {
    const double x = (i % 1000) * 2.0 + 0.123456789, y = (i / 1000) * 2.0 + 0.987654321;
    dxf.write3dFace(*dw,
                    DL_3dFaceData(x, y, height(x, y), x + 2, y, height(x + 2, y), x + 2, y + 2, height(x + 2, y + 2), x,
                                  y + 2, height(x, y + 2)),
                    mesh);
  }
  const DL_Attributes rows("2D_PLANT_ROWS_DOI", 256, -1, "BYLAYER", 1.0);
  for (int i = 0; i < kPolylines; ++i) {
    const double x0 = (i % 500) * 4.0 + 0.31, y0 = (i / 500) * 10.0 + 0.17;
    // The vertex count is written before the vertices, so 5 must equal the number of writeVertex
    // calls in the loop.
    dxf.writePolyline(*dw, DL_PolylineData(5, 0, 0, 0), rows);
    for (int k = 0; k < 5; ++k) dxf.writeVertex(*dw, DL_VertexData(x0 + k * 0.75, y0 + k * 0.333));
    dxf.writePolylineEnd(*dw);
  }
  dw->sectionEnd();
  dxf.writeObjects(*dw);
  dxf.writeObjectsEnd(*dw);
  dw->dxfEOF();
  dw->close();
}

// There is no split into fill and save here, as each entity is written as soon as it is computed.
void BM_WriteLargeDrawingDxflib(benchmark::State& state) {
  const auto path = std::filesystem::temp_directory_path() / "loamwright_bench_large_dxflib.dxf";
  for (auto _ : state) write_with_dxflib(path);
  state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
  check_with_gdal(path);
  std::filesystem::remove(path);
}
BENCHMARK(BM_WriteLargeDrawingDxflib)->Unit(benchmark::kSecond)->Iterations(1);

// The floor: the same entities, nothing but the group codes a reader needs.
class PlainWriter {
 public:
  explicit PlainWriter(const std::filesystem::path& path) : f_(std::fopen(path.c_str(), "wb")) {
    if (!f_) throw std::runtime_error("cannot write " + path.string());
    // Must come before the first write on the stream. With a null buffer the C library allocates
    // the 1 MiB itself.
    std::setvbuf(f_, nullptr, _IOFBF, 1 << 20);
  }
  ~PlainWriter() {
    if (f_) std::fclose(f_);
  }
  // Adds no newline: the caller's string must end with one, or the next group code joins the
  // previous value.
  void text(const char* s) { std::fputs(s, f_); }
  // Writes one group: number(10, 0.5) gives "10", newline, "0.5", newline. The shortest form of a
  // double takes at most 24 characters, so two-digit codes leave ample room in buf.
  void number(int code, double v) {
    char buf[48];
    auto [p, ec] = std::to_chars(buf, buf + 40, code);
    *p++ = '\n';
    p = std::to_chars(p, buf + 47, v).ptr;
    *p++ = '\n';
    std::fwrite(buf, 1, static_cast<std::size_t>(p - buf), f_);
  }
  // fclose flushes what is still buffered, so a failure there shows up in the result. Clearing f_
  // keeps the destructor from closing the stream again.
  bool close() {
    const bool ok = std::fclose(f_) == 0;
    f_ = nullptr;
    return ok;
  }

 private:
  std::FILE* f_;
};

void write_plain(const std::filesystem::path& path) {
  PlainWriter w(path);
  w.text("0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1015\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n");
  for (int i = 0; i < kFaces; ++i) {
    const double x = (i % 1000) * 2.0 + 0.123456789, y = (i / 1000) * 2.0 + 0.987654321;
    w.text("0\n3DFACE\n8\n3D-MESH_3D_DOI\n");
    const double xs[4] = {x, x + 2, x + 2, x}, ys[4] = {y, y, y + 2, y + 2};
    for (int k = 0; k < 4; ++k) {
      // Corner k uses codes 10 + k, 20 + k and 30 + k, so the third corner (k = 2) is written as
      // 12, 22, 32.
      w.number(10 + k, xs[k]);
      w.number(20 + k, ys[k]);
      w.number(30 + k, height(xs[k], ys[k]));
    }
  }
  for (int i = 0; i < kPolylines; ++i) {
    const double x0 = (i % 500) * 4.0 + 0.31, y0 = (i / 500) * 10.0 + 0.17;
    // Code 90 announces five vertices and 70 = 0 leaves the line open. The vertices then repeat
    // codes 10 and 20 unnumbered, so their order alone defines the line.
    w.text("0\nLWPOLYLINE\n8\n2D_PLANT_ROWS_DOI\n90\n5\n70\n0\n");
    for (int k = 0; k < 5; ++k) {
      w.number(10, x0 + k * 0.75);
      w.number(20, y0 + k * 0.333);
    }
  }
  w.text("0\nENDSEC\n0\nEOF\n");
  // Closed explicitly because the destructor would drop the result of the last flush.
  if (!w.close()) throw std::runtime_error("cannot finish " + path.string());
}

void BM_WriteLargeDrawingPlain(benchmark::State& state) {
  const auto path = std::filesystem::temp_directory_path() / "loamwright_bench_large_plain.dxf";
  for (auto _ : state) write_plain(path);
  state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
  check_with_gdal(path);
  std::filesystem::remove(path);
}
BENCHMARK(BM_WriteLargeDrawingPlain)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

// Benchmarks run in registration order within one process, so in a full run BM_WriteLargeDrawing
// reads its peak memory before the other two start.
BENCHMARK_MAIN();
