/*
 * Packs numbered parameters into four-byte FPGA records and unpacks the replies. Most setters are
 * a single Command call, which supplies the gate, the route and success without sending on
 * excluded kinds. Bytes reach FPGACmdSend as u8, so high bits left over from a shift are cut off
 * there; masks matter where a field shares its byte with a higher one. Getters fetch into a local
 * array and write their outputs after success, so a failed fetch leaves the caller's values alone.
 */
#include <algorithm>

#include "BoardRecords.h"
#include "kite1usb/BoardModule.h"

// The parameter commands named only by their number: each is its kinds, its
// route and its field packing (reads: their fetch and unpacking).

bool CBoardModule::FetchValue32(u8 command, u32* value)
{
    // The fetch runs even when value is null, so the call can serve to test whether the command
    // answers.
    u8 d[4] = {};
    if (!FPGACmdFetchWait(command, d)) return false;
    if (value != nullptr) *value = BigEndian32(d);
    return true;
}

bool CBoardModule::SendParamBytes(u8 command, const u8* params)
{
    // params must point to four bytes. Null is refused before the gate is looked at.
    if (params == nullptr) return false;
    return Command(Gate::All, Route::F, {Rec(command, params[0], params[1], params[2], params[3])});
}

bool CBoardModule::FPGACmdParam50(u16 value, u8 x)
{
    return Command(Gate::Main, Route::A, {Rec(0x50, value >> 8, value, x)});
}

bool CBoardModule::FPGACmdParam51(u32 value, u8 x)
{
    // Three bytes are sent, so the top byte of value is lost: 0x12345678 goes out as 0x34, 0x56,
    // 0x78.
    return Command(Gate::Main, Route::A, {Rec(0x51, value >> 16, value >> 8, value, x)});
}

bool CBoardModule::FPGACmdF1Param58(u32 k1, u32 k2, u32 k3, u32 k4, u32 k5, u32 k6, u32 k7, u32 k8)
{
    // Two values share a byte, the first in the upper half: 0xA and 5 give 0xA5. The even-numbered
    // ones must stay within 0 to 15, or they spill into their neighbour.
    return Command(Gate::F1, Route::F, {Rec(0x58, k1 << 4 | k2, k3 << 4 | k4, k5 << 4 | k6, k7 << 4 | k8)});
}

bool CBoardModule::FPGACmdF1Param59(u32 value)
{
    // Keeps 14 bits: 0x7FFF is sent as 0x3F, 0xFF.
    return Command(Gate::F1, Route::F, {Rec(0x59, (value >> 8) & 0x3F, value & 0xFF)});
}

bool CBoardModule::FPGACmdParam74Quad(u8 a, u8 b, u8 c, u8 d)
{
    return Command(Gate::Main, Route::A, {Rec(0x74, a, b, c, d)});
}

bool CBoardModule::FPGACmdParam74(u8 a, u8 b, u8 c)
{
    return Command(Gate::Main, Route::A, {Rec(0x74, a, b, c)});
}

bool CBoardModule::FPGACmdParam74Alt(u8 a, u8 b, u8 c)
{
    return FPGACmdParam74(a, b, c);
}

bool CBoardModule::FPGACmdF1Param74(u8 a, u8 b, u8 c, u8 d, u8 e, u8 f)
{
    // Six bytes do not fit in one record, so the leading 0 or 1 tells the halves apart. The second
    // is not sent if the first fails.
    return Command(Gate::F1, Route::F, {Rec(0x74, 0, a, b, c), Rec(0x74, 1, d, e, f)});
}

bool CBoardModule::FPGACmdParam74Word(u8 a, u16 value, u8 c)
{
    return Command(Gate::Main, Route::A, {Rec(0x74, a, value >> 8, value, c)});
}

