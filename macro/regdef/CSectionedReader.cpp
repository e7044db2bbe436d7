/*
 * Reads a register definition file with an optional [ENDIAN] section followed by a [REGISTER]
 * section. Tokenize first turns the whole file into items, and the other methods then walk through
 * them by m_pos. The header line of [REGISTER] fixes which column each comma-separated field of
 * the later lines belongs to. A fault in the sections or the header's layout ends the load, while
 * a bad register line is reported and the next one is still read. Byte orders must be complete
 * before the register lines, because each record looks its own up as it is finished.
 */
#include "regdef/CSectionedReader.h"

#include <cstdio>

namespace {

const char* const kKeywords[] = {"REGISTER_NAME", "ADDRESS_2WIRE", "ADDRESS_3WIRE", "LSB",
                                 "LENGTH",        "RW",            "DESCRIPTION",   "FUNCTION"};

// Only these words become columns, which InterpretField relies on for its last branch.
bool IsKeyword(const std::string& text) {
  for (const char* keyword : kKeywords) {
    if (text == keyword) return true;
  }
  return false;
}

bool IsNameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

std::string Unquoted(const std::string& text) {
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') return text.substr(1, text.size() - 2);
  return text;
}

// Prints the same low 16 bits that the byte order look-up uses, without leading zeros: 0x10040
// gives "40".
std::string LowHex(uint32_t address) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", address & 0xFFFFu);
  return text;
}

}  // namespace

bool CSectionedReader::Load(const std::string& path) {
  m_content.path = path;
  m_content.reader = std::make_unique<CLex>();
  CLex& reader = *m_content.reader;
  if (!reader.Load(path)) {
    m_content.errors.Append(reader.Errors());
    reader.Errors().Clear();
    return false;
  }
  Tokenize(reader);

  ESection section = ReadSection();
  if (section == ESection::Endian) {
    if (!ReadEndianSection()) return false;
    section = ReadSection();
  }
  // Also reached with None, after ReadSection has already reported its own error, and with a
  // second [ENDIAN] section.
  if (section != ESection::Register) {
    AddError("Can't find [REGISTER] section.");
    return false;
  }
  return ReadHeader() && ReadRegisterLines();
}

// A token that cannot be read becomes an item holding its messages. They are thus reported when
// the parser gets to that place, in order with its own errors. The loop ends only at the empty
// token that marks the end of the text, so the lexer has to move on past a failure by itself.
void CSectionedReader::Tokenize(CLex& reader) {
  bool listing = true;  // the token list stops at the first lexical error
  for (;;) {
    SItem item;
    if (!reader.GetToken(item.token, true, true)) {
      // Gives the failed item a line number of its own, which Next later copies into m_lastLine.
      item.token.line = reader.Line();
      // The messages are copied before the table is cleared, so that each failed item holds only
      // its own.
      item.failure = std::make_unique<CErrorMessageTable>(reader.Errors());
      reader.Errors().Clear();
      listing = false;
      m_items.push_back(std::move(item));
      continue;
    }
    const bool end = item.token.text.empty();
    if (listing && !end) m_content.tokens.push_back(item.token.text);
    m_items.push_back(std::move(item));
    if (end) return;
  }
}

bool CSectionedReader::AtLineEnd() const {
  const SItem& item = Current();
  // The failure is tested first because a failed item may have an empty text as well and would
  // then pass for the end of the file.
  return !item.failure && (item.token.text == "\n" || item.token.text.empty());
}

// Steps over the current item, failed or not. Messages of a failed item are only set aside in
// m_readerMessages; the OrFail methods move them to the content's errors at once, whereas
// ReadField adds a message of its own.
bool CSectionedReader::Next(SLexToken& token) {
  const SItem& item = Current();
  m_lastLine = item.token.line;
  if (item.failure) {
    m_readerMessages.Append(*item.failure);
    ++m_pos;
    return false;
  }
  token = item.token;
  if (!token.text.empty()) ++m_pos;  // the end stays the end
  return true;
}

bool CSectionedReader::Skip() {
  SLexToken ignored;
  return Next(ignored);
}

void CSectionedReader::MoveReaderMessages() {
  m_content.errors.Append(m_readerMessages);
  m_readerMessages.Clear();
}

