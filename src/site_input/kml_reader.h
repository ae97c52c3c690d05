#pragma once
// Reading the site's features from a KML file.
//
// Every Placemark at any depth and in document order gives up to three
// features (its first Point, Polygon and LineString, in that order) sharing
// its name and description. Elements of the OGC KML 2.2 namespace, of the
// older Google Earth namespaces (earth.google.com/kml/2.0, 2.1 and 2.2) and of
// none are all read as KML 2.2. A polygon keeps its inner boundaries as holes.
// A Placemark's name, description and geometries are the first found below it
// in document order, but never inside a Placemark nested in it: a nested
// Placemark is read as itself, once.
//
// The file is read as a stream, Placemark by Placemark, so that only the
// features and the open Placemarks are held, never the document's tree.
// Files over kMaxInputFileBytes are refused before they are read, and files
// of more Placemarks or coordinates than KmlCaps allows once they are counted.
//
// The XML is parsed without entity substitution, without loading any DTD and
// with network access off; a document that declares entities is refused
// before any of them can be expanded.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "site_input/kml_feature.h"

struct _xmlDoc;

namespace lw {

inline constexpr const char* kKmlNamespace = "http://www.opengis.net/kml/2.2";

// The most a reading keeps: a file past either is refused, naming its count
// and the cap. Each Placemark gives at most three features, and each kept
// coordinate costs 16 bytes (a point keeps one; lines, outer rings and holes
// all of theirs), so the features' records and coordinates of a file at the
// caps take about 1.5 GB however the file is written; past a cap the rest of
// the file is only counted.
struct KmlCaps {
  std::uint64_t max_placemarks = 1'000'000;
  std::uint64_t max_coordinates = 50'000'000;
};

struct KmlReadResult {
  // The features read; on failure those read before it.
  std::vector<KmlFeature> features;
  // The failure's message text; empty optional when the whole file was read.
  std::optional<std::string> error;
  // One log line per Placemark that lost something in the reading: its
  // polygon's inner boundaries that cannot stand as holes, the geometries of
  // a MultiGeometry past the first of each kind, or a geometry whose
  // coordinates all lie outside the globe. In document order.
  std::vector<std::string> notes;
  // The Placemarks met, read or not.
  std::uint64_t placemarks = 0;
};

// Widget-free readers. They never throw.
KmlReadResult read_kml_file(const std::string& path_utf8, const KmlCaps& caps = {});
KmlReadResult read_kml_bytes(std::string_view bytes, const KmlCaps& caps = {});

// The (longitude, latitude) pairs of a KML coordinates text: tokens split at
// white space, the first two comma-separated parts of each; a token that does
// not give two numbers with the longitude within ±180 and the latitude within
// ±90 (an empty part, a word, a single value, an infinite or absurd value) is
// skipped. Heights are dropped.
// `out_of_range`, when given, receives the number of tokens skipped because
// their two numbers lie outside those limits.
XYList parse_kml_coordinates(std::string_view text, std::size_t* out_of_range = nullptr);

// Readies libxml2 once per process, before it is used on any thread.
void init_xml_library();

// The parsed tree of a KML file, read with the same safe options as the
// features (no entities, no DTD, no network). `keep_blanks` false drops the
// text that is only white space between elements. Throws std::runtime_error
// with the parser's message (or the refusal of an entity declaration).
struct XmlDocFree {
  void operator()(_xmlDoc* d) const noexcept;
};
using XmlDocPtr = std::unique_ptr<_xmlDoc, XmlDocFree>;
XmlDocPtr parse_kml_xml(std::string_view bytes, bool keep_blanks = true);

using WriteLogFn = std::function<void(const std::string&)>;
// Shows a modal error box (title, text) and returns when the user closed it.
using ErrorBoxFn = std::function<void(const std::string& title, const std::string& text)>;

// The reading as the windows use it: never fails outward. It logs the
// reading's notes first; then, on success, it logs
// "Đã tải thành công <n> đối tượng từ KML."; on failure, and when the file
// gives no feature at all (the message says whether it has no Placemark or
// none with usable coordinates), it logs
// "LỖI đọc file KML: <message>" and shows the box "Lỗi" with
// "Không đọc được KML: <message>", returning the features read before it.
std::vector<KmlFeature> load_kml_features(const std::string& path_utf8, const WriteLogFn& write_log,
                                          const ErrorBoxFn& show_error);

}  // namespace lw
