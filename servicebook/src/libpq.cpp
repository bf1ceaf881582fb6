// SPDX-License-Identifier: Apache-2.0
#include "libpq.hpp"

#include <algorithm>
#include <array>
#include <string>

#include <QDir>
#include <QFileInfo>
#include <QSqlDriver>
#include <QVariant>

#ifdef _WIN32
#include <winsock2.h>
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>
#else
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

#ifdef _WIN32
using Library = HMODULE;
// Only a library already loaded: the driver's, from the programs' folder.
Library loaded_libpq()
{
    return ::GetModuleHandleW(L"libpq.dll");
}
template <typename Function>
Function function_of(Library library, const char* name)
{
    return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(library, name)));
}
#else
using Library = void*;
Library loaded_libpq()
{
    return ::dlopen("libpq.so.5", RTLD_NOW | RTLD_NOLOAD);
}
template <typename Function>
Function function_of(Library library, const char* name)
{
    return reinterpret_cast<Function>(::dlsym(library, name));
}
#endif

const Libpq& libpq()
{
    static const Libpq found = [] {
        Libpq functions;
        if (const Library library = loaded_libpq()) {
            functions.socket = function_of<int (*)(const void*)>(library, "PQsocket");
            functions.status = function_of<int (*)(const void*)>(library, "PQstatus");
            functions.set_notice_processor =
                function_of<NoticeProcessor (*)(void*, NoticeProcessor, void*)>(library, "PQsetNoticeProcessor");
        }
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
#ifdef _WIN32
    // Winsock ends libpq's wait in select() only when the socket is closed:
    // a shutdown alone leaves it waiting. libpq closes it once more when the
    // connection is let go (Connection::let_go), before another is made.
    // (PQsocket gives libpq's SOCKET as an int.)
    const auto handle = static_cast<SOCKET>(static_cast<unsigned int>(socket_));
    ::shutdown(handle, SD_BOTH);
    ::closesocket(handle);
    socket_ = -1;  // closed: nothing more to cut
#else
    ::shutdown(socket_, SHUT_RDWR);
#endif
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

QString path_for_libpq(const QString& path)
{
#ifdef _WIN32
    const auto held = [](const QString& text) { return QString::fromLocal8Bit(text.toLocal8Bit()) == text; };
    if (held(path))
        return path;
    const std::wstring wide = QDir::toNativeSeparators(path).toStdWString();
    std::wstring shorter(::GetShortPathNameW(wide.c_str(), nullptr, 0), L'\0');
    if (shorter.empty())
        return path;
    shorter.resize(::GetShortPathNameW(wide.c_str(), shorter.data(), static_cast<DWORD>(shorter.size())));
    const QString short_path = QString::fromStdWString(shorter);
    return !short_path.isEmpty() && held(short_path) ? short_path : path;
#else
    return path;
#endif
}

std::optional<QString> default_passfile()
{
#ifdef _WIN32
    QString file = qEnvironmentVariable("PGPASSFILE");
    if (file.isEmpty()) {
        // The folder libpq asks the shell for, in wide characters.
        PWSTR appdata = nullptr;
        if (::SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &appdata) == S_OK)
            file = QDir(QString::fromWCharArray(appdata)).filePath(QStringLiteral("postgresql/pgpass.conf"));
        ::CoTaskMemFree(appdata);
        if (file.isEmpty())
            return std::nullopt;
    }
    if (QFileInfo(file).isFile())
        return QDir::toNativeSeparators(file);
#endif
    return std::nullopt;
}

void postgresql_quiet(const QSqlDatabase& db)
{
    const void* connection = connection_of(db);
    if (connection != nullptr && libpq().set_notice_processor != nullptr)
        libpq().set_notice_processor(const_cast<void*>(connection), ignore_notice, nullptr);
}

}  // namespace servicebook::detail
