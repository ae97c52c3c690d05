#include "pipeline/kml_export.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <stdexcept>
#include <system_error>
#include <utility>

#include <libxml/tree.h>
#include <libxml/xmlsave.h>

#include "common/failure_text.h"
#include "common/files.h"
#include "common/name_fit.h"
#include "common/numbers.h"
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
        if (!is_no_bed_mode && !ends_with(without_blanks(row.label), "-H1")) continue;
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

// The first element named `local` in namespace `href` strictly below `root`,
// in document order.
xmlNode* first_descendant(xmlNode* root, const char* local, const xmlChar* href) {
  xmlNode* n = root->children;
  while (n) {
    if (is_named(n, local) && n->ns && xmlStrEqual(n->ns->href, href)) return n;
    if (n->type == XML_ELEMENT_NODE && n->children) {
      n = n->children;
      continue;
    }
    while (n && !n->next) {
      n = n->parent;
      if (n == root) return nullptr;
    }
    if (n) n = n->next;
  }
  return nullptr;
}

void set_ns_deep(xmlNode* n, xmlNs* ns) {
  for (; n; n = n->next) {
    if (n->type != XML_ELEMENT_NODE) continue;
    n->ns = ns;
    set_ns_deep(n->children, ns);
  }
}

// Appends a deep copy of `el` (an element of the new document) to `parent`
// of the merged tree. The copy stays in the KML 2.2 namespace: it uses the
// declaration in scope at `parent` when there is one, otherwise it declares
// the namespace as its own default.
xmlNode* append_copy(xmlDoc* doc, xmlNode* parent, xmlNode* el) {
  xmlNode* copy = xmlDocCopyNode(el, doc, 1);
  if (!copy) throw std::bad_alloc();
  if (!xmlAddChild(parent, copy)) {
    xmlFreeNode(copy);
    throw std::bad_alloc();
  }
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

// New ids for the new document's styles whose id the source already gives
// to an element: "<id>_2", "<id>_3", ... , the first that neither the source
// nor the new document uses. Styles the source does not clash with keep
// their ids.
std::map<std::string, std::string> clashing_style_ids(xmlDoc* source, xmlNode* new_document) {
  std::set<std::string> used;
  each_element(xmlDocGetRootElement(source), [&](xmlNode* n) {
    if (xmlHasProp(n, X("id"))) used.insert(attribute(n, "id"));
  });
  std::vector<std::string> ours;
  for (xmlNode* c = new_document->children; c; c = c->next)
    if (is_named(c, "Style")) ours.push_back(attribute(c, "id"));
  std::set<std::string> taken = used;
  taken.insert(ours.begin(), ours.end());
  std::map<std::string, std::string> renamed;
  for (const std::string& id : ours) {
    if (!used.count(id) || renamed.count(id)) continue;
    std::string fresh;
    for (int n = 2;; ++n) {
      fresh = id + "_" + std::to_string(n);
      if (!taken.count(fresh)) break;
    }
    taken.insert(fresh);
    renamed.emplace(id, fresh);
  }
  return renamed;
}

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

// The tree of `source` with the new document's folders and styles merged
// in (copies), or none when the source gives no Document to merge into.
XmlDocPtr merged_tree(std::string_view source, const NewKml& kml) {
  XmlDocPtr src = parse_kml_xml(source, /*keep_blanks=*/false);
  xmlDoc* doc = src.get();
  xmlNode* root = xmlDocGetRootElement(doc);
  if (!root || !root->ns || !root->ns->href || !*root->ns->href) return nullptr;
  const xmlChar* href = root->ns->href;
  xmlNode* doc_node = first_descendant(root, "Document", href);
  if (!doc_node) return nullptr;

  xmlNode* folder_new = xmlNewChild(doc_node, nullptr, X("Folder"), nullptr);
  if (!folder_new) throw std::bad_alloc();
  xmlNs* ns = xmlSearchNsByHref(doc, doc_node, href);
  if (!ns) ns = xmlNewNs(folder_new, href, nullptr);
  if (!ns) throw std::bad_alloc();
  xmlSetNs(folder_new, ns);
  add_text(folder_new, ns, "name", "QUY HOẠCH MỚI");

  // The new styles must not share an id with anything of the site's, or a
  // viewer may draw the new lines in the site's look.
  const auto renamed = clashing_style_ids(doc, kml.document());
  std::vector<xmlNode*> styles;
  for (xmlNode* c = kml.document()->children; c; c = c->next) {
    if (is_named(c, "Folder")) rename_styles(append_copy(doc, folder_new, c), renamed);
    else if (is_named(c, "Style")) styles.push_back(c);
  }
  for (xmlNode* s : styles) rename_styles(append_copy(doc, doc_node, s), renamed);
  return src;
}

}  // namespace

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

std::string merge_kml_bytes(std::string_view source, const KmlExportInput& in) {
  auto kml = build_new_kml(in, {});
  XmlDocPtr merged = merged_tree(source, *kml);
  return merged ? serialise(merged.get()) : std::string();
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
        const std::string source = read_file_bytes(source_path, kMaxInputFileBytes);
        XmlDocPtr merged = merged_tree(source, *kml);
        kml.reset();  // the merged tree holds copies
        const fs::path desired = folder / path_from_utf8(hybrid_filename);
        if (!merged) {
          // Nothing to merge into: the copy is the source as it stands.
          const fs::path out_hybrid = write_file_unique(desired, source);
          const auto stamp = fs::last_write_time(source_path, ec);
          if (!ec) fs::last_write_time(out_hybrid, stamp, ec);
        } else {
          const fs::path out_hybrid = write_kml_unique(desired, merged.get());
          post("log", "--- XUẤT KML HYBRID THÀNH CÔNG: " + path_to_utf8(out_hybrid.filename()) + " ---");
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
