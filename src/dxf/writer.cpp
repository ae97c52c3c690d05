// Serialisation of a Document as ASCII DXF R2018.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ostream>
#include <stdexcept>
#include <unordered_map>

#include "common/files.h"
#include "dxf/document.h"

namespace lw::dxf {

namespace {

// Buffered group-code output: a large buffer flushed to the stream in blocks.
class Out {
 public:
  explicit Out(std::ostream& os) : os_(os), buf_(new char[kSize]) {}
  // Unflushed text is dropped here, so whoever owns an Out must call `flush()` last, as
  // `Writer::run` does. Leaving it out of the destructor also keeps an exception from being thrown
  // during clean-up.
  ~Out() = default;

  // Empties the buffer into the stream and then tests the stream, so an earlier direct write from
  // `raw` that failed is reported here too. The position goes back to 0, which is why callers take
  // their pointer into the buffer after `reserve` and not before.
  void flush() {
    if (pos_) os_.write(buf_.get(), static_cast<std::streamsize>(pos_));
    pos_ = 0;
    if (!os_) throw std::runtime_error("DXF: writing failed");
  }

  // Right-aligns the group code to three characters: 5 becomes "  5", 62 becomes " 62" and 330
  // stays "330". The code must not be negative, since the first branch adds it straight to '0'.
  // The 8 reserved bytes also cover the line break.
  void code(int c) {
    reserve(8);
    char* p = buf_.get() + pos_;
    if (c < 10) {
      p[0] = ' ';
      p[1] = ' ';
      p[2] = static_cast<char>('0' + c);
      pos_ += 3;
    } else if (c < 100) {
      p[0] = ' ';
      p[1] = static_cast<char>('0' + c / 10);
      p[2] = static_cast<char>('0' + c % 10);
      pos_ += 3;
    } else {
      auto r = std::to_chars(p, p + 8, c);
      pos_ = static_cast<size_t>(r.ptr - buf_.get());
    }
    buf_[pos_++] = '\n';
  }

  // The text goes out unescaped. A line break inside it would split the value and put every
  // following code and value pair out of step, so names have to be free of control characters by
  // now.
  void str(int c, std::string_view s) {
    code(c);
    raw(s);
    put('\n');
  }

  // Writes the shortest text that reads back as the same double, and makes sure it looks like a
  // real number: 1 becomes "1.0", while 0.25 and 1e+05 already carry a mark and stay as they are.
  // The 40 reserved bytes cover the 32 offered to `to_chars` plus ".0" and the line break.
  void num(int c, double v) {
    code(c);
    reserve(40);
    char* p = buf_.get() + pos_;
    auto r = std::to_chars(p, p + 32, v);
    size_t n = static_cast<size_t>(r.ptr - p);
    bool has_mark = false;
    for (size_t i = 0; i < n; ++i) {
      if (p[i] == '.' || p[i] == 'e' || p[i] == 'n' || p[i] == 'i') {
        has_mark = true;
        break;
      }
    }
    if (!has_mark) {
      p[n++] = '.';
      p[n++] = '0';
    }
    p[n++] = '\n';
    pos_ += n;
  }

  void integer(int c, long long v) {
    code(c);
    reserve(24);
    char* p = buf_.get() + pos_;
    auto r = std::to_chars(p, p + 22, v);
    pos_ = static_cast<size_t>(r.ptr - buf_.get());
    buf_[pos_++] = '\n';
  }

  // Handles are upper-case hexadecimal without prefix or leading zeros, so 43 is written as "2B".
  // `to_chars` yields lower-case letters, hence the loop. A 64-bit value needs at most 16 digits.
  void handle(int c, uint64_t h) {
    code(c);
    reserve(24);
    char* p = buf_.get() + pos_;
    auto r = std::to_chars(p, p + 20, h, 16);
    for (char* q = p; q < r.ptr; ++q)
      if (*q >= 'a' && *q <= 'f') *q = static_cast<char>(*q - 'a' + 'A');
    pos_ = static_cast<size_t>(r.ptr - buf_.get());
    buf_[pos_++] = '\n';
  }

  // The y and z codes follow from the x code in steps of ten: a point at 11 is written under 11,
  // 21 and 31.
  void xyz(int c, double x, double y, double z) {
    num(c, x);
    num(c + 10, y);
    num(c + 20, z);
  }
  void xy(int c, double x, double y) {
    num(c, x);
    num(c + 10, y);
  }

