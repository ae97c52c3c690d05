#include "pipeline/kml_export.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <fstream>
#include <optional>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <stdexcept>
#include <system_error>
#include <utility>

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xmlIO.h>
#include <libxml/xmlsave.h>

#include "common/failure_text.h"
#include "common/files.h"
#include "common/name_fit.h"
#include "common/numbers.h"
#include "common/text_excerpt.h"
#include "common/unicode.h"
#include "drawing/names.h"
#include "site_input/kml_reader.h"

namespace lw {

namespace {

const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

// Text as XML 1.0 may hold it: invalid UTF-8 becomes U+FFFD and the control
// characters that XML cannot carry in any form (all below U+0020 but tab,
// line feed and carriage return, and U+FFFE / U+FFFF) are dropped. Markup
// characters stay; the serialiser escapes them.
std::string xml_text(std::string_view text) {
  bool plain = true;
  for (unsigned char c : text) {
    if (c >= 0x80 || (c < 0x20 && c != '\t' && c != '\n' && c != '\r')) {
      plain = false;
      break;
    }
  }
  if (plain) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (char32_t cp : utf8_to_u32(text)) {
    if (cp < 0x20 && cp != U'\t' && cp != U'\n' && cp != U'\r') continue;
    if (cp == 0xFFFE || cp == 0xFFFF) continue;
    append_utf8(out, cp);
  }
  return out;
}

xmlNode* add_element(xmlNode* parent, xmlNs* ns, const char* name) {
  xmlNode* n = xmlNewChild(parent, ns, X(name), nullptr);
  if (!n) throw std::bad_alloc();
  return n;
}

// An element holding `text` as character data (escaped when written).
xmlNode* add_text(xmlNode* parent, xmlNs* ns, const char* name, std::string_view text) {
  const std::string t = xml_text(text);
  xmlNode* n = xmlNewTextChild(parent, ns, X(name), X(t.c_str()));
  if (!n) throw std::bad_alloc();
  return n;
}

void set_attribute(xmlNode* el, const char* name, std::string_view value) {
  const std::string v = xml_text(value);
  if (!xmlSetProp(el, X(name), X(v.c_str()))) throw std::bad_alloc();
}

struct DocFree {
  void operator()(xmlDoc* d) const noexcept { xmlFreeDoc(d); }
};
using DocPtr = std::unique_ptr<xmlDoc, DocFree>;

// The written form of a tree: the XML declaration, then the document's
// top-level nodes (the root element with everything inside it, and the
// document type, comments and processing instructions around it as the
// source has them), one element per line, two blanks of indent per level,
// text as UTF-8 (no character references), line feeds only.
// `put(bytes, length)` receives the text in pieces, in order.
template <class Put>
void serialise_to(xmlDoc* doc, Put&& put) {
  static constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  if (!xmlDocGetRootElement(doc)) throw std::runtime_error("Tài liệu KML rỗng.");
  struct Sink {
    Put& put;
    char last = '\n';
    bool failed = false;
  } sink{put};
  put(kDeclaration, sizeof kDeclaration - 1);
  auto write = [](void* ctx, const char* buf, int len) -> int {
    auto* to = static_cast<Sink*>(ctx);
    if (len <= 0) return len;
    try {
      to->put(buf, static_cast<std::size_t>(len));
    } catch (...) {
      to->failed = true;
      return -1;
    }
    to->last = buf[len - 1];
    return len;
  };
  xmlSaveCtxt* save = xmlSaveToIO(write, nullptr, &sink, "UTF-8", XML_SAVE_FORMAT | XML_SAVE_NO_DECL);
  if (!save) throw std::runtime_error("Không khởi tạo được bộ ghi XML.");
  const long written = xmlSaveDoc(save, doc);
  const int closed = xmlSaveClose(save);
  if (sink.failed || written < 0 || closed < 0) throw std::runtime_error("Không ghi được cây XML.");
  if (sink.last != '\n') put("\n", 1);
}

std::string serialise(xmlDoc* doc) {
  std::string out;
  serialise_to(doc, [&out](const char* buf, std::size_t len) { out.append(buf, len); });
  return out;
}

// Writes the tree under a free name beside `desired` as it is serialised
// (a farm's KML is tens of megabytes: it is never held as one text).
fs::path write_kml_unique(const fs::path& desired, xmlDoc* doc) {
  return write_file_unique_stream(desired, [doc](std::ostream& out) {
    serialise_to(doc, [&out](const char* buf, std::size_t len) {
      out.write(buf, static_cast<std::streamsize>(len));
      if (!out) throw std::runtime_error("write");
    });
  });
}

// "{lon},{lat},{alt}" tuples joined by one blank.
class Coordinates {
 public:
  explicit Coordinates(const std::function<XY(double, double)>& to_geo) : to_geo_(to_geo) {}
  void add(double x, double y, std::string_view alt) {
    const XY g = to_geo_(x, y);
    add_geo(g, alt);
  }
  void add_geo(const XY& g, std::string_view alt) {
    if (!text_.empty()) text_ += ' ';
    text_ += num_text(g.x);
    text_ += ',';
    text_ += num_text(g.y);
    text_ += ',';
    text_ += alt;
  }
  const std::string& text() const { return text_; }

