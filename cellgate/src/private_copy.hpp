// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// A temporary file that only this process can reach, written once and then
// read at any offset, from several threads at once. It has no name from its
// creation on (POSIX), or is open for no one else and goes when closed
// (Windows): a temporary-file cleaner, or anyone else, can neither remove nor
// cut it while it is held, and nothing is left behind however the process ends.
namespace cellgate::detail {

class PrivateCopy {
public:
    // Made in the system's temporary folder. Throws cellgate::Error with the
    // system's reason when it cannot be.
    PrivateCopy();
    ~PrivateCopy();
    PrivateCopy(const PrivateCopy&) = delete;
    PrivateCopy& operator=(const PrivateCopy&) = delete;

    // Adds `bytes` at the end; buffered until flush(). Throws cellgate::Error
    // with the system's reason.
    void append(std::string_view bytes);
    void flush();

    // Up to `size` bytes from `offset` into `into`; fewer only at the end of
    // what was flushed. Throws cellgate::Error with the system's reason.
    std::size_t read_at(std::uint64_t offset, char* into, std::size_t size) const;

private:
    void write_out(const char* bytes, std::size_t size);

    std::string pending_;
#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
};

}  // namespace cellgate::detail
