/*
 * Sorts board kinds into groups and answers feature queries from them. IsSupported first calls
 * Refresh, which reads the kind from the owner again, so an answer follows the board's present
 * kind and not an older cached one. It then works out the group memberships once and lets the
 * feature number pick one of them or its complement.
 */
#include "kite1usb/BoardCapability.h"
#include "kite1usb/BoardModuleIF.h"
#include "kite1usb/FpgaCommandRecord.h"

// Depends on the enum numbering: 3 to 8 is an unbroken run, and a kind added inside it joins the
// group by itself. Kite1 (2), Emb (16) and Hbusb30 (17) stay outside.
bool IsMainGroupBoard(std::uint32_t kind)
{
    return (kind >= kKite2 && kind <= kKite3) || kind == kMeridianCam;
}

bool IsMiniFamilyBoard(std::uint32_t kind)
{
    return kind == kKiteMini || kind == kKiteMini2 || kind == kKiteMiniG || kind == kMeridianCam;
}

bool IsKnownBoardType(std::uint32_t kind)
{
    return (kind >= kKite1 && kind <= kKite3) || kind == kEmb || kind == kHbusb30 || kind == kMeridianCam;
}

// Needs m_owner to be set, since it is dereferenced on each call.
std::uint32_t BoardCapability::Refresh()
{
    m_boardType = m_owner->GetBoardType();
    return m_boardType;
}

bool BoardCapability::IsSupported(std::uint32_t feature)
{
    const std::uint32_t kind = Refresh();
    const bool main = IsMainGroupBoard(kind);
    const bool mini = IsMiniFamilyBoard(kind);
    const bool trio = kind == kKite2 || kind == kKiteF1 || kind == kKite3;
    const bool kite2or3 = kind == kKite2 || kind == kKite3;
    const bool f1 = kind == kKiteF1;
    const bool f1OrMini2Up = kind == kKiteF1 || kind == kKiteMini2 || kind == kKiteMiniG || kind == kMeridianCam;
    const bool meridian = kind == kMeridianCam;
    // Odd features ask for a set, the even one after it for its complement.
    switch (feature) {
        case 1:
            return main;
        case 2:
            return !main;
        case 3:
            return main || kind == kHbusb30;
        case 4:
            return !(main || kind == kHbusb30);
        case 5:
            return mini;
        case 6:
            return !mini;
        case 7:
            return trio;
        case 8:
            return !trio;
        case 9:
            return kite2or3;
        case 10:
            return !kite2or3;
        case 11:
            return f1;
        case 12:
            return !f1;
        case 13:
            return f1OrMini2Up;
        case 14:
            return !f1OrMini2Up;
        case 15:
            return meridian;
        case 16:
            return !meridian;
        // Feature 0 and numbers above 16 have no gate and count as supported on every kind.
        default:
            return true;
    }
}
