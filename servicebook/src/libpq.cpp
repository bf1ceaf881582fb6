// SPDX-License-Identifier: Apache-2.0
#include "libpq.hpp"

#include <QSqlDriver>
#include <QVariant>

#ifndef _WIN32
#include <dlfcn.h>
#include <sys/socket.h>
#endif

namespace servicebook::detail {

namespace {

// libpq's own functions, from the library that Qt's driver plugin loaded:
// the project links no libpq of its own, and the driver exposes only its
// PGconn.
using NoticeProcessor = void (*)(void* arg, const char* message);

struct Libpq {
    int (*socket)(const void* conn) = nullptr;
    int (*status)(const void* conn) = nullptr;
    NoticeProcessor (*set_notice_processor)(void* conn, NoticeProcessor processor, void* arg) = nullptr;
};

void ignore_notice(void*, const char*) {}

const Libpq& libpq()
{
    static const Libpq found = [] {
        Libpq functions;
#ifndef _WIN32
        // Only a library already loaded: the driver's.
        if (void* library = ::dlopen("libpq.so.5", RTLD_NOW | RTLD_NOLOAD)) {
            functions.socket = reinterpret_cast<int (*)(const void*)>(::dlsym(library, "PQsocket"));
            functions.status = reinterpret_cast<int (*)(const void*)>(::dlsym(library, "PQstatus"));
            functions.set_notice_processor = reinterpret_cast<NoticeProcessor (*)(void*, NoticeProcessor, void*)>(
                ::dlsym(library, "PQsetNoticeProcessor"));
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
    const char* type = handle.isValid() ? handle.typeName() : nullptr;
    if (type == nullptr || (qstrcmp(type, "pg_conn*") != 0 && qstrcmp(type, "PGconn*") != 0))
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

void SocketCut::disarm(int socket)
{
    const std::lock_guard lock(guard_);
    if (socket_ == socket)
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

}  // namespace servicebook::detail

namespace servicebook::detail {

void postgresql_quiet(const QSqlDatabase& db)
{
    const void* connection = connection_of(db);
    if (connection != nullptr && libpq().set_notice_processor != nullptr)
        libpq().set_notice_processor(const_cast<void*>(connection), ignore_notice, nullptr);
}

}  // namespace servicebook::detail
