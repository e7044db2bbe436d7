#pragma once

#include "sextant_coder/SextantAlphabet.h"

// Group decoder of the engine's Base64 variant. Malformed input is never an
// error: bad bytes and bad groups are skipped, a cut group is dropped.
template <class InIt, class OutIt>
class MimeCoder {
 public:
  virtual ~MimeCoder() = default;
  virtual OutIt Decode(InIt begin, InIt end, OutIt out, bool finish) = 0;
  virtual OutIt Finish(OutIt out) = 0;
};

template <class InIt, class OutIt>
class Base64Decoder : public MimeCoder<InIt, OutIt> {
 public:
  OutIt Decode(InIt begin, InIt end, OutIt out, bool finish) override {
    for (InIt it = begin; it != end; ++it) {
      const auto byte = static_cast<unsigned char>(*it);
      if (sextant_coder::kDecodeTable[byte] >= 127 && byte != sextant_coder::kPadSymbol) continue;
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

  OutIt DecodeGroup(OutIt out) {
    // A full group after a padded one is malformed but decoded all the same,
    // so a pad changes nothing beyond its own group.
    m_count = 0;
    const unsigned char* s = m_group;
    if (IsPad(s[0]) || IsPad(s[1])) return out;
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

  unsigned char m_group[4] = {};
  int m_count = 0;
};
