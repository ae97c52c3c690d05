/*
 * Holds a DXF drawing in memory: a Document owns layers, blocks and the model space, and each
 * Space stores its entities as small records with their coordinates in separate chunks. The add_
 * methods check their input first, then reserve a record and its room through push(), fill in the
 * numbers and widen the space's own box. Inserts refer to blocks by index, so a block must exist
 * before it is inserted, and cycles are refused at that moment. Document::extents() relies on this
 * when it combines the boxes of nested blocks.
 */
#include "dxf/document.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>

#include "common/numbers.h"
#include "common/unicode.h"

namespace lw::dxf {

namespace {

constexpr std::string_view kForbiddenNameChars = "<>/\\\":;?*|=`";

void check_finite(double v, std::string_view what) {
  if (!std::isfinite(v))
    throw std::invalid_argument("DXF: " + std::string(what) + " is not a finite number (" + num_text(v) + ")");
}

void check_point(const XYZ& p, std::string_view what) {
  check_finite(p.x, what);
  check_finite(p.y, what);
  check_finite(p.z, what);
}

// Entities may use 0 and 256, the index values for "by block" and "by layer"; add_layer() allows a
// layer itself only 1 to 255.
void check_color(int color) {
  if (color < 0 || color > 256)
    throw std::invalid_argument("DXF: colour " + std::to_string(color) + " is not an AutoCAD colour index (0..256)");
}

// The negative entries are markers, not widths. add_layer() additionally turns away the by-layer
// and by-block ones, which mean nothing on a layer.
bool valid_lineweight(int lw) {
  static constexpr int kWeights[] = {-3, -2, -1, 0, 5, 9, 13, 15, 18, 20, 25, 30, 35, 40,
                                     50, 53, 60, 70, 80, 90, 100, 106, 120, 140, 158, 200, 211};
  return std::find(std::begin(kWeights), std::end(kWeights), lw) != std::end(kWeights);
}

}  // namespace

bool name_char_allowed(char32_t cp) {
  if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) return false;
  // Code points from 0x80 up are accepted before the cast to char, which would otherwise cut them
  // down and could match a forbidden ASCII character by chance.
  return cp >= 0x80 || kForbiddenNameChars.find(static_cast<char>(cp)) == std::string_view::npos;
}

// The order matters: UTF-8 validity is settled before anything decodes the name, and the limit of
// 255 counts code points, so 200 two-byte letters pass although they take 400 bytes.
void check_name(std::string_view name, std::string_view what) {
  const std::string w(what);
  if (name.empty()) throw std::invalid_argument("DXF: empty " + w + " name");
  if (!is_valid_utf8(name)) throw std::invalid_argument("DXF: " + w + " name is not valid UTF-8");
  if (code_point_count(name) > 255)
    throw std::invalid_argument("DXF: " + w + " name longer than 255 characters: " + std::string(name));
  for (char32_t cp : utf8_to_u32(name)) {
    if (name_char_allowed(cp)) continue;
    if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0))
      throw std::invalid_argument("DXF: " + w + " name holds a control character: \"" + std::string(name) + "\"");
    // A refused character that is not a control character comes from the ASCII list, so it fits in
    // one char for the message.
    throw std::invalid_argument("DXF: " + w + " name holds the character '" + std::string(1, static_cast<char>(cp)) +
                                  "' that CAD programs refuse: \"" + std::string(name) + "\"");
  }
  if (name.find_first_not_of(' ') == std::string_view::npos)
    throw std::invalid_argument("DXF: " + w + " name made of blanks only");
}

// Gives the key under which layers and blocks are looked up, so names differing only in case count
// as the same: "Road" and "ROAD" both give "ROAD". Names with other characters are normalised
// first, so a letter with a combining accent matches its precomposed form. Pure ASCII names skip
// that work.
std::string fold_name(std::string_view name) {
  bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) {
    std::string out(name);
    for (char& c : out)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
  }
  return upper(nfc(name));
}

// ---------------------------------------------------------------- Space

Space::Space(Document* doc, std::string name, const XYZ& base, int index)
    : doc_(doc), name_(std::move(name)), base_(base), index_(index) {}