 private:
  const std::function<XY(double, double)>& to_geo_;
  std::string text_;
};

std::string trim_blanks(std::string_view s) {
  const char* ws = " \t\n\r\v\f";
  const size_t b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  const size_t e = s.find_last_not_of(ws);
  return std::string(s.substr(b, e - b + 1));
}

std::string without_blanks(std::string_view s) {
  std::string out;
  for (char c : s)
    if (!std::strchr(" \t\n\r\v\f", c)) out.push_back(c);
  return out;
}

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// The new document under construction.
class NewKml {
 public:
  explicit NewKml(const KmlExportInput& in) : in_(in) {
    if (!in_.to_geo) throw std::invalid_argument("KML: thiếu phép đổi tọa độ về WGS 84.");
    init_xml_library();
    doc_.reset(xmlNewDoc(X("1.0")));
    if (!doc_) throw std::bad_alloc();
    xmlNode* root = xmlNewDocNode(doc_.get(), nullptr, X("kml"), nullptr);
    if (!root) throw std::bad_alloc();
    xmlDocSetRootElement(doc_.get(), root);
    ns_ = xmlNewNs(root, X(kKml22Namespace), nullptr);
    if (!ns_) throw std::bad_alloc();
    xmlSetNs(root, ns_);
    document_ = add_element(root, ns_, "Document");
    line_style("s_outer", "ff0000ff", "3");
    line_style("s_inner", "ffff0000", "2");
    xmlNode* label = style("s_label");
    add_text(add_element(label, ns_, "IconStyle"), ns_, "scale", "0");
    add_text(add_element(label, ns_, "LabelStyle"), ns_, "scale", "0.8");
  }

  void contour_content() {
    xmlNode* label_folder = folder(document_, "Label-Line-info");
    for (const KmlContourFeature& f : in_.features) {
      if (f.zones.empty()) continue;
      xmlNode* obj = folder(document_, "Đối tượng: " + f.clean_id);
      for (const KmlZone& zone : f.zones) {
        xmlNode* zone_folder = folder(obj, "Phân khu " + int_text(zone.p_idx));
        for (const KmlFloor& fl : zone.floors) {
          if (!fl.points_outer.empty()) {
            const auto pieces = split_segments(fl.points_outer, kBandSplitGap);
            for (const XYZList& piece : pieces)
              if (piece.size() >= 2) band(zone_folder, "#s_outer", piece);
            band_label(label_folder, f.clean_id, zone.p_idx, fl, pieces.front().front());
          }
          if (!fl.points_inner.empty()) {
            for (const XYZList& piece : split_segments(fl.points_inner, kBandSplitGap))
              if (piece.size() >= 2) band(zone_folder, "#s_inner", piece);
          }
        }
      }
    }
    bool contour_style = false;
    for (const KmlContourFeature& f : in_.features) {
      if (!f.contours) continue;
      if (!contour_style) {
        line_style("s_contour", "80ffffff", "1");
        contour_style = true;
      }
      xmlNode* fc = folder(document_, "Duong dong muc tu nhien " + f.clean_id);
      const ContourSet& cs = *f.contours;
      for (size_t i = 0; i < cs.levels.size() && i < cs.lines.size(); ++i) {
        const double level = cs.levels[i];
        const std::string name = num_text(level) + "m";
        const std::string alt = num_text(level + kZOffsetKml);
        for (const XYList& line : cs.lines[i]) {
          if (line.size() < 2) continue;
          xmlNode* pm = add_element(fc, ns_, "Placemark");
          add_text(pm, ns_, "styleUrl", "#s_contour");
          add_text(pm, ns_, "name", name);
          Coordinates c(in_.to_geo);
          for (const XY& p : line) c.add(p.x, p.y, alt);
          line_string(pm, "absolute", c.text(), false);
        }
      }
    }
  }

  // Returns the number of plots written.
  size_t rows_content() {
    xmlNode* batch = folder(document_, "PHÂN LUỐNG HÀNG LOẠT_" + in_.timemask);
    xmlNode* label_parent = folder(batch, "Nhãn Hàng - Luống (Points)");
    const std::string color = kml_row_color(in_.row_params.kml_color);
    const std::string width = num_text(in_.row_params.kml_width);
    const bool is_no_bed_mode = in_.row_params.bed_width <= 0.0;
    for (const KmlPlot& plot : in_.plots) {
      const std::string style_id = "style_rows_" + plot.cid;
      line_style(style_id.c_str(), color, width);
      xmlNode* lo = folder(batch, "Lô: " + plot.name);
      {
        xmlNode* pm = add_element(lo, ns_, "Placemark");
        add_text(pm, ns_, "name", "TÊN LÔ: " + plot.name);
        add_text(pm, ns_, "styleUrl", "#s_label");
        Coordinates c(in_.to_geo);
        c.add_geo(plot.center_gps, "0");
        point(pm, "clampToGround", c.text());
      }
      xmlNode* lines = folder(lo, "Hàng trồng (Lines)");
      xmlNode* points = folder(label_parent, "Nhãn " + plot.cid + " (Points)");
      for (const KmlRow& row : plot.rows) {
        if (row.coords.empty()) continue;
        xmlNode* pm = add_element(lines, ns_, "Placemark");
        add_text(pm, ns_, "name", row.label);
        add_text(pm, ns_, "styleUrl", "#" + style_id);
        Coordinates c(in_.to_geo);
        for (const XY& p : row.coords) c.add(p.x, p.y, "0");
        line_string(pm, "clampToGround", c.text(), true);
        if (!kml_row_has_label_point(row.label, !is_no_bed_mode)) continue;
        xmlNode* lp = add_element(points, ns_, "Placemark");
        add_text(lp, ns_, "name", trim_blanks(std::string_view(row.label).substr(0, row.label.find('-'))));
        add_text(lp, ns_, "styleUrl", "#s_label");
        Coordinates cp(in_.to_geo);
        cp.add(row.coords.front().x, row.coords.front().y, "0");
        point(lp, "clampToGround", cp.text());
      }
    }
    return in_.plots.size();
  }

  xmlDoc* doc() const { return doc_.get(); }
  xmlNode* document() const { return document_; }