bool CBoardModule::FPGACmdParam75(u32 f1, u32 f2, u32 f3, u32 x, u32 f5, u32 f6, u32 k1, u32 k2, u32 k3, u32 k4, u32 s1,
                                  u32 s2, u32 s3, u32 s4)
{
    // f5 is inverted: its bit is set when f5 is 0. With x = 2 and f5 = 0 these two fields add 0x20
    // and 0x40.
    const u32 p0 = Is1(f1) | Is1(f2) << 1 | Is1(f3) << 2 | (x & 3) << 4 | (f5 == 0 ? 1u : 0u) << 6 | Is1(f6) << 7;
    // Lower fields are masked so that they cannot reach the upper ones; k2, k4 and s4 sit at the
    // top, where the narrowing to a byte trims them. For s1 to s4 of 1, 2, 3, 0 the last byte is
    // 0x39.
    return Command(Gate::Main, Route::A,
                   {Rec(0x75, p0, (k1 & 0xF) | k2 << 4, (k3 & 0xF) | k4 << 4,
                        (s1 & 3) | (s2 & 3) << 2 | (s3 & 3) << 4 | s4 << 6)});
}

bool CBoardModule::FPGACmdParam76(u32 f1, u32 f2)
{
    return Command(Gate::Main, Route::A, {Rec(0x76, Is1(f1) | Is1(f2) << 4)});
}

bool CBoardModule::FPGACmdAvfmtDataPhase(u8 a, u8 b, u8 c, u8 d, u8 e, u8 f, u8 g, u8 h)
{
    // Six bits of phase with the selector above them: phase 5 and selector 2 give 0x85. Selector
    // bits beyond the lowest two are cut off.
    const auto field = [](u8 phase, u8 selector) { return (phase & 0x3Fu) | u32{selector} << 6; };
    return Command(Gate::Main, Route::A, {Rec(0x91, field(a, e), field(b, f), field(c, g), field(d, h))});
}

bool CBoardModule::FPGACmdParam91(u8 a, u8 b, u8 c, u8 d)
{
    return Command(Gate::All, Route::A, {Rec(0x91, a, b, c, d)});
}

bool CBoardModule::FPGACmdParam93(u16 value)
{
    // Low byte first, the reverse of FPGACmdParam50: 0x1234 goes out as 0x34, 0x12.
    return Command(Gate::Main, Route::A, {Rec(0x93, value & 0xFF, value >> 8)});
}

CBoardModule::u32 CBoardModule::FPGACmdGetValue94()
{
    u8 d[4] = {};
    // A reading fills 24 bits at most, so 0xFFFFFFFF cannot be a real value and marks a failed
    // fetch.
    if (!FetchChannel1(0x94, d)) return 0xFFFFFFFF;
    return u32{d[0]} << 16 | u32{d[1]} << 8 | d[2];
}

CBoardModule::u32 CBoardModule::FPGACmdGetValue95()
{
    u8 d[4] = {};
    if (!FetchChannel1(0x95, d)) return 0xFFFFFFFF;
    return BigEndian32(d);
}

bool CBoardModule::FPGACmdParam98(u32 f1, u32 f2, u32 f3)
{
    return Command(Gate::All, Route::A, {Rec(0x98, Not1(f1) | Not1(f2) << 4 | Is1(f3) << 5)});
}

bool CBoardModule::FPGACmdParam99(u32 f)
{
    return Command(Gate::All, Route::A, {Rec(0x99, Is1(f))});
}

bool CBoardModule::FPGACmdParam9A(u16 value, u8 x)
{
    return Command(Gate::Main, Route::A, {Rec(0x9A, x, value >> 8, value)});
}

CBoardModule::u8 CBoardModule::FPGACmdGetParam9A()
{
    u8 d[4] = {};
    // The first byte is where FPGACmdParam9A puts x. A 0 can also mean an excluded kind or a
    // failed fetch.
    return FetchGated(Gate::Main, 0x9A, d) ? d[0] : 0;
}

bool CBoardModule::FPGACmdParam9B(u8 x, u8 y)
{
    return Command(Gate::Main, Route::A, {Rec(0x9B, x, 0, y)});
}

CBoardModule::u8 CBoardModule::FPGACmdGetParam9B()
{
    u8 d[4] = {};
    // The third byte is where FPGACmdParam9B puts y. There is no gate, so all kinds are asked.
    return FPGACmdFetchWait(0x9B, d) ? d[2] : 0;
}

bool CBoardModule::FPGACmdParam9C(u8 x, u8 y)
{
    return Command(Gate::Main, Route::A, {Rec(0x9C, x, y)});
}

