#pragma once
// An in-memory DXF drawing written as ASCII DXF of version R2018 (AC1032).
//
// The document holds layers, block definitions and the entities of model
// space and of each block. Handles, owner handles and the required tables and
// objects are made when the drawing is written; nothing is written until
// `save` or `write` is called.
//
// Names (layers, blocks) are UTF-8 and compared without regard to case, as
// CAD programs do. A name that is empty or all blanks, longer than 255
// characters, not valid UTF-8, or that holds a control character or one of
// < > / \ " : ; ? * | = ` is refused with std::invalid_argument; so are coordinates that are not
// finite numbers. Entities may name a layer that has no table entry: such a
// layer gets a plain entry (colour 7, continuous) when the drawing is written.
//
// Storage is compact: one small record per entity and its coordinates in one
// array per space, so drawings with millions of faces stay cheap.
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/geometry_types.h"

namespace lw::dxf {

// AutoCAD Color Index values with a meaning of their own.
inline constexpr int kByBlock = 0;
inline constexpr int kByLayer = 256;

// Line weights in 1/100 mm; the special values below, or one of the standard
// weights 0, 5, 9, 13, 15, 18, 20, 25, 30, 35, 40, 50, 53, 60, 70, 80, 90,
// 100, 106, 120, 140, 158, 200, 211.
inline constexpr int kLineweightByLayer = -1;
inline constexpr int kLineweightByBlock = -2;
inline constexpr int kLineweightDefault = -3;

// Layer and colour of one entity: `{.layer = "CONTOUR", .color = 3}`.
// Colour 0 is ByBlock, 1..255 a colour, 256 (the default) ByLayer.
struct Attribs {
  std::string_view layer = "0";
  int color = kByLayer;
};

class Document;

// Model space or one block definition: a list of entities.
class Space {
 public:
  void add_line(const XYZ& start, const XYZ& end, const Attribs& attribs = {});
  // Angles in degrees, counter-clockwise from `start_angle` to `end_angle`.
  void add_arc(const XYZ& center, double radius, double start_angle, double end_angle,
               const Attribs& attribs = {});
  void add_circle(const XYZ& center, double radius, const Attribs& attribs = {});
  // A light-weight polyline in the XY plane; one vertex is allowed.
  void add_lwpolyline(std::span<const XY> points, bool closed, const Attribs& attribs = {});
  // A 3-D polyline (POLYLINE with VERTEX records and SEQEND).
  void add_polyline3d(std::span<const XYZ> points, bool closed, const Attribs& attribs = {});
  // A 3DFACE; the three-point form repeats the third corner as the fourth.
  void add_3dface(const XYZ& a, const XYZ& b, const XYZ& c, const XYZ& d, const Attribs& attribs = {});
  void add_3dface(const XYZ& a, const XYZ& b, const XYZ& c, const Attribs& attribs = {});
  // A reference to an existing block (std::invalid_argument when the block does
  // not exist or when the reference would make a block contain itself).
  void add_insert(std::string_view block_name, const XYZ& insert, const Attribs& attribs = {},
                  double x_scale = 1.0, double y_scale = 1.0, double z_scale = 1.0,
                  double rotation = 0.0);

  // "*Model_Space" or the block's name as given.
  const std::string& name() const { return name_; }
  const XYZ& base_point() const { return base_; }
  size_t entity_count() const { return records_.size(); }

  // Kinds of stored entities (public for the writer).
  enum class Kind : uint8_t { Line, Arc, Circle, LwPolyline, Polyline3d, Face, Insert };
  struct Record {
    uint32_t layer;   // index into the document's entity layer names
    int16_t color;    // ACI, 256 = ByLayer
    Kind kind;
    uint8_t flags;    // 1 = closed
    uint32_t count;   // vertices; for an insert the block index
    uint32_t offset;  // first coordinate in `coords()`
  };
  std::span<const Record> records() const { return records_; }
  // The coordinates of one record: x, y, z of each point (x, y for a
  // light-weight polyline); for an arc centre, radius and the two angles; for
  // a circle centre and radius; for an insert the point, the three scales and
  // the rotation.
  const double* coords(const Record& r) const;
  // All coordinates as one array (a record's lie from its `offset` on). Made
  // on demand as a copy, so it is meant for small drawings such as tests';
  // the span holds until the next entity is added.
  std::span<const double> coords() const;

  Space(const Space&) = delete;
  Space& operator=(const Space&) = delete;

 private:
  friend class Document;
  // Grows the box of this space's own entities (inserts aside).
  void grow(double x, double y, double z);
  Space(Document* doc, std::string name, const XYZ& base, int index);
  // Checks the attributes, stores the record and returns room for its
  // `n_coords` coordinates.
  double* push(Kind kind, const Attribs& attribs, uint32_t count, size_t n_coords, uint8_t flags = 0);

