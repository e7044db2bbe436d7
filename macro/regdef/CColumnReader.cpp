/*
 * Turns a column-format text file into register records, one line at a time. ReadLine sorts lines
 * into blank, HiAddress, comment and register lines. Two things carry over from line to line:
 * m_highAddress completes short addresses until another HiAddress line changes it, and
 * m_lastStored is the record that "//." lines extend. A faulty line adds an error but does not
 * stop the reading, and a register line is stored even when part of it could not be read.
 */
#include "regdef/CColumnReader.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "ClassicLocale.h"
#include "TextLines.h"

namespace {

constexpr uint32_t kAllOnes = 0xFFFFFFFFu;

// Only blanks count here and in the helpers below; ReadLine has already turned tabs into blanks.
std::string_view Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string_view SkipBlanks(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

// The next blank-separated word; empty at the end of the text or at a comment.
std::string_view TakeWord(std::string_view& rest) {
  rest = SkipBlanks(rest);
  if (rest.substr(0, 2) == "//") return {};
  // A "//" is noticed only at the start of a word, so "12//x" is taken as a single word.
  const std::size_t end = std::min(rest.find(' '), rest.size());
  const std::string_view word = rest.substr(0, end);
  rest.remove_prefix(end);
  return word;
}

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

std::string_view WithoutParentheses(std::string_view text) {
  while (text.size() >= 2 && text.front() == '(' && text.back() == ')') text = text.substr(1, text.size() - 2);
  return text;
}

// The whole text as a C-library floating number.
bool ReadReal(std::string_view text, double& value) {
  if (text.empty()) return false;
  const std::string copy(text);
  char* end = nullptr;
  // The fixed locale keeps the decimal point a point whatever locale the process runs in. The test
  // below refuses trailing characters as well as infinities and NaN.
  value = ::strtod_l(copy.c_str(), &end, ClassicLocale());
  return end == copy.c_str() + copy.size() && std::isfinite(value);
}

bool ReadSingle(std::string_view text, float& value) {
  if (text.empty()) return false;
  const std::string copy(text);
  char* end = nullptr;
  value = ::strtof_l(copy.c_str(), &end, ClassicLocale());
  return end == copy.c_str() + copy.size() && std::isfinite(value);
}

// Halves go up, also below zero: 2.5 gives 3 and -2.5 gives -2.
double RoundHalfUp(double value) { return std::floor(value + 0.5); }

}  // namespace

uint32_t ReadColumnHex(std::string_view text) {
  if (text.empty()) return kAllOnes;
  uint32_t value = 0;
  for (char c : text) {
    uint32_t digit;
    if (c >= '0' && c <= '9') digit = static_cast<uint32_t>(c - '0');
    else if (c >= 'a' && c <= 'f') digit = static_cast<uint32_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') digit = static_cast<uint32_t>(c - 'A' + 10);
    else return kAllOnes;
    value = value * 16u + digit;
  }
  return value;
}

uint32_t ReadColumnDecimal(std::string_view text) {
  if (text.empty()) return kAllOnes;
  uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return kAllOnes;
    // Unsigned arithmetic wraps by definition, so a text with too many digits gives its value
    // modulo 2^32 instead of an error.
    value = value * 10u + static_cast<uint32_t>(c - '0');
  }
  return value;
}

