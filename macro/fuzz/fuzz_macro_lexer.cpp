// Arbitrary bytes as a loaded macro text, read token by token to the end or
// the first error, mixing raw and substituted, peeking and consuming reads.
#include <cstddef>
#include <cstdint>
#include <string>

#include "../tests/TestSupport.h"
#include "lexer/CLex.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CTempFolder folder;
  CLex lex;
  if (!lex.Load(folder.Write("fuzz.mac", std::string(reinterpret_cast<const char*>(data), size)))) return 0;
  lex.AddDefine("A", {"B", "A", "1"}, 1);
  lex.AddDefine("B", {"A", "\"s\""}, 1);
  lex.AddDefine("E", {}, 1);
  SLexToken token;
  for (std::size_t step = 0; step < size * 4 + 16; ++step) {
    const bool raw = step % 2 == 0;
    if (step % 7 == 3) lex.m_skipMask = lex.m_skipMask ? 0 : 1;
    bool read = false;
    switch (step % 3) {
      case 0: read = lex.PeekToken(token, raw); break;
      case 1: read = lex.ReadToken(token, true, raw); break;
      default: read = lex.GetToken(token, raw, step % 5 == 0); break;
    }
    if (!read) break;
    if (token.text.empty() && step % 3 == 2) break;
  }
  return 0;
}
