/*
 * Tests the DXF document from both sides: through its in-memory records and through the text it
 * writes. Layers, blocks and entities are added, then the text is read back as pairs of group code
 * and value to check names, handles, numbers and extents. Input is validated when it is added, so
 * a refused call throws and must leave no entity behind. The last tests save to disk and check
 * what remains in the folder after success and after a failed write.
 */
#include "dxf/document.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <sstream>

#ifndef _WIN32
#include <csignal>
#include <sys/resource.h>
#endif

#include "common/files.h"
#include "support/test_support.h"

namespace lw::dxf {
namespace {

std::string text_of(const Document& doc) {
  std::ostringstream out;
  doc.write(out);
  return out.str();
}

// The value lines that follow a group code, in file order.
std::vector<std::string> values_of(const std::string& text, int code) {
  // A text DXF alternates code lines and value lines, so the text must be read from a code line
  // onwards; starting one line off would swap the two. stoi skips the blanks that pad short codes.
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string c, v;
  while (std::getline(in, c) && std::getline(in, v))
    if (std::stoi(c) == code) out.push_back(v);
  return out;
}

TEST(DxfDocument, RefusesBadNames) {
  // Covers the empty name, reserved punctuation, control characters including DEL, invalid UTF-8
  // and a name of blanks only.
  const char* bad[] = {"",           "a<b",        "a>b",  "a/b", "a\\b", "a\"b", "a:b", "a;b", "a?b",
                       "a*b",        "a|b",        "a=b",  "a`b", "tab\there", "new\nline", "\x7f",
                       "bad\xff utf8", "   "};
  for (const char* name : bad) {
    Document doc;
    EXPECT_THROW(doc.add_layer(name), std::invalid_argument) << name;
    EXPECT_THROW(doc.add_block(name), std::invalid_argument) << name;
    EXPECT_THROW(doc.modelspace().add_line({0, 0, 0}, {1, 1, 1}, {.layer = name}), std::invalid_argument) << name;
    // The layer name is refused before the line is recorded.
    EXPECT_EQ(doc.modelspace().entity_count(), 0u) << name;
  }
  Document doc;
  // 255 is the longest accepted length; one more is refused.
  EXPECT_THROW(doc.add_layer(std::string(256, 'A')), std::invalid_argument);
  EXPECT_TRUE(doc.add_layer(std::string(255, 'A')));
  EXPECT_TRUE(doc.add_layer("Đồi chè - lô 1 (mới), #2 & 'x' _ . ~"));
  // Leading and trailing blanks are allowed as long as the name holds something else.
  EXPECT_TRUE(doc.add_layer(" spaced name "));
}

TEST(DxfDocument, RefusesNonFiniteNumbersWithAClearMessage) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  Document doc;
  Space& msp = doc.modelspace();
  // The bad number sits in the last vertex, so a check of the first point alone would miss it.
  const XY xy_bad[] = {{0, 0}, {nan, 1}};
  const XYZ xyz_bad[] = {{0, 0, 0}, {1, 1, -inf}};
  // Caught by hand instead of with EXPECT_THROW, because the message text is checked too.
  try {
    msp.add_line({0, 0, 0}, {1, nan, 0});
    FAIL() << "NaN accepted";
  } catch (const std::invalid_argument& e) {
    EXPECT_NE(std::string(e.what()).find("not a finite number"), std::string::npos) << e.what();
  }
  EXPECT_THROW(msp.add_arc({0, 0, 0}, inf, 0, 90), std::invalid_argument);
  EXPECT_THROW(msp.add_arc({0, 0, 0}, 1, nan, 90), std::invalid_argument);
  EXPECT_THROW(msp.add_circle({inf, 0, 0}, 1), std::invalid_argument);
  EXPECT_THROW(msp.add_circle({0, 0, 0}, 0.0), std::invalid_argument);
  EXPECT_THROW(msp.add_lwpolyline(xy_bad, false), std::invalid_argument);
  EXPECT_THROW(msp.add_lwpolyline(std::span<const XY>{}, false), std::invalid_argument);
  EXPECT_THROW(msp.add_polyline3d(xyz_bad, true), std::invalid_argument);
  EXPECT_THROW(msp.add_3dface({0, 0, 0}, {1, 0, 0}, {0, 1, nan}), std::invalid_argument);
  // 257 and -1 lie just outside the DXF entity colours, which run from 0 to 256. Layers are
  // stricter: 0 is refused below.
  EXPECT_THROW(msp.add_line({0, 0, 0}, {1, 1, 1}, {.color = 257}), std::invalid_argument);
  EXPECT_THROW(msp.add_line({0, 0, 0}, {1, 1, 1}, {.color = -1}), std::invalid_argument);
  EXPECT_EQ(msp.entity_count(), 0u);
  EXPECT_THROW(doc.add_layer("L", 0), std::invalid_argument);
  EXPECT_THROW(doc.add_layer("L", 7, "DOTTED"), std::invalid_argument);
  // 36 is not one of the fixed DXF lineweights; 35, used in the next test, is.
  EXPECT_THROW(doc.add_layer("L", 7, "Continuous", 36), std::invalid_argument);
  EXPECT_FALSE(doc.has_layer("L"));
}

TEST(DxfDocument, LayersAreCreatedOnlyWhenAbsentIgnoringCase) {
  Document doc;
  EXPECT_TRUE(doc.has_layer("0"));
  // Layer "0" exists in a new document, so adding it reports false.
  EXPECT_FALSE(doc.add_layer("0", 3));
  // The linetype is matched ignoring case and stored in its table spelling, "DASHED".
  EXPECT_TRUE(doc.add_layer("Đồi Chè", 3, "dashed", 35));
  // Folding has to cover Vietnamese letters such as Đ and È; an ASCII-only comparison would create
  // a second layer.
  EXPECT_TRUE(doc.has_layer("đồi chè"));
  EXPECT_TRUE(doc.has_layer("ĐỒI CHÈ"));
  // The second add leaves the first definition alone: the colour stays 3 and the spelling stays as
  // first given.
  EXPECT_FALSE(doc.add_layer("ĐỒI CHÈ", 1));
  ASSERT_EQ(doc.layers().size(), 2u);
  EXPECT_EQ(doc.layers()[1].name, "Đồi Chè");
  EXPECT_EQ(doc.layers()[1].color, 3);
  EXPECT_EQ(doc.layers()[1].linetype, "DASHED");
  EXPECT_EQ(doc.layers()[1].lineweight, 35);
}

TEST(DxfDocument, LayersNamedOnlyByEntitiesGetOneTableEntry) {
  Document doc;
  doc.add_layer("Ranh", 2);
  doc.modelspace().add_line({0, 0, 0}, {1, 0, 0}, {.layer = "RANH"});
  doc.modelspace().add_line({0, 0, 0}, {1, 0, 0}, {.layer = "Lô Mới"});
  doc.modelspace().add_line({0, 0, 0}, {1, 0, 0}, {.layer = "LÔ MỚI"});
  EXPECT_FALSE(doc.has_layer("Lô Mới"));  // the table is only completed in the file
  const std::string text = text_of(doc);
  // Code 2 carries names in the tables, while entities name their layer under code 8, so the three
  // lines do not add to these counts.
  auto layer_names = values_of(text, 2);
  int ranh = 0, lo = 0;
  for (const auto& n : layer_names) {
    // Either spelling counts, so a total of 1 means one entry for the layer whichever spelling was
    // written.
    ranh += n == "Ranh" || n == "RANH";
    lo += n == "Lô Mới" || n == "LÔ MỚI";
  }
  EXPECT_EQ(ranh, 1);
  EXPECT_EQ(lo, 1);
}

TEST(DxfDocument, BlocksAreUniqueIgnoringCaseAndNeverContainThemselves) {
  Document doc;
  // The reference is used again after two more blocks are added, so growing the block list must
  // not move existing spaces.
  Space& a = doc.add_block("Khối A");
  EXPECT_TRUE(doc.has_block("KHỐI A"));
  EXPECT_THROW(doc.add_block("khối a"), std::invalid_argument);
  // Reserved: DXF itself uses this name for the modelspace block.
  EXPECT_THROW(doc.add_block("*Model_Space"), std::invalid_argument);
  EXPECT_THROW(doc.modelspace().add_insert("missing", {0, 0, 0}), std::invalid_argument);
  Space& b = doc.add_block("B");
  Space& c = doc.add_block("C");
  // Builds the chain C -> B -> A. The insert finds its block ignoring case, just as has_block
  // does.
  b.add_insert("khối a", {0, 0, 0});
  c.add_insert("B", {0, 0, 0});
  EXPECT_THROW(a.add_insert("C", {0, 0, 0}), std::invalid_argument);  // A -> C -> B -> A
  EXPECT_THROW(a.add_insert("Khối A", {0, 0, 0}), std::invalid_argument);
  EXPECT_EQ(a.entity_count(), 0u);
  EXPECT_EQ(&doc.block("c"), &c);
}

TEST(DxfDocument, NumbersRoundTripExactly) {
  Document doc;
  // Includes the smallest subnormal, the largest finite double and negative zero, so the writer
  // needs enough digits and must keep the sign.
  const double values[] = {0.1, 1.0 / 3.0, -123456789.123456789, 1e-300, 5e-324, 1.7976931348623157e308, -0.0, 2.0};
  for (double v : values) doc.modelspace().add_line({v, 0, 0}, {0, 0, 0});
  const std::string text = text_of(doc);
  // LINE start x values are the code 10 values after each "AcDbLine".
  std::vector<double> got;
  std::istringstream in(text);
  std::string c, v;
  bool in_line = false;
  while (std::getline(in, c) && std::getline(in, v)) {
    // Code 100 opens a subclass section, so in_line holds only within "AcDbLine". Without it, the
    // code 10 points of the header and other objects would be collected too.
    if (std::stoi(c) == 100) in_line = v == "AcDbLine";
    else if (in_line && std::stoi(c) == 10) got.push_back(std::strtod(v.c_str(), nullptr));
  }
  ASSERT_EQ(got.size(), std::size(values));
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i], values[i]);
    // -0.0 == 0.0 is true, so a lost sign shows only here.
    EXPECT_EQ(std::signbit(got[i]), std::signbit(values[i]));
  }
}