// Splits the word at the first star and then at the first sign outside parentheses. In "2*(-3)+1"
// the minus is passed over at depth 1, A is 2, B is -3 and C is "+1"; the sum of -5 is returned as
// 0xFFFFFFFB. A negative B needs its parentheses, since in "2*-3+1" the minus would be taken as
// the split and leave B empty.
bool ReadScaledValue(std::string_view word, uint32_t& value) {
  const std::size_t star = word.find('*');
  if (star == std::string_view::npos) return false;
  const std::string_view rest = word.substr(star + 1);
  std::size_t sign = std::string_view::npos;
  int depth = 0;
  for (std::size_t i = 0; i < rest.size() && sign == std::string_view::npos; ++i) {
    if (rest[i] == '(') ++depth;
    else if (rest[i] == ')' && --depth < 0) return false;
    else if ((rest[i] == '+' || rest[i] == '-') && depth == 0) sign = i;
  }
  if (sign == std::string_view::npos) return false;

  float a = 0;
  float b = 0;
  double c = 0;
  if (!ReadSingle(WithoutParentheses(word.substr(0, star)), a) ||
      !ReadSingle(WithoutParentheses(rest.substr(0, sign)), b) || !ReadReal(WithoutParentheses(rest.substr(sign)), c)) {
    return false;
  }
  // The product is formed in single precision and can overflow although both factors are finite,
  // hence the test after it.
  const float product = a * b;
  if (!std::isfinite(product)) return false;
  // Product and offset are rounded separately. For "1.5*3+0.5" that is 5 + 1 = 6, although the
  // exact sum is 5.
  const double sum = RoundHalfUp(static_cast<double>(product)) + RoundHalfUp(c);
  // Brings the sum into 0 to 2^32 - 1 before the cast, because converting a double outside the
  // range of uint32_t is undefined.
  double wrapped = std::fmod(sum, 4294967296.0);
  if (wrapped < 0) wrapped += 4294967296.0;
  value = static_cast<uint32_t>(wrapped);
  return true;
}

bool CColumnReader::Load(const std::string& path) {
  m_content.path = path;
  std::vector<std::string> lines;
  if (!ReadTextLines(path, lines)) {
    m_content.errors.AddError("File open error. (" + path + ")");
    return false;
  }
  // Line numbers in errors count from 1.
  for (std::size_t i = 0; i < lines.size(); ++i) ReadLine(static_cast<uint32_t>(i + 1), std::move(lines[i]));
  return true;
}

void CColumnReader::ReadLine(uint32_t number, std::string text) {
  for (char& c : text) {
    if (c == '\t') c = ' ';
  }
  const std::string_view line = Trimmed(text);
  if (line.empty()) {
    // A blank line ends the run of continuation lines, so a later "//." line no longer reaches the
    // register above it.
    m_lastStored = nullptr;
  } else if (line.size() >= 9 && StartsWith(line, "HiAddress")) {
    ReadHiAddress(number, line.substr(9));
  } else if (StartsWith(line, "//")) {
    ReadComment(line);
  } else {
    ReadRegister(number, line);
  }
}

void CColumnReader::ReadHiAddress(uint32_t number, std::string_view rest) {
  const std::size_t comment = rest.find("//");
  if (comment != std::string_view::npos && comment > 0) rest = rest.substr(0, comment);
  // An unreadable text gives the all-ones value, whose top bit is set.
  const uint32_t value = ReadColumnHex(Trimmed(rest));
  // Only the low 16 bits are kept; they become the upper half of the short addresses that follow.
  // After a refused line the previous value stays in force.
  if ((value & 0x80000000u) == 0) m_highAddress = value & 0xFFFFu;
  else m_content.AddError(number, "Invalid HiAddress description.");
  m_lastStored = nullptr;
}

void CColumnReader::ReadComment(std::string_view text) {
  // The marker may stand anywhere in the comment line. The text behind it is appended as a new
  // line, while an ordinary comment line changes nothing and does not end the run.
  const std::size_t continuation = text.find("//.");
  if (continuation == std::string_view::npos || m_lastStored == nullptr) return;
  m_lastStored->m_function += "\r\n";
  m_lastStored->m_function += text.substr(continuation + 3);
  m_lastStored->m_set.function = true;
}