 private:
  static constexpr size_t kSize = 1 << 20;
  // Makes room by flushing and does not enlarge the buffer, so `n` must not exceed `kSize`.
  void reserve(size_t n) {
    if (pos_ + n > kSize) flush();
  }
  void put(char ch) {
    reserve(1);
    buf_[pos_++] = ch;
  }
  // Text longer than half the buffer bypasses it. What is already buffered must go out first, or
  // the long text would land ahead of its own group code.
  void raw(std::string_view s) {
    if (s.size() > kSize / 2) {
      flush();
      os_.write(s.data(), static_cast<std::streamsize>(s.size()));
      return;
    }
    reserve(s.size());
    std::memcpy(buf_.get() + pos_, s.data(), s.size());
    pos_ += s.size();
  }

  std::ostream& os_;
  std::unique_ptr<char[]> buf_;
  size_t pos_ = 0;
};

using Handle = uint64_t;

// Handles of everything but the entities, fixed before the first line is written. Records refer
// forward to each other, for example a block record to its layout in OBJECTS, so the numbers must
// be known in advance.
struct Plan {
  // tables
  Handle t_vport, t_ltype, t_layer, t_style, t_view, t_ucs, t_appid, t_dimstyle, t_block_record;
  Handle vport_active, lt_byblock, lt_bylayer, lt_continuous, lt_dashed, style_standard, appid_acad,
      dimstyle_standard;
  // Runs parallel to `Writer::layers_`: entry i is the handle of layer i.
  std::vector<Handle> layer;  // per written layer
  // blocks: 0 = model, 1 = paper, 2.. = user blocks
  std::vector<Handle> br, blk_begin, blk_end;
  // objects
  Handle root, d_group, d_layout, d_plotstyle, ph_normal, d_plotsettings, layout_model, layout_paper;
  // `first_entity` is where entity handles start, and `seed` is one past the last handle used in
  // the file.
  Handle first_entity, seed;
};

struct WrittenLayer {
  std::string name;
  int color;
  std::string linetype;
  int lineweight;
};

// Counts the handles `write_entities` will use for one space. A 3-D polyline with 5 vertices takes
// 7: itself, its vertices and the closing SEQEND. Both functions must change together, or
// `$HANDSEED` no longer matches the handles written.
size_t handles_of(const Space& s) {
  size_t n = 0;
  for (const auto& r : s.records()) n += r.kind == Space::Kind::Polyline3d ? r.count + 2 : 1;
  return n;
}

}  // namespace

namespace {

// Writes one document once: `run` fills the layer list and the handle plan, which the section
// methods then read. The document is walked once to count handles and again to write, so it must
// not change in between.
class Writer {
 public:
  Writer(const Document& doc, std::ostream& os) : doc_(doc), out_(os), extents_(doc.extents()) {}

  // The order matters. Layers are collected first because each gets a planned handle, and the plan
  // must exist before the header writes its seed. The last flush pushes out the buffered rest and
  // reports a failed stream.
  void run() {
    collect_layers();
    plan_handles();
    header();
    classes();
    tables();
    blocks();
    entities();
    objects();
    out_.str(0, "EOF");
    out_.flush();
  }

 private:
  // Table layers come first with their own properties, then the layers that only entities name.
  // Entity names are kept by exact spelling, so "Walls" and "WALLS" may both turn up; folding them
  // gives one record, under the table's spelling or else the first one met.
  void collect_layers() {
    std::unordered_map<std::string, size_t> seen;
    for (const auto& l : doc_.layers()) {
      seen.emplace(fold_name(l.name), layers_.size());
      layers_.push_back({l.name, l.color, l.linetype, l.lineweight});
    }
    for (const auto& name : doc_.entity_layer_names()) {
      if (seen.emplace(fold_name(name), layers_.size()).second)
        layers_.push_back({name, 7, "Continuous", kLineweightDefault});
    }
  }

  // Counting starts at 1 because handle 0 is written where an object has no owner or no layout.
  Handle next() { return h_++; }

