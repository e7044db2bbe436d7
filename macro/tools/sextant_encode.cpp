// sextant_encode <in> <out>     encodes a macro source, one line per line
// sextant_encode -d <in> <out>  decodes an encoded source as the engine does
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>

#include "lexer/CLex.h"
#include "sextant_coder/LineEncoder.h"
#include <tq/win32/path_text.h>
#include <tq/win32/regular_file.h>

#include "tq/cli/tool.h"

namespace {

constexpr tq::cli::tool kTool{"sextant_encode",
                              "usage: sextant_encode [-d] <in> <out>\n"
                              "  Encodes a macro source line by line; with -d decodes it as the engine does.\n"};

// Each line without its LF or CR LF becomes one encoded line ending in CR LF.
// A 0xFF byte would decode to a zero that ends the line, so it is refused.
bool Encode(const std::string& source, std::string& encoded) {
  std::size_t start = 0;
  for (unsigned line = 1; start < source.size(); ++line) {
    std::size_t end = source.find('\n', start);
    const std::size_t next = end == std::string::npos ? source.size() : end + 1;
    if (end == std::string::npos) end = source.size();
    if (end > start && source[end - 1] == '\r') --end;
    const std::string_view text = std::string_view(source).substr(start, end - start);
    if (text.find('\xFF') != std::string_view::npos) {
      std::cerr << "sextant_encode: line " << line << " holds a 0xFF byte, which cannot be encoded\n";
      return false;
    }
    encoded += sextant_coder::EncodeLine(text);
    encoded += "\r\n";
    start = next;
  }
  return true;
}

int Run(bool decode, const char* in, const char* out) {
  std::string source;
  switch (tq::win32::read_regular_file(in, source, tq::win32::max_source_file_bytes)) {
    case tq::win32::file_read::ok:
      break;
    case tq::win32::file_read::too_large:
      std::cerr << "sextant_encode: cannot read " << in << " (larger than "
                << (tq::win32::max_source_file_bytes >> 20) << " MiB)\n";
      return 1;
    case tq::win32::file_read::missing:
    case tq::win32::file_read::refused:
      std::cerr << "sextant_encode: cannot read " << in << " (not a readable regular file)\n";
      return 1;
  }
  std::string result;
  if (decode) {
    result = CLex::DecodeSource(source);
  } else if (!Encode(source, result)) {
    return 1;
  }
  // A failed save keeps the old file whole.
  switch (tq::win32::replace_file(tq::win32::native_path(out), result)) {
    case tq::win32::file_save::saved:
      return 0;
    case tq::win32::file_save::write_failed:
      std::cerr << "sextant_encode: writing " << out << " failed: " << std::strerror(errno) << "\n";
      return 1;
    default:
      std::cerr << "sextant_encode: cannot write " << out << "\n";
      return 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (const auto answered = tq::cli::answer_help_or_version(kTool, argc, argv)) return *answered;
  const bool decode = argc == 4 && std::string(argv[1]) == "-d";
  if (argc != 3 && !decode) return tq::cli::usage_error(kTool);
  try {
    return Run(decode, argv[decode ? 2 : 1], argv[decode ? 3 : 2]);
  } catch (const std::exception& error) {
    std::cerr << "sextant_encode: " << error.what() << "\n";
    return 1;
  }
}
