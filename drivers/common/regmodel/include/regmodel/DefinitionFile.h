#pragma once

#include <cstdint>

#include "regmodel/RegisterItemList.h"
#include "regmodel/TranslatorObserver.h"
#include "winlayer/CString.h"

namespace reg {

// Reads a plain or encoded .def file into `list`, every item stamped with
// `slaveAddress`. The list is emptied first and receives the items only when
// the whole file was read; otherwise the sink (when given) gets entry 200
// (file unreadable, or its lines or items beyond memory) or 201 (the first format error, with its line number and
// the line as read) and the result is false.
bool ReadDefinitionFile(std::uint32_t slaveAddress, const char* path, CRegisterItemList& list,
                        ITranslatorObserver* sink);

// Writes the list, encoded when some item is hidden (the header "//TARN"
// first unless the list starts with it), with CR LF line ends. A file that
// cannot be created, written or closed is reported as kind 3 and gives false,
// and so do memory that runs out while the file's text is made, a text
// that `ReadDefinitionFile` would refuse for its size or its number of lines
// (the message names the bound) and a line that would not read back as
// written, for a zero byte in an encoded line or a line break in a plain
// one (the message names the line); an existing file is then kept.
bool WriteDefinitionFile(const char* path, const CRegisterItemList& list, ITranslatorObserver* sink);

// The address columns of a register line. With a current address-high text
// (the argument of the last HIADDRESS line written), an address in that
// address-high range loses its first four digits; otherwise leading "00" go.
CString FormatAddressText(const IRegisterItem& item, const CString& addressHighText);

// A line (with its line end) as it goes into the file: encoded lines keep
// their CR LF plain.
CString TransformOutputLine(const CString& line, bool encoded);

}  // namespace reg