  // Numbers are handed out in the order of these calls. The fixed tables and records take 1 to 17,
  // then come the layers, three handles per block and eight objects. With one layer and no user
  // blocks the layer is 18, the blocks 19 to 24, the objects 25 to 32, and the first entity gets
  // 33, written as 21.
  void plan_handles() {
    Plan& p = plan_;
    p.t_vport = next();
    p.t_ltype = next();
    p.t_layer = next();
    p.t_style = next();
    p.t_view = next();
    p.t_ucs = next();
    p.t_appid = next();
    p.t_dimstyle = next();
    p.t_block_record = next();
    p.vport_active = next();
    p.lt_byblock = next();
    p.lt_bylayer = next();
    p.lt_continuous = next();
    p.lt_dashed = next();
    p.style_standard = next();
    p.appid_acad = next();
    p.dimstyle_standard = next();
    for (size_t i = 0; i < layers_.size(); ++i) p.layer.push_back(next());
    // The two extra blocks are model space and paper space, at indexes 0 and 1.
    const size_t nblocks = doc_.block_count() + 2;
    for (size_t i = 0; i < nblocks; ++i) {
      p.br.push_back(next());
      p.blk_begin.push_back(next());
      p.blk_end.push_back(next());
    }
    p.root = next();
    p.d_group = next();
    p.d_layout = next();
    p.d_plotstyle = next();
    p.ph_normal = next();
    p.d_plotsettings = next();
    p.layout_model = next();
    p.layout_paper = next();
    p.first_entity = h_;
    size_t n = handles_of(doc_.modelspace());
    for (size_t i = 0; i < doc_.block_count(); ++i) n += handles_of(doc_.block_at(i));
    // Continuing that example, ten entity handles would run from 33 to 42 and the seed would be
    // 43, the next free handle for a program that edits the file.
    p.seed = h_ + n;
    entity_h_ = p.first_entity;
  }

  // ------------------------------------------------------------ HEADER
  void header() {
    Out& o = out_;
    // A drawing that shows nothing gets a box of zeros.
    XYZ mn{0, 0, 0}, mx{0, 0, 0};
    if (extents_) {
      mn = extents_->min;
      mx = extents_->max;
    }
    o.str(0, "SECTION");
    o.str(2, "HEADER");
    auto var = [&](std::string_view name) { o.str(9, name); };
    var("$ACADVER");
    o.str(1, "AC1032");
    var("$ACADMAINTVER");
    o.integer(70, 105);
    // From DXF version AC1021 on, text is read as UTF-8 whatever this variable says, so the UTF-8
    // names need no conversion.
    var("$DWGCODEPAGE");
    o.str(3, "ANSI_1252");
    var("$INSBASE");
    o.xyz(10, 0, 0, 0);
    var("$EXTMIN");
    o.xyz(10, mn.x, mn.y, mn.z);
    var("$EXTMAX");
    o.xyz(10, mx.x, mx.y, mx.z);
    var("$LIMMIN");
    o.xy(10, 0, 0);
    var("$LIMMAX");
    o.xy(10, 420, 297);
    var("$LTSCALE");
    o.num(40, 1.0);
    var("$ATTMODE");
    o.integer(70, 1);
    var("$TEXTSIZE");
    o.num(40, 2.5);
    var("$CLAYER");
    o.str(8, "0");
    var("$CELTYPE");
    o.str(6, "ByLayer");
    var("$CECOLOR");
    o.integer(62, 256);
    var("$CELTSCALE");
    o.num(40, 1.0);
    var("$CELWEIGHT");
    o.integer(370, -1);
    var("$LUNITS");
    o.integer(70, 2);
    var("$LUPREC");
    o.integer(70, 4);
    var("$AUNITS");
    o.integer(70, 0);
    var("$AUPREC");
    o.integer(70, 2);
    var("$TEXTSTYLE");
    o.str(7, "Standard");
    var("$DIMSTYLE");
    o.str(2, "Standard");
    var("$HANDSEED");
    // The seed stands ahead of all entities in the file, which is why the plan has to count their
    // handles beforehand.
    o.handle(5, plan_.seed);
    var("$INSUNITS");
    o.integer(70, 6);
    var("$MEASUREMENT");
    o.integer(70, 1);
    var("$PSTYLEMODE");
    o.integer(290, 1);
    var("$LWDISPLAY");
    o.integer(290, 0);
    var("$PDMODE");
    o.integer(70, 0);
    o.str(0, "ENDSEC");
  }

