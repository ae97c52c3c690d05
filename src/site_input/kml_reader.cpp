#include "site_input/kml_reader.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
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

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// A coordinate token longer than this is no number pair anyone wrote: it is
// skipped unread, so that one endless token takes no memory.
constexpr std::size_t kMaxCoordinateToken = std::size_t{1} << 16;

// Coordinates text, fed in pieces -> (lon, lat) list. Tokens are separated by
// any run of white space; a token gives longitude and latitude from its first
// two comma-separated parts (a height after them is dropped). A token that
// does not give a longitude within ±180 and a latitude within ±90 (an empty
// part, a word, a single value, a number out of range) is skipped.
class CoordinateScanner {
 public:
  // `keep` = how many coordinates to keep at most (a point needs one);
  // `counter` counts every coordinate kept.
  CoordinateScanner(std::size_t keep, std::uint64_t* counter) : keep_(keep), counter_(counter) {}

  void feed(std::string_view text) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
      if (is_blank(text[i])) {
        end_token();
        ++i;
        continue;
      }
      std::size_t j = i;
      while (j < n && !is_blank(text[j])) ++j;
      // A token ends at a blank or goes on in the next piece.
      if (token_.empty() && !too_long_ && j < n)
        take(text.substr(i, j - i));
      else
        append(text.substr(i, j - i));
      i = j;
    }
  }
  void finish() { end_token(); }
  // Stops keeping coordinates (those kept are dropped); they are still
  // counted.
  void stop_keeping() {
    keeping_ = false;
    XYList().swap(pts);
  }

  XYList pts;
  std::size_t out_of_range = 0;

 private:
  void append(std::string_view part) {
    if (too_long_) return;
    if (token_.size() + part.size() > kMaxCoordinateToken) {
      too_long_ = true;
      token_.clear();
      return;
    }
    token_.append(part);
  }
  void end_token() {
    if (!token_.empty()) take(token_);
    token_.clear();
    too_long_ = false;
  }
  void take(std::string_view tok) {
    if (taken_ >= keep_) return;
    const size_t c1 = tok.find(',');
    if (c1 == std::string_view::npos) return;
    const size_t c2 = tok.find(',', c1 + 1);
    const auto lon = parse_strict_number(tok.substr(0, c1));
    const auto lat =
        parse_strict_number(tok.substr(c1 + 1, c2 == std::string_view::npos ? std::string_view::npos : c2 - c1 - 1));
    if (!lon || !lat) return;
    if (std::fabs(*lon) > 180.0 || std::fabs(*lat) > 90.0) {
      ++out_of_range;
      return;
    }
    ++taken_;
    if (counter_) ++*counter_;
    if (keeping_) pts.push_back({*lon, *lat});
  }

  std::size_t keep_;
  std::uint64_t* counter_;
  std::size_t taken_ = 0;
  bool keeping_ = true;
  bool too_long_ = false;
  std::string token_;
};

}  // namespace

XYList parse_kml_coordinates(std::string_view text, std::size_t* out_of_range) {
  CoordinateScanner scan(SIZE_MAX, nullptr);
  scan.feed(text);
  scan.finish();
  if (out_of_range) *out_of_range = scan.out_of_range;
  return std::move(scan.pts);
}

namespace {

// The namespaces whose elements are read as KML 2.2: the OGC one, those of
// the older globe viewers, and none.
bool is_kml_namespace(const xmlChar* uri) {
  if (!uri) return true;
  for (const char* ns : {kKmlNamespace, "http://earth.google.com/kml/2.2", "http://earth.google.com/kml/2.1",
                         "http://earth.google.com/kml/2.0"})
    if (xmlStrEqual(uri, BAD_CAST ns)) return true;
  return false;
}

constexpr const char* kGeometryNames[3] = {"Point", "Polygon", "LineString"};
constexpr GeomKind kGeometryKinds[3] = {GeomKind::Point, GeomKind::Polygon, GeomKind::LineString};
constexpr const char* kGeometryWords[3] = {"điểm", "vùng", "đường"};

// The longest name or description kept, as the XML parser's own cap on one
// text.
constexpr std::size_t kMaxElementText = 10'000'000;

std::string quoted(const std::string& name) { return "\"" + text_excerpt(name) + "\""; }

// The features and notes of one Placemark, waiting for those of the
// Placemarks around it (which come first in the list) to be complete.
struct Slot {
  std::vector<KmlFeature> features;
  std::vector<std::string> notes;
  bool done = false;
};

// What is known of one open Placemark: the first name, description and
// Point, Polygon and LineString below it in document order, the coordinates
// of the first coordinates element below each of those, how many geometries
// of each kind it holds (more than one only in a MultiGeometry), and the
// coordinates below the first polygon's inner boundaries. Elements inside a
// Placemark nested in it belong to that one alone.
struct Frame {
  std::size_t slot = 0;
  std::optional<std::string> name, description;
  bool geometry_seen[3] = {false, false, false};
  bool geometry_open[3] = {false, false, false};
  bool coordinates_taken[3] = {false, false, false};
  std::size_t count[3] = {0, 0, 0};
  XYList coords[3];
  std::size_t out_of_range[3] = {0, 0, 0};
  int inner_open = 0;
  std::vector<XYList> inner;
};

// What an open element began, undone at its end.
enum : std::uint8_t {
  kBeganPlacemark = 1,
  kBeganGeometry = 2,  // shifted left by the kind
  kBeganInner = 16,
};

// The reading of one document, fed by the parser's callbacks: Placemarks are
// read as their elements stream by, so that only the open Placemarks and the
// features are held, never the document.
class PlacemarkReader {
 public:
  PlacemarkReader(KmlReadResult& result, const KmlCaps& caps) : result_(result), caps_(caps) {}

