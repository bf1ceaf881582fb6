// SPDX-License-Identifier: Apache-2.0
// libpq as Linux loads it: by its soname, the socket a POSIX one.
#include <dlfcn.h>
#include <sys/socket.h>

#include "libpq.hpp"
#include "libpq_system.hpp"

namespace servicebook::detail {

void* loaded_libpq_function(const char* name)
{
    void* const library = ::dlopen("libpq.so.5", RTLD_NOW | RTLD_NOLOAD);
    return library != nullptr ? ::dlsym(library, name) : nullptr;
}

bool cut_socket(int socket)
{
    // A shutdown ends libpq's wait; the socket stays libpq's to close.
    ::shutdown(socket, SHUT_RDWR);
    return false;
}

QString path_for_libpq(const QString& path)
{
    return path;
}

std::optional<QString> default_passfile()
{
    return std::nullopt;
}

}  // namespace servicebook::detail