  // ------------------------------------------------------------ CLASSES
  void one_class(std::string_view dxf_name, std::string_view cpp_name, int proxy_flags, int count) {
    Out& o = out_;
    o.str(0, "CLASS");
    o.str(1, dxf_name);
    o.str(2, cpp_name);
    o.str(3, "ObjectDBX Classes");
    o.integer(90, proxy_flags);
    o.integer(91, count);
    o.integer(280, 0);
    o.integer(281, 0);
  }

  void classes() {
    out_.str(0, "SECTION");
    out_.str(2, "CLASSES");
    // The last argument is the number of instances and has to agree with what `objects` writes:
    // one dictionary with a default, one placeholder and two layouts.
    one_class("ACDBDICTIONARYWDFLT", "AcDbDictionaryWithDefault", 0, 1);
    one_class("ACDBPLACEHOLDER", "AcDbPlaceHolder", 0, 1);
    one_class("LAYOUT", "AcDbLayout", 0, 2);
    out_.str(0, "ENDSEC");
  }

  // ------------------------------------------------------------ TABLES
  void table_begin(std::string_view name, Handle h, int count) {
    out_.str(0, "TABLE");
    out_.str(2, name);
    out_.handle(5, h);
    out_.handle(330, 0);
    out_.str(100, "AcDbSymbolTable");
    // The caller passes the number of records it is about to write, so adding a record to a table
    // means raising its count as well.
    out_.integer(70, count);
  }
  void table_end() { out_.str(0, "ENDTAB"); }
  // Writes the part that symbol table records share, up to the specific subclass marker; the
  // caller goes on with the name and values. DIMSTYLE cannot use it because its handle has a
  // different code.
  void record_begin(std::string_view type, Handle h, Handle owner, std::string_view subclass) {
    out_.str(0, type);
    out_.handle(5, h);
    out_.handle(330, owner);
    out_.str(100, "AcDbSymbolTableRecord");
    out_.str(100, subclass);
  }

