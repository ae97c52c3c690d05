#include "site_input/kml_reader.h"

#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <vector>
#include <mutex>
#include <stdexcept>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include "common/files.h"
#include "common/geos.h"
#include "common/numbers.h"
#include "common/text_excerpt.h"
#include "site_input/kml_holes.h"

namespace lw {

namespace {

// What the parser callbacks of one parse record, reached through the
// parser context's private pointer.
struct ParseNotes {
  bool entity_refused = false;
  bool have_error = false;
  std::string first_error;
};

// Called by the parser for every entity declaration of the DTD: a KML file
// has no business declaring entities, so the parse stops here, before any
// reference to one can be expanded or fetched.
void refuse_entity_decl(void* ctx, const xmlChar*, int, const xmlChar*, const xmlChar*, xmlChar*) {
  auto* parser = static_cast<xmlParserCtxtPtr>(ctx);
  if (auto* notes = static_cast<ParseNotes*>(parser->_private)) notes->entity_refused = true;
  xmlStopParser(parser);
}

std::string trim_message(std::string s);

// Keeps the first error of the parse: later ones are mostly its echoes.
void note_error(void* ctx, xmlErrorPtr err) {
  auto* parser = static_cast<xmlParserCtxtPtr>(ctx);
  auto* notes = parser ? static_cast<ParseNotes*>(parser->_private) : nullptr;
  if (!notes || notes->have_error || !err || err->level < XML_ERR_ERROR) return;
  notes->have_error = true;
  notes->first_error = err->message ? trim_message(err->message) : "XML không hợp lệ";
  if (err->line > 0) notes->first_error += ", line " + std::to_string(err->line);
  if (err->int2 > 0) notes->first_error += ", column " + std::to_string(err->int2);
}

struct CtxtFree {
  void operator()(xmlParserCtxt* c) const noexcept { xmlFreeParserCtxt(c); }
};
using DocPtr = XmlDocPtr;

// The parser's message may quote names from the file: cut to a readable length.
std::string trim_message(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return text_excerpt(s, 2 * kExcerptLength);
}

DocPtr parse_document(std::string_view bytes, int extra_options = 0) {
  init_xml_library();
  if (bytes.size() > static_cast<size_t>(INT32_MAX)) throw std::runtime_error("Tệp KML quá lớn.");
  std::unique_ptr<xmlParserCtxt, CtxtFree> ctxt(xmlNewParserCtxt());
  if (!ctxt) throw std::runtime_error("Không khởi tạo được bộ đọc XML.");
  ParseNotes notes;
  ctxt->_private = &notes;
  ctxt->sax->entityDecl = &refuse_entity_decl;
  ctxt->sax->serror = &note_error;
  // No entity substitution, no DTD loading, no network, no huge-document
  // option; the parser's own messages are kept out of standard error.
  const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | extra_options;
  xmlDoc* doc = xmlCtxtReadMemory(ctxt.get(), bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr,
                                  options);
  DocPtr owned(doc);
  ctxt->_private = nullptr;
  if (notes.entity_refused) {
    throw std::runtime_error("Tệp khai báo thực thể XML (ENTITY); không đọc để an toàn.");
  }
  if (!owned || !ctxt->wellFormed) {
    if (notes.have_error) throw std::runtime_error(notes.first_error);
    const xmlError* err = xmlCtxtGetLastError(ctxt.get());
    std::string msg = err && err->message ? trim_message(err->message) : "XML không hợp lệ";
    if (err && err->line > 0) msg += ", line " + std::to_string(err->line);
    if (err && err->int2 > 0) msg += ", column " + std::to_string(err->int2);
    throw std::runtime_error(msg);
  }
  return owned;
}

// The character data directly inside an element before its first child
// element (CDATA included), untrimmed.
std::string element_text(const xmlNode* el) {
  std::string out;
  for (const xmlNode* c = el->children; c; c = c->next) {
    if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) {
      if (c->content) out += reinterpret_cast<const char*>(c->content);
    } else if (c->type == XML_ELEMENT_NODE) {
      break;
    }
  }
  return out;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

// Coordinates text -> (lon, lat) list. Tokens are separated by any run of
// white space; a token gives longitude and latitude from its first two
// comma-separated parts (a height after them is dropped). A token that does
// not give a longitude within ±180 and a latitude within ±90 (an empty part, a
// word, a single value, a number out of range) is skipped.
XYList parse_kml_coordinates(std::string_view text, std::size_t* out_of_range) {
  XYList out;
  if (out_of_range) *out_of_range = 0;
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    while (i < n && is_blank(text[i])) ++i;
    size_t j = i;
    while (j < n && !is_blank(text[j])) ++j;
    if (j > i) {
      std::string_view tok = text.substr(i, j - i);
      const size_t c1 = tok.find(',');
      if (c1 != std::string_view::npos) {
        const size_t c2 = tok.find(',', c1 + 1);
        std::string_view lon_s = tok.substr(0, c1);
        std::string_view lat_s = tok.substr(c1 + 1, c2 == std::string_view::npos ? std::string_view::npos : c2 - c1 - 1);
        auto lon = parse_strict_number(lon_s);
        auto lat = parse_strict_number(lat_s);
        if (lon && lat) {
          if (std::fabs(*lon) <= 180.0 && std::fabs(*lat) <= 90.0)
            out.push_back({*lon, *lat});
          else if (out_of_range)
            ++*out_of_range;
        }
      }
    }
    i = j;
  }
  return out;
}

namespace {

bool is_kml(const xmlNode* n, const char* local) {
  return n->type == XML_ELEMENT_NODE && n->ns && n->ns->href && xmlStrEqual(n->ns->href, BAD_CAST kKmlNamespace) &&
         xmlStrEqual(n->name, BAD_CAST local);
}

// Next element of a depth-first walk below `root` (document order); with
// `skip_children` the walk does not enter `n`. Nullptr after the last one.
xmlNode* next_in_walk(xmlNode* n, const xmlNode* root, bool skip_children) {
  if (!skip_children)
    for (xmlNode* c = n->children; c; c = c->next)
      if (c->type == XML_ELEMENT_NODE) return c;
  while (n && n != root) {
    for (xmlNode* s = n->next; s; s = s->next)
      if (s->type == XML_ELEMENT_NODE) return s;
    n = n->parent;
  }
  return nullptr;
}

// What one Placemark holds: the first name, description and Point, Polygon
// and LineString below it in document order, and the first coordinates
// below each of those; how many geometries of each kind it holds in all
// (more than one only in a MultiGeometry); and the coordinates of the first
// polygon's inner boundaries. Nested Placemarks are their own: the walk does
// not enter them, so every element is visited by one Placemark only.
struct PlacemarkParts {
  xmlNode* name = nullptr;
  xmlNode* description = nullptr;
  xmlNode* geometry[3] = {nullptr, nullptr, nullptr};     // Point, Polygon, LineString
  xmlNode* coordinates[3] = {nullptr, nullptr, nullptr};  // the first below each
  std::size_t count[3] = {0, 0, 0};
  std::vector<xmlNode*> inner_coordinates;  // of the first polygon, file order
};

constexpr const char* kGeometryNames[3] = {"Point", "Polygon", "LineString"};
constexpr GeomKind kGeometryKinds[3] = {GeomKind::Point, GeomKind::Polygon, GeomKind::LineString};
constexpr const char* kGeometryWords[3] = {"điểm", "vùng", "đường"};

// The first coordinates element below a geometry element.
xmlNode* first_coordinates(xmlNode* geometry) {
  for (xmlNode* n = next_in_walk(geometry, geometry, false); n;) {
    if (is_kml(n, "coordinates")) return n;
    n = next_in_walk(n, geometry, is_kml(n, "Placemark"));
  }
  return nullptr;
}

// Every coordinates element below an innerBoundaryIs of `polygon` other than
// `shell` (the one its outer ring was read from), in document order.
std::vector<xmlNode*> inner_coordinates(xmlNode* polygon, const xmlNode* shell) {
  std::vector<xmlNode*> out;
  for (xmlNode* n = next_in_walk(polygon, polygon, false); n;) {
    if (is_kml(n, "innerBoundaryIs")) {
      for (xmlNode* c = next_in_walk(n, n, false); c;) {
        if (c != shell && is_kml(c, "coordinates")) out.push_back(c);
        c = next_in_walk(c, n, is_kml(c, "Placemark"));
      }
      n = next_in_walk(n, polygon, true);
      continue;
    }
    n = next_in_walk(n, polygon, is_kml(n, "Placemark"));
  }
  return out;
}

PlacemarkParts placemark_parts(xmlNode* pm) {
  PlacemarkParts parts;
  for (xmlNode* n = next_in_walk(pm, pm, false); n;) {
    const bool nested = is_kml(n, "Placemark");
    if (!nested) {
      if (!parts.name && is_kml(n, "name")) parts.name = n;
      if (!parts.description && is_kml(n, "description")) parts.description = n;
      for (int k = 0; k < 3; ++k)
        if (is_kml(n, kGeometryNames[k])) {
          if (!parts.geometry[k]) parts.geometry[k] = n;
          ++parts.count[k];
        }
    }
    n = next_in_walk(n, pm, nested);
  }
  // At most two more walks per geometry kind: the reading stays linear.
  for (int k = 0; k < 3; ++k)
    if (parts.geometry[k]) parts.coordinates[k] = first_coordinates(parts.geometry[k]);
  if (parts.geometry[1]) parts.inner_coordinates = inner_coordinates(parts.geometry[1], parts.coordinates[1]);
  return parts;
}

// What the reading of one file keeps besides the features: the log lines
// about what it left out, and a GEOS context made when a hole is checked.
struct ReadState {
  std::vector<KmlFeature>& out;
  std::vector<std::string>& notes;
  std::unique_ptr<GeosContext> geos;
  const GeosContext& geos_context() {
    if (!geos) geos = std::make_unique<GeosContext>();
    return *geos;
  }
};

std::string quoted(const std::string& name) { return "\"" + text_excerpt(name) + "\""; }

// The inner boundaries of a polygon that can stand as its holes; those left
// out are counted in one log line naming the feature.
std::vector<XYList> read_holes(ReadState& st, const std::string& name, const XYList& shell,
                               const std::vector<xmlNode*>& inner) {
  if (inner.empty()) return {};
  std::vector<XYList> rings;
  rings.reserve(inner.size());
  for (xmlNode* c : inner) rings.push_back(parse_kml_coordinates(element_text(c)));
  HoleCheck check = check_holes(st.geos_context(), shell, std::move(rings));
  if (check.left_out() > 0) {
    std::string why;
    auto reason = [&why](std::size_t n, const char* text) {
      if (n == 0) return;
      if (!why.empty()) why += ", ";
      why += std::to_string(n) + " " + text;
    };
    reason(check.too_short, "có ít hơn 4 điểm");
    reason(check.crossing, "tự cắt");
    reason(check.outside, "không nằm gọn trong ranh ngoài");
    reason(check.overlapping, "chồng lên ranh trong khác");
    st.notes.push_back("CẢNH BÁO đọc file KML: vùng " + quoted(name) + " bỏ qua " + std::to_string(check.left_out()) +
                       " ranh trong (" + why + "); diện tích của vùng không trừ phần này.");
  }
  return std::move(check.holes);
}

void read_placemark(xmlNode* pm, ReadState& st) {
  const PlacemarkParts parts = placemark_parts(pm);
  const std::string name = parts.name ? element_text(parts.name) : "Layer";
  const std::string description = parts.description ? element_text(parts.description) : "";
  std::string out_of_range_kinds;
  for (int k = 0; k < 3; ++k) {
    if (!parts.coordinates[k]) continue;
    std::size_t out_of_range = 0;
    XYList pts = parse_kml_coordinates(element_text(parts.coordinates[k]), &out_of_range);
    if (pts.empty()) {
      if (out_of_range > 0) {
        if (!out_of_range_kinds.empty()) out_of_range_kinds += ", ";
        out_of_range_kinds += kGeometryWords[k];
      }
      continue;
    }
    KmlFeature f;
    f.kind = kGeometryKinds[k];
    switch (f.kind) {
      case GeomKind::Point:
        f.coords = {pts.front()};
        break;
      case GeomKind::LineString:
        if (pts.size() < 2) continue;
        f.coords = std::move(pts);
        break;
      case GeomKind::Polygon: {
        std::optional<XYList> shell = closed_ring(std::move(pts));
        if (!shell) continue;
        f.coords = std::move(*shell);
        f.holes = read_holes(st, name, f.coords, parts.inner_coordinates);
        break;
      }
    }
    f.name = name;
    f.description = description;
    st.out.push_back(std::move(f));
  }
  if (!out_of_range_kinds.empty())
    st.notes.push_back("CẢNH BÁO đọc file KML: bỏ qua " + out_of_range_kinds + " của " + quoted(name) +
                       ": mọi tọa độ nằm ngoài giới hạn (kinh độ từ -180 đến 180, vĩ độ từ -90 đến 90).");
  std::size_t extra = 0;
  for (int k = 0; k < 3; ++k)
    if (parts.count[k] > 1) extra += parts.count[k] - 1;
  if (extra > 0)
    st.notes.push_back("CẢNH BÁO đọc file KML: " + quoted(name) +
                       " gồm nhiều hình (MultiGeometry); chỉ đọc hình đầu tiên mỗi loại, bỏ qua " +
                       std::to_string(extra) + " phần.");
}

// Every KML 2.2 Placemark at any depth, in document order, each read once.
void read_placemarks(xmlDoc* doc, ReadState& st) {
  xmlNode* root = xmlDocGetRootElement(doc);
  if (!root) return;
  for (xmlNode* n = root; n; n = next_in_walk(n, nullptr, false))
    if (is_kml(n, "Placemark")) read_placemark(n, st);
}

KmlReadResult read_from(std::string_view bytes) {
  KmlReadResult result;
  try {
    DocPtr doc = parse_document(bytes);
    ReadState st{result.features, result.notes, nullptr};
    read_placemarks(doc.get(), st);
  } catch (const std::exception& e) {
    result.error = e.what();
  }
  return result;
}

}  // namespace

KmlReadResult read_kml_bytes(std::string_view bytes) { return read_from(bytes); }

void init_xml_library() {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}

void XmlDocFree::operator()(xmlDoc* d) const noexcept { xmlFreeDoc(d); }

XmlDocPtr parse_kml_xml(std::string_view bytes, bool keep_blanks) {
  return parse_document(bytes, keep_blanks ? 0 : XML_PARSE_NOBLANKS);
}

KmlReadResult read_kml_file(const std::string& path_utf8) {
  std::string bytes;
  try {
    bytes = read_file_bytes(path_from_utf8(path_utf8), kMaxInputFileBytes);
  } catch (const std::exception& e) {
    KmlReadResult r;
    r.error = e.what();
    return r;
  }
  return read_from(bytes);
}

std::vector<KmlFeature> load_kml_features(const std::string& path_utf8, const WriteLogFn& write_log,
                                          const ErrorBoxFn& show_error) {
  KmlReadResult r = read_kml_file(path_utf8);
  if (write_log)
    for (const std::string& note : r.notes) write_log(note);
  if (r.error) {
    if (write_log) write_log("LỖI đọc file KML: " + *r.error);
    if (show_error) show_error("Lỗi", "Không đọc được KML: " + *r.error);
  } else if (write_log) {
    write_log("Đã tải thành công " + std::to_string(r.features.size()) + " đối tượng từ KML.");
  }
  return std::move(r.features);
}

}  // namespace lw
