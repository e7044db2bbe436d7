#pragma once

#include <vector>

#include "winlayer/CString.h"

// The encoded form of definition files: every line on its own, each byte
// inverted and then coded with the macro engine's symbol table. No line
// break inside an encoded line and no length limit.
namespace reg {

// The header line that marks an encoded file.
inline constexpr const char* kEncodedHeader = "//TARN";

// Replaces the text by its encoding; true.
bool EncodeLine(CString& text);
// True when some line equals the encoded header exactly.
bool IsEncodedFile(const std::vector<CString>& lines);
// One line decoded: symbols decoded, bytes inverted, the text cut at the
// first zero byte. Malformed symbols are skipped.
CString DecodeLine(const CString& line);
// Decodes every line; true.
bool DecodeLines(std::vector<CString>& lines);
// Encodes every line; true.
bool EncodeLines(std::vector<CString>& lines);

}  // namespace reg