bool CBoardModule::FPGACmdParam9BLow(u8 x)
{
    return Command(Gate::Trio, Route::F, {Rec(0x9B, 0, x)});
}

bool CBoardModule::FPGACmdSetFlagsA0(u32 f1, u32 f2, u32 f3, u32 f4, u32 f5)
{
    return Command(Gate::Trio, Route::F,
                   {Rec(0xA0, Is1(f1) | Is1(f2) << 1 | Is1(f3) << 3 | Is1(f4) << 4 | Is1(f5) << 7)});
}

bool CBoardModule::FPGACmdGetFlagsA0(u32* f1, u32* f2, u32* f3, u32* f4, u32* f5)
{
    // Outside the trio this returns true with the outputs untouched, so callers should set them
    // beforehand.
    if (!Applies(Gate::Trio)) return true;
    u8 d[4] = {};
    if (!FPGACmdFetchWait(0xA0, d)) return false;
    // The same positions FPGACmdSetFlagsA0 writes. A byte of 0x89 has bits 0, 3 and 7 set, so f1,
    // f3 and f5 become 1.
    const int bits[5] = {0, 1, 3, 4, 7};
    u32* outs[5] = {f1, f2, f3, f4, f5};
    for (int i = 0; i < 5; ++i) {
        if (outs[i] != nullptr) *outs[i] = (d[0] >> bits[i]) & 1u;
    }
    return true;
}

bool CBoardModule::FPGACmdParamA4(u8 x, u16 value)
{
    return Command(Gate::All, Route::F, {Rec(0xA4, x, value >> 8, value)});
}

bool CBoardModule::FPGACmdParamA5(u32 value)
{
    // Limits instead of cutting off: 0x1000000 is sent as 0xFFFFFF, where plain truncation would
    // send 0.
    const u32 clamped = std::min<u32>(value, 0xFFFFFF);
    return Command(Gate::All, Route::F, {Rec(0xA5, clamped >> 16, clamped >> 8, clamped)});
}

bool CBoardModule::FPGACmdParamA6(u32 value)
{
    // Anything outside 1 to 3 is sent as 0 and is not reported as an error.
    return Command(Gate::All, Route::F, {Rec(0xA6, value >= 1 && value <= 3 ? value : 0)});
}

bool CBoardModule::FPGACmdGetValueA7(u32* value)
{
    return FetchValue32(0xA7, value);
}

bool CBoardModule::FPGACmdGetValueA8(u32* value)
{
    return FetchValue32(0xA8, value);
}

bool CBoardModule::FPGACmdParamA9(u32 value)
{
    return Command(Gate::All, Route::F, {Rec(0xA9, value >> 24, value >> 16, value >> 8, value)});
}

bool CBoardModule::FPGACmdGetValueAA(u32* first, u32* second)
{
    u8 d[4] = {};
    if (!FPGACmdFetchWait(0xAA, d)) return false;
    if (first != nullptr) *first = u32{d[0]} << 8 | d[1];
    if (second != nullptr) *second = u32{d[2]} << 8 | d[3];
    return true;
}

bool CBoardModule::FPGACmdParamAB(u32 value, u32 zeroFlag)
{
    // A zeroFlag of 1 overrides value; other flag values let it through.
    const u32 sent = zeroFlag == 1 ? 0 : value;
    return Command(Gate::Trio, Route::F, {Rec(0xAB, sent >> 24, sent >> 16, sent >> 8, sent)});
}

bool CBoardModule::FPGACmdParamAC(u32 value)
{
    return Command(Gate::Trio, Route::F, {Rec(0xAC, value >> 24, value >> 16, value >> 8, value)});
}

bool CBoardModule::FPGACmdGetValueAE(u8* first, u8* second)
{
    u8 d[4] = {};
    if (!Applies(Gate::Trio)) return true;
    if (!FPGACmdFetchWait(0xAE, d)) return false;
    if (first != nullptr) *first = d[0];
    if (second != nullptr) *second = d[1];
    return true;
}

