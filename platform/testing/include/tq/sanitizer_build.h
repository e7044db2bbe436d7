#pragma once

// For tests that stream a simulated module into a program taking every frame
// it can. Under a sanitizer a depth frame takes tens of times longer to
// process than in the default build, while the module keeps its frame
// period: a module run faster than real time would make dozens of frames for
// each one the program takes, and the sanitizer would spend the run checking
// the copies of frames the program drops.
namespace tq::testing {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool sanitizer_build = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool sanitizer_build = true;
#else
inline constexpr bool sanitizer_build = false;
#endif
#else
inline constexpr bool sanitizer_build = false;
#endif

// The project clock scale (real seconds per project second) of such a test:
// `default_build_scale`, where the program keeps up with a faster module;
// half real speed under a sanitizer (15 frames a second in a 30 fps mode),
// which still makes more frames than the program takes, so frames are
// still dropped and counted as missed.
inline double streaming_clock_scale(double default_build_scale) {
  return sanitizer_build ? 2.0 : default_build_scale;
}

}  // namespace tq::testing
