#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <string_view>

#include "regdef/PSCRegFields.h"
#include "regdef/SRegDefContent.h"

// Reads the lines of one column-format file into a file object's content.
class CColumnReader {
 public:
  explicit CColumnReader(CRegDefFile::SContent& content) : m_content(content) {}

  // False only when the file does not open.
  bool Load(const std::string& path);

 private:
  void ReadLine(uint32_t number, std::string text);
  void ReadHiAddress(uint32_t number, std::string_view rest);
  void ReadComment(std::string_view text);
  void ReadRegister(uint32_t number, std::string_view text);
  uint32_t ReadValueWord(uint32_t number, std::string word, PSCRegFields& fields);

  CRegDefFile::SContent& m_content;
  uint32_t m_highAddress = 0;
  CRegFields* m_lastStored = nullptr;
};

// Number words of the format: the all-ones value when empty or holding any
// other character; accumulated modulo 2^32.
uint32_t ReadColumnHex(std::string_view text);
uint32_t ReadColumnDecimal(std::string_view text);

// A scaled value word A*B+C or A*B-C; false when it is not of that form.
bool ReadScaledValue(std::string_view word, uint32_t& value);
