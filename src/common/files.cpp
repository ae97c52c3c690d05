/*
 * Writes files so that the target gets its name only once the contents are complete, and reads
 * files under a size limit; path and CSV text helpers are included. The writers fill a temporary
 * file in the target's folder, sync and close it, then move it to its final name; if a step before
 * the move throws, the temporary file is removed. Plain writers pass bytes straight to TempFile,
 * while streamed ones go through TempFileBuf, which keeps the cause of a failed write for the
 * message. The unique writers retry when the move finds the name taken.
 */
#include "common/files.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <limits>
#include <random>
#include <stdexcept>
#include <streambuf>
#include <system_error>
#include <vector>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "common/name_fit.h"
#include "common/text_excerpt.h"

namespace lw {

// Going through u8string makes the path read the bytes as UTF-8; a plain char string would be
// taken in the system's own encoding, which on Windows is often another.
fs::path path_from_utf8(std::string_view text) {
  std::u8string u8(text.begin(), text.end());
  return fs::path(u8);
}

std::string path_to_utf8(const fs::path& path) {
  std::u8string u8 = path.u8string();
  return std::string(u8.begin(), u8.end());
}

namespace {

std::string random_suffix() {
  static std::atomic<unsigned> counter{0};
  std::random_device rd;
  // Counter and clock are mixed in for the case that the random device repeats itself; a clash
  // that still happens is refused when the file is created exclusively.
  unsigned v = rd() ^ (counter.fetch_add(1) * 2654435761u) ^
               static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count());
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08x", v);
  return buf;
}

// Same folder as the target, because a rename cannot cross file systems.
fs::path temp_beside(const fs::path& target) {
  fs::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  // A target name near the limit gets a shortened temporary name.
  return dir / path_from_utf8(fit_file_name(".", path_to_utf8(target.filename()), "." + random_suffix() + ".tmp"));
}

std::string shown(const fs::path& p) { return text_excerpt(path_to_utf8(p)); }

[[noreturn]] void fail(const fs::path& target, const std::string& why) {
  throw std::runtime_error("Không thể ghi tệp: " + shown(target) + (why.empty() ? "" : " (" + why + ")"));
}

#ifdef _WIN32
std::string last_error_text() {
  return std::system_category().message(static_cast<int>(GetLastError()));
}
#else
std::string errno_text(int e) { return std::generic_category().message(e); }
#endif

// A temporary file created exclusively (never an existing file, never through
// a link), written, synced and closed, then moved to its final name. The
// destructor removes it when it was not moved.
class TempFile {
 public:
  TempFile(const fs::path& tmp, const fs::path& target) : tmp_(tmp), target_(target) {
#ifdef _WIN32
    // CREATE_NEW fails on any existing entry, links included.
    h_ = CreateFileW(tmp_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h_ == INVALID_HANDLE_VALUE) fail(target_, last_error_text());
#else
    fd_ = ::open(tmp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd_ < 0) fail(target_, errno_text(errno));
#endif
    created_ = true;
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  // Closes first, since Windows does not remove a file that is still open without sharing.
  ~TempFile() {
    close_quietly();
    if (created_) {
      std::error_code ec;
      fs::remove(tmp_, ec);
    }
  }

  void write(const char* data, std::size_t n) {
    // The system may take fewer bytes than offered, so the rest is offered again; with pieces of
    // at most 1 GiB, 2.5 GiB needs at least three calls. Zero bytes taken counts as a failure, or
    // the loop might not end.
    while (n > 0) {
#ifdef _WIN32
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(n, 1u << 30));
      DWORD done = 0;
      if (!WriteFile(h_, data, chunk, &done, nullptr) || done == 0) fail(target_, last_error_text());
#else
      const ssize_t done = ::write(fd_, data, std::min<std::size_t>(n, std::size_t{1} << 30));
      if (done < 0 && errno == EINTR) continue;
      if (done <= 0) fail(target_, errno_text(done < 0 ? errno : EIO));
#endif
      data += done;
      n -= static_cast<std::size_t>(done);
    }
  }