  void tables() {
    Out& o = out_;
    const Plan& p = plan_;
    o.str(0, "SECTION");
    o.str(2, "TABLES");

    // VPORT: the active view shows the drawing's extents with a margin.
    table_begin("VPORT", p.t_vport, 1);
    record_begin("VPORT", p.vport_active, p.t_vport, "AcDbViewportTableRecord");
    {
      XYZ mn{0, 0, 0}, mx{100, 100, 0};
      if (extents_) {
        mn = extents_->min;
        mx = extents_->max;
      }
      // The lower limit keeps the height above zero for a drawing that is a single point or a
      // straight line along one axis.
      double w = std::max(mx.x - mn.x, 1e-6), h = std::max(mx.y - mn.y, 1e-6);
      // The view is 1.6 times as wide as high, so the height must also suffice for the width. A
      // drawing 320 wide and 100 high needs 320 / 1.6 = 200, which with the margin gives 220; the
      // view is then 352 wide.
      double height = std::max(h, w / 1.6) * 1.1;
      // Extreme coordinates can make the subtraction overflow to infinity, and then a plain height
      // of 100 is used.
      if (!std::isfinite(height) || height <= 0) height = 100;
      o.str(2, "*Active");
      o.integer(70, 0);
      o.xy(10, 0, 0);
      o.xy(11, 1, 1);
      o.xy(12, (mn.x + mx.x) / 2, (mn.y + mx.y) / 2);
      o.xy(13, 0, 0);
      o.xy(14, 0.5, 0.5);
      o.xy(15, 0.5, 0.5);
      o.xyz(16, 0, 0, 1);
      o.xyz(17, 0, 0, 0);
      o.num(40, height);
      o.num(41, 1.6);
      o.num(42, 50);
      o.num(43, 0);
      o.num(44, 0);
      o.num(50, 0);
      o.num(51, 0);
      o.integer(71, 0);
      o.integer(72, 1000);
      o.integer(73, 1);
      o.integer(74, 3);
      o.integer(75, 0);
      o.integer(76, 0);
      o.integer(77, 0);
      o.integer(78, 0);
      o.integer(281, 0);
      o.integer(65, 1);
      o.xyz(110, 0, 0, 0);
      o.xyz(111, 1, 0, 0);
      o.xyz(112, 0, 1, 0);
      o.integer(79, 0);
      o.num(146, 0);
    }
    table_end();

    // LTYPE
    table_begin("LTYPE", p.t_ltype, 4);
    // Positive lengths are dashes and negative ones gaps, so the pattern length is the sum of the
    // absolute values: 0.5 and -0.25 give 0.75. An empty list makes a solid line with no elements
    // and length 0.
    auto ltype = [&](Handle h, std::string_view name, std::string_view desc, std::initializer_list<double> dashes) {
      record_begin("LTYPE", h, p.t_ltype, "AcDbLinetypeTableRecord");
      o.str(2, name);
      o.integer(70, 0);
      o.str(3, desc);
      o.integer(72, 65);
      o.integer(73, static_cast<long long>(dashes.size()));
      double total = 0;
      for (double d : dashes) total += std::fabs(d);
      o.num(40, total);
      for (double d : dashes) {
        o.num(49, d);
        o.integer(74, 0);
      }
    };
    ltype(p.lt_byblock, "ByBlock", "", {});
    ltype(p.lt_bylayer, "ByLayer", "", {});
    ltype(p.lt_continuous, "Continuous", "Solid line", {});
    ltype(p.lt_dashed, "DASHED", "Dashed __ __ __ __ __ __ __ __ __ __ __ __ __ _", {0.5, -0.25});
    table_end();

    // LAYER
    table_begin("LAYER", p.t_layer, static_cast<int>(layers_.size()));
    for (size_t i = 0; i < layers_.size(); ++i) {
      const auto& l = layers_[i];
      record_begin("LAYER", p.layer[i], p.t_layer, "AcDbLayerTableRecord");
      o.str(2, l.name);
      o.integer(70, 0);
      o.integer(62, l.color);
      // Line types are referred to by name, so a new one needs its own record in the LTYPE table
      // above.
      o.str(6, l.linetype);
      o.integer(370, l.lineweight);
      // All layers share the one "Normal" plot style, whose placeholder is written in OBJECTS.
      o.handle(390, p.ph_normal);
    }
    table_end();

    // STYLE
    table_begin("STYLE", p.t_style, 1);
    record_begin("STYLE", p.style_standard, p.t_style, "AcDbTextStyleTableRecord");
    o.str(2, "Standard");
    o.integer(70, 0);
    o.num(40, 0);
    o.num(41, 1);
    o.num(50, 0);
    o.integer(71, 0);
    o.num(42, 2.5);
    o.str(3, "txt");
    o.str(4, "");
    table_end();

    table_begin("VIEW", p.t_view, 0);
    table_end();
    table_begin("UCS", p.t_ucs, 0);
    table_end();

    table_begin("APPID", p.t_appid, 1);
    record_begin("APPID", p.appid_acad, p.t_appid, "AcDbRegAppTableRecord");
    o.str(2, "ACAD");
    o.integer(70, 0);
    table_end();

    // DIMSTYLE: its records carry their handle under code 105.
    table_begin("DIMSTYLE", p.t_dimstyle, 1);
    o.str(100, "AcDbDimStyleTable");
    o.integer(71, 1);
    o.handle(340, p.dimstyle_standard);
    // Written by hand up to the name, in place of `record_begin`, to put the handle under 105.
    o.str(0, "DIMSTYLE");
    o.handle(105, p.dimstyle_standard);
    o.handle(330, p.t_dimstyle);
    o.str(100, "AcDbSymbolTableRecord");
    o.str(100, "AcDbDimStyleTableRecord");
    o.str(2, "Standard");
    o.integer(70, 0);
    o.handle(340, p.style_standard);
    table_end();

    // BLOCK_RECORD
    const size_t nblocks = doc_.block_count() + 2;
    table_begin("BLOCK_RECORD", p.t_block_record, static_cast<int>(nblocks));
    for (size_t i = 0; i < nblocks; ++i) {
      record_begin("BLOCK_RECORD", p.br[i], p.t_block_record, "AcDbBlockTableRecord");
      o.str(2, block_name(i));
      // Only model and paper space have a layout; user blocks write 0. `layout` points back to the
      // same block records, so the two pairings must stay in step.
      o.handle(340, i == 0 ? p.layout_model : i == 1 ? p.layout_paper : 0);
      o.integer(70, 0);
      o.integer(280, 1);
      o.integer(281, 0);
    }
    table_end();

    o.str(0, "ENDSEC");
  }