// Removes the first occurrence of each flag letter and reads what is left as the number. None of
// the letters is a hexadecimal digit, so "FFh" becomes "FF" and gives 255. The word is passed by
// value because it is cut up here.
uint32_t CColumnReader::ReadValueWord(uint32_t number, std::string word, PSCRegFields& fields) {
  const struct {
    char letter;
    uint8_t flag;
  } letters[] = {{'s', PSCRegFields::eSigned}, {'u', 0}, {'h', PSCRegFields::eHexadecimal},
                 {'w', PSCRegFields::eWrite},  {'r', PSCRegFields::eRead}};
  for (const auto& letter : letters) {
    const std::size_t at = word.find(letter.letter);
    if (at == std::string::npos) continue;
    word.erase(at, 1);
    fields.flags |= letter.flag;
  }
  if (word.find('*') != std::string::npos) {
    uint32_t value = 0;
    if (ReadScaledValue(word, value)) return value;
    m_content.AddError(number, "Invalid InitiaValue description.");
    return kAllOnes;
  }
  if (fields.flags & PSCRegFields::eHexadecimal) return ReadColumnHex(word);
  if (!word.empty() && word[0] == '-') {
    fields.flags |= PSCRegFields::eSigned;
    const uint32_t magnitude = ReadColumnDecimal(std::string_view(word).substr(1));
    // The unreadable value is passed on as it is, since negating it would turn it into 1. A
    // readable "-5" gives 0xFFFFFFFB.
    return magnitude == kAllOnes ? kAllOnes : 0u - magnitude;
  }
  return ReadColumnDecimal(word);
}

void CColumnReader::ReadRegister(uint32_t number, std::string_view text) {
  PSCRegFields fields;
  fields.lineNumber = number;
  std::string_view rest = text;
  const std::size_t nameEnd = std::min(rest.find(' '), rest.size());
  fields.name = std::string(rest.substr(0, nameEnd));
  rest = SkipBlanks(rest.substr(nameEnd));
  const std::size_t valueEnd = std::min(rest.find(' '), rest.size());
  // The value word has to be read before the address loop starts, as it also sets the flags and is
  // always the second word of the line.
  fields.value = ReadValueWord(number, std::string(rest.substr(0, valueEnd)), fields);
  rest.remove_prefix(valueEnd);

  int count = 0;
  // Each round takes three words: address, lowest bit and bit count. TakeWord gives an empty word
  // at a comment or at the end of the line, which ends the loop.
  for (std::string_view address = TakeWord(rest); !address.empty(); address = TakeWord(rest)) {
    const std::string_view lsb = TakeWord(rest);
    const std::string_view bits = TakeWord(rest);
    if (count >= PSCRegFields::kMaxParts) {
      // The count goes one past the limit here, so the message appears once per line however many
      // parts follow.
      if (count++ == PSCRegFields::kMaxParts) m_content.AddError(number, "Too many bit fields.");
      continue;  // the parts that do not fit are skipped up to the comment
    }
    PSCRegFields::SPart& part = fields.parts[count++];
    const uint32_t value = ReadColumnHex(address);
    // Up to four digits are completed with the high half: with HiAddress 12, "3456" becomes
    // 0x00123456. Longer addresses are taken as complete. The unreadable value is left out of the
    // sum, which would wrap it into an ordinary-looking address.
    part.address = value == kAllOnes || address.size() > 4 ? value : (m_highAddress << 16) + value;
    // A missing or unreadable word gives all ones, which is stored in the byte as 255.
    part.lsb = static_cast<uint8_t>(ReadColumnDecimal(lsb));
    part.bits = static_cast<uint8_t>(ReadColumnDecimal(bits));
    fields.totalBits = static_cast<uint8_t>(fields.totalBits + part.bits);
  }
  rest = SkipBlanks(rest);
  if (StartsWith(rest, "//")) fields.comment = std::string(rest.substr(2));

  fields.FillRecord();
  m_content.AddRecord(fields);
  // Lets the "//." lines that follow extend the function text of this record.
  m_lastStored = &*m_content.index.back();
}
