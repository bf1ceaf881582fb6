// SPDX-License-Identifier: Apache-2.0
#include <winsock2.h>
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <string>

#include <QDir>
#include <QFileInfo>

#include "libpq.hpp"
#include "libpq_system.hpp"

namespace servicebook::detail {

void* loaded_libpq_function(const char* name)
{
    // Only a library already loaded: the driver's, from the programs' folder.
    const HMODULE library = ::GetModuleHandleW(L"libpq.dll");
    return library != nullptr ? reinterpret_cast<void*>(::GetProcAddress(library, name)) : nullptr;
}

bool cut_socket(int socket)
{
    // Winsock ends libpq's wait in select() only when the socket is closed:
    // a shutdown alone leaves it waiting. libpq closes it once more when the
    // connection is let go (Connection::let_go), before another is made.
    // (PQsocket gives libpq's SOCKET as an int.)
    const auto handle = static_cast<SOCKET>(static_cast<unsigned int>(socket));
    ::shutdown(handle, SD_BOTH);
    ::closesocket(handle);
    return true;
}

QString path_for_libpq(const QString& path)
{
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
}

std::optional<QString> default_passfile()
{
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
    return std::nullopt;
}

}  // namespace servicebook::detail