TEST(DxfDocument, KeepsCoordinatesOfLongAndManyEntities) {
  // A polyline longer than one storage chunk, entities before and after it,
  // and enough faces to fill several chunks.
  Document doc;
  Space& msp = doc.modelspace();
  msp.add_line({1, 2, 3}, {4, 5, 6});
  XYZList long_line;
  for (int i = 0; i < 40000; ++i) long_line.push_back({i * 0.5, -i * 0.25, i % 7 * 1.0});
  msp.add_polyline3d(long_line, false);
  for (int i = 0; i < 20000; ++i) msp.add_3dface({i * 1.0, 0, 0}, {i + 1.0, 0, 0}, {i + 1.0, 1, 2}, {i * 1.0, 1, 3});
  const XY tail[] = {{7, 8}};
  msp.add_lwpolyline(tail, false);
  const auto recs = msp.records();
  // 1 line + 1 polyline + 20000 faces + 1 tail. The faces therefore take records 2 to 20001, and
  // the tail is record 20002.
  ASSERT_EQ(recs.size(), 20003u);
  EXPECT_EQ((std::vector<double>(msp.coords(recs[0]), msp.coords(recs[0]) + 6)), (std::vector<double>{1, 2, 3, 4, 5, 6}));
  // A record's coordinates are contiguous however long it is: vertex 39999 starts at 3 * 39999 =
  // 119997.
  const double* pl = msp.coords(recs[1]);
  EXPECT_EQ(pl[3 * 39999], 39999 * 0.5);
  EXPECT_EQ(pl[3 * 39999 + 1], -39999 * 0.25);
  // The face made with i = 19999. Its four corners fill 12 numbers, and index 11 is the z of the
  // last corner.
  const double* face = msp.coords(recs[20001]);
  EXPECT_EQ(face[0], 19999.0);
  EXPECT_EQ(face[11], 3.0);
  // An LWPOLYLINE stores two numbers per vertex, so index 1 is the y of its single point.
  EXPECT_EQ(msp.coords(recs[20002])[1], 8.0);
  // The one-array view agrees with the per-record one.
  const auto all = msp.coords();
  for (size_t i : {size_t{0}, size_t{1}, size_t{2}, size_t{5000}, size_t{20001}, size_t{20002}})
    EXPECT_EQ(all[recs[i].offset + 1], msp.coords(recs[i])[1]) << i;
  const std::string text = text_of(doc);
  // The last vertex of the long line: 39999 * 0.5 = 19999.5, -39999 * 0.25 = -9999.75 and 39999 %
  // 7 = 1.
  EXPECT_NE(text.find(" 10\n19999.5\n 20\n-9999.75\n 30\n1.0\n"), std::string::npos);
}