// Appends one record and returns the room for its n_coords numbers, which the caller must fill.
// Callers validate coordinates beforehand, because the record already exists when this returns.
// `count` is the vertex count for polylines but the block index for inserts.
double* Space::push(Kind kind, const Attribs& attribs, uint32_t count, size_t n_coords, uint8_t flags) {
  check_color(attribs.color);
  const uint32_t layer = doc_->intern_layer(attribs.layer);
  uint64_t offset;
  double* room;
  // A new chunk starts when the current one lacks room, since a record's coordinates must lie in
  // one piece. The unused tail of the old chunk stays zero and still counts in the offsets.
  // Existing chunks are never moved or enlarged, so earlier coordinates stay where they are.
  if (n_coords > kChunkSize || used_ + n_coords > cap_) {
    const size_t size = n_coords > kChunkSize ? n_coords : std::max(next_size_, n_coords);
    // Records keep their offset in 32 bits, so the space's total, unused tails included, must fit
    // before a chunk is added.
    if (end_ + size > std::numeric_limits<uint32_t>::max())
      throw std::length_error("DXF: too many coordinates in one space");
    std::unique_ptr<double[]> chunk(new double[size]());
    chunk_base_.push_back(end_);
    // chunk_base_ and chunks_ must stay the same length; if the second push fails, the first is
    // undone.
    try {
      chunks_.push_back(std::move(chunk));
    } catch (...) {
      chunk_base_.pop_back();
      throw;
    }
    end_ += size;
    // A record larger than kChunkSize gets a chunk of exactly its own size. Setting used_ and cap_
    // to 0 marks that chunk as full.
    if (n_coords > kChunkSize) {
      used_ = cap_ = 0;  // the next record starts a new chunk
    } else {
      cap_ = size;
      used_ = 0;
      // Chunk sizes double up to kChunkSize, so a small block takes little memory and a large
      // space needs few allocations.
      next_size_ = std::min(kChunkSize, next_size_ * 2);
    }
  }
  if (n_coords > kChunkSize) {
    offset = chunk_base_.back();
    room = chunks_.back().get();
  } else {
    offset = chunk_base_.back() + used_;
    room = chunks_.back().get() + used_;
    used_ += n_coords;
  }
  Record r{};
  r.layer = layer;
  r.color = static_cast<int16_t>(attribs.color);
  r.kind = kind;
  r.flags = flags;
  r.count = count;
  r.offset = static_cast<uint32_t>(offset);
  records_.push_back(r);
  return room;
}

const double* Space::coords(const Record& r) const {
  // Finds the first chunk that starts beyond the offset and steps back one. With bases 0, 100 and
  // 300, offset 120 finds index 2, hence chunk 1, position 20.
  const auto it = std::upper_bound(chunk_base_.begin(), chunk_base_.end(), uint64_t{r.offset});
  const size_t chunk = static_cast<size_t>(it - chunk_base_.begin()) - 1;
  return chunks_[chunk].get() + (r.offset - chunk_base_[chunk]);
}

// Joins the chunks into one array that record offsets index directly. The copy is reused until the
// number of records changes; rebuilding it can move the array, so a span obtained earlier must not
// be kept across additions.
std::span<const double> Space::coords() const {
  if (flat_records_ != records_.size()) {
    flat_.clear();
    flat_.reserve(end_);
    for (size_t i = 0; i < chunks_.size(); ++i) {
      // Whole chunks are copied, unused tails included; leaving the tails out would shift the
      // offsets of all later chunks.
      const uint64_t size = (i + 1 < chunks_.size() ? chunk_base_[i + 1] : end_) - chunk_base_[i];
      flat_.insert(flat_.end(), chunks_[i].get(), chunks_[i].get() + size);
    }
    flat_records_ = records_.size();
  }
  return flat_;
}

void Space::add_line(const XYZ& start, const XYZ& end, const Attribs& attribs) {
  check_point(start, "line start");
  check_point(end, "line end");
  double* c = push(Kind::Line, attribs, 2, 6);
  const double v[] = {start.x, start.y, start.z, end.x, end.y, end.z};
  std::copy(std::begin(v), std::end(v), c);
  grow(start.x, start.y, start.z);
  grow(end.x, end.y, end.z);
}

void Space::add_arc(const XYZ& center, double radius, double start_angle, double end_angle,
                    const Attribs& attribs) {
  check_point(center, "arc centre");
  check_finite(radius, "arc radius");
  check_finite(start_angle, "arc start angle");
  check_finite(end_angle, "arc end angle");
  if (!(radius > 0.0)) throw std::invalid_argument("DXF: arc radius must be positive (" + num_text(radius) + ")");
  double* c = push(Kind::Arc, attribs, 1, 6);
  const double v[] = {center.x, center.y, center.z, radius, start_angle, end_angle};
  std::copy(std::begin(v), std::end(v), c);
  // The box covers the full circle, whatever the angles: centre (10, 10) with radius 2 gives 8 to
  // 12 on both axes even for a quarter arc.
  grow(center.x - radius, center.y - radius, center.z);
  grow(center.x + radius, center.y + radius, center.z);
}

