#pragma once

#include <string>
#include <vector>

// Appends the "*.icf" files (any case) under `folder` (ending in '/') to
// `files` as full paths: each sub-folder's files, recursively, before the
// folder's own; real sub-folders before links to folders, a folder reached
// twice searched once; names in byte order within a folder; names beginning with
// '.' skipped. Paths stay below 256 characters; what cannot be listed or
// named is logged and left out.
void SearchIcfFiles(const std::string& folder, std::vector<std::string>& files);
