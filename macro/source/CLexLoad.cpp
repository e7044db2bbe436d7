/*
 * Loads a source file into the lexer, either as it stands or decoded, depending on its extension.
 * Load reads the bytes, FormOf picks the form, and DecodeSource rebuilds the text line by line
 * through DecodeLine; for one extension HasRegisterSection decides by content. When Load returns
 * false, the former text, path and position are still in place and only m_errors has changed.
 */
#include <algorithm>
#include <cctype>
#include <iterator>
#include <new>

#include <tq/win32/path_text.h>

#include "lexer/CLex.h"
#include "sextant_coder/Base64Decoder.h"
#include <tq/win32/regular_file.h>

namespace {

enum class ESourceForm { ePlain, eEncoded, eEncodedUnlessRegisterSection };

std::string LowerExtension(const std::string& path) {
  std::size_t nameStart = 0;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (tq::win32::is_separator(path[i]) || path[i] == ':') nameStart = i + 1;
  }
  const std::size_t dot = path.rfind('.');
  // The dot must belong to the last path component: "a.dat/b" has no extension, while "dir/.dat"
  // has ".dat".
  if (dot == std::string::npos || dot < nameStart) return {};
  std::string extension = path.substr(dot);
  // Taking the character as unsigned char matters, since std::tolower is undefined for negative
  // values other than EOF.
  std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

ESourceForm FormOf(const std::string& path) {
  const std::string extension = LowerExtension(path);
  if (extension == ".iod" || extension == ".dat") return ESourceForm::eEncoded;
  if (extension == ".rgi") return ESourceForm::eEncodedUnlessRegisterSection;
  return ESourceForm::ePlain;
}

}  // namespace

// Lines end in CR LF in the result so that line numbers match the file's
// lines, whatever their length.
std::string CLex::DecodeSource(const std::string& encoded) {
  std::string text;
  std::string line;
  std::size_t start = 0;
  while (start < encoded.size()) {
    std::size_t end = encoded.find('\n', start);
    // A last line without a newline runs to the end of the input and gets its CR LF as well.
    if (end == std::string::npos) end = encoded.size();
    CLex::DecodeLine(std::string_view(encoded).substr(start, end - start), line);
    text += line;
    text += "\r\n";
    start = end + 1;
  }
  return text;
}

std::size_t CLex::DecodeLine(std::string_view line, std::string& out) {
  std::string decoded;
  // Four Base64 characters carry three bytes; the added 3 covers a partial group, so 10 characters
  // reserve 2 * 3 + 3 = 9 bytes.
  decoded.reserve(line.size() / 4 * 3 + 3);
  Base64Decoder<const char*, std::back_insert_iterator<std::string>> decoder;
  decoder.Decode(line.data(), line.data() + line.size(), std::back_inserter(decoded), true);
  // A decoded zero (a source byte 0xFF) ends the line.
  const std::size_t length = std::min(decoded.find('\0'), decoded.size());
  // Without a zero byte find returns npos, the largest size_t, and the minimum is then the whole
  // decoded size.
  out.resize(length);
  // Each byte is stored inverted, so a decoded 0xBE becomes 0x41.
  for (std::size_t i = 0; i < length; ++i) out[i] = static_cast<char>(~static_cast<unsigned char>(decoded[i]));
  return length;
}

bool CLex::HasRegisterSection(const std::string& path, bool& found) {
  std::string bytes;
  if (tq::win32::read_regular_file(path, bytes, tq::win32::max_source_file_bytes) != tq::win32::file_read::ok) return false;
  // The marker counts anywhere in the file, but only in this exact case. found is left alone when
  // the read fails.
  found = bytes.find("[REGISTER]") != std::string::npos;
  return true;
}

bool CLex::Load(const std::string& path) {
  m_errors.Clear();
  const std::string openError = "File open error. (" + path + ")";
  const std::string readError = "File read error. (" + path + ")";
  try {
    // A source above the bound is refused from its size, before the
    // register-section test reads it.
    std::string bytes;
    switch (tq::win32::read_regular_file(path, bytes, tq::win32::max_source_file_bytes)) {
      case tq::win32::file_read::ok:
        break;
      case tq::win32::file_read::too_large:
        // The comma discards the true that AddError returns, so the message is recorded and Load
        // gives false.
        return m_errors.AddError(readError), false;
      case tq::win32::file_read::missing:
      case tq::win32::file_read::refused:
        return m_errors.AddError(openError), false;
    }
    ESourceForm form = FormOf(path);
    if (form == ESourceForm::eEncodedUnlessRegisterSection) {
      bool found = false;
      if (!HasRegisterSection(path, found)) return m_errors.AddError(openError), false;
      form = found ? ESourceForm::ePlain : ESourceForm::eEncoded;
    }
    if (form == ESourceForm::ePlain) {
      // An empty plain file is an error, whereas an empty encoded one loads as an empty text.
      if (bytes.empty()) return m_errors.AddError(readError), false;
      m_text = std::move(bytes);
    } else {
      m_text = DecodeSource(bytes);
    }
  } catch (const std::bad_alloc&) {
    m_errors.AddError("Memory allocation error");
    return false;
  }
  // Reached only once m_text holds the new source, so position and queue are never reset for a
  // load that returned false.
  m_line = 1;
  m_pos = 0;
  m_lastTokenStart = 0;
  ClearQueue();
  m_path = path;
  return true;
}