void Space::add_circle(const XYZ& center, double radius, const Attribs& attribs) {
  check_point(center, "circle centre");
  check_finite(radius, "circle radius");
  if (!(radius > 0.0)) throw std::invalid_argument("DXF: circle radius must be positive (" + num_text(radius) + ")");
  double* c = push(Kind::Circle, attribs, 1, 4);
  const double v[] = {center.x, center.y, center.z, radius};
  std::copy(std::begin(v), std::end(v), c);
  grow(center.x - radius, center.y - radius, center.z);
  grow(center.x + radius, center.y + radius, center.z);
}

void Space::add_lwpolyline(std::span<const XY> points, bool closed, const Attribs& attribs) {
  if (points.empty()) throw std::invalid_argument("DXF: a polyline needs at least one vertex");
  for (const XY& p : points) {
    check_finite(p.x, "polyline vertex");
    check_finite(p.y, "polyline vertex");
  }
  // All vertices are checked before push(), so a bad one in the middle leaves no half-filled
  // record behind.
  double* c = push(Kind::LwPolyline, attribs, static_cast<uint32_t>(points.size()), 2 * points.size(), closed ? 1 : 0);
  for (const XY& p : points) {
    *c++ = p.x;
    *c++ = p.y;
    // The vertices carry no height, so the polyline enters the box at z 0.
    grow(p.x, p.y, 0.0);
  }
}

void Space::add_polyline3d(std::span<const XYZ> points, bool closed, const Attribs& attribs) {
  if (points.empty()) throw std::invalid_argument("DXF: a polyline needs at least one vertex");
  for (const XYZ& p : points) check_point(p, "polyline vertex");
  double* c = push(Kind::Polyline3d, attribs, static_cast<uint32_t>(points.size()), 3 * points.size(), closed ? 1 : 0);
  for (const XYZ& p : points) {
    *c++ = p.x;
    *c++ = p.y;
    *c++ = p.z;
    grow(p.x, p.y, p.z);
  }
}

void Space::add_3dface(const XYZ& a, const XYZ& b, const XYZ& c, const XYZ& d, const Attribs& attribs) {
  check_point(a, "face corner");
  check_point(b, "face corner");
  check_point(c, "face corner");
  check_point(d, "face corner");
  double* out = push(Kind::Face, attribs, 4, 12);
  const double v[] = {a.x, a.y, a.z, b.x, b.y, b.z, c.x, c.y, c.z, d.x, d.y, d.z};
  std::copy(std::begin(v), std::end(v), out);
  for (const XYZ* p : {&a, &b, &c, &d}) grow(p->x, p->y, p->z);
}

void Space::add_3dface(const XYZ& a, const XYZ& b, const XYZ& c, const Attribs& attribs) {
  // A triangle is stored as a four-cornered face whose last corner repeats the third.
  add_3dface(a, b, c, c, attribs);
}

// Places an existing block. The space's own box is not widened here; extents() works out the
// insert's share later, so entities added to the block after this call still count.
void Space::add_insert(std::string_view block_name, const XYZ& insert, const Attribs& attribs, double x_scale,
                       double y_scale, double z_scale, double rotation) {
  check_point(insert, "insertion point");
  check_finite(x_scale, "insert scale");
  check_finite(y_scale, "insert scale");
  check_finite(z_scale, "insert scale");
  check_finite(rotation, "insert rotation");
  if (x_scale == 0.0 || y_scale == 0.0 || z_scale == 0.0)
    throw std::invalid_argument("DXF: insert scale must not be zero");
  auto it = doc_->block_index_.find(fold_name(block_name));
  if (it == doc_->block_index_.end())
    throw std::invalid_argument("DXF: insert of a block that does not exist: \"" + std::string(block_name) + "\"");
  const size_t target = it->second;
  // Model space has index -1 and cannot be inserted, so only blocks need the check. It also
  // catches a block inserted directly into itself, since reaches() starts by comparing the two
  // indices.
  if (index_ >= 0 && doc_->reaches(target, index_))
    throw std::invalid_argument("DXF: block \"" + name_ + "\" cannot contain itself through \"" +
                                std::string(block_name) + "\"");
  double* c = push(Kind::Insert, attribs, static_cast<uint32_t>(target), 7);
  const double v[] = {insert.x, insert.y, insert.z, x_scale, y_scale, z_scale, rotation};
  std::copy(std::begin(v), std::end(v), c);
  // push() has just appended the record, so its index is the last one. The list lets extents()
  // visit the inserts without scanning all records.
  inserts_.push_back(static_cast<uint32_t>(records_.size() - 1));
}

