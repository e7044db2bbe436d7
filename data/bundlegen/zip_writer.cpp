/*
 * Writes zip archives through minizip, one member at a time. A normal member is handed over
 * uncompressed, and minizip deflates it and works out its CRC and size. A member with a stated
 * header is deflated here first and passed through raw, so that the caller's figures reach the
 * archive. close() has to be called to learn whether the archive was finished, since the
 * destructor drops that result.
 */
#include "zip_writer.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <zlib.h>

#include "test_stops.h"

namespace bundlegen {
namespace {

constexpr int compression_level = 9;

void check(int result, const std::string& what) {
  // ZIP_ERRNO means that the cause is in errno; for other codes just the failed step can be named.
  if (result == ZIP_ERRNO) {
    throw std::runtime_error("zip: " + what + " failed: " + std::strerror(errno));
  }
  if (result != ZIP_OK) {
    throw std::runtime_error("zip: " + what + " failed");
  }
}

// Negative window bits make zlib leave out its own header and trailer, as a zip member requires.
bytes raw_deflate(const bytes& data) {
  z_stream stream{};
  if (deflateInit2(&stream, compression_level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("zip: deflate set-up failed");
  }
  // With room for deflateBound bytes a single Z_FINISH call can take the whole input, so anything
  // but Z_STREAM_END is an error.
  bytes out(deflateBound(&stream, static_cast<uLong>(data.size())));
  stream.next_in = const_cast<Bytef*>(data.data());
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  // The stream is released before the result is checked, so the throw does not leak it.
  deflateEnd(&stream);
  if (result != Z_STREAM_END) {
    throw std::runtime_error("zip: deflate failed");
  }
  return out;
}

}  // namespace

std::uint32_t crc32_of(const bytes& data) {
  return static_cast<std::uint32_t>(crc32(0L, data.data(), static_cast<uInt>(data.size())));
}

// path_ is declared before handle_ and so initialised first; swapping the members would pass
// zipOpen a string not yet built.
zip_writer::zip_writer(const std::filesystem::path& path)
    : path_(path.string()), handle_(zipOpen(path_.c_str(), APPEND_STATUS_CREATE)) {
  if (handle_ == nullptr) {
    throw std::runtime_error("zip: cannot create " + path_);
  }
}

zip_writer::~zip_writer() {
  if (handle_ != nullptr) {
    zipClose(handle_, nullptr);
  }
}

void zip_writer::open_member(const std::string& name, bool raw) {
  zip_fileinfo info{};
  // tm_mon stays 0, which is January. A fixed date keeps the time of the run out of the archive.
  info.tmz_date.tm_year = 1980;
  info.tmz_date.tm_mday = 1;
  check(zipOpenNewFileInZip2(handle_, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                             compression_level, raw ? 1 : 0),
        "opening " + name);
}

void zip_writer::add(const std::string& name, const bytes& data) {
  open_member(name, false);
  check(zipWriteInFileInZip(handle_, data.data(), static_cast<unsigned>(data.size())), "writing " + name);
  check(zipCloseFileInZip(handle_), "closing " + name);
}

void zip_writer::add_with_header(const std::string& name, const bytes& data, std::uint32_t crc,
                                 std::uint32_t declared_size) {
  const auto compressed = raw_deflate(data);
  open_member(name, true);
  check(zipWriteInFileInZip(handle_, compressed.data(), static_cast<unsigned>(compressed.size())), "writing " + name);
  // In raw mode minizip cannot know the uncompressed size or CRC and stores what it is given, even
  // when that contradicts the data.
  check(zipCloseFileInZipRaw(handle_, declared_size, crc), "closing " + name);
}

void zip_writer::close() {
  const int result = zipClose(handle_, nullptr);
  // zipClose frees the handle even when it fails, so it is cleared before check can throw;
  // otherwise the destructor would close it a second time.
  handle_ = nullptr;
  check(result, "finishing " + path_);
  passed(test_stop::file_written);
}

}  // namespace bundlegen
