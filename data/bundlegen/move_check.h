#pragma once

#include "configuration_source.h"

namespace bundlegen {

// A streaming camera may move between two modes of one family that both list
// feature 4 and share a part size by writing only where their start
// sequences differ. For every such pair, both ways, the comparison the move
// makes must let it go: fewer than 30 actions to execute, and no sensor
// register field among them written twice. Throws a source_error naming the
// target mode's file otherwise.
void check_move_pairs(const configuration_source& source);

}  // namespace bundlegen
