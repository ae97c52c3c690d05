#pragma once
// Writing files safely: every file goes to a temporary name beside its target
// and is renamed when complete, so a half-written file never stands under the
// final name. Text and CSV helpers for the line ends the reports require.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace lw {

namespace fs = std::filesystem;

// Path from UTF-8 text and back (Windows paths are UTF-16 underneath).
fs::path path_from_utf8(std::string_view text);
std::string path_to_utf8(const fs::path& path);

// Every writer below creates its temporary file exclusively (never an
// existing file, never through a link), syncs it to the disk, checks that it
// closed cleanly, and only then moves it to its name. On failure they throw
// std::runtime_error with the path in the message and remove the temporary
// file.

// A name that must not replace an existing file already stands there.
class FileExistsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Writes `bytes` to `target`, replacing a file of the program's own that
// stands there.
void write_file_atomic(const fs::path& target, std::string_view bytes);

// Writes `bytes` to `target`, which must not exist: the final move itself
// refuses to replace anything, so a file that appeared there meanwhile stays.
// Throws FileExistsError then.
void write_file_new(const fs::path& target, std::string_view bytes);

// Writes `bytes` under unique_path(desired), looking again when that name is
// taken before the file is in place; returns the name written.
fs::path write_file_unique(const fs::path& desired, std::string_view bytes);

// The step under the writers above, with the temporary name given.
void write_via_temp(const fs::path& tmp, const fs::path& target, std::string_view bytes, bool replace);

// The same as write_file_atomic for large files written piece by piece:
// `writer` streams into the temporary file; the move happens only after it
// returns and everything was written. An exception from `writer` removes the
// temporary file and is passed on, except when a write into the file had
// failed: then the failed write's error (the path and the system's reason)
// takes its place.
void write_file_atomic_stream(const fs::path& target, const std::function<void(std::ostream&)>& writer);

// write_file_unique for large files written piece by piece, as
// write_file_atomic_stream writes them; `writer` runs again when the name
// it was writing under was taken meanwhile.
fs::path write_file_unique_stream(const fs::path& desired, const std::function<void(std::ostream&)>& writer);

// `desired` when nothing stands there (not even a dangling link); otherwise
// the first free name "<stem>_2<ext>", "<stem>_3<ext>", ..., the stem
// shortened by fit_file_name (common/name_fit.h) where the number would
// push the name over the limit.
fs::path unique_path(const fs::path& desired);

// The largest elevation or KML file the program reads.
inline constexpr std::uintmax_t kMaxInputFileBytes = std::uintmax_t{1} << 30;

// Reads a whole file as bytes; throws std::runtime_error on failure, and for
// a file larger than `max_bytes` before reading it.
std::string read_file_bytes(const fs::path& path, std::uintmax_t max_bytes = UINTMAX_MAX);

// A file read piece by piece with the checks of read_file_bytes: the
// constructor throws when the file cannot be opened or its size is over
// `max_bytes`; read throws once more than `max_bytes` came (a file that grows
// or is no regular file still stops at the cap) or the reading fails.
class CappedFileReader {
 public:
  CappedFileReader(const fs::path& path, std::uintmax_t max_bytes);
  ~CappedFileReader();
  CappedFileReader(const CappedFileReader&) = delete;
  CappedFileReader& operator=(const CappedFileReader&) = delete;
  // Up to `len` further bytes into `buf`; 0 at the end of the file.
  std::size_t read(char* buf, std::size_t len);
  // The file's size when the system tells it, else nothing.
  std::optional<std::uintmax_t> size() const { return size_; }

 private:
  struct Stream;
  std::unique_ptr<Stream> in_;
  fs::path path_;
  std::uintmax_t max_bytes_;
  std::uintmax_t done_ = 0;
  std::optional<std::uintmax_t> size_;
};

// A byte count as the refusals show it: "1 GiB", "64 MiB", "1000 byte".
std::string size_text(std::uintmax_t bytes);

// The platform's line end for text reports: CR LF on Windows, LF elsewhere.
std::string_view text_line_end();

inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// One CSV field: double quotes only around a field that holds a comma, a
// double quote or a line break, inner double quotes doubled.
std::string csv_field(std::string_view field);
// Fields joined with "," and ended with CR LF.
std::string csv_record(const std::vector<std::string>& fields);
// A cell that comes from outside text (KML names, notes): a leading "=", "+",
// "-", "@", tab or carriage return gets an apostrophe in front so
// spreadsheets never run it.
std::string csv_safe_text(std::string_view text);

}  // namespace lw