  // Syncs the contents to the disk and closes the file; either failing is a
  // failed write.
  void finish() {
#ifdef _WIN32
    if (!FlushFileBuffers(h_)) fail(target_, last_error_text());
    const HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    if (!CloseHandle(h)) fail(target_, last_error_text());
#else
    if (::fsync(fd_) != 0) fail(target_, errno_text(errno));
    // The descriptor is given up before close(): after a failure its number may already belong to
    // another file, and the destructor must not close that.
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) fail(target_, errno_text(errno));
#endif
  }

  // Moves the finished file to the target. With `replace` false the move
  // itself refuses an existing target, so nothing that appeared there in the
  // meantime is lost.
  void commit(bool replace) {
#ifdef _WIN32
    DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
    if (!MoveFileExW(tmp_.c_str(), target_.c_str(), flags)) {
      if (!replace && (GetLastError() == ERROR_ALREADY_EXISTS || GetLastError() == ERROR_FILE_EXISTS))
        throw FileExistsError("Tệp đã có: " + shown(target_));
      fail(target_, last_error_text());
    }
#else
    if (replace) {
      // rename() swaps the name in one step: readers find the old file or the new one.
      if (::rename(tmp_.c_str(), target_.c_str()) != 0) fail(target_, errno_text(errno));
    } else {
      move_no_replace();
    }
    // Syncs the folder entry as well; finish() synced only the file itself.
    sync_folder();
#endif
    created_ = false;
  }

 private:
#ifndef _WIN32
  void move_no_replace() {
#ifdef __linux__
    if (::renameat2(AT_FDCWD, tmp_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE) == 0) return;
    if (errno == EEXIST) throw FileExistsError("Tệp đã có: " + shown(target_));
    // These three mean that the kernel or the file system lacks the flag, so the hard link below
    // is tried; other errors are final.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) fail(target_, errno_text(errno));
#endif
    // A hard link fails on an existing name; the temporary name goes after.
    if (::link(tmp_.c_str(), target_.c_str()) != 0) {
      if (errno == EEXIST) throw FileExistsError("Tệp đã có: " + shown(target_));
      fail(target_, errno_text(errno));
    }
    ::unlink(tmp_.c_str());
  }
  void sync_folder() {
    fs::path dir = target_.parent_path();
    if (dir.empty()) dir = ".";
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);  // best effort: some file systems refuse it
    ::close(fd);
  }
#endif
  void close_quietly() {
#ifdef _WIN32
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
#else
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
#endif
  }

  fs::path tmp_, target_;
  // True while the temporary name is ours to remove: from creation until the move succeeds.
  bool created_ = false;
#ifdef _WIN32
  HANDLE h_ = INVALID_HANDLE_VALUE;
#else
  int fd_ = -1;
#endif
};

// The stream the streamed writers write into: buffered, straight into the
// temporary file. A failed write sets the stream's bad bit; the error text is
// kept for the message.
class TempFileBuf : public std::streambuf {
 public:
  explicit TempFileBuf(TempFile& file) : file_(file), buf_(1 << 16) { setp(buf_.data(), buf_.data() + buf_.size()); }
  const std::string& error() const { return error_; }

 protected:
  // Called when the buffer is full: empties it, then stores ch as the first byte of the next fill.
  // An end-of-file ch only asks for the emptying.
  int_type overflow(int_type ch) override {
    if (!drain()) return traits_type::eof();
    if (!traits_type::eq_int_type(ch, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(ch);
      pbump(1);
    }
    return traits_type::not_eof(ch);
  }
  int sync() override { return drain() ? 0 : -1; }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    // Blocks of 64 KiB and more skip the buffer, but what is buffered goes first to keep the bytes
    // in order. Returning 0 makes the stream set its bad bit.
    if (n >= static_cast<std::streamsize>(buf_.size())) {
      if (!drain()) return 0;
      try {
        file_.write(s, static_cast<std::size_t>(n));
      } catch (const std::exception& e) {
        error_ = e.what();
        return 0;
      }
      return n;
    }
    return std::streambuf::xsputn(s, n);
  }