  void start(const xmlChar* local, const xmlChar* uri) {
    end_capture();
    std::uint8_t began = 0;
    const bool kml = is_kml_namespace(uri);
    const char* name = reinterpret_cast<const char*>(local);
    if (kml && std::strcmp(name, "Placemark") == 0) {
      ++result_.placemarks;
      if (result_.placemarks > caps_.max_placemarks) stop_keeping();
      Frame f;
      f.slot = slot_base_ + slots_.size();
      slots_.emplace_back();
      frames_.push_back(std::move(f));
      began = kBeganPlacemark;
    } else if (kml && !frames_.empty()) {
      Frame& f = frames_.back();
      if (std::strcmp(name, "name") == 0) {
        if (!f.name) begin_text(&f.name.emplace());
      } else if (std::strcmp(name, "description") == 0) {
        if (!f.description) begin_text(&f.description.emplace());
      } else if (std::strcmp(name, "innerBoundaryIs") == 0) {
        if (f.geometry_open[1]) {
          ++f.inner_open;
          began = kBeganInner;
        }
      } else if (std::strcmp(name, "coordinates") == 0) {
        unsigned kinds = 0;
        for (int k = 0; k < 3; ++k)
          if (f.geometry_open[k] && !f.coordinates_taken[k]) {
            f.coordinates_taken[k] = true;
            kinds |= 1u << k;
          }
        // The polygon's first coordinates are its outer ring, never a hole.
        const bool hole = !(kinds & 2u) && f.inner_open > 0;
        if (kinds || hole) begin_coordinates(kinds, hole);
      } else {
        for (int k = 0; k < 3; ++k)
          if (std::strcmp(name, kGeometryNames[k]) == 0) {
            ++f.count[k];
            if (!f.geometry_seen[k]) {
              f.geometry_seen[k] = f.geometry_open[k] = true;
              began = static_cast<std::uint8_t>(kBeganGeometry << k);
            }
          }
      }
    }
    open_.push_back(began);
  }

  void end() {
    end_capture();
    const std::uint8_t began = open_.back();
    open_.pop_back();
    if (began & kBeganPlacemark) {
      finish_placemark();
      return;
    }
    if (!began) return;
    Frame& f = frames_.back();
    for (int k = 0; k < 3; ++k)
      if (began & (kBeganGeometry << k)) f.geometry_open[k] = false;
    if (began & kBeganInner) --f.inner_open;
  }

  void text(const char* chars, std::size_t len) {
    if (text_) {
      if (text_->size() + len > kMaxElementText)
        throw std::runtime_error("tên hoặc mô tả của Placemark thứ " + std::to_string(result_.placemarks) +
                                 " dài hơn " + std::to_string(kMaxElementText) + " byte");
      text_->append(chars, len);
    } else if (scanner_) {
      scanner_->feed(std::string_view(chars, len));
      check_coordinates_cap();
    }
  }

