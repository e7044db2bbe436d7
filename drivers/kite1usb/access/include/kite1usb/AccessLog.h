#pragma once

// The log mask of the board access.
inline constexpr const char* kBoardAccessMask = "KiteBoardAccess";