bool CBoardModule::FPGACmdGetValueAF(u16* word, u8* low5, u32* top)
{
    u8 d[4] = {};
    if (!Applies(Gate::Trio)) return true;
    if (!FPGACmdFetchWait(0xAF, d)) return false;
    if (word != nullptr) *word = static_cast<u16>(d[0] << 8 | d[1]);
    // The fourth byte holds two fields: 0x85 gives low5 = 5 and top = 1. The third byte is not
    // used.
    if (low5 != nullptr) *low5 = d[3] & 0x1F;
    if (top != nullptr) *top = d[3] >> 7;
    return true;
}

bool CBoardModule::FPGACmdParamB5(u32 f1, u32 f2, u8 x, u8 y)
{
    return Command(Gate::All, Route::B, {Rec(0xB5, Is1(f1) | Is1(f2) << 1 | (x & 3u) << 4, y)});
}

bool CBoardModule::FPGACmdSetSizeB6B7(u16 a, u16 b, u32 c, u16 d)
{
    // Sizes are sent less one: 1920 becomes 1919, or 0x07, 0x7F. A size of 0 wraps round and is
    // sent as 0xFF, 0xFF. Just the low 16 bits of c - 1 are sent, so c can go up to 65536.
    const u32 a1 = a - 1u;
    const u32 b1 = b - 1u;
    const u32 c1 = c - 1u;
    const u32 d1 = d - 1u;
    return Command(Gate::All, Route::B, {Rec(0xB6, a1 >> 8, a1, b1 >> 8, b1), Rec(0xB7, c1 >> 8, c1, d1 >> 8, d1)});
}

bool CBoardModule::FPGACmdParamB9(u8 x, u16 value)
{
    return Command(Gate::All, Route::B, {Rec(0xB9, x, 0, value >> 8, value)});
}

bool CBoardModule::FPGACmdParamBA(u16 v, u16 w)
{
    return Command(Gate::All, Route::B, {Rec(0xBA, v >> 8, v, w >> 8, w)});
}

bool CBoardModule::FPGACmdGetValueBB(u16* value)
{
    u8 d[4] = {};
    if (!FPGACmdFetchWait(0xBB, d)) return false;
    if (value != nullptr) *value = static_cast<u16>(d[0] << 8 | d[1]);
    return true;
}

bool CBoardModule::FPGACmdGetValueBF(u32* value)
{
    return FetchValue32(0xBF, value);
}

bool CBoardModule::FPGACmdParamC0(const u8* params)
{
    return SendParamBytes(0xC0, params);
}

bool CBoardModule::FPGACmdGetParamC0(u8* value)
{
    u8 d[4] = {};
    if (!FPGACmdFetchWait(0xC0, d)) return false;
    if (value != nullptr) *value = d[0];
    return true;
}

bool CBoardModule::FPGACmdParamC1(const u8* params)
{
    return SendParamBytes(0xC1, params);
}

bool CBoardModule::FPGACmdParamC2(const u8* params)
{
    return SendParamBytes(0xC2, params);
}

bool CBoardModule::FPGACmdChannelParamC7(u32 channel, u16 a, u16 b)
{
    if (!Applies(Gate::MainExceptF1)) return true;
    // a is cut to 12 bits and b to 10: 0xFABC is sent as 0x0A, 0xBC, and 0x7FF as 0x03, 0xFF.
    // Channel 0 uses the address selected now.
    return FPGACmdSendChannel(channel, Rec(0xC7, (a & 0xFFFu) >> 8, a, (b & 0x3FFu) >> 8, b));
}

bool CBoardModule::FPGACmdF1ParamC7(u32 dviChannel, u16 a, u16 b)
{
    if (!Applies(Gate::F1)) return true;
    // Packs the same record as FPGACmdChannelParamC7, but reaches its target by switching the DVI
    // channel instead of the FPGA address.
    return FPGACmdSendF1Lane(dviChannel, Rec(0xC7, (a & 0xFFFu) >> 8, a, (b & 0x3FFu) >> 8, b));
}

bool CBoardModule::FPGACmdParamD0(u16 v, u16 w)
{
    return Command(Gate::All, Route::F, {Rec(0xD0, v >> 8, v, w >> 8, w)});
}
