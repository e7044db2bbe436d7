/*
 * Gives vec3 the few operations that ray casting and the lens model need; length is the Euclidean
 * norm, taken from dot.
 */
#pragma once

#include <cmath>

#include "sim/scene/scene.h"

namespace sim::scene {

inline double dot(const vec3& a, const vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline vec3 operator-(const vec3& a, const vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline vec3 operator*(double s, const vec3& a) { return {s * a.x, s * a.y, s * a.z}; }
inline double length(const vec3& a) { return std::sqrt(dot(a, a)); }

}  // namespace sim::scene
