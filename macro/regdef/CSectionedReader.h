#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "lexer/CLex.h"
#include "regdef/SRegDefContent.h"

// Reads one sectioned register definition file into a file object's
// content: optional [ENDIAN] ranges, then the [REGISTER] header and lines.
//
// The file is tokenized once. The token list of the object takes the tokens
// up to the first lexical error; the sections are read from the same record
// of tokens, in which each lexical error stands where it occurred together
// with the reader's messages for it.
class CSectionedReader {
 public:
  explicit CSectionedReader(CRegDefFile::SContent& content) : m_content(content) {}

  bool Load(const std::string& path);

 private:
  struct SItem {
    SLexToken token;  // at a lexical error: the line where it occurred
    std::unique_ptr<CErrorMessageTable> failure;  // the reader's messages for it
  };
  enum class ESection { Endian, Register, None };

  void Tokenize(CLex& reader);

  // The item at the read position; consuming a lexical error puts its
  // messages into the reader's list, where they wait until a section-level
  // failure moves them into the error list.
  const SItem& Current() const { return m_items[m_pos]; }
  bool AtLineEnd() const;
  bool Next(SLexToken& token);
  bool Skip();
  // Next and Current for the sections, [ENDIAN] and the header: a lexical
  // error there fails the section and moves the reader's messages.
  bool NextOrFail(SLexToken& token);
  bool PeekOrFail(SLexToken& token);
  void MoveReaderMessages();

  ESection ReadSection();
  bool ReadEndianSection();
  bool ReadEndianLine(bool bigEndian);
  void ClosePendingRange(uint32_t start);
  bool ReadHeader();
  bool ReadRegisterLines();
  bool ReadRegisterLine();
  bool ReadField(std::vector<SLexToken>& parts);
  bool InterpretField(const std::string& keyword, const std::vector<SLexToken>& parts, CRegFields& record);
  bool CheckDefined(const CRegFields& record);
  bool ApplyByteOrder(CRegFields& record);

  void AddError(const std::string& message) { m_content.AddError(m_lastLine, message); }

  CRegDefFile::SContent& m_content;
  std::vector<SItem> m_items;
  std::size_t m_pos = 0;
  uint32_t m_lastLine = 0;
  CErrorMessageTable m_readerMessages;
  struct SOpenRange {
    bool pending = false;
    uint32_t start = 0;
    bool bigEndian = false;
  } m_open;
};
