#pragma once
// Folder operations on the user's file system for the interface's file trees.
#include <string>

#include "lib/result.h"

namespace tazlo::worksheet::files {

// Creates the folder with any missing parents; refuses when anything
// already exists at the path.
Status create_folder(const std::string& path);

}  // namespace tazlo::worksheet::files
