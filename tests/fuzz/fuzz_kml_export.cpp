// The KML writer over any names and geometry: the new document and the
// merged copy of any source are well-formed UTF-8 XML, and every plot name
// without control characters comes back inside the text of an element.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include "fuzz_check.h"
#include "fuzz_inputs.h"
#include "pipeline/kml_export.h"

namespace {

// Gives null when the bytes are not well-formed; otherwise the caller frees the tree. The length
// is passed because the bytes may hold a NUL.
xmlDocPtr parse(const std::string& bytes) {
  return xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), "fuzz.kml", nullptr,
                       XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
}

// True when the text of some element without child elements holds `want`.
bool has_text(xmlNodePtr node, const std::string& want) {
  // Walks the siblings and goes down into elements that have child elements; text lying directly
  // in such a parent is not searched.
  for (xmlNodePtr n = node; n; n = n->next) {
    if (n->type != XML_ELEMENT_NODE) continue;
    bool leaf = true;
    for (xmlNodePtr c = n->children; c; c = c->next) leaf = leaf && c->type != XML_ELEMENT_NODE;
    if (leaf) {
      // The content comes back with entities resolved, so a name written as "a&amp;b" is found as
      // "a&b". It is an allocated copy, freed before either way out.
      xmlChar* content = xmlNodeGetContent(n);
      const bool found = content && std::string(reinterpret_cast<const char*>(content)).find(want) != std::string::npos;
      xmlFree(content);
      if (found) return true;
    } else if (has_text(n->children, want)) {
      return true;
    }
  }
  return false;
}

// An empty name would match any leaf and prove nothing, and XML 1.0 cannot carry most control
// characters. The unsigned char matters: as negative values, UTF-8 bytes would count as below
// 0x20.
bool plain(const std::string& name) {
  if (name.empty()) return false;
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  using namespace lw;
  KmlExportInput kml;
  // The order of the draws is the input format: moving one changes what saved inputs mean.
  const bool rows = in.ConsumeBool();
  kml.mode = rows ? "generate_straight_rows" : "contour";
  kml.namemask = fuzz::text(in);
  kml.timemask = fuzz::text(in, 12);
  // Points are drawn within 5000 of zero, so they land within 0.05 degrees of 105, 20.
  kml.to_geo = [](double x, double y) { return XY{105.0 + x * 1e-5, 20.0 + y * 1e-5}; };
  std::vector<std::string> names;
  if (rows) {
    static const char kHex[] = "0123456789abcdefABCDEF";
    kml.row_params.kml_color = "#";
    // The index runs over the 22 digits, 0 to 21, so the colour is always "#" and six hex digits.
    for (int k = 0; k < 6; ++k) kml.row_params.kml_color += kHex[in.ConsumeIntegralInRange(0, 21)];
    kml.row_params.kml_width = fuzz::number(in, 0.01, 50.0);
    kml.row_params.bed_width = fuzz::number(in, -5.0, 20.0);
    const int plots = in.ConsumeIntegralInRange(0, 3);
    for (int i = 0; i < plots; ++i) {
      KmlPlot p;
      p.cid = fuzz::text(in);
      p.name = fuzz::text(in);
      // Copied before the plot is moved into `kml` below.
      names.push_back(p.name);
      p.center_gps = {fuzz::number(in, -180, 180), fuzz::number(in, -85, 85)};
      const int n = in.ConsumeIntegralInRange(0, 4);
      // A plot may have no rows, but a row has at least two points.
      for (int k = 0; k < n; ++k) p.rows.push_back({fuzz::points(in, 2, 5), fuzz::text(in, 12)});
      kml.plots.push_back(std::move(p));
    }
  } else {
    const int features = in.ConsumeIntegralInRange(0, 3);
    for (int i = 0; i < features; ++i) {
      KmlContourFeature f;
      f.clean_id = fuzz::text(in);
      const int zones = in.ConsumeIntegralInRange(0, 2);
      for (int z = 0; z < zones; ++z) {
        KmlZone zone;
        zone.p_idx = in.ConsumeIntegralInRange(0, 40);
        const int floors = in.ConsumeIntegralInRange(0, 3);
        // Floors count from 1, and either of their point lists may be empty.
        for (int k = 0; k < floors; ++k)
          zone.floors.push_back({k + 1, fuzz::number(in, -500, 9000), fuzz::points3(in, 0, 6), fuzz::points3(in, 0, 6)});
        f.zones.push_back(std::move(zone));
      }
      kml.features.push_back(std::move(f));
    }
  }

  const std::string doc = build_kml_bytes(kml);
  FUZZ_CHECK(is_valid_utf8(doc));
  xmlDocPtr tree = parse(doc);
  FUZZ_CHECK(tree != nullptr);
  // Contour mode leaves `names` empty, so only row plots are looked up.
  for (const std::string& name : names)
    if (plain(name)) FUZZ_CHECK(has_text(xmlDocGetRootElement(tree), name));
  xmlFreeDoc(tree);

  // Has to come after every other draw, since it takes all the bytes left.
  const std::string source = in.ConsumeRemainingBytesAsString();
  try {
    const std::string merged = merge_kml_bytes(source, kml);
    // An empty result is accepted without parsing. Only a runtime_error counts as a refusal;
    // another exception type would escape and end the run.
    if (!merged.empty()) {
      xmlDocPtr m = parse(merged);
      FUZZ_CHECK(m != nullptr);
      xmlFreeDoc(m);
    }
  } catch (const std::runtime_error&) {
    // A source that is not well-formed, or declares entities: refused.
  }
  return 0;
}
