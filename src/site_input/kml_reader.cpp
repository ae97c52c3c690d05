#include "site_input/kml_reader.h"

#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <utility>
#include <vector>
#include <mutex>
#include <stdexcept>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include "common/files.h"
#include "common/numbers.h"

namespace lw {

namespace {

// What the parser callbacks of one parse record, reached through the
// parser context's private pointer.
struct ParseNotes {
  bool entity_refused = false;
  bool have_error = false;
  std::string first_error;
};

void init_libxml_once() {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}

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

struct DocFree {
  void operator()(xmlDoc* d) const noexcept { xmlFreeDoc(d); }
};
struct CtxtFree {
  void operator()(xmlParserCtxt* c) const noexcept { xmlFreeParserCtxt(c); }
};
struct XPathCtxFree {
  void operator()(xmlXPathContext* c) const noexcept { xmlXPathFreeContext(c); }
};
struct XPathObjFree {
  void operator()(xmlXPathObject* o) const noexcept { xmlXPathFreeObject(o); }
};
struct XPathCompFree {
  void operator()(xmlXPathCompExpr* e) const noexcept { xmlXPathFreeCompExpr(e); }
};
using DocPtr = std::unique_ptr<xmlDoc, DocFree>;
using XPathObjPtr = std::unique_ptr<xmlXPathObject, XPathObjFree>;
using XPathCompPtr = std::unique_ptr<xmlXPathCompExpr, XPathCompFree>;

std::string trim_message(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

DocPtr parse_document(std::string_view bytes) {
  init_libxml_once();
  if (bytes.size() > static_cast<size_t>(INT32_MAX)) throw std::runtime_error("Tệp KML quá lớn.");
  std::unique_ptr<xmlParserCtxt, CtxtFree> ctxt(xmlNewParserCtxt());
  if (!ctxt) throw std::runtime_error("Không khởi tạo được bộ đọc XML.");
  ParseNotes notes;
  ctxt->_private = &notes;
  ctxt->sax->entityDecl = &refuse_entity_decl;
  ctxt->sax->serror = &note_error;
  // No entity substitution, no DTD loading, no network, no huge-document
  // option; the parser's own messages are kept out of standard error.
  const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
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
// not give two finite numbers (an empty part, a word, a single value) is
// skipped.
XYList parse_kml_coordinates(std::string_view text) {
  XYList out;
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
        if (lon && lat && std::isfinite(*lon) && std::isfinite(*lat)) out.push_back({*lon, *lat});
      }
    }
    i = j;
  }
  return out;
}

namespace {

class PlacemarkSearch {
 public:
  explicit PlacemarkSearch(xmlDoc* doc) : ctx_(xmlXPathNewContext(doc)) {
    if (!ctx_) throw std::runtime_error("XPath context");
    if (xmlXPathRegisterNs(ctx_.get(), BAD_CAST "kml", BAD_CAST kKmlNamespace) != 0)
      throw std::runtime_error("XPath namespace");
    for (const char* e : {"//kml:Placemark", ".//kml:name", ".//kml:description", ".//kml:Point", ".//kml:Polygon",
                          ".//kml:LineString", ".//kml:coordinates"}) {
      xmlXPathCompExpr* c = xmlXPathCompile(BAD_CAST e);
      if (!c) throw std::runtime_error(std::string("XPath: ") + e);
      comp_.emplace_back(c);
    }
  }
  enum Expr { kPlacemarks, kName, kDescription, kPoint, kPolygon, kLineString, kCoordinates };

  // All matches of an expression from `node`, in document order.
  std::vector<xmlNode*> all(Expr e, xmlNode* node) {
    ctx_->node = node;
    XPathObjPtr res(xmlXPathCompiledEval(comp_[e].get(), ctx_.get()));
    std::vector<xmlNode*> out;
    if (res && res->type == XPATH_NODESET && res->nodesetval) {
      for (int i = 0; i < res->nodesetval->nodeNr; ++i) out.push_back(res->nodesetval->nodeTab[i]);
    }
    return out;
  }
  xmlNode* first(Expr e, xmlNode* node) {
    auto v = all(e, node);
    return v.empty() ? nullptr : v.front();
  }

 private:
  std::unique_ptr<xmlXPathContext, XPathCtxFree> ctx_;
  std::vector<XPathCompPtr> comp_;
};

void read_placemarks(xmlDoc* doc, std::vector<KmlFeature>& out) {
  PlacemarkSearch search(doc);
  for (xmlNode* pm : search.all(PlacemarkSearch::kPlacemarks, reinterpret_cast<xmlNode*>(doc))) {
    std::string name = "Layer";
    if (xmlNode* n = search.first(PlacemarkSearch::kName, pm)) name = element_text(n);
    std::string description;
    if (xmlNode* d = search.first(PlacemarkSearch::kDescription, pm)) description = element_text(d);

    const std::pair<PlacemarkSearch::Expr, GeomKind> kinds[] = {{PlacemarkSearch::kPoint, GeomKind::Point},
                                                                {PlacemarkSearch::kPolygon, GeomKind::Polygon},
                                                                {PlacemarkSearch::kLineString, GeomKind::LineString}};
    for (const auto& [expr, kind] : kinds) {
      xmlNode* g = search.first(expr, pm);
      if (!g) continue;
      xmlNode* c = search.first(PlacemarkSearch::kCoordinates, g);
      if (!c) continue;
      XYList pts = parse_kml_coordinates(element_text(c));
      if (pts.empty()) continue;
      KmlFeature f;
      f.name = name;
      f.description = description;
      f.kind = kind;
      switch (kind) {
        case GeomKind::Point:
          f.coords = {pts.front()};
          break;
        case GeomKind::LineString:
          if (pts.size() < 2) continue;
          f.coords = std::move(pts);
          break;
        case GeomKind::Polygon:
          if (pts.size() < 3) continue;
          if (!(pts.front() == pts.back())) pts.push_back(pts.front());
          if (pts.size() < 4) continue;
          f.coords = std::move(pts);
          break;
      }
      out.push_back(std::move(f));
    }
  }
}

KmlReadResult read_from(std::string_view bytes) {
  KmlReadResult result;
  try {
    DocPtr doc = parse_document(bytes);
    read_placemarks(doc.get(), result.features);
  } catch (const std::exception& e) {
    result.error = e.what();
  }
  return result;
}

}  // namespace

KmlReadResult read_kml_bytes(std::string_view bytes) { return read_from(bytes); }

KmlReadResult read_kml_file(const std::string& path_utf8) {
  std::string bytes;
  try {
    bytes = read_file_bytes(path_from_utf8(path_utf8));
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
  if (r.error) {
    if (write_log) write_log("LỖI đọc file KML: " + *r.error);
    if (show_error) show_error("Lỗi", "Không đọc được KML: " + *r.error);
  } else if (write_log) {
    write_log("Đã tải thành công " + std::to_string(r.features.size()) + " đối tượng từ KML.");
  }
  return std::move(r.features);
}

}  // namespace lw