  // Maps the writer's block numbering to names: user block b of the document is number b + 2 here,
  // as in the handle plan. The view refers to a literal or to the name held by the document, so
  // nothing is copied.
  std::string_view block_name(size_t i) const {
    if (i == 0) return "*Model_Space";
    if (i == 1) return "*Paper_Space";
    return doc_.block_at(i - 2).name();
  }

  // ------------------------------------------------------------ BLOCKS
  void block_begin(size_t i, const XYZ& base) {
    Out& o = out_;
    o.str(0, "BLOCK");
    o.handle(5, plan_.blk_begin[i]);
    o.handle(330, plan_.br[i]);
    o.str(100, "AcDbEntity");
    // Marks the block's begin record as belonging to paper space; `block_end` does the same for
    // its end record.
    if (i == 1) o.integer(67, 1);
    o.str(8, "0");
    o.str(100, "AcDbBlockBegin");
    o.str(2, block_name(i));
    o.integer(70, 0);
    o.xyz(10, base.x, base.y, base.z);
    o.str(3, block_name(i));
    o.str(1, "");
  }
  void block_end(size_t i) {
    Out& o = out_;
    o.str(0, "ENDBLK");
    o.handle(5, plan_.blk_end[i]);
    o.handle(330, plan_.br[i]);
    o.str(100, "AcDbEntity");
    if (i == 1) o.integer(67, 1);
    o.str(8, "0");
    o.str(100, "AcDbBlockEnd");
  }

  void blocks() {
    out_.str(0, "SECTION");
    out_.str(2, "BLOCKS");
    // Both spaces get an empty definition here. The contents of model space follow in ENTITIES,
    // while a user block carries its entities between its begin and end records.
    block_begin(0, {});
    block_end(0);
    block_begin(1, {});
    block_end(1);
    for (size_t b = 0; b < doc_.block_count(); ++b) {
      const Space& s = doc_.block_at(b);
      block_begin(b + 2, s.base_point());
      write_entities(s, plan_.br[b + 2]);
      block_end(b + 2);
    }
    out_.str(0, "ENDSEC");
  }

  void entities() {
    out_.str(0, "SECTION");
    out_.str(2, "ENTITIES");
    write_entities(doc_.modelspace(), plan_.br[0]);
    out_.str(0, "ENDSEC");
  }

  // ------------------------------------------------------------ entities
  void entity_head(std::string_view type, Handle h, Handle owner, const std::string& layer, int color) {
    Out& o = out_;
    o.str(0, type);
    o.handle(5, h);
    o.handle(330, owner);
    o.str(100, "AcDbEntity");
    o.str(8, layer);
    // Without code 62 a reader takes the colour as ByLayer, so that default is left out. ByBlock,
    // which is 0, is written.
    if (color != kByLayer) o.integer(62, color);
  }