 private:
  xmlNode* style(const char* id) {
    xmlNode* s = add_element(document_, ns_, "Style");
    set_attribute(s, "id", id);
    return s;
  }
  void line_style(const char* id, std::string_view color, std::string_view width) {
    xmlNode* ls = add_element(style(id), ns_, "LineStyle");
    add_text(ls, ns_, "color", color);
    add_text(ls, ns_, "width", width);
  }
  xmlNode* folder(xmlNode* parent, std::string_view name) {
    xmlNode* f = add_element(parent, ns_, "Folder");
    add_text(f, ns_, "name", name);
    return f;
  }
  void line_string(xmlNode* pm, const char* altitude_mode, const std::string& coords, bool tessellate) {
    xmlNode* ls = add_element(pm, ns_, "LineString");
    if (tessellate) add_text(ls, ns_, "tessellate", "1");
    add_text(ls, ns_, "altitudeMode", altitude_mode);
    add_text(ls, ns_, "coordinates", coords);
  }
  void point(xmlNode* pm, const char* altitude_mode, const std::string& coords) {
    xmlNode* pt = add_element(pm, ns_, "Point");
    add_text(pt, ns_, "altitudeMode", altitude_mode);
    add_text(pt, ns_, "coordinates", coords);
  }
  void band(xmlNode* parent, const char* style_url, const XYZList& piece) {
    xmlNode* pm = add_element(parent, ns_, "Placemark");
    add_text(pm, ns_, "styleUrl", style_url);
    Coordinates c(in_.to_geo);
    for (const XYZ& p : piece) c.add(p.x, p.y, num_text(p.z + kBandLift));
    line_string(pm, "absolute", c.text(), false);
  }
  void band_label(xmlNode* label_folder, const std::string& clean_id, int p_idx, const KmlFloor& fl, const XYZ& at) {
    xmlNode* pm = add_element(label_folder, ns_, "Placemark");
    add_text(pm, ns_, "name", "Khu: " + clean_id + "-Lô " + int_text(p_idx) + "-T" + int_text(fl.floor_idx) + "-Z" +
                                  fixed_text(fl.z, 1) + "m");
    add_text(pm, ns_, "styleUrl", "#s_label");
    Coordinates c(in_.to_geo);
    c.add(at.x, at.y, num_text(at.z + kBandLift));
    point(pm, "absolute", c.text());
  }

  const KmlExportInput& in_;
  DocPtr doc_;
  xmlNs* ns_ = nullptr;
  xmlNode* document_ = nullptr;
};

// Builds the new document; `post` hears the rows mode's summary line.
std::unique_ptr<NewKml> build_new_kml(const KmlExportInput& in, const KmlPostFn& post) {
  auto kml = std::make_unique<NewKml>(in);
  if (in.mode == "contour") {
    kml->contour_content();
  } else if (in.mode == "generate_straight_rows") {
    const size_t n = kml->rows_content();
    if (post) post("log", "Đã tích hợp xong KML cho " + std::to_string(n) + " lô đất.");
  }
  return kml;
}

bool is_named(const xmlNode* n, const char* local) {
  return n->type == XML_ELEMENT_NODE && xmlStrEqual(n->name, X(local));
}

void set_ns_deep(xmlNode* n, xmlNs* ns) {
  for (; n; n = n->next) {
    if (n->type != XML_ELEMENT_NODE) continue;
    n->ns = ns;
    set_ns_deep(n->children, ns);
  }
}

// Puts `copy`, just appended to `parent` of the merged tree, with everything
// in it into the KML 2.2 namespace: the declaration in scope at `parent` when
// there is one, otherwise its own default declaration.
void adopt_kml22(xmlDoc* doc, xmlNode* parent, xmlNode* copy) {
  xmlNs* old_defs = copy->nsDef;
  copy->nsDef = nullptr;
  xmlNs* ns = xmlSearchNsByHref(doc, parent, X(kKml22Namespace));
  if (!ns) {
    ns = xmlNewNs(copy, X(kKml22Namespace), nullptr);
    if (!ns) throw std::bad_alloc();
  }
  copy->ns = ns;
  set_ns_deep(copy->children, ns);
  if (old_defs) xmlFreeNsList(old_defs);
}

// Appends a copy of `el` (an element of the new document; `deep` false: the
// element and its attributes only) to `parent` of the merged tree.
xmlNode* append_copy(xmlDoc* doc, xmlNode* parent, xmlNode* el, bool deep) {
  xmlNode* copy = xmlDocCopyNode(el, doc, deep ? 1 : 2);
  if (!copy) throw std::bad_alloc();
  if (!xmlAddChild(parent, copy)) {
    xmlFreeNode(copy);
    throw std::bad_alloc();
  }
  adopt_kml22(doc, parent, copy);
  return copy;
}

std::string attribute(const xmlNode* el, const char* name) {
  xmlChar* v = xmlGetProp(el, X(name));
  if (!v) return {};
  std::string out(reinterpret_cast<const char*>(v));
  xmlFree(v);
  return out;
}

std::string content(const xmlNode* el) {
  xmlChar* v = xmlNodeGetContent(el);
  if (!v) return {};
  std::string out(reinterpret_cast<const char*>(v));
  xmlFree(v);
  return out;
}

// `el` and every element inside it, in document order.
template <class Fn>
void each_element(xmlNode* el, const Fn& fn) {
  if (!el || el->type != XML_ELEMENT_NODE) return;
  fn(el);
  for (xmlNode* c = el->children; c; c = c->next) each_element(c, fn);
}

// The ids of the new document's styles, and the new ids they take in the
// merged copy where the site already gives theirs to an element: "<id>_2",
// "<id>_3", ..., the first that neither the site nor the new document uses.
// Styles the site does not clash with keep their ids.
class StyleIds {
 public:
  explicit StyleIds(xmlNode* new_document) {
    for (xmlNode* c = new_document->children; c; c = c->next)
      if (is_named(c, "Style")) ours_.push_back(attribute(c, "id"));
    mine_.insert(ours_.begin(), ours_.end());
  }
  // Whether a site id can change a new id: one of ours, or one of ours
  // followed by "_" and digits.
  bool matters(const std::string& id) const {
    if (mine_.count(id)) return true;
    const size_t cut = id.rfind('_');
    if (cut == std::string::npos || cut + 1 == id.size()) return false;
    for (size_t i = cut + 1; i < id.size(); ++i)
      if (id[i] < '0' || id[i] > '9') return false;
    return mine_.count(id.substr(0, cut)) > 0;
  }
  std::map<std::string, std::string> renamed(const std::set<std::string>& used) const {
    std::set<std::string> taken = used;
    taken.insert(ours_.begin(), ours_.end());
    std::map<std::string, std::string> out;
    for (const std::string& id : ours_) {
      if (!used.count(id) || out.count(id)) continue;
      std::string fresh;
      for (int n = 2;; ++n) {
        fresh = id + "_" + std::to_string(n);
        if (!taken.count(fresh)) break;
      }
      taken.insert(fresh);
      out.emplace(id, fresh);
    }
    return out;
  }