bool CSectionedReader::NextOrFail(SLexToken& token) {
  if (Next(token)) return true;
  MoveReaderMessages();
  return false;
}

bool CSectionedReader::PeekOrFail(SLexToken& token) {
  if (!Current().failure) {
    token = Current().token;
    return true;
  }
  // Unlike a successful peek, a failed one consumes the item, since its messages are collected in
  // Next.
  Skip();
  MoveReaderMessages();
  return false;
}

// Passes over empty lines, then needs "[", a name and "]" as three tokens. Names are compared with
// their case, so "[endian]" is not accepted.
CSectionedReader::ESection CSectionedReader::ReadSection() {
  SLexToken token;
  do {
    if (!NextOrFail(token)) return ESection::None;
  } while (token.text == "\n");
  if (token.text == "[") {
    SLexToken name;
    SLexToken close;
    if (!NextOrFail(name) || !NextOrFail(close)) return ESection::None;
    if (close.text == "]" && name.text == "ENDIAN") return ESection::Endian;
    if (close.text == "]" && name.text == "REGISTER") return ESection::Register;
  }
  AddError("Can't find [ENDIAN] or [REGISTER].");
  return ESection::None;
}

// Takes lines beginning with B or L, and empty ones, until some other token appears. That token is
// not consumed, so that ReadSection can start with the "[" of the next section.
bool CSectionedReader::ReadEndianSection() {
  SLexToken token;
  for (;;) {
    if (!PeekOrFail(token)) return false;
    if (token.text == "\n") {
      Skip();
    } else if (token.text == "B" || token.text == "L") {
      Skip();
      // The letter is still in token, which is a copy and not affected by the Skip before.
      if (!ReadEndianLine(token.text == "B")) return false;
    } else {
      break;
    }
  }
  // A range left open can only be closed by a later line with a higher start, and no more lines
  // will come.
  if (m_open.pending) {
    AddError("Unknown end address in [ENDIAN] section.");
    return false;
  }
  return true;
}

// Reads the rest of a line such as "B : 0 .. 4095". With the end left out, the range stays open
// until a later line supplies it: "B : 0 .." followed by "L : 4096 .. 8191" gives 0 to 4095
// big-endian and 4096 to 8191 little-endian.
bool CSectionedReader::ReadEndianLine(bool bigEndian) {
  SLexToken token;
  if (!NextOrFail(token)) return false;
  if (token.text != ":") {
    AddError("Need ':' after 'B' or 'L'.");
    return false;
  }
  if (!NextOrFail(token)) return false;
  if (token.kind != eLexInteger || token.text.empty()) {
    AddError("Can't find start address. (don't digit or hex-digit)");
    return false;
  }
  const uint32_t start = static_cast<uint32_t>(token.intValue);
  SLexToken second;
  // The separator arrives as two single dots. The second is read only after a first one, so a
  // wrong separator is reported without taking a further token.
  if (!NextOrFail(token) || (token.text == "." && !NextOrFail(second))) return false;
  if (token.text != "." || second.text != ".") {
    AddError("Can't find address separator('..') .");
    return false;
  }
  if (!NextOrFail(token)) return false;
  if (token.kind == eLexInteger && !token.text.empty()) {
    const uint32_t end = static_cast<uint32_t>(token.intValue);
    SLexToken after;
    if (!NextOrFail(after)) return false;
    if (after.text != "\n") {
      AddError("Invaid letters or strings after end address.");
      return false;
    }
    ClosePendingRange(start);
    m_content.endian.Assign(start, end, bigEndian);
    return true;
  }
  if (token.text == "\n") {
    // Has to come before the assignment below, which overwrites the range that is being closed.
    ClosePendingRange(start);
    m_open = {true, start, bigEndian};  // replaces one still pending
    return true;
  }
  AddError("Can't find end address. (don't digit or hex-digit. or invalid separator '..')");
  return false;
}

void CSectionedReader::ClosePendingRange(uint32_t start) {
  // A start that is not above the open one cannot close it, and the range stays pending. The test
  // also keeps start - 1 from wrapping, as start is at least 1 beyond it.
  if (!m_open.pending || m_open.start >= start) return;
  m_content.endian.Assign(m_open.start, start - 1, m_open.bigEndian);
  m_open.pending = false;
}