void Space::grow(double x, double y, double z) {
  // The first point becomes the box itself; starting from zeros instead would stretch each box to
  // the origin.
  if (!has_box_) {
    box_min_ = box_max_ = XYZ{x, y, z};
    has_box_ = true;
    return;
  }
  box_min_.x = std::min(box_min_.x, x);
  box_min_.y = std::min(box_min_.y, y);
  box_min_.z = std::min(box_min_.z, z);
  box_max_.x = std::max(box_max_.x, x);
  box_max_.y = std::max(box_max_.y, y);
  box_max_.z = std::max(box_max_.z, z);
}

// ---------------------------------------------------------------- Document

Document::Document() : model_(new Space(this, "*Model_Space", {}, -1)) {
  // Layer "0" is entered in both tables: layers_ holds the defined layers, entity_layers_ the
  // names that entities use. intern_layer() reads entity_layers_ before any search, so that list
  // must not be empty.
  layers_.push_back(LayerDef{"0", 7, "Continuous", kLineweightDefault});
  layer_index_.emplace("0", 0);
  entity_layers_.push_back("0");
  entity_layer_index_.emplace("0", 0);
}

Document::~Document() = default;

bool Document::has_layer(std::string_view name) const {
  return layer_index_.count(fold_name(name)) != 0;
}

// Returns false when the layer exists, ignoring case, and then leaves its colour, line type and
// weight as they are, without checking the ones passed in.
bool Document::add_layer(std::string_view name, int color, std::string_view linetype, int lineweight) {
  check_name(name, "layer");
  std::string key = fold_name(name);
  if (layer_index_.count(key)) return false;
  if (color < 1 || color > 255)
    throw std::invalid_argument("DXF: layer colour " + std::to_string(color) + " is not in 1..255");
  std::string lt = fold_name(linetype);
  std::string canonical;
  if (lt == "CONTINUOUS") canonical = "Continuous";
  else if (lt == "DASHED") canonical = "DASHED";
  else throw std::invalid_argument("DXF: unknown line type \"" + std::string(linetype) + "\"");
  if (!valid_lineweight(lineweight) || lineweight == kLineweightByLayer || lineweight == kLineweightByBlock)
    throw std::invalid_argument("DXF: " + std::to_string(lineweight) + " is not a layer line weight");
  layers_.push_back(LayerDef{std::string(name), color, canonical, lineweight});
  layer_index_.emplace(std::move(key), layers_.size() - 1);
  return true;
}

bool Document::has_block(std::string_view name) const { return block_index_.count(fold_name(name)) != 0; }

Space& Document::add_block(std::string_view name, const XYZ& base_point) {
  check_name(name, "block");
  check_point(base_point, "block base point");
  std::string key = fold_name(name);
  if (key == "*MODEL_SPACE" || key == "*PAPER_SPACE" || block_index_.count(key))
    throw std::invalid_argument("DXF: block \"" + std::string(name) + "\" exists already");
  // The new space's index equals its place in blocks_, which add_insert() and reaches() depend on.
  // Blocks are held by pointer, so the returned reference stays good when blocks_ grows.
  blocks_.emplace_back(new Space(this, std::string(name), base_point, static_cast<int>(blocks_.size())));
  block_index_.emplace(std::move(key), blocks_.size() - 1);
  return *blocks_.back();
}

Space& Document::block(std::string_view name) {
  auto it = block_index_.find(fold_name(name));
  if (it == block_index_.end())
    throw std::invalid_argument("DXF: no block named \"" + std::string(name) + "\"");
  return *blocks_[it->second];
}

// Turns an entity's layer name into a small index. Names are compared exactly here, so "Road" and
// "ROAD" get separate indices, and the layer need not have been defined through add_layer().
uint32_t Document::intern_layer(std::string_view name) {
  // Runs of entities on one layer are answered by this single comparison, without building a
  // string for the lookup.
  if (entity_layers_[last_layer_] == name) return last_layer_;
  auto it = entity_layer_index_.find(std::string(name));
  if (it != entity_layer_index_.end()) {
    last_layer_ = it->second;
    return last_layer_;
  }
  check_name(name, "layer");
  entity_layers_.emplace_back(name);
  const auto idx = static_cast<uint32_t>(entity_layers_.size() - 1);
  entity_layer_index_.emplace(std::string(name), idx);
  last_layer_ = idx;
  return idx;
}