 private:
  std::vector<std::string> ours_;
  std::set<std::string> mine_;
};

// Points the copied styles and the style links of the copied placemarks at
// the new ids.
void rename_styles(xmlNode* copy, const std::map<std::string, std::string>& renamed) {
  if (renamed.empty()) return;
  each_element(copy, [&](xmlNode* n) {
    if (is_named(n, "Style")) {
      const auto it = renamed.find(attribute(n, "id"));
      if (it != renamed.end()) set_attribute(n, "id", it->second);
    } else if (is_named(n, "styleUrl")) {
      const std::string url = content(n);
      if (url.empty() || url.front() != '#') return;
      const auto it = renamed.find(url.substr(1));
      if (it == renamed.end()) return;
      xmlNodeSetContent(n, nullptr);
      const std::string fresh = xml_text("#" + it->second);
      xmlNodeAddContent(n, X(fresh.c_str()));
    }
  });
}

// ---- The merged copy, written while the site's KML is read.
//
// The site's KML may be as large as the input bound: it is never held as a
// tree. The parser builds its usual tree (so white space is dropped by the
// same rules), but each node is written as soon as it is complete and then
// freed; an open element keeps only its first and last child, which is all
// the parser looks at. The written form is the one the serialiser gives the
// whole tree: two blanks of indent per level (at most 30 levels), and no
// line breaks inside an element that holds text. Whether an element holds
// text is known only at its end; a first pass guesses from its first child,
// and a file where the guess fails (text after a child element) is read a
// second time with what the first pass found. The same holds for the new
// styles' ids, which depend on ids anywhere in the site's file.

// What one pass learnt about the site's file for the next.
struct SourceFacts {
  std::set<std::uint64_t> mixed;  // elements (numbered in document order) with text after a first child element
  std::set<std::string> ids;      // the site's ids that matter for the new styles' ids
  bool ids_known = false;
};

enum class PassEnd { written, again, nothing };

using PutFn = std::function<void(const char*, std::size_t)>;

class StreamMerge {
 public:
  StreamMerge(xmlNode* new_document, const StyleIds& style_ids, SourceFacts& facts, PutFn put)
      : new_document_(new_document), style_ids_(style_ids), facts_(facts), put_(std::move(put)) {
    out_ = xmlOutputBufferCreateIO(&StreamMerge::collect, nullptr, &staging_, nullptr);
    if (!out_) throw std::bad_alloc();
  }
  ~StreamMerge() { xmlOutputBufferClose(out_); }
  StreamMerge(const StreamMerge&) = delete;
  StreamMerge& operator=(const StreamMerge&) = delete;

  void begin(xmlDoc* doc) {
    doc_ = doc;
    static constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    write(kDeclaration, sizeof kDeclaration - 1);
  }

  void element_started(xmlNode* el) {
    const std::uint64_t number = next_number_++;
    int level = 0;
    bool laid_out = true;
    if (open_.empty()) {
      // What stands before the root: the document type, comments, instructions.
      for (xmlNode* n = doc_->children; n && n != el; n = n->next) {
        dump(n, 0, true);
        write("\n");
      }
      root_href_ = el->ns && el->ns->href && *el->ns->href ? el->ns->href : nullptr;
    } else {
      child_added(el, false);
      level = open_.back().level + 1;
      laid_out = open_.back().state == kLaidOut;
    }
    open_.push_back({el, level, laid_out, kEmpty, number});
    if (xmlHasProp(el, X("id"))) {
      std::string id = attribute(el, "id");
      if (style_ids_.matters(id)) seen_ids_.insert(std::move(id));
    }
    if (!doc_found_ && root_href_ && open_.size() > 1 && is_named(el, "Document") && el->ns &&
        xmlStrEqual(el->ns->href, root_href_)) {
      doc_found_ = true;
      doc_node_ = el;
    }
    if (laid_out) indent(level);
    start_tag(el, level);
  }

  void element_ended(xmlNode* el) {
    if (open_.empty() || open_.back().el != el) return;
    if (el == doc_node_) merge_new_folders();
    const Open e = open_.back();
    if (e.state == kEmpty) {
      write("/>");
    } else {
      flush_pending(nullptr);
      if (e.state == kLaidOut) indent(e.level);
      end_tag(el);
    }
    if (e.laid_out) write("\n");
    if (el == doc_node_) doc_node_ = nullptr;
    free_children(el);
    open_.pop_back();
    if (open_.empty()) root_done_ = true;
    drain(false);
  }

  // Character data (text or CDATA) reached `parent`: a new node, or more of
  // the pending one.
  void text_added(xmlNode* parent) {
    if (open_.empty() || open_.back().el != parent) return;
    xmlNode* c = parent->last;
    if (!c || c == pending_) return;
    child_added(c, true);
    pending_ = c;
  }

  // A comment, instruction or entity reference added to `parent` (none: to
  // the document).
  void other_added(xmlNode* parent) {
    if (!parent) {
      if (!root_done_ || !doc_->last) return;  // before the root: written with it
      dump(doc_->last, 0, true);
      write("\n");
      return;
    }
    if (open_.empty() || open_.back().el != parent || !parent->last) return;
    xmlNode* c = parent->last;
    child_added(c, c->type == XML_ENTITY_REF_NODE);
    write_child(c);
  }

