#pragma once

#include <filesystem>
#include <functional>

namespace bundlegen {

// Writes the generator's output into the folder `out` (made when missing) so
// that its entries are the earlier ones or the new ones, never a mix: `write`
// fills a staging folder named .<out's name>.tq_bundlegen-staging beside
// `out` (inside it when `out` is a mount point or its parent may not be
// written); once every file of it is on the disk, each of its entries takes the place of
// the one of that name in `out`, all of them or, when one cannot, none.
// SIGINT, SIGTERM and SIGHUP wait while the entries change places. Entries of
// `out` that the generator does not write stay as they are. A staging folder
// left by a run that was ended is removed first; a second run writing the
// same folder at the same time is refused.
void replace_output(const std::filesystem::path& out, const std::function<void(const std::filesystem::path&)>& write);

}  // namespace bundlegen