  Document* doc_;
  std::string name_;
  XYZ base_;
  int index_;  // -1 for model space, else the block index
  std::vector<Record> records_;
  // Coordinates live in chunks that grow from 256 to 65,536 doubles (a record
  // that needs more gets a chunk of its own), so that a growing drawing never
  // copies them and a small block stays small. Offsets count through the
  // chunks one after the other.
  static constexpr size_t kChunkSize = size_t{1} << 16;
  std::vector<std::unique_ptr<double[]>> chunks_;
  std::vector<uint64_t> chunk_base_;  // offset of each chunk's first double
  uint64_t end_ = 0;                  // offset past the last chunk
  size_t used_ = 0;                   // doubles used in the current chunk
  size_t cap_ = 0;                    // its size
  size_t next_size_ = 256;            // the size of the next chunk
  mutable std::vector<double> flat_;  // the copy `coords()` hands out
  mutable size_t flat_records_ = static_cast<size_t>(-1);
  // The box of the entities other than inserts, kept as they are added, and
  // the records that are inserts.
  bool has_box_ = false;
  XYZ box_min_{}, box_max_{};
  std::vector<uint32_t> inserts_;
};

// An axis-aligned box in drawing units.
struct Extents {
  XYZ min;
  XYZ max;
};

struct LayerDef {
  std::string name;
  int color = 7;
  std::string linetype = "Continuous";
  int lineweight = kLineweightDefault;
};

class Document {
 public:
  Document();
  ~Document();
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  Space& modelspace() { return *model_; }
  const Space& modelspace() const { return *model_; }

  // Layer table. `add_layer` creates the layer only when no layer of that name
  // (in any case) exists and tells whether it did; an existing layer keeps its
  // properties. Line types: "Continuous" or "DASHED" (any case).
  bool has_layer(std::string_view name) const;
  bool add_layer(std::string_view name, int color = 7, std::string_view linetype = "Continuous",
                 int lineweight = kLineweightDefault);
  const std::vector<LayerDef>& layers() const { return layers_; }

  // Block definitions. `add_block` refuses a name that exists (in any case).
  bool has_block(std::string_view name) const;
  Space& add_block(std::string_view name, const XYZ& base_point = {});
  Space& block(std::string_view name);
  size_t block_count() const { return blocks_.size(); }
  const Space& block_at(size_t index) const { return *blocks_[index]; }

  // Writes the drawing to `path` through a temporary file beside it that is
  // renamed when complete. Throws std::runtime_error when the file cannot be
  // written.
  void save(const std::filesystem::path& path) const;
  // The same, but never over an existing entry: when `path` is taken the
  // drawing goes under the first free name "<stem>_2<ext>", ... Returns the
  // path written.
  std::filesystem::path save_new(const std::filesystem::path& path) const;
  // Writes the drawing as DXF text to `out`.
  void write(std::ostream& out) const;

  // Names used by entities (exact spelling), indexed by Record::layer.
  const std::vector<std::string>& entity_layer_names() const { return entity_layers_; }

  // The box of everything model space shows: its own entities and, for each
  // insert, the box of the block's contents (nested inserts included) moved
  // from the block's base point to the insertion point, scaled and turned as
  // the insert is. Arcs count as their whole circle, so the box may be a
  // little larger than the drawing. Nothing when model space shows nothing.
  std::optional<Extents> extents() const;

 private:
  friend class Space;
  uint32_t intern_layer(std::string_view name);
  bool reaches(size_t from_block, int target) const;

  std::unique_ptr<Space> model_;
  std::vector<std::unique_ptr<Space>> blocks_;
  std::unordered_map<std::string, size_t> block_index_;  // folded name -> index

  std::vector<LayerDef> layers_;
  std::unordered_map<std::string, size_t> layer_index_;  // folded name -> index

  std::vector<std::string> entity_layers_;
  std::unordered_map<std::string, uint32_t> entity_layer_index_;  // exact name -> index
  uint32_t last_layer_ = 0;
};

// Whether a layer or block name may hold the code point `cp`: no control
// character (U+0000..U+001F, U+007F..U+009F) and none of < > / \ " : ; ? * | = `.
bool name_char_allowed(char32_t cp);
// Checks a layer or block name as described above; throws
// std::invalid_argument naming `what` ("layer", "block") otherwise.
void check_name(std::string_view name, std::string_view what);
// Case-folded form used to compare names.
std::string fold_name(std::string_view name);

}  // namespace lw::dxf