  // After the whole document: a file past a cap gives its counts instead of
  // features.
  void finish() {
    if (keeping_) return;
    result_.features.clear();
    result_.notes.clear();
    std::string over;
    if (result_.placemarks > caps_.max_placemarks)
      over = std::to_string(result_.placemarks) + " Placemark, tối đa " + std::to_string(caps_.max_placemarks);
    if (coordinates_ > caps_.max_coordinates)
      over += (over.empty() ? "" : "; ") + std::to_string(coordinates_) + " tọa độ, tối đa " +
              std::to_string(caps_.max_coordinates);
    throw std::runtime_error("tệp quá lớn để đọc: " + over +
                             ". Hãy tách tệp KML, chỉ giữ ranh giới, tuyến và điểm của khu đất cần dựng.");
  }

  // On a failure the reading gives nothing.
  void discard() {
    result_.features.clear();
    result_.notes.clear();
  }

 private:
  void begin_text(std::string* target) { text_ = target; }
  void begin_coordinates(unsigned kinds, bool hole) {
    // A point needs only its first coordinate.
    const std::size_t keep = kinds == 1u && !hole ? 1 : SIZE_MAX;
    scanner_.emplace(keep, &coordinates_);
    if (!keeping_) scanner_->stop_keeping();
    scan_kinds_ = kinds;
    scan_hole_ = hole;
  }
  // The text of an element ends at its first child element or at its end.
  void end_capture() {
    text_ = nullptr;
    if (!scanner_) return;
    scanner_->finish();
    check_coordinates_cap();
    Frame& f = frames_.back();
    for (int k = 0; k < 3; ++k)
      if (scan_kinds_ & (1u << k)) {
        f.coords[k] = scanner_->pts;
        f.out_of_range[k] = scanner_->out_of_range;
      }
    if (scan_hole_) f.inner.push_back(std::move(scanner_->pts));
    scanner_.reset();
  }

  void check_coordinates_cap() {
    if (keeping_ && coordinates_ > caps_.max_coordinates) stop_keeping();
  }

  // From here on nothing more is kept: the rest of the file is only
  // counted, for the message.
  void stop_keeping() {
    if (!keeping_) return;
    keeping_ = false;
    discard();
    for (Slot& s : slots_) {
      std::vector<KmlFeature>().swap(s.features);
      std::vector<std::string>().swap(s.notes);
    }
    for (Frame& f : frames_) {
      for (XYList& c : f.coords) XYList().swap(c);
      std::vector<XYList>().swap(f.inner);
    }
    if (scanner_) scanner_->stop_keeping();
  }

  void finish_placemark() {
    Frame f = std::move(frames_.back());
    frames_.pop_back();
    Slot& slot = slots_[f.slot - slot_base_];
    slot.done = true;
    if (keeping_) read_placemark(f, slot);
    while (!slots_.empty() && slots_.front().done) {
      Slot& s = slots_.front();
      for (KmlFeature& feature : s.features) result_.features.push_back(std::move(feature));
      for (std::string& note : s.notes) result_.notes.push_back(std::move(note));
      slots_.pop_front();
      ++slot_base_;
    }
  }

  void read_placemark(Frame& f, Slot& slot) {
    const std::string name = f.name ? std::move(*f.name) : "Layer";
    const std::string description = f.description ? std::move(*f.description) : "";
    std::string out_of_range_kinds;
    for (int k = 0; k < 3; ++k) {
      if (!f.coordinates_taken[k]) continue;
      XYList& pts = f.coords[k];
      if (pts.empty()) {
        if (f.out_of_range[k] > 0) {
          if (!out_of_range_kinds.empty()) out_of_range_kinds += ", ";
          out_of_range_kinds += kGeometryWords[k];
        }
        continue;
      }
      KmlFeature feature;
      feature.kind = kGeometryKinds[k];
      switch (feature.kind) {
        case GeomKind::Point:
          feature.coords = {pts.front()};
          break;
        case GeomKind::LineString:
          if (pts.size() < 2) continue;
          pts.shrink_to_fit();
          feature.coords = std::move(pts);
          break;
        case GeomKind::Polygon: {
          std::optional<XYList> shell = closed_ring(std::move(pts));
          if (!shell) continue;
          shell->shrink_to_fit();
          feature.coords = std::move(*shell);
          feature.holes = read_holes(name, feature.coords, std::move(f.inner), slot.notes);
          break;
        }
      }
      feature.name = name;
      feature.description = description;
      slot.features.push_back(std::move(feature));
    }
    if (!out_of_range_kinds.empty())
      slot.notes.push_back("CẢNH BÁO đọc file KML: bỏ qua " + out_of_range_kinds + " của " + quoted(name) +
                           ": mọi tọa độ nằm ngoài giới hạn (kinh độ từ -180 đến 180, vĩ độ từ -90 đến 90).");
    std::size_t extra = 0;
    for (int k = 0; k < 3; ++k)
      if (f.count[k] > 1) extra += f.count[k] - 1;
    if (extra > 0)
      slot.notes.push_back("CẢNH BÁO đọc file KML: " + quoted(name) +
                           " gồm nhiều hình (MultiGeometry); chỉ đọc hình đầu tiên mỗi loại, bỏ qua " +
                           std::to_string(extra) + " phần.");
  }