  PassEnd finish() {
    drain(true);
    if (!root_href_ || !doc_found_) return PassEnd::nothing;
    bool again = !found_mixed_.empty();
    facts_.mixed.insert(found_mixed_.begin(), found_mixed_.end());
    if (!facts_.ids_known) {
      facts_.ids_known = true;
      facts_.ids = seen_ids_;
      if (style_ids_.renamed(seen_ids_) != used_renames_) again = true;
    }
    return again ? PassEnd::again : PassEnd::written;
  }

  // Stops writing (the pass is to be done again, or failed).
  void stop_writing() { writing_ = false; }

 private:
  enum State { kEmpty, kLaidOut, kInline };  // no child yet; children one per line; children inline
  struct Open {
    xmlNode* el;
    int level;
    bool laid_out;  // on a line of its own (indent before, line feed after)
    State state;
    std::uint64_t number;
  };

  static int collect(void* ctx, const char* buf, int len) {
    try {
      static_cast<std::string*>(ctx)->append(buf, static_cast<std::size_t>(len));
      return len;
    } catch (...) {
      return -1;
    }
  }

  void write(const char* s, std::size_t n) {
    if (writing_ && n > 0) xmlOutputBufferWrite(out_, static_cast<int>(n), s);
  }
  void write(std::string_view s) { write(s.data(), s.size()); }
  void indent(int level) {
    static constexpr char kBlanks[] = "                                                            ";  // 60
    write(kBlanks, static_cast<std::size_t>(2 * std::min(level, 30)));
  }

  // `node` as the serialiser writes it at `level`, without the indent before
  // it and the line feed after it. Attribute values keep their UTF-8 as in
  // a document saved as UTF-8.
  void dump(xmlNode* node, int level, bool laid_out) {
    if (!writing_) return;
    const xmlChar* encoding = doc_->encoding;
    doc_->encoding = X("UTF-8");
    xmlNodeDumpOutput(out_, doc_, node, level, laid_out ? 1 : 0, "UTF-8");
    doc_->encoding = encoding;
  }

  // "<name" with its namespace declarations and attributes, not closed.
  void start_tag(xmlNode* el, int level) {
    if (!writing_) return;
    xmlNode* children = el->children;
    xmlNode* last = el->last;
    el->children = el->last = nullptr;
    dump(el, level, false);
    el->children = children;
    el->last = last;
    xmlOutputBufferFlush(out_);
    if (staging_.size() < 2 || staging_.compare(staging_.size() - 2, 2, "/>") != 0)
      throw std::runtime_error("Không ghi được thẻ XML.");
    staging_.resize(staging_.size() - 2);
  }

  void end_tag(const xmlNode* el) {
    write("</");
    if (el->ns && el->ns->prefix) {
      write(reinterpret_cast<const char*>(el->ns->prefix));
      write(":");
    }
    write(reinterpret_cast<const char*>(el->name));
    write(">");
  }

  // A new child `c` of the innermost open element: closes that element's
  // start tag when it is the first, writes the text before `c` and frees
  // what lies between the first child and `c`.
  void child_added(xmlNode* c, bool text) {
    Open& t = open_.back();
    if (t.state == kEmpty) {
      const bool laid_out = t.laid_out && !text && !facts_.mixed.count(t.number);
      write(laid_out ? ">\n" : ">");
      t.state = laid_out ? kLaidOut : kInline;
    } else if (t.state == kLaidOut && text) {
      // Text after child elements: this pass laid them out wrongly.
      found_mixed_.insert(t.number);
      writing_ = false;
    }
    flush_pending(c);
    xmlNode* first = t.el->children;
    for (xmlNode* n = first ? first->next : nullptr; n && n != c;) {
      xmlNode* next = n->next;
      xmlUnlinkNode(n);
      xmlFreeNode(n);
      n = next;
    }
  }

  void flush_pending(const xmlNode* except) {
    if (pending_ && pending_ != except) write_child(pending_);
    pending_ = nullptr;
  }

  // A complete child of the innermost open element.
  void write_child(xmlNode* c) {
    const Open& t = open_.back();
    const bool laid_out = t.state == kLaidOut;
    const bool text = c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE || c->type == XML_ENTITY_REF_NODE;
    if (laid_out && !text) indent(t.level + 1);
    dump(c, t.level + 1, laid_out);
    if (laid_out) write("\n");
  }

  void write_whole(xmlNode* el, int level, bool laid_out) {
    if (laid_out) indent(level);
    dump(el, level, laid_out);
    if (laid_out) write("\n");
  }

  static void free_children(xmlNode* el) {
    xmlNode* kids = el->children;
    if (!kids) return;
    el->children = el->last = nullptr;
    xmlFreeNodeList(kids);
  }

  // At the end of the site's first Document: the folder "QUY HOẠCH MỚI"
  // holding the new document's folders, then copies of its styles.
  void merge_new_folders() {
    xmlNode* doc_node = doc_node_;
    xmlNode* folder_new = xmlNewChild(doc_node, nullptr, X("Folder"), nullptr);
    if (!folder_new) throw std::bad_alloc();
    xmlNs* ns = xmlSearchNsByHref(doc_, doc_node, root_href_);
    if (!ns) ns = xmlNewNs(folder_new, root_href_, nullptr);
    if (!ns) throw std::bad_alloc();
    xmlSetNs(folder_new, ns);
    child_added(folder_new, false);
    const int level = open_.back().level + 1;
    const bool laid_out = open_.back().state == kLaidOut;
    if (laid_out) indent(level);
    start_tag(folder_new, level);
    write(laid_out ? ">\n" : ">");
    write_whole(add_text(folder_new, ns, "name", "QUY HOẠCH MỚI"), level + 1, laid_out);

    // The new styles must not share an id with anything of the site's, or a
    // viewer may draw the new lines in the site's look.
    used_renames_ = style_ids_.renamed(facts_.ids_known ? facts_.ids : seen_ids_);
    std::vector<xmlNode*> styles;
    for (xmlNode* c = new_document_->children; c; c = c->next) {
      if (is_named(c, "Folder")) write_new(c, folder_new, level + 1, laid_out);
      else if (is_named(c, "Style")) styles.push_back(c);
    }
    if (laid_out) indent(level);
    end_tag(folder_new);
    if (laid_out) write("\n");
    free_children(folder_new);
    for (xmlNode* s : styles) {
      xmlNode* copy = append_copy(doc_, doc_node, s, true);
      rename_styles(copy, used_renames_);
      child_added(copy, false);
      write_whole(copy, level, laid_out);
    }
  }

