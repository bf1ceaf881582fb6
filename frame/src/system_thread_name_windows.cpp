// SPDX-License-Identifier: Apache-2.0
#include "system_thread_name.hpp"

#include <QString>

#include <windows.h>

namespace frame::detail {

// Qt built with MinGW gives Windows no thread names.
const bool QT_NAMES_STARTED_THREADS = false;

void name_system_thread(const std::string& name)
{
    // Looked up, not linked: MinGW's headers do not declare it, and a
    // Windows older than 10 (1607) does not have it.
    using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    const FARPROC found = kernel ? GetProcAddress(kernel, "SetThreadDescription") : nullptr;
    if (found) {
        const std::wstring wide = QString::fromStdString(name).toStdWString();
        reinterpret_cast<SetDescription>(reinterpret_cast<void*>(found))(GetCurrentThread(), wide.c_str());
    }
}

}  // namespace frame::detail