  // Writes the entities of one space with `owner` as their owner. Handles come from the counter
  // that runs on through all blocks and then model space, so each call continues where the last
  // one stopped.
  void write_entities(const Space& s, Handle owner) {
    Out& o = out_;
    const auto& names = doc_.entity_layer_names();
    for (const auto& r : s.records()) {
      const double* c = s.coords(r);
      // `r.layer` indexes the exact spellings used by entities, not `layers_`. The name may differ
      // in case from the layer record, which is harmless because layer names match regardless of
      // case.
      const std::string& layer = names[r.layer];
      const Handle h = entity_h_++;
      switch (r.kind) {
        case Space::Kind::Line:
          entity_head("LINE", h, owner, layer, r.color);
          o.str(100, "AcDbLine");
          o.xyz(10, c[0], c[1], c[2]);
          o.xyz(11, c[3], c[4], c[5]);
          break;
        case Space::Kind::Circle:
          entity_head("CIRCLE", h, owner, layer, r.color);
          o.str(100, "AcDbCircle");
          o.xyz(10, c[0], c[1], c[2]);
          o.num(40, c[3]);
          break;
        case Space::Kind::Arc:
          entity_head("ARC", h, owner, layer, r.color);
          // An arc is written as a circle part with centre and radius, followed by an arc part
          // with the angles; the subclass markers keep that order.
          o.str(100, "AcDbCircle");
          o.xyz(10, c[0], c[1], c[2]);
          o.num(40, c[3]);
          o.str(100, "AcDbArc");
          o.num(50, c[4]);
          o.num(51, c[5]);
          break;
        case Space::Kind::LwPolyline:
          entity_head("LWPOLYLINE", h, owner, layer, r.color);
          o.str(100, "AcDbPolyline");
          o.integer(90, r.count);
          o.integer(70, r.flags & 1);
          o.num(43, 0.0);
          // Two doubles per vertex and no z: vertex 3 is at `c[6]` and `c[7]`.
          for (uint32_t i = 0; i < r.count; ++i) o.xy(10, c[2 * i], c[2 * i + 1]);
          break;
        case Space::Kind::Polyline3d: {
          entity_head("POLYLINE", h, owner, layer, r.color);
          o.str(100, "AcDb3dPolyline");
          o.integer(66, 1);
          o.xyz(10, 0, 0, 0);
          // 8 marks the polyline as three-dimensional and closed adds 1, so a closed one has 9.
          o.integer(70, 8 | (r.flags & 1));
          for (uint32_t i = 0; i < r.count; ++i) {
            // Vertices and the SEQEND belong to the polyline, not to the space, hence `h` as
            // owner. With handle 33 and three vertices, the vertices take 34 to 36 and the SEQEND
            // 37.
            entity_head("VERTEX", entity_h_++, h, layer, r.color);
            o.str(100, "AcDbVertex");
            o.str(100, "AcDb3dPolylineVertex");
            o.xyz(10, c[3 * i], c[3 * i + 1], c[3 * i + 2]);
            o.integer(70, 32);
          }
          entity_head("SEQEND", entity_h_++, h, layer, r.color);
          break;
        }
        case Space::Kind::Face:
          entity_head("3DFACE", h, owner, layer, r.color);
          o.str(100, "AcDbFace");
          o.xyz(10, c[0], c[1], c[2]);
          o.xyz(11, c[3], c[4], c[5]);
          o.xyz(12, c[6], c[7], c[8]);
          o.xyz(13, c[9], c[10], c[11]);
          break;
        case Space::Kind::Insert:
          entity_head("INSERT", h, owner, layer, r.color);
          o.str(100, "AcDbBlockReference");
          // Here `count` is the document's own block index, without the shift of two used for the
          // handle plan.
          o.str(2, doc_.block_at(r.count).name());
          o.xyz(10, c[0], c[1], c[2]);
          // Scales of 1 and a rotation of 0 are what a reader assumes when the codes are absent,
          // so they are left out to save space.
          if (c[3] != 1.0) o.num(41, c[3]);
          if (c[4] != 1.0) o.num(42, c[4]);
          if (c[5] != 1.0) o.num(43, c[5]);
          if (c[6] != 0.0) o.num(50, c[6]);
          break;
      }
    }
  }

  // ------------------------------------------------------------ OBJECTS
  void dict_head(std::string_view type, Handle h, Handle owner) {
    Out& o = out_;
    o.str(0, type);
    o.handle(5, h);
    // Only the root dictionary has no owner. The others name their owner twice, as a reactor and
    // as the owner itself.
    if (owner != 0) {
      o.str(102, "{ACAD_REACTORS");
      o.handle(330, owner);
      o.str(102, "}");
    }
    o.handle(330, owner);
    o.str(100, "AcDbDictionary");
    o.integer(281, 1);
  }