  // A copy of `src` (of the new document) as a child of `parent` of the
  // merged tree; a folder is written piece by piece, so that no more than
  // one placemark is copied at a time.
  void write_new(xmlNode* src, xmlNode* parent, int level, bool laid_out) {
    const bool folder = is_named(src, "Folder") && src->children;
    xmlNode* copy = append_copy(doc_, parent, src, !folder);
    if (!folder) {
      rename_styles(copy, used_renames_);
      write_whole(copy, level, laid_out);
    } else {
      bool inner = laid_out;
      for (xmlNode* c = src->children; c; c = c->next)
        if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE || c->type == XML_ENTITY_REF_NODE)
          inner = false;
      if (laid_out) indent(level);
      start_tag(copy, level);
      write(inner ? ">\n" : ">");
      for (xmlNode* c = src->children; c; c = c->next) {
        if (c->type == XML_ELEMENT_NODE) {
          write_new(c, copy, level + 1, inner);
        } else {
          if (inner) indent(level + 1);
          dump(c, level + 1, inner);
          if (inner) write("\n");
        }
      }
      if (inner) indent(level);
      end_tag(copy);
      if (laid_out) write("\n");
    }
    xmlUnlinkNode(copy);
    xmlFreeNode(copy);
    drain(false);
  }

  // Hands what is written on to `put_` (all of it, or once it is large).
  void drain(bool all) {
    if (!writing_) {
      staging_.clear();
      return;
    }
    xmlOutputBufferFlush(out_);
    if (staging_.empty() || (!all && staging_.size() < (std::size_t{1} << 20))) return;
    put_(staging_.data(), staging_.size());
    staging_.clear();
  }