 private:
  // Hands the buffered bytes to the file and starts the buffer afresh. The exception is turned
  // into a stored text, because an ostream by default swallows exceptions from its buffer and only
  // sets its bad bit.
  bool drain() {
    const std::ptrdiff_t n = pptr() - pbase();
    if (n > 0) {
      try {
        file_.write(pbase(), static_cast<std::size_t>(n));
      } catch (const std::exception& e) {
        error_ = e.what();
        return false;
      }
    }
    setp(buf_.data(), buf_.data() + buf_.size());
    return true;
  }
  TempFile& file_;
  std::vector<char> buf_;
  std::string error_;
};

void write_streamed(const fs::path& tmp, const fs::path& target, const std::function<void(std::ostream&)>& writer,
                    bool replace) {
  TempFile file(tmp, target);
  {
    TempFileBuf buf(file);
    std::ostream out(&buf);
    try {
      writer(out);  // an exception removes the temporary file on the way out
    } catch (...) {
      // A writer that stopped because the stream failed names no file and no
      // cause: the failed write does.
      if (!buf.error().empty()) throw std::runtime_error(buf.error());
      throw;
    }
    // Needed because TempFileBuf does not empty itself on destruction: up to 64 KiB at the end
    // would be missing.
    out.flush();
    if (!out) throw std::runtime_error(buf.error().empty() ? "Không thể ghi tệp: " + shown(target) : buf.error());
  }
  file.finish();
  file.commit(replace);
}

}  // namespace

// With replace false an existing target raises FileExistsError and stays as it is.
void write_via_temp(const fs::path& tmp, const fs::path& target, std::string_view bytes, bool replace) {
  TempFile file(tmp, target);
  file.write(bytes.data(), bytes.size());
  file.finish();
  file.commit(replace);
}

void write_file_atomic(const fs::path& target, std::string_view bytes) {
  write_via_temp(temp_beside(target), target, bytes, true);
}

void write_file_new(const fs::path& target, std::string_view bytes) {
  write_via_temp(temp_beside(target), target, bytes, false);
}

// unique_path only looks and reserves nothing, so the no-replace move decides. Attempts run from 0
// to 100, so the 101st clash is passed on to the caller.
fs::path write_file_unique(const fs::path& desired, std::string_view bytes) {
  for (int attempt = 0;; ++attempt) {
    const fs::path target = unique_path(desired);
    try {
      write_file_new(target, bytes);
      return target;
    } catch (const FileExistsError&) {
      // Taken since unique_path looked: look again.
      if (attempt >= 100) throw;
    }
  }
}

void write_file_atomic_stream(const fs::path& target, const std::function<void(std::ostream&)>& writer) {
  write_streamed(temp_beside(target), target, writer, true);
}

// As write_file_unique, but a clash runs writer again from the start, so it must be able to
// produce its output more than once.
fs::path write_file_unique_stream(const fs::path& desired, const std::function<void(std::ostream&)>& writer) {
  for (int attempt = 0;; ++attempt) {
    const fs::path target = unique_path(desired);
    try {
      write_streamed(temp_beside(target), target, writer, false);
      return target;
    } catch (const FileExistsError&) {
      // Taken since unique_path looked: look again.
      if (attempt >= 100) throw;
    }
  }
}

