// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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

// A file of this account's own that nobody else can turn against it: opened
// without following a link (O_NOFOLLOW; on Windows the reparse point itself)
// and without waiting (a FIFO is refused, never waited on), then judged on
// the open handle: a regular file, owned by this account, mode 0600 and one
// name only. Anything else is refused, and refused() says why in words
// ("it is a symbolic link", "it belongs to another account (uid 65534)").
class PrivateFile {
public:
    enum class Access {
        Read,    // an existing file
        Append,  // made owner-only when missing; every write goes at its end
    };

    PrivateFile(const std::string& path, Access access);
    ~PrivateFile();
    PrivateFile(const PrivateFile&) = delete;
    PrivateFile& operator=(const PrivateFile&) = delete;

    // Open and judged fit; else refused() or missing().
    bool usable() const { return handle_ != INVALID; }
    // Read: there is no file by that name (not a refusal).
    bool missing() const { return missing_; }
    const std::string& refused() const { return refused_; }

    std::uint64_t size() const { return size_; }
    // Up to `limit` bytes from the start.
    std::string read(std::uint64_t limit);
    bool write(std::string_view bytes);

private:
#ifdef _WIN32
    using Handle = void*;
    static inline Handle const INVALID = reinterpret_cast<Handle>(static_cast<std::intptr_t>(-1));
#else
    using Handle = int;
    static constexpr Handle INVALID = -1;
#endif
    // Refuses and closes what is not a private file of this account.
    void judge();

    Handle handle_ = INVALID;
    bool missing_ = false;
    std::string refused_;
    std::uint64_t size_ = 0;
};

// Replaces the file at `path` by one holding `contents`: a new owner-only
// file beside it, synced, then renamed over the name, so that a link in its
// place is replaced, never followed, and a crash leaves the old file or the
// new one whole. Returns why it could not, or nothing.
std::string replace_private_file(const std::string& path, std::string_view contents);

// Gives the file at `path` the name `new_path`, the name itself and never
// what a link there points to. Returns why it could not, or nothing.
std::string rename_file(const std::string& path, const std::string& new_path);

}  // namespace servicebook::detail
