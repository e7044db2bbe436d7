#pragma once

#include <iterator>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "lexer/CLex.h"
#include "regdef/CEndianTable.h"
#include "regdef/CRegFields.h"
#include "source/CErrorMessageTable.h"

// What a register definition file object holds. Records live in a list so
// that a record handed out stays where it is while others are added or
// merged away; the index gives them their positions.
struct __attribute__((visibility("hidden"))) CRegDefFile::SContent {
  std::list<CRegFields> records;
  std::vector<std::list<CRegFields>::iterator> index;
  CEndianTable endian;
  std::string path;
  CErrorMessageTable errors;
  std::unique_ptr<CLex> reader;
  std::vector<std::string> headerColumns;
  std::string dumpText;
  std::vector<std::string> tokens;

  void AddRecord(const CRegFields& record) {
    records.push_back(record);
    index.push_back(std::prev(records.end()));
  }
  // The located message form: path, line, text.
  void AddError(uint32_t line, const std::string& message) {
    errors.AddError(path, static_cast<int32_t>(line), message);
  }
  const std::string& BuildDumpText();
};