  // The inner boundaries of a polygon that can stand as its holes; those
  // left out are counted in one log line naming the feature.
  std::vector<XYList> read_holes(const std::string& name, const XYList& shell, std::vector<XYList> inner,
                                 std::vector<std::string>& notes) {
    if (inner.empty()) return {};
    if (!geos_) geos_ = std::make_unique<GeosContext>();
    HoleCheck check = check_holes(*geos_, shell, std::move(inner));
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
      notes.push_back("CẢNH BÁO đọc file KML: vùng " + quoted(name) + " bỏ qua " +
                      std::to_string(check.left_out()) + " ranh trong (" + why +
                      "); diện tích của vùng không trừ phần này.");
    }
    return std::move(check.holes);
  }

  KmlReadResult& result_;
  const KmlCaps caps_;
  bool keeping_ = true;
  std::uint64_t coordinates_ = 0;
  std::vector<std::uint8_t> open_;  // per open element, what it began
  std::vector<Frame> frames_;       // the open Placemarks, outermost first
  std::deque<Slot> slots_;          // from the first Placemark not yet handed on
  std::size_t slot_base_ = 0;       // the number of Placemarks handed on
  std::string* text_ = nullptr;     // the name or description being read
  std::optional<CoordinateScanner> scanner_;
  unsigned scan_kinds_ = 0;
  bool scan_hole_ = false;
  std::unique_ptr<GeosContext> geos_;  // made when a hole is checked
};

// What the parser's callbacks reach through the parser context: the notes of
// the parse and the reader, and the first failure of the reader, which is
// kept here and raised once the parser has returned (never thrown through it).
struct StreamState : ParseNotes {
  PlacemarkReader* reader = nullptr;
  std::exception_ptr failure;
};

StreamState* stream_state(void* ctx) {
  auto* parser = static_cast<xmlParserCtxtPtr>(ctx);
  return static_cast<StreamState*>(static_cast<ParseNotes*>(parser->_private));
}

template <class Step>
void guarded(void* ctx, Step&& step) {
  StreamState* st = stream_state(ctx);
  if (st->failure) return;
  try {
    step(*st->reader);
  } catch (...) {
    st->failure = std::current_exception();
    xmlStopParser(static_cast<xmlParserCtxtPtr>(ctx));
  }
}

void on_start(void* ctx, const xmlChar* local, const xmlChar*, const xmlChar* uri, int, const xmlChar**, int, int,
              const xmlChar**) {
  guarded(ctx, [&](PlacemarkReader& r) { r.start(local, uri); });
}
void on_end(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
  guarded(ctx, [&](PlacemarkReader& r) { r.end(); });
}
void on_text(void* ctx, const xmlChar* chars, int len) {
  guarded(ctx, [&](PlacemarkReader& r) { r.text(reinterpret_cast<const char*>(chars), static_cast<std::size_t>(len)); });
}

// The bytes the parser reads: the file piece by piece, or a text in memory.
struct ByteSource {
  CappedFileReader* file = nullptr;
  std::string_view memory;
  std::exception_ptr failure;
};

int read_source(void* context, char* buffer, int len) {
  auto* src = static_cast<ByteSource*>(context);
  if (len <= 0) return 0;
  if (!src->file) {
    const std::size_t n = std::min(src->memory.size(), static_cast<std::size_t>(len));
    std::memcpy(buffer, src->memory.data(), n);
    src->memory.remove_prefix(n);
    return static_cast<int>(n);
  }
  try {
    return static_cast<int>(src->file->read(buffer, static_cast<std::size_t>(len)));
  } catch (...) {
    src->failure = std::current_exception();
    return -1;
  }
}

int close_source(void*) { return 0; }