// True when block `from` is `target` or references it at any depth.
bool Document::reaches(size_t from_block, int target) const {
  if (static_cast<int>(from_block) == target) return true;
  std::vector<size_t> stack{from_block};
  // A block inserted many times is expanded only once, which keeps the search short when blocks
  // share contents.
  std::vector<bool> seen(blocks_.size(), false);
  seen[from_block] = true;
  while (!stack.empty()) {
    size_t b = stack.back();
    stack.pop_back();
    for (const auto& r : blocks_[b]->records_) {
      if (r.kind != Space::Kind::Insert) continue;
      if (static_cast<int>(r.count) == target) return true;
      if (!seen[r.count]) {
        seen[r.count] = true;
        stack.push_back(r.count);
      }
    }
  }
  return false;
}

namespace {

void grow_box(std::optional<Extents>& box, const XYZ& p) {
  if (!box) {
    box = Extents{p, p};
    return;
  }
  box->min = {std::min(box->min.x, p.x), std::min(box->min.y, p.y), std::min(box->min.z, p.z)};
  box->max = {std::max(box->max.x, p.x), std::max(box->max.y, p.y), std::max(box->max.z, p.z)};
}

// Grows `box` by the eight corners of `inner` (block coordinates) as an
// insert with coordinates `c` (point, three scales, rotation in degrees)
// places them, the block's base point `base` going to the insertion point.
void grow_by_insert(std::optional<Extents>& box, const Extents& inner, const double* c, const XYZ& base) {
  const double turn = c[6] * std::numbers::pi / 180.0;
  const double cs = std::cos(turn), sn = std::sin(turn);
  // The three bits of k choose minimum or maximum per axis: k = 5 takes the largest x, the
  // smallest y and the largest z.
  for (int k = 0; k < 8; ++k) {
    const double x = ((k & 1) ? inner.max.x : inner.min.x) - base.x;
    const double y = ((k & 2) ? inner.max.y : inner.min.y) - base.y;
    const double z = ((k & 4) ? inner.max.z : inner.min.z) - base.z;
    // Scaling comes before the turn. With scales of 1 and 90 degrees, a corner 2 right and 1 up of
    // the base point lands 1 left and 2 up of the insertion point.
    const double sx = x * c[3], sy = y * c[4];
    grow_box(box, {c[0] + sx * cs - sy * sn, c[1] + sx * sn + sy * cs, c[2] + z * c[5]});
  }
}

}  // namespace

// Returns the box around everything in model space, inserted blocks included, or nothing when
// there is no geometry. It can be larger than the drawing, because arcs count as full circles and
// a turned block contributes the corners of its box.
std::optional<Extents> Document::extents() const {
  // Each block's box once, contents before the spaces that insert them
  // (blocks never reach themselves, so the walk ends).
  std::vector<std::optional<Extents>> block_box(blocks_.size());
  std::vector<uint8_t> state(blocks_.size(), 0);  // 0 new, 1 on the stack, 2 done
  auto own_box = [](const Space& s) -> std::optional<Extents> {
    if (!s.has_box_) return std::nullopt;
    return Extents{s.box_min_, s.box_max_};
  };
  auto add_inserts = [&](const Space& s, std::optional<Extents>& box) {
    for (uint32_t i : s.inserts_) {
      const Space::Record& r = s.records_[i];
      // A block without geometry has no box and adds nothing, not even its insertion point.
      if (block_box[r.count]) grow_by_insert(box, *block_box[r.count], s.coords(r), blocks_[r.count]->base_);
    }
  };
  std::vector<size_t> stack;
  for (size_t root = 0; root < blocks_.size(); ++root) {
    if (state[root] != 0) continue;
    stack.push_back(root);
    while (!stack.empty()) {
      const size_t b = stack.back();
      const Space& s = *blocks_[b];
      // On the first visit the block stays on the stack and its unvisited contents go on top, so
      // they are finished before it is met again. For A inserting B, the stack holds A, then B;
      // B's box is done when A returns to the top.
      if (state[b] == 0) {
        state[b] = 1;
        for (uint32_t i : s.inserts_) {
          const size_t t = s.records_[i].count;
          if (state[t] == 0) stack.push_back(t);
        }
        continue;
      }
      stack.pop_back();
      // A block inserted several times can be on the stack more than once; the later copies are
      // dropped here.
      if (state[b] == 2) continue;
      std::optional<Extents> box = own_box(s);
      add_inserts(s, box);
      block_box[b] = box;
      state[b] = 2;
    }
  }
  // Model space comes last, when the boxes of all blocks are known.
  std::optional<Extents> box = own_box(*model_);
  add_inserts(*model_, box);
  return box;
}

}  // namespace lw::dxf
