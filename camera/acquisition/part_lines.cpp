#include "acquisition/part_lines.h"

namespace tessera {
namespace {

// Reading threads are pooled: the flag is set only for the span of a part.
thread_local bool part_lines_muted = false;

}  // namespace

muted_part_lines::muted_part_lines(bool mute) : previous_(part_lines_muted) { part_lines_muted = previous_ || mute; }

muted_part_lines::~muted_part_lines() { part_lines_muted = previous_; }

bool muted_part_lines::active() { return part_lines_muted; }

}  // namespace tessera
