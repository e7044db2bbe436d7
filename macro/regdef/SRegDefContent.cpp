/*
 * Renders the content as dump text: the byte order of addresses 0 to ff, a dashed line, then the
 * records in index order. The text is rebuilt in dumpText, so a later call overwrites what an
 * earlier returned reference shows.
 */
#include "regdef/SRegDefContent.h"

#include <cstdio>

namespace {

std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", value);
  return text;
}

}  // namespace

const std::string& CRegDefFile::SContent::BuildDumpText() {
  std::string& out = dumpText;
  out.clear();
  for (uint32_t address = 0; address < 256; ++address) {
    out += Hex(address);
    // An empty table counts as big-endian throughout; once ranges exist, an address outside them
    // is dumped as unknown.
    const std::optional<bool> big = endian.Empty() ? std::optional<bool>(true) : endian.Find(address);
    out += !big ? ": Unknown endian" : *big ? ":TRUE" : ":FALSE";
    out += "\r\n";
  }
  out += std::string(45, '-') + "\r\n";
  for (std::size_t i = 0; i < index.size(); ++i) {
    const CRegFields& r = *index[i];
    out += "(" + std::to_string(i) + ")*******\r\n";
    out += " Name:" + r.m_name + "\r\n";
    out += " Address3W:" + Hex(r.m_address3Wire) + "\r\n";
    out += " Address2W:" + Hex(r.m_address2Wire) + "\r\n";
    out += " LSB:" + std::to_string(r.m_lsb) + "\r\n";
    out += " Length:" + std::to_string(r.m_length) + "\r\n";
    out += " Description:" + r.m_description + "\r\n";
    out += " Function:" + r.m_function + "\r\n";
  }
  return out;
}