TEST(DxfDocument, HandlesAreUniqueAndBelowTheSeed) {
  Document doc;
  // An entity inside a block needs a handle that is unique across the whole file, not just within
  // its block.
  doc.add_block("B").add_circle({0, 0, 0}, 1);
  const XYZ pts[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 1}};
  doc.modelspace().add_polyline3d(pts, false);
  doc.modelspace().add_insert("B", {1, 1, 0});
  const std::string text = text_of(doc);
  auto seed_pos = text.find("$HANDSEED\n  5\n");
  ASSERT_NE(seed_pos, std::string::npos);
  // The matched text is 14 characters long, so the hexadecimal seed starts right behind it.
  const unsigned long seed = std::stoul(text.substr(seed_pos + 14, 16), nullptr, 16);
  std::set<unsigned long> handles;
  std::istringstream in(text);
  std::string c, v;
  bool header = true;
  while (std::getline(in, c) && std::getline(in, v)) {
    // The first ENDSEC closes the header. Until then code 5 holds the seed itself, which is not
    // the handle of an object.
    if (v == "ENDSEC") header = false;
    const int code = std::stoi(c);
    // Dimension styles carry their handle under 105 instead of 5.
    if (!header && (code == 5 || code == 105)) {
      const unsigned long h = std::stoul(v, nullptr, 16);
      EXPECT_TRUE(handles.insert(h).second) << "duplicate handle " << v;
      EXPECT_LT(h, seed);
    }
  }
  // Every owner and pointer names an existing handle (or 0 for the top).
  std::istringstream in2(text);
  // A second pass is needed because a pointer may name an object written further down, so the set
  // of handles must be complete first.
  while (std::getline(in2, c) && std::getline(in2, v)) {
    const int code = std::stoi(c);
    if (code == 330 || code == 340 || code == 350 || code == 331 || code == 390) {
      const unsigned long h = std::stoul(v, nullptr, 16);
      EXPECT_TRUE(h == 0 || handles.count(h)) << "dangling " << code << " " << v;
    }
  }
}

