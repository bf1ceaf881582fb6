// SPDX-License-Identifier: Apache-2.0
#include "libpq.hpp"

#include <algorithm>
#include <array>
#include <string>

#include <QSqlDriver>
#include <QVariant>

#include "libpq_system.hpp"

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
        functions.socket = reinterpret_cast<int (*)(const void*)>(loaded_libpq_function("PQsocket"));
        functions.status = reinterpret_cast<int (*)(const void*)>(loaded_libpq_function("PQstatus"));
        functions.set_notice_processor = reinterpret_cast<NoticeProcessor (*)(void*, NoticeProcessor, void*)>(
            loaded_libpq_function("PQsetNoticeProcessor"));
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
    severed_ = -1;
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
    if (socket_ < 0)
        return;
    severed_ = socket_;
    if (cut_socket(socket_))
        socket_ = -1;  // closed: nothing more to cut
}

bool SocketCut::severed(int socket) const
{
    const std::lock_guard lock(guard_);
    return socket >= 0 && severed_ == socket;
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

bool names_file(const std::string& key)
{
    static constexpr std::array<const char*, 6> FILES{"passfile", "sslrootcert", "sslcert", "sslkey", "sslcrl", "sslcrldir"};
    return std::any_of(FILES.begin(), FILES.end(), [&key](const char* file) { return key == file; });
}

void postgresql_quiet(const QSqlDatabase& db)
{
    const void* connection = connection_of(db);
    if (connection != nullptr && libpq().set_notice_processor != nullptr)
        libpq().set_notice_processor(const_cast<void*>(connection), ignore_notice, nullptr);
}

}  // namespace servicebook::detail