  xmlNode* new_document_;
  const StyleIds& style_ids_;
  SourceFacts& facts_;
  PutFn put_;
  std::string staging_;
  xmlOutputBuffer* out_ = nullptr;
  xmlDoc* doc_ = nullptr;
  std::vector<Open> open_;
  xmlNode* pending_ = nullptr;  // text of the innermost open element not written yet
  const xmlChar* root_href_ = nullptr;
  bool doc_found_ = false;
  xmlNode* doc_node_ = nullptr;  // while it is open
  bool root_done_ = false;
  bool writing_ = true;
  std::uint64_t next_number_ = 0;
  std::set<std::uint64_t> found_mixed_;
  std::set<std::string> seen_ids_;
  std::map<std::string, std::string> used_renames_;
};

// ---- Reading the site's KML for the merge: the site reader's options (no
// entities, no DTD loading, no network), its refusal of entity declarations
// and its way of reporting the first error.

struct MergeParse {
  StreamMerge* merge = nullptr;
  std::exception_ptr failed;
  bool entity_refused = false;
  bool have_error = false;
  std::string first_error;
};

MergeParse& parse_of(void* ctx) { return *static_cast<MergeParse*>(static_cast<xmlParserCtxt*>(ctx)->_private); }

template <class Fn>
void guarded(void* ctx, Fn&& fn) {
  MergeParse& p = parse_of(ctx);
  if (p.failed) return;
  try {
    fn(*p.merge);
  } catch (...) {
    p.failed = std::current_exception();
    p.merge->stop_writing();
    xmlStopParser(static_cast<xmlParserCtxt*>(ctx));
  }
}

std::string parser_message(const char* message, int line, int column) {
  std::string s = message ? message : "XML không hợp lệ";
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  s = text_excerpt(s, 2 * kExcerptLength);
  if (line > 0) s += ", line " + std::to_string(line);
  if (column > 0) s += ", column " + std::to_string(column);
  return s;
}

void on_entity_decl(void* ctx, const xmlChar*, int, const xmlChar*, const xmlChar*, xmlChar*) {
  parse_of(ctx).entity_refused = true;
  xmlStopParser(static_cast<xmlParserCtxt*>(ctx));
}

void on_error(void* ctx, xmlErrorPtr err) {
  auto* parser = static_cast<xmlParserCtxt*>(ctx);
  if (!parser || !parser->_private || !err || err->level < XML_ERR_ERROR) return;
  MergeParse& p = parse_of(ctx);
  if (p.have_error) return;
  p.have_error = true;
  p.first_error = parser_message(err->message, err->line, err->int2);
}

void on_start_document(void* ctx) {
  xmlSAX2StartDocument(ctx);
  auto* parser = static_cast<xmlParserCtxt*>(ctx);
  if (parser->myDoc) guarded(ctx, [parser](StreamMerge& m) { m.begin(parser->myDoc); });
}

void on_start(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri, int nb_namespaces,
              const xmlChar** namespaces, int nb_attributes, int nb_defaulted, const xmlChar** attributes) {
  auto* parser = static_cast<xmlParserCtxt*>(ctx);
  xmlNode* before = parser->node;
  xmlSAX2StartElementNs(ctx, localname, prefix, uri, nb_namespaces, namespaces, nb_attributes, nb_defaulted,
                        attributes);
  xmlNode* el = parser->node;
  if (el && el != before) guarded(ctx, [el](StreamMerge& m) { m.element_started(el); });
}

void on_end(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri) {
  xmlNode* el = static_cast<xmlParserCtxt*>(ctx)->node;
  xmlSAX2EndElementNs(ctx, localname, prefix, uri);
  if (el) guarded(ctx, [el](StreamMerge& m) { m.element_ended(el); });
}

void on_characters(void* ctx, const xmlChar* ch, int len) {
  xmlSAX2Characters(ctx, ch, len);
  xmlNode* parent = static_cast<xmlParserCtxt*>(ctx)->node;
  if (parent) guarded(ctx, [parent](StreamMerge& m) { m.text_added(parent); });
}

void on_cdata(void* ctx, const xmlChar* value, int len) {
  xmlSAX2CDataBlock(ctx, value, len);
  xmlNode* parent = static_cast<xmlParserCtxt*>(ctx)->node;
  if (parent) guarded(ctx, [parent](StreamMerge& m) { m.text_added(parent); });
}

template <class Add>
void added_other(void* ctx, Add&& add) {
  auto* parser = static_cast<xmlParserCtxt*>(ctx);
  const bool in_subset = parser->inSubset != 0;
  add();
  if (in_subset) return;
  xmlNode* parent = parser->node;
  guarded(ctx, [parent](StreamMerge& m) { m.other_added(parent); });
}

void on_comment(void* ctx, const xmlChar* value) {
  added_other(ctx, [&] { xmlSAX2Comment(ctx, value); });
}
void on_instruction(void* ctx, const xmlChar* target, const xmlChar* data) {
  added_other(ctx, [&] { xmlSAX2ProcessingInstruction(ctx, target, data); });
}
void on_reference(void* ctx, const xmlChar* name) {
  added_other(ctx, [&] { xmlSAX2Reference(ctx, name); });
}

struct CtxtFree {
  void operator()(xmlParserCtxt* c) const noexcept { xmlFreeParserCtxt(c); }
};

// Puts the site's bytes into the parser's input buffer.
using FeedFn = std::function<void(xmlParserInputBuffer*)>;

// One pass over the site's KML.
PassEnd merge_pass(const FeedFn& feed, xmlNode* new_document, const StyleIds& style_ids, SourceFacts& facts,
                   PutFn put) {
  init_xml_library();
  StreamMerge merge(new_document, style_ids, facts, std::move(put));
  std::unique_ptr<xmlParserCtxt, CtxtFree> ctxt(xmlNewParserCtxt());
  if (!ctxt) throw std::runtime_error("Không khởi tạo được bộ đọc XML.");
  MergeParse parse;
  parse.merge = &merge;
  ctxt->_private = &parse;
  xmlSAXHandler* sax = ctxt->sax;
  sax->entityDecl = &on_entity_decl;
  sax->serror = &on_error;
  sax->startDocument = &on_start_document;
  sax->startElementNs = &on_start;
  sax->endElementNs = &on_end;
  sax->characters = &on_characters;
  sax->cdataBlock = &on_cdata;
  sax->comment = &on_comment;
  sax->processingInstruction = &on_instruction;
  sax->reference = &on_reference;
  // As a parse of the bytes in memory: the whole file in the input buffer.
  xmlCtxtReset(ctxt.get());
  static const char kNothing[] = "";
  xmlParserInputBuffer* input = xmlParserInputBufferCreateMem(kNothing, 0, XML_CHAR_ENCODING_NONE);
  if (!input) throw std::bad_alloc();
  try {
    feed(input);
  } catch (...) {
    xmlFreeParserInputBuffer(input);
    throw;
  }
  xmlParserInput* stream = xmlNewIOInputStream(ctxt.get(), input, XML_CHAR_ENCODING_NONE);
  if (!stream) {
    xmlFreeParserInputBuffer(input);
    throw std::bad_alloc();
  }
  inputPush(ctxt.get(), stream);
  xmlCtxtUseOptions(ctxt.get(), XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOBLANKS);
  xmlParseDocument(ctxt.get());
  std::unique_ptr<xmlDoc, DocFree> doc(ctxt->myDoc);
  ctxt->myDoc = nullptr;
  ctxt->_private = nullptr;
  if (parse.entity_refused) throw std::runtime_error("Tệp khai báo thực thể XML (ENTITY); không đọc để an toàn.");
  // A failed write stops the parser, which then finds the file cut short.
  if (parse.failed) std::rethrow_exception(parse.failed);
  if (!doc || !ctxt->wellFormed) {
    if (parse.have_error) throw std::runtime_error(parse.first_error);
    const xmlError* err = xmlCtxtGetLastError(ctxt.get());
    throw std::runtime_error(err ? parser_message(err->message, err->line, err->int2) : "XML không hợp lệ");
  }
  return merge.finish();
}

void push_bytes(xmlParserInputBuffer* input, const char* data, std::size_t n) {
  while (n > 0) {
    const int piece = static_cast<int>(std::min<std::size_t>(n, std::size_t{1} << 24));
    if (xmlParserInputBufferPush(input, piece, data) < 0) throw std::bad_alloc();
    data += piece;
    n -= static_cast<std::size_t>(piece);
  }
}

// The site's file into the parser's input, in pieces (never a second copy
// of it); refused, as the site reader refuses it, past kMaxInputFileBytes.
FeedFn file_feed(const fs::path& path) {
  return [path](xmlParserInputBuffer* input) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    std::ifstream in(path, std::ios::binary);
    // The reader's own refusals (missing, unreadable, too large).
    if (!in || ec || size > kMaxInputFileBytes) read_file_bytes(path, kMaxInputFileBytes);
    if (!in) throw std::runtime_error("Không thể đọc tệp.");
    std::vector<char> piece(std::size_t{1} << 20);
    std::uintmax_t total = 0;
    while (in) {
      in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
      const auto got = static_cast<std::size_t>(in.gcount());
      total += got;
      if (total > kMaxInputFileBytes) read_file_bytes(path, kMaxInputFileBytes);
      push_bytes(input, piece.data(), got);
    }
    if (in.bad()) read_file_bytes(path, kMaxInputFileBytes);
  };
}

