// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "servicebook/servicebook_export.h"

// SQLite keeps a store whole through locks and a shared-memory index beside
// it (write-ahead logging), which a network file system does not give it: two
// PCs writing one file on a share can lose or corrupt the history, silently.
// A SQLite store on another machine's disk is refused, and the history shared
// through PostgreSQL instead.
namespace servicebook {

// Why a SQLite store in `folder` (absolute, UTF-8) is refused, as the reason
// of the HistoryError with which History::open refuses it; nothing for a
// local disk, or where the system cannot tell. The folder need not exist.
SERVICEBOOK_EXPORT std::optional<std::string> network_share_refusal(const std::string& folder);

// The rules it goes by, on every system, for their tests.
// Windows: whether `path` is on a share. A UNC path (\\server\share\...,
// //server/share/..., \\?\UNC\server\share\...) is; a path on a drive letter
// is where `drive_is_remote` says so of its letter (GetDriveType's
// DRIVE_REMOTE: a mapped network drive). The reason, or nothing.
SERVICEBOOK_EXPORT std::optional<std::string> windows_share_refusal(std::string_view path,
                                                                   const std::function<bool(char)>& drive_is_remote);
// Linux: the reason for a file system of type `type` (statfs's f_type) that
// lives on another machine (NFS, SMB, CIFS and SMB2/3); nothing for others.
SERVICEBOOK_EXPORT std::optional<std::string> file_system_refusal(std::int64_t type);

}  // namespace servicebook