  // Writes the plot settings and then the layout proper. Codes such as 1, 70 and 76 occur in both
  // parts with different meanings, so each must stay behind its own subclass marker.
  void layout(Handle h, std::string_view name, int tab, Handle block_record, bool model) {
    Out& o = out_;
    const Plan& p = plan_;
    o.str(0, "LAYOUT");
    o.handle(5, h);
    o.str(102, "{ACAD_REACTORS");
    o.handle(330, p.d_layout);
    o.str(102, "}");
    o.handle(330, p.d_layout);
    o.str(100, "AcDbPlotSettings");
    o.str(1, "");
    o.str(2, "none_device");
    o.str(4, "ISO_A3_(420.00_x_297.00_MM)");
    o.str(6, "");
    o.num(40, 7.5);
    o.num(41, 20.0);
    o.num(42, 7.5);
    o.num(43, 20.0);
    o.num(44, 420.0);
    o.num(45, 297.0);
    o.num(46, 0.0);
    o.num(47, 0.0);
    o.num(48, 0.0);
    o.num(49, 0.0);
    o.num(140, 0.0);
    o.num(141, 0.0);
    o.num(142, 1.0);
    o.num(143, 1.0);
    // The two values differ only by 1024, which is set for the model tab.
    o.integer(70, model ? 1712 : 688);
    o.integer(72, 1);
    o.integer(73, 0);
    o.integer(74, 5);
    o.str(7, "");
    o.integer(75, 16);
    o.integer(76, 0);
    o.integer(77, 2);
    o.integer(78, 300);
    o.num(147, 1.0);
    o.num(148, 0.0);
    o.num(149, 0.0);
    o.str(100, "AcDbLayout");
    o.str(1, name);
    o.integer(70, 1);
    o.integer(71, tab);
    o.xy(10, 0, 0);
    o.xy(11, 420, 297);
    o.xyz(12, 0, 0, 0);
    XYZ mn{0, 0, 0}, mx{0, 0, 0};
    // Paper space holds no entities, so its box stays zero.
    if (model && extents_) {
      mn = extents_->min;
      mx = extents_->max;
    }
    o.xyz(14, mn.x, mn.y, mn.z);
    o.xyz(15, mx.x, mx.y, mx.z);
    o.num(146, 0.0);
    o.xyz(13, 0, 0, 0);
    o.xyz(16, 1, 0, 0);
    o.xyz(17, 0, 1, 0);
    o.integer(76, 0);
    o.handle(330, block_record);
    if (model) o.handle(331, p.vport_active);
  }

  void objects() {
    Out& o = out_;
    const Plan& p = plan_;
    o.str(0, "SECTION");
    o.str(2, "OBJECTS");

    // The root dictionary must be the first object of the section, since that is where readers
    // look for it. Its entries, like those of the other dictionaries, are pairs of a name and a
    // handle.
    dict_head("DICTIONARY", p.root, 0);
    o.str(3, "ACAD_GROUP");
    o.handle(350, p.d_group);
    o.str(3, "ACAD_LAYOUT");
    o.handle(350, p.d_layout);
    o.str(3, "ACAD_PLOTSETTINGS");
    o.handle(350, p.d_plotsettings);
    o.str(3, "ACAD_PLOTSTYLENAME");
    o.handle(350, p.d_plotstyle);

    dict_head("DICTIONARY", p.d_group, p.root);

    dict_head("DICTIONARY", p.d_layout, p.root);
    o.str(3, "Layout1");
    o.handle(350, p.layout_paper);
    o.str(3, "Model");
    o.handle(350, p.layout_model);

    dict_head("DICTIONARY", p.d_plotsettings, p.root);

    dict_head("ACDBDICTIONARYWDFLT", p.d_plotstyle, p.root);
    o.str(3, "Normal");
    o.handle(350, p.ph_normal);
    // The default entry belongs to a subclass of its own and so follows the ordinary entries. It
    // names the same placeholder as "Normal".
    o.str(100, "AcDbDictionaryWithDefault");
    o.handle(340, p.ph_normal);

    o.str(0, "ACDBPLACEHOLDER");
    o.handle(5, p.ph_normal);
    o.str(102, "{ACAD_REACTORS");
    o.handle(330, p.d_plotstyle);
    o.str(102, "}");
    o.handle(330, p.d_plotstyle);

    layout(p.layout_model, "Model", 0, p.br[0], true);
    layout(p.layout_paper, "Layout1", 1, p.br[1], false);

    o.str(0, "ENDSEC");
  }

  const Document& doc_;
  Out out_;
  // Computed once and used by the header, the active view and the model layout, so the three
  // agree.
  const std::optional<Extents> extents_;
  std::vector<WrittenLayer> layers_;
  Plan plan_{};
  Handle h_ = 1;
  Handle entity_h_ = 0;
};

}  // namespace

// Each call uses a fresh Writer, so numbering starts again and repeated writes of an unchanged
// document give the same text. Throws std::runtime_error when the stream fails, by which time part
// of the drawing may already be in it.
void Document::write(std::ostream& out) const {
  Writer w(*this, out);
  w.run();
}

void Document::save(const std::filesystem::path& path) const {
  write_file_atomic_stream(path, [this](std::ostream& out) { write(out); });
}

std::filesystem::path Document::save_new(const std::filesystem::path& path) const {
  return write_file_unique_stream(path, [this](std::ostream& out) { write(out); });
}

}  // namespace lw::dxf