// Thrown out of a file writer to drop what it wrote.
struct PassDropped {};

}  // namespace

bool kml_row_has_label_point(std::string_view label, bool beds) {
  return !beds || ends_with(without_blanks(label), "-H1");
}

std::string kml_row_color(std::string_view kml_color) {
  const size_t b = kml_color.find_first_not_of('#');
  const std::string_view s = b == std::string_view::npos ? std::string_view{} : kml_color.substr(b);
  auto slice = [&](size_t from, size_t to) {
    if (from >= s.size()) return std::string_view{};
    return s.substr(from, std::min(to, s.size()) - from);
  };
  std::string out = "ff";
  out += slice(4, 6);
  out += slice(2, 4);
  out += slice(0, 2);
  return out;
}

std::string build_kml_bytes(const KmlExportInput& in) { return serialise(build_new_kml(in, {})->doc()); }

namespace {

FeedFn bytes_feed(std::string_view source) {
  return [source](xmlParserInputBuffer* input) {
    if (source.size() > static_cast<std::size_t>(INT32_MAX)) throw std::runtime_error("Tệp KML quá lớn.");
    push_bytes(input, source.data(), source.size());
  };
}

}  // namespace

std::string merge_kml_bytes(std::string_view source, const KmlExportInput& in) {
  auto kml = build_new_kml(in, {});
  const StyleIds ids(kml->document());
  SourceFacts facts;
  for (int pass = 0; pass < 2; ++pass) {
    std::string out;
    const PassEnd end = merge_pass(bytes_feed(source), kml->document(), ids, facts,
                                   [&out](const char* b, std::size_t n) { out.append(b, n); });
    if (end == PassEnd::written) return out;
    if (end == PassEnd::nothing) return {};
  }
  throw std::runtime_error("Không trộn được KML gốc.");
}

void write_kml_files(const KmlExportInput& in, const KmlPostFn& post) {
  try {
    post("log", "Đang khởi tạo KML thực địa từ dữ liệu băng thích ứng cho đa đối tượng...");
    const fs::path& folder = in.output_folder;
    std::string kml_filename = fit_file_name("LOAMWRIGHT_3D_KML_", in.namemask, ".kml");
    const std::string hybrid_filename = fit_file_name("HYBRID_ORIGINAL_PLUS_", in.namemask, ".kml");

    auto kml = build_new_kml(in, post);
    // A name taken after it was found free moves on to the next free one.
    const fs::path out_kml = write_kml_unique(folder / path_from_utf8(kml_filename), kml->doc());
    kml_filename = path_to_utf8(out_kml.filename());

    const fs::path source_path = path_from_utf8(in.kml_path);
    std::error_code ec;
    if (!in.kml_path.empty() && fs::is_regular_file(source_path, ec)) {
      post("log", "Đang sao chép và trộn dữ liệu vào nền KML gốc...");
      try {
        const fs::path desired = folder / path_from_utf8(hybrid_filename);
        const StyleIds ids(kml->document());
        const FeedFn feed = file_feed(source_path);
        SourceFacts facts;
        std::optional<fs::path> out_hybrid;
        bool nothing = false;
        for (int pass = 0; !out_hybrid && !nothing; ++pass) {
          if (pass == 2) throw std::runtime_error("Không trộn được KML gốc.");
          PassEnd end = PassEnd::written;
          try {
            // A name taken after it was found free moves on to the next free one.
            out_hybrid = write_file_unique_stream(desired, [&](std::ostream& out) {
              end = merge_pass(feed, kml->document(), ids, facts, [&out](const char* b, std::size_t n) {
                out.write(b, static_cast<std::streamsize>(n));
                if (!out) throw std::runtime_error("Không ghi được cây XML.");
              });
              if (end != PassEnd::written) throw PassDropped{};
            });
          } catch (const PassDropped&) {
            nothing = end == PassEnd::nothing;
          }
        }
        kml.reset();
        if (nothing) {
          // Nothing to merge into: the copy is the source as it stands.
          const fs::path plain = write_file_unique_stream(desired, [&](std::ostream& out) {
            std::ifstream src(source_path, std::ios::binary);
            if (!src) throw std::runtime_error("Không thể đọc tệp gốc.");
            std::vector<char> piece(std::size_t{1} << 20);
            while (src) {
              src.read(piece.data(), static_cast<std::streamsize>(piece.size()));
              out.write(piece.data(), src.gcount());
            }
            if (src.bad()) throw std::runtime_error("Không thể đọc tệp gốc.");
          });
          const auto stamp = fs::last_write_time(source_path, ec);
          if (!ec) fs::last_write_time(plain, stamp, ec);
        } else {
          post("log", "--- XUẤT KML HYBRID THÀNH CÔNG: " + path_to_utf8(out_hybrid->filename()) + " ---");
        }
      } catch (const std::exception& e) {
        throw std::runtime_error("Không tạo được bản Hybrid " + hybrid_filename + ": " +
                                 (dynamic_cast<const std::bad_alloc*>(&e) ? failure_text(e) : std::string(e.what())) + " (" +
                                 kml_filename + " đã ghi đầy đủ)");
      }
    } else {
      post("log", "Không tìm thấy file gốc để sao chép bản Hybrid.");
    }
    post("log", "--- XUẤT KML THÀNH CÔNG: " + kml_filename + " ---");
  } catch (const std::exception& e) {
    post("error", "Lỗi xuất KML: " + failure_text(e));
  } catch (...) {
    post("error", "Lỗi xuất KML: lỗi không xác định");
  }
}

}  // namespace lw