fs::path unique_path(const fs::path& desired) {
  std::error_code ec;
  // A dangling link is an existing entry too.
  if (!fs::exists(fs::symlink_status(desired, ec))) return desired;
  const fs::path dir = desired.parent_path();
  const std::string stem = path_to_utf8(desired.stem());
  const std::string ext = path_to_utf8(desired.extension());
  // With map.dxf and map_2.dxf taken, the result is map_3.dxf. A name whose status cannot be read
  // counts as free.
  for (int n = 2;; ++n) {
    // The number never pushes the name over the limit: the stem gives way.
    fs::path candidate = dir / path_from_utf8(fit_file_name("", stem, "_" + std::to_string(n) + ext));
    if (!fs::exists(fs::symlink_status(candidate, ec))) return candidate;
  }
}

struct CappedFileReader::Stream {
  std::ifstream in;
};

CappedFileReader::CappedFileReader(const fs::path& path, std::uintmax_t max_bytes)
    : in_(std::make_unique<Stream>()), path_(path), max_bytes_(max_bytes) {
  in_->in.open(path, std::ios::binary);
  if (!in_->in) throw std::runtime_error("Không thể đọc tệp: " + shown(path));
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(path, ec);
  // Where the size is unknown, as for a pipe, size_ stays empty and read() alone enforces the
  // limit.
  if (!ec) size_ = size;
  if (size_ && *size_ > max_bytes)
    throw std::runtime_error("Tệp quá lớn: " + shown(path) + " (tối đa " + size_text(max_bytes) + ")");
}

CappedFileReader::~CappedFileReader() = default;

std::size_t CappedFileReader::read(char* buf, std::size_t len) {
  if (!in_->in) return 0;
  in_->in.read(buf, static_cast<std::streamsize>(len));
  const auto got = static_cast<std::size_t>(in_->in.gcount());
  if (in_->in.bad()) throw std::runtime_error("Không thể đọc tệp: " + shown(path_));
  // Counts what was really read, for a file that grew after it was opened: with a limit of 100 and
  // 80 done, 30 more exceed the 20 left. min() keeps the subtraction from wrapping.
  if (got > max_bytes_ - std::min(max_bytes_, done_))
    throw std::runtime_error("Tệp quá lớn: " + shown(path_) + " (tối đa " + size_text(max_bytes_) + ")");
  done_ += got;
  return got;
}

std::string read_file_bytes(const fs::path& path, std::uintmax_t max_bytes) {
  CappedFileReader in(path, max_bytes);
  std::string data;
  if (in.size()) data.reserve(static_cast<std::size_t>(*in.size()));
  std::vector<char> piece(1 << 16);
  while (const std::size_t got = in.read(piece.data(), piece.size())) data.append(piece.data(), got);
  return data;
}

std::string size_text(std::uintmax_t bytes) {
  // Only exact multiples use the larger unit: 1.5 GiB shows as 1536 MiB, 1500 as 1500 byte.
  if (bytes % (std::uintmax_t{1} << 30) == 0) return std::to_string(bytes >> 30) + " GiB";
  if (bytes % (std::uintmax_t{1} << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  return std::to_string(bytes) + " byte";
}

std::string_view text_line_end() {
#ifdef _WIN32
  return "\r\n";
#else
  return "\n";
#endif
}

std::string csv_field(std::string_view field) {
  // Quoted only when needed: a "b", c becomes "a ""b"", c".
  if (field.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(field);
  std::string out = "\"";
  for (char c : field) {
    if (c == '"') out += "\"\"";
    else out.push_back(c);
  }
  out += '"';
  return out;
}

std::string csv_record(const std::vector<std::string>& fields) {
  std::string out;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) out += ',';
    out += csv_field(fields[i]);
  }
  out += "\r\n";
  return out;
}

std::string csv_safe_text(std::string_view text) {
  // A spreadsheet could run such text as a formula; =1+1 becomes '=1+1. A leading minus matches
  // too, so -5 also gets the quote.
  if (!text.empty() && std::string_view("=+-@\t\r").find(text[0]) != std::string_view::npos)
    return "'" + std::string(text);
  return std::string(text);
}

}  // namespace lw
