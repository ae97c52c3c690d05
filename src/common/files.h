#pragma once
// Writing files safely: every file goes to a temporary name beside its target
// and is renamed when complete, so a half-written file never stands under the
// final name. Text and CSV helpers for the line ends the reports require.
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace lw {

namespace fs = std::filesystem;

// Path from UTF-8 text and back (Windows paths are UTF-16 underneath).
fs::path path_from_utf8(std::string_view text);
std::string path_to_utf8(const fs::path& path);

// Writes `bytes` to a temporary file in the folder of `target` and renames it
// to `target`, replacing a file of the program's own that stands there.
// Throws std::runtime_error with the path in its message on failure; the
// temporary file is removed then.
void write_file_atomic(const fs::path& target, std::string_view bytes);

// The same for large files written piece by piece: `writer` streams into the
// temporary file (binary mode); the rename happens only after it returns and
// the stream is good. An exception from `writer` removes the temporary file
// and is passed on.
void write_file_atomic_stream(const fs::path& target, const std::function<void(std::ostream&)>& writer);

// `desired` when nothing stands there; otherwise the first free name
// "<stem>_2<ext>", "<stem>_3<ext>", ... so that nothing existing is replaced.
fs::path unique_path(const fs::path& desired);

// Reads a whole file as bytes; throws std::runtime_error on failure.
std::string read_file_bytes(const fs::path& path);

// The platform's line end for text reports: CR LF on Windows, LF elsewhere.
std::string_view text_line_end();

inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// One CSV field: double quotes only around a field that holds a comma, a
// double quote or a line break, inner double quotes doubled.
std::string csv_field(std::string_view field);
// Fields joined with "," and ended with CR LF.
std::string csv_record(const std::vector<std::string>& fields);
// A cell that comes from outside text (KML names, notes): a leading "=", "+",
// "-" or "@" gets an apostrophe in front so spreadsheets never run it.
std::string csv_safe_text(std::string_view text);

}  // namespace lw