// Streams the document through the reader. Throws the parser's first
// message, the refusal of an entity declaration, or the reader's or the
// source's failure.
void stream_document(ByteSource& source, PlacemarkReader& reader) {
  init_xml_library();
  xmlSAXHandler sax;
  std::memset(&sax, 0, sizeof sax);
  xmlSAXVersion(&sax, 2);
  sax.startElementNs = &on_start;
  sax.endElementNs = &on_end;
  sax.characters = &on_text;
  sax.cdataBlock = &on_text;
  sax.ignorableWhitespace = &on_text;
  sax.comment = nullptr;
  sax.processingInstruction = nullptr;
  sax.entityDecl = &refuse_entity_decl;
  sax.serror = &note_error;
  std::unique_ptr<xmlParserCtxt, CtxtFree> ctxt(
      xmlCreateIOParserCtxt(&sax, nullptr, &read_source, &close_source, &source, XML_CHAR_ENCODING_NONE));
  if (!ctxt) throw std::runtime_error("Không khởi tạo được bộ đọc XML.");
  StreamState state;
  state.reader = &reader;
  ctxt->_private = static_cast<ParseNotes*>(&state);
  // The same options as the tree: no entity substitution, no DTD loading, no
  // network, no huge-document option, no messages on standard error.
  xmlCtxtUseOptions(ctxt.get(), XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  xmlParseDocument(ctxt.get());
  if (ctxt->myDoc) {
    xmlFreeDoc(ctxt->myDoc);
    ctxt->myDoc = nullptr;
  }
  const bool well_formed = ctxt->wellFormed;
  const xmlError* err = xmlCtxtGetLastError(ctxt.get());
  std::string last = err && err->message ? trim_message(err->message) : "XML không hợp lệ";
  if (err && err->line > 0) last += ", line " + std::to_string(err->line);
  if (err && err->int2 > 0) last += ", column " + std::to_string(err->int2);
  ctxt->_private = nullptr;
  if (source.failure) std::rethrow_exception(source.failure);
  if (state.failure) std::rethrow_exception(state.failure);
  if (state.entity_refused)
    throw std::runtime_error("Tệp khai báo thực thể XML (ENTITY); không đọc để an toàn.");
  if (!well_formed) throw std::runtime_error(state.have_error ? state.first_error : last);
}

KmlReadResult read_stream(ByteSource& source, const KmlCaps& caps) {
  KmlReadResult result;
  PlacemarkReader reader(result, caps);
  try {
    stream_document(source, reader);
    reader.finish();
  } catch (const std::exception& e) {
    reader.discard();
    result.error = e.what();
  }
  return result;
}

}  // namespace

KmlReadResult read_kml_bytes(std::string_view bytes, const KmlCaps& caps) {
  ByteSource source;
  source.memory = bytes;
  return read_stream(source, caps);
}

void init_xml_library() {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}

void XmlDocFree::operator()(xmlDoc* d) const noexcept { xmlFreeDoc(d); }

XmlDocPtr parse_kml_xml(std::string_view bytes, bool keep_blanks) {
  return parse_document(bytes, keep_blanks ? 0 : XML_PARSE_NOBLANKS);
}

KmlReadResult read_kml_file(const std::string& path_utf8, const KmlCaps& caps) {
  std::unique_ptr<CappedFileReader> file;
  try {
    file = std::make_unique<CappedFileReader>(path_from_utf8(path_utf8), kMaxInputFileBytes);
  } catch (const std::exception& e) {
    KmlReadResult r;
    r.error = e.what();
    return r;
  }
  ByteSource source;
  source.file = file.get();
  return read_stream(source, caps);
}

std::vector<KmlFeature> load_kml_features(const std::string& path_utf8, const WriteLogFn& write_log,
                                          const ErrorBoxFn& show_error) {
  KmlReadResult r = read_kml_file(path_utf8);
  if (write_log)
    for (const std::string& note : r.notes) write_log(note);
  // A file without a single feature opens nothing: say why, as a failure.
  if (!r.error && r.features.empty())
    r.error = r.placemarks == 0
                  ? std::string("tệp không có Placemark nào (điểm, đường hay vùng). Hãy chọn tệp KML có ranh giới, "
                                "tuyến hoặc điểm của khu đất.")
                  : "tệp có " + std::to_string(r.placemarks) +
                        " Placemark nhưng không có điểm, đường hay vùng nào đọc được tọa độ. Hãy kiểm tra lại tọa độ "
                        "trong tệp KML.";
  if (r.error) {
    if (write_log) write_log("LỖI đọc file KML: " + *r.error);
    if (show_error) show_error("Lỗi", "Không đọc được KML: " + *r.error);
  } else if (write_log) {
    write_log("Đã tải thành công " + std::to_string(r.features.size()) + " đối tượng từ KML.");
  }
  return std::move(r.features);
}

}  // namespace lw
