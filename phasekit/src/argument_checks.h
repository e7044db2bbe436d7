#pragma once

// Checks the exported functions make before any kernel runs.

#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace tessera::phasekit {

struct plane {
  const void* data;
  std::size_t bytes;
};

template <typename T>
plane plane_of(const T* data, std::size_t count) {
  return {data, count * sizeof(T)};
}

inline bool overlap(const plane& a, const plane& b) {
  const auto a0 = reinterpret_cast<std::uintptr_t>(a.data), b0 = reinterpret_cast<std::uintptr_t>(b.data);
  return a.bytes != 0 && b.bytes != 0 && a0 < b0 + b.bytes && b0 < a0 + a.bytes;
}

inline bool same_plane(const plane& a, const plane& b) { return a.data == b.data && a.bytes == b.bytes; }

// True when an output overlaps another output, or partially overlaps an
// input. An output that is exactly an input plane is an in-place call.
inline bool overlap_refused(std::initializer_list<plane> inputs, std::initializer_list<plane> outputs) {
  for (auto out = outputs.begin(); out != outputs.end(); ++out) {
    for (auto other = out + 1; other != outputs.end(); ++other)
      if (overlap(*out, *other)) return true;
    for (const plane& in : inputs)
      if (overlap(*out, in) && !same_plane(*out, in)) return true;
  }
  return false;
}

template <typename... T>
bool any_null(const T*... pointers) {
  return ((pointers == nullptr) || ...);
}

}  // namespace tessera::phasekit