// Stores the known keywords in the order in which they appear; that order gives the fields of each
// later line their meaning. A comma at the very end of the line is accepted. The line end is left
// for ReadRegisterLines, which skips it like an empty line.
bool CSectionedReader::ReadHeader() {
  std::vector<std::string>& columns = m_content.headerColumns;
  columns.clear();
  SLexToken token;
  for (;;) {
    if (!PeekOrFail(token)) return false;
    if (token.text != "\n") break;
    Skip();
  }
  while (!AtLineEnd()) {
    if (!NextOrFail(token)) return false;
    if (IsKeyword(token.text)) columns.push_back(token.text);
    else AddError("Unknown keyword in register header. (" + token.text + ")");
    SLexToken separator;
    if (!PeekOrFail(separator)) return false;
    if (separator.text == ",") {
      Skip();
    } else if (!AtLineEnd()) {
      AddError("Can't find separator(,).");
      return false;
    }
  }
  if (columns.empty()) {
    AddError("Can't find register header fields.");
    return false;
  }
  return true;
}

bool CSectionedReader::ReadRegisterLines() {
  bool good = true;
  for (;;) {
    if (AtLineEnd()) {
      // At a line end an empty text can only be the end of the file, since AtLineEnd is false for
      // a failed item.
      if (Current().token.text.empty()) return good;
      Skip();
      continue;
    }
    // The call stands on the left so that lines after a bad one are still read; the other way
    // round, && would skip the call and the loop would never advance.
    good = ReadRegisterLine() && good;
  }
}

bool CSectionedReader::ReadField(std::vector<SLexToken>& parts) {
  // A failed item has to enter the loop so that Next can step over it. Two commas in a row give no
  // parts at all, which the caller treats as an empty field.
  while (Current().failure || (Current().token.text != "," && !AtLineEnd())) {
    SLexToken token;
    if (!Next(token)) {
      AddError("This line format is invalid.");
      while (!AtLineEnd()) Skip();  // the rest of the line goes with it
      return false;
    }
    parts.push_back(std::move(token));
  }
  return true;
}

bool CSectionedReader::ReadRegisterLine() {
  CRegFields record;
  bool good = true;
  const std::vector<std::string>& columns = m_content.headerColumns;
  for (std::size_t column = 0; column < columns.size() && !AtLineEnd(); ++column) {
    std::vector<SLexToken> parts;
    // The rest of the line is already gone here, so checking for undefined fields would only
    // report what was never read.
    if (!ReadField(parts)) return false;
    // Interpreting comes first in the expression, so one pass reports the faults of all fields in
    // the line.
    good = InterpretField(columns[column], parts, record) && good;
    // A field runs to a comma or the line end; only the comma is consumed.
    if (AtLineEnd()) break;
    Skip();
  }
  // Also runs after a bad field. An LSB of 9 thus gives two messages, one for its range and one
  // for the field not being defined, because its set flag stays clear.
  good = CheckDefined(record) && good;
  // Only a record that has its fields and a byte order for each given address is stored.
  if (!good || !ApplyByteOrder(record)) return false;
  m_content.AddRecord(record);
  return true;
}