// The header's extents and the active view cover block contents where they
// are inserted, not only the insertion points.
TEST(DxfDocument, ExtentsCoverInsertedBlockContents) {
  Document doc;
  EXPECT_FALSE(doc.extents().has_value());
  // A leaf block two levels down, with a base point of its own.
  Space& leaf = doc.add_block("LEAF", {1, 0, 0});
  const XY square[] = {{1, 0}, {3, 0}, {3, 2}, {1, 2}};
  leaf.add_lwpolyline(square, true);
  Space& mid = doc.add_block("MID");
  // The base point (1, 0) shifts the square from x 1..3 to 0..2, so this insert covers x 100..102,
  // y 0..2 and sets the right and upper limits below.
  mid.add_insert("LEAF", {100, 0, 0});
  // Scaled by 2 and turned by 90 degrees: the leaf's (0..2, 0..2) about its
  // base becomes x in -4..0, y in 0..4 about (100, 0).
  Space& top = doc.add_block("TOP");
  top.add_insert("MID", {0, 0, 0}, {}, 1, 1, 1, 0);
  // Scaled and turned, the square covers x -4..0, y 0..4 about the insertion point: x -54..-50, y
  // -20..-16 at height 5. That sets the left and lower limits and the largest z.
  top.add_insert("LEAF", {-50, -20, 5}, {}, 2, 2, 1, 90);
  doc.add_block("EMPTY");
  Space& msp = doc.modelspace();
  msp.add_insert("TOP", {0, 0, 0});
  // If insertion points counted by themselves, this one would pull the minimum to -1000.
  msp.add_insert("EMPTY", {-1000, -1000, 0});  // shows nothing
  msp.add_line({0, 0, 0}, {1, 1, 0});

  const auto ext = doc.extents();
  ASSERT_TRUE(ext.has_value());
  EXPECT_NEAR(ext->min.x, -54.0, 1e-9);
  EXPECT_NEAR(ext->min.y, -20.0, 1e-9);
  EXPECT_NEAR(ext->max.x, 102.0, 1e-9);
  EXPECT_NEAR(ext->max.y, 2.0, 1e-9);
  EXPECT_NEAR(ext->min.z, 0.0, 1e-9);
  EXPECT_NEAR(ext->max.z, 5.0, 1e-9);

  const std::string text = text_of(doc);
  auto header_point = [&](const std::string& var) {
    // The point follows its variable name as code, x, code, y, so the reads below must keep that
    // order.
    const auto at = text.find(var + "\n");
    EXPECT_NE(at, std::string::npos) << var;
    std::istringstream in(text.substr(at + var.size() + 1));
    std::string c, x, c2, y;
    std::getline(in, c);
    std::getline(in, x);
    std::getline(in, c2);
    std::getline(in, y);
    return XY{std::stod(x), std::stod(y)};
  };
  const XY mn = header_point("$EXTMIN"), mx = header_point("$EXTMAX");
  EXPECT_NEAR(mn.x, -54.0, 1e-9);
  EXPECT_NEAR(mn.y, -20.0, 1e-9);
  EXPECT_NEAR(mx.x, 102.0, 1e-9);
  EXPECT_NEAR(mx.y, 2.0, 1e-9);
  // The active view: centred on the box, tall and wide enough for it.
  const std::string vport = text.substr(text.find("\n  2\n*Active") + 1);
  // The text starts at the active view's own name pair, so the first match of each code belongs to
  // that view. The + 1 above drops the line break and keeps codes and values in step.
  const double cx = std::stod(values_of(vport, 12).at(0)), cy = std::stod(values_of(vport, 22).at(0));
  const double height = std::stod(values_of(vport, 40).at(0)), aspect = std::stod(values_of(vport, 41).at(0));
  // Centre of the box: (-54 + 102) / 2 = 24 and (-20 + 2) / 2 = -9.
  EXPECT_NEAR(cx, 24.0, 1e-9);
  EXPECT_NEAR(cy, -9.0, 1e-9);
  // The box is 2 - (-20) = 22 high and 102 - (-54) = 156 wide. Code 41 is width over height, so
  // the product is the visible width.
  EXPECT_GE(height, 22.0);
  EXPECT_GE(height * aspect, 156.0);
}

