#pragma once

#include <type_traits>

#include "sextant_coder/SextantAlphabet.h"

// Group decoder of the engine's Base64 variant. Malformed input never stops
// the decoding: bad bytes and bad groups are skipped, a cut group is dropped.
// Each of them (CR and LF aside) is counted, for readers that report it.
template <class InIt, class OutIt>
class MimeCoder {
 public:
  virtual ~MimeCoder() = default;
  virtual OutIt Decode(InIt begin, InIt end, OutIt out, bool finish) = 0;
  virtual OutIt Finish(OutIt out) = 0;
};

// The one malformed group on which the macro sources and the register
// definition files differ: a pad in third place followed by a non-pad gives
// one byte in a macro source and none in a definition file.
enum class PadThenSymbol { kOneByte, kNoBytes };

template <class InIt, class OutIt>
class Base64Decoder : public MimeCoder<InIt, OutIt> {
 public:
  explicit Base64Decoder(PadThenSymbol rule = PadThenSymbol::kOneByte) : m_rule(rule) {}

  // Malformed bytes and groups seen so far.
  int ErrorCount() const { return m_errors; }

  OutIt Decode(InIt begin, InIt end, OutIt out, bool finish) override {
    InIt it = begin;
    while (it != end) {
      if constexpr (std::is_pointer_v<InIt>) it = DecodeWholeGroups(it, end, out);
      if (it == end) break;
      const auto byte = static_cast<unsigned char>(*it++);
      if (sextant_coder::kDecodeTable[byte] >= 127 && byte != sextant_coder::kPadSymbol) {
        if (byte != '\r' && byte != '\n') ++m_errors;
        continue;
      }
      m_group[m_count++] = byte;
      if (m_count == 4) out = DecodeGroup(out);
    }
    return finish ? Finish(out) : out;
  }

  OutIt Finish(OutIt out) override {
    m_count = 0;
    return out;
  }

 private:
  static bool IsPad(unsigned char symbol) { return symbol == sextant_coder::kPadSymbol; }

  // The common case in one step: at a group boundary, four symbols without
  // pad give three bytes. Anything else goes byte by byte.
  InIt DecodeWholeGroups(InIt it, InIt end, OutIt& out) {
    if (m_count != 0 || m_padSeen) return it;
    while (end - it >= 4) {
      const unsigned a = sextant_coder::kDecodeTable[static_cast<unsigned char>(it[0])];
      const unsigned b = sextant_coder::kDecodeTable[static_cast<unsigned char>(it[1])];
      const unsigned c = sextant_coder::kDecodeTable[static_cast<unsigned char>(it[2])];
      const unsigned d = sextant_coder::kDecodeTable[static_cast<unsigned char>(it[3])];
      if ((a | b | c | d) >= 64) break;
      const unsigned group = (a << 18) | (b << 12) | (c << 6) | d;
      *out++ = static_cast<char>(group >> 16);
      *out++ = static_cast<char>((group >> 8) & 0xFF);
      *out++ = static_cast<char>(group & 0xFF);
      it += 4;
    }
    return it;
  }

  OutIt DecodeGroup(OutIt out) {
    // A full group after a padded one is malformed but decoded all the same,
    // so a pad changes nothing beyond its own group.
    m_count = 0;
    const unsigned char* s = m_group;
    if (m_padSeen) ++m_errors;
    m_padSeen = IsPad(s[0]) || IsPad(s[1]) || IsPad(s[2]) || IsPad(s[3]);
    if (IsPad(s[0]) || IsPad(s[1])) return ++m_errors, out;
    const bool padThenSymbol = IsPad(s[2]) && !IsPad(s[3]);
    if (padThenSymbol) ++m_errors;
    if (padThenSymbol && m_rule == PadThenSymbol::kNoBytes) return out;
    const unsigned a = sextant_coder::kDecodeTable[s[0]];
    const unsigned b = sextant_coder::kDecodeTable[s[1]];
    *out++ = static_cast<char>(((a << 2) | ((b >> 4) & 0x3)) & 0xFF);
    if (IsPad(s[2])) return out;
    const unsigned c = sextant_coder::kDecodeTable[s[2]];
    *out++ = static_cast<char>(((b << 4) | ((c >> 2) & 0xF)) & 0xFF);
    if (IsPad(s[3])) return out;
    const unsigned d = sextant_coder::kDecodeTable[s[3]];
    *out++ = static_cast<char>(((c << 6) | d) & 0xFF);
    return out;
  }

  PadThenSymbol m_rule;
  unsigned char m_group[4] = {};
  int m_count = 0;
  int m_errors = 0;
  bool m_padSeen = false;
};