bool CSectionedReader::InterpretField(const std::string& keyword, const std::vector<SLexToken>& parts,
                                      CRegFields& record) {
  std::string text;
  for (const SLexToken& part : parts) text += part.text;
  // A number counts only as the sole token of its field; value stays 0 otherwise, so the branches
  // below must test integer before using it.
  const bool integer = parts.size() == 1 && parts[0].kind == eLexInteger;
  const uint32_t value = integer ? static_cast<uint32_t>(parts[0].intValue) : 0;
  CRegFields::SSetFlags& set = record.m_set;

  if (keyword == "REGISTER_NAME") {
    record.m_name = text;
    // An empty name passes here but leaves the flag clear, and CheckDefined then reports it.
    set.name = !text.empty();
    for (char c : text) {
      if (!IsNameCharacter(c)) {
        AddError("REGISTER_NAME field is not alphabet or numeric.");
        return false;
      }
    }
    return true;
  }
  if (keyword == "ADDRESS_2WIRE" || keyword == "ADDRESS_3WIRE") {
    // An empty address field is no error in itself, since one of the two addresses is enough.
    if (parts.empty()) return true;
    if (!integer) {
      AddError(keyword + " filed is not numric.");
      return false;
    }
    const bool twoWire = keyword == "ADDRESS_2WIRE";
    (twoWire ? record.m_address2Wire : record.m_address3Wire) = value;
    (twoWire ? set.address2Wire : set.address3Wire) = true;
    return true;
  }
  if (keyword == "LSB") {
    if (!integer || value >= 8) {
      AddError("LSB filed is not numric or invalid value.");
      return false;
    }
    record.m_lsb = static_cast<uint8_t>(value);
    set.lsb = true;
    return true;
  }
  if (keyword == "LENGTH") {
    if (!integer) {
      AddError("LENGTH filed is not numric.");
      return false;
    }
    // Keeps the low 8 bits, so 300 is stored as 44.
    record.m_length = static_cast<uint8_t>(value & 0xFFu);
    set.length = true;
    return true;
  }
  if (keyword == "RW") {
    const struct {
      const char* text;
      uint32_t code;
    } modes[] = {{"RO", eRegReadOnly}, {"WO", eRegWriteOnly}, {"RW", eRegReadWrite}, {"NC", eRegNotConnected}};
    for (const auto& mode : modes) {
      if (text == mode.text) {
        record.m_access = mode.code;
        set.access = true;
        return true;
      }
    }
    AddError("RW filed is invalid keyword.");
    return false;
  }
  // Only DESCRIPTION and FUNCTION get this far. The field counts as given even when its text is
  // empty.
  const bool description = keyword == "DESCRIPTION";
  (description ? record.m_description : record.m_function) = Unquoted(text);
  (description ? set.description : set.function) = true;
  return true;
}

bool CSectionedReader::CheckDefined(const CRegFields& record) {
  const CRegFields::SSetFlags& set = record.m_set;
  bool good = true;
  const struct {
    bool given;
    const char* message;
  } checks[] = {{set.name, "REGISTER_NAME field is not defined."},
                {set.address2Wire || set.address3Wire, "Address field is not defined both 2WIRE and 3WIRE."},
                {set.lsb, "LSB field is not defined."},
                {set.length, "LENGTH field is not defined."},
                {set.access, "RW field is not defined."}};
  // Goes through all checks, not just up to the first failure, so that one load lists everything
  // the line lacks.
  for (const auto& check : checks) {
    if (!check.given) {
      AddError(check.message);
      good = false;
    }
  }
  return good;
}

bool CSectionedReader::ApplyByteOrder(CRegFields& record) {
  CRegFields::SSetFlags& set = record.m_set;
  const CEndianTable& table = m_content.endian;
  bool good = true;
  const auto lookUp = [&](uint32_t address, const char* column, bool& flag, bool& flagSet) {
    // Ranges are compared with the low 16 bits of the address only: 0x12345 is looked up as
    // 0x2345.
    const std::optional<bool> big = table.Find(address & 0xFFFFu);
    if (!big) {
      AddError(std::string(column) + " (0x" + LowHex(address) +
               ") is defined in [REGISTER] section, but there is no address in [ENDIAN] section.");
      good = false;
      return;
    }
    flag = *big;
    flagSet = true;
  };
  if (set.address3Wire) {
    // Without any [ENDIAN] range a fixed rule applies: 3-wire addresses are little-endian, and
    // 2-wire addresses are big-endian below 0x3000. Once the table has a range, an address outside
    // all ranges is an error and the record is dropped.
    if (table.Empty()) {
      record.m_bigEndian3Wire = false;
      set.bigEndian3Wire = true;
    } else {
      lookUp(record.m_address3Wire, "ADDRESS_3WIRE", record.m_bigEndian3Wire, set.bigEndian3Wire);
    }
  }
  if (set.address2Wire) {
    if (table.Empty()) {
      // Compares the full address, not its low half: 0x2FFF is big-endian, 0x3000 and 0x12345 are
      // not.
      record.m_bigEndian2Wire = record.m_address2Wire < 0x3000;
      set.bigEndian2Wire = true;
    } else {
      lookUp(record.m_address2Wire, "ADDRESS_2WIRE", record.m_bigEndian2Wire, set.bigEndian2Wire);
    }
  }
  return good;
}