TEST(DxfDocument, SaveLeavesOnlyTheFinishedFile) {
  test::TempDir dir;
  Document doc;
  doc.modelspace().add_line({0, 0, 0}, {1, 1, 0});
  const fs::path target = dir / "Bản vẽ 2D.dxf";
  doc.save(target);
  // The second save must replace the existing file; the count below shows that neither a copy nor
  // a temporary file stays.
  doc.save(target);
  int entries = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1);
  // Writing the same document twice gives the same bytes, with no line-end conversion on the way
  // to disk.
  EXPECT_EQ(read_file_bytes(target), text_of(doc));
  // Missing folders are not created by save.
  EXPECT_THROW(doc.save(dir / "no/such/folder/x.dxf"), std::runtime_error);
}

#ifndef _WIN32
TEST(DxfDocument, AFailedSaveNamesTheFileAndTheSystemsReason) {
  // A file size limit makes the writes fail half way, as a full disk does.
  test::TempDir dir;
  Document doc;
  // Enough lines to go far beyond the 4096 bytes allowed below.
  for (int i = 0; i < 2000; ++i) doc.modelspace().add_line({0, 0, 0}, {1.0 * i, 1, 0});
  const fs::path target = dir / "3D_Result_contour_DuAn_.dxf";
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  // Only the soft limit is lowered; the hard one stays, so the old value can be put back without
  // special rights.
  rlimit small = old;
  small.rlim_cur = 4096;
  // By default SIGXFSZ ends the process. Ignored, it lets the write fail with an error code that
  // save can report.
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string what;
  // The exception is held in a string and checked after the limit is restored, because the limit
  // applies to the whole process, later tests included.
  try {
    doc.save(target);
  } catch (const std::runtime_error& e) {
    what = e.what();
  }
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(what, "Không thể ghi tệp: " + path_to_utf8(target) + " (File too large)");
  // The partly written file must be gone too, not just absent under the target name.
  EXPECT_TRUE(fs::is_empty(dir.path()));
}
#endif

}  // namespace
}  // namespace lw::dxf
