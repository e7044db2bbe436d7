#pragma once

// The namespace of the KITE commands.
namespace kite_macro {
inline constexpr const char* kKiteNamespace = "kite";
}
