// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>

// The service history holds the workshop's data: whatever of it this program
// makes, it makes for its owner alone (a folder 0700, a file 0600). What
// exists already keeps the permissions it has, so that a store an
// administrator set up for several accounts stays usable by them. On Windows
// the user's own profile already keeps it private.
// Paths are UTF-8 text (frame/utf8_path.hpp).
namespace servicebook::detail {

// Makes `folder` and each missing folder above it, owner-only. Returns false
// when one cannot be made.
bool make_private_folder(const std::string& folder);

// Makes `file` empty and owner-only unless it exists. Returns false when it
// can be neither found nor made.
bool make_private_file(const std::string& file);

}  // namespace servicebook::detail
