#include "history_socket_cut.hpp"

#include <QSqlDriver>
#include <QVariant>

#ifndef _WIN32
#include <dlfcn.h>
#include <sys/socket.h>
#endif

namespace cellgate::detail {

namespace {

// libpq's own functions, from the library that Qt's driver plugin loaded:
// the project links no libpq of its own, and the driver exposes only its
// PGconn.
struct Libpq {
    int (*socket)(const void* conn) = nullptr;
    int (*status)(const void* conn) = nullptr;
};

const Libpq& libpq()
{
    static const Libpq found = [] {
        Libpq functions;
#ifndef _WIN32
        // Only a library already loaded: the driver's.
        if (void* library = ::dlopen("libpq.so.5", RTLD_NOW | RTLD_NOLOAD)) {
            functions.socket = reinterpret_cast<int (*)(const void*)>(::dlsym(library, "PQsocket"));
            functions.status = reinterpret_cast<int (*)(const void*)>(::dlsym(library, "PQstatus"));
        }
#endif
        return functions;
    }();
    return found;
}

const void* connection_of(const QSqlDatabase& db)
{
    if (!db.isValid() || db.driver() == nullptr)
        return nullptr;
    const QVariant handle = db.driver()->handle();
    // libpq's PGconn is its struct pg_conn, as Qt's metatype spells it.
    if (!handle.isValid() || (qstrcmp(handle.typeName(), "pg_conn*") != 0 && qstrcmp(handle.typeName(), "PGconn*") != 0))
        return nullptr;
    return *static_cast<const void* const*>(handle.constData());
}

constexpr int CONNECTION_BAD = 1;  // libpq's ConnStatusType

}  // namespace

void SocketCut::arm(int socket)
{
    const std::lock_guard lock(guard_);
    socket_ = socket;
}

void SocketCut::disarm()
{
    const std::lock_guard lock(guard_);
    socket_ = -1;
}

void SocketCut::cut()
{
    const std::lock_guard lock(guard_);
#ifndef _WIN32
    if (socket_ >= 0)
        ::shutdown(socket_, SHUT_RDWR);
#endif
}

int postgresql_socket(const QSqlDatabase& db)
{
    const void* connection = connection_of(db);
    if (connection == nullptr || libpq().socket == nullptr)
        return -1;
    return libpq().socket(connection);
}

bool postgresql_lost(const QSqlDatabase& db)
{
    const void* connection = connection_of(db);
    if (connection == nullptr || libpq().status == nullptr)
        return !db.isOpen();
    return libpq().status(connection) == CONNECTION_BAD;
}

}  // namespace cellgate::detail
