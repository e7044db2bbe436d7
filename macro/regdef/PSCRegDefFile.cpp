/*
 * Loads a column-format file into the object's content and, on request, joins adjoining bit
 * fields; a standard exception thrown while loading becomes an error entry and a false result.
 */
#include <exception>
#include <iterator>
#include <new>

#include "regdef/CColumnReader.h"
#include "regdef/SRegDefContent.h"
#include "sextant/CRegDefFileIF.h"

PSCRegDefFile::PSCRegDefFile() = default;
PSCRegDefFile::~PSCRegDefFile() = default;

bool PSCRegDefFile::vfLoad(const char* path) {
  try {
    return CColumnReader(Content()).Load(path != nullptr ? path : "");
  } catch (const std::exception& error) {
    Content().errors.AddException(error);
    return false;
  }
}

bool PSCRegDefFile::vfMergeFields() {
  SContent& content = Content();
  auto& index = content.index;
  std::size_t r = 0;
  while (r + 1 < index.size()) {
    // Only neighbours in index order are compared, so two fields of one address with another
    // record between them stay apart.
    CRegFields& first = *index[r];
    CRegFields& next = *index[r + 1];
    if (first.m_address2Wire != next.m_address2Wire || first.m_lsb + first.m_length != next.m_lsb) {
      ++r;
      continue;
    }
    // The upper field moves up by the LSB distance: 3 at LSB 0 and 2 at LSB 4 give 3 + (2 << 4) =
    // 0x23.
    const unsigned shift = static_cast<unsigned>(next.m_lsb - first.m_lsb) & 31u;
    first.m_initialValue += next.m_initialValue << shift;
    first.m_length = static_cast<uint8_t>(first.m_length + next.m_length);
    first.m_set.initialValue = first.m_set.length = true;
    content.records.erase(index[r + 1]);
    // r stays put, so the widened record meets its new neighbour next.
    index.erase(index.begin() + static_cast<std::ptrdiff_t>(r) + 1);
  }
  return true;
}

CRegDefFileIF* CreatePSCRegDefFile() { return new (std::nothrow) PSCRegDefFile(); }
