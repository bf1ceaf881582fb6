// SPDX-License-Identifier: Apache-2.0
#include "frame/thread_name.hpp"

#include <QObject>
#include <QString>
#include <QThread>
#include <QtGlobal>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace frame {

namespace {

constexpr std::string::size_type NAME_LENGTH = 15;  // Linux's, without its NUL

}  // namespace

void name_thread(QThread& thread, const std::string& name)
{
    thread.setObjectName(QString::fromStdString(name.substr(0, NAME_LENGTH)));
#ifdef Q_OS_WIN
    // Qt built with MinGW gives Windows no thread names: the thread names
    // itself, in started(), which it emits on itself.
    QObject::connect(&thread, &QThread::started, &thread, [name] { name_this_thread(name); },
                     Qt::DirectConnection);
#endif
}

void name_this_thread(const std::string& name)
{
    const std::string kept = name.substr(0, NAME_LENGTH);
#ifdef Q_OS_WIN
    // Looked up, not linked: MinGW's headers do not declare it, and a
    // Windows older than 10 (1607) does not have it.
    using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    const FARPROC found = kernel ? GetProcAddress(kernel, "SetThreadDescription") : nullptr;
    if (found) {
        const std::wstring wide = QString::fromStdString(kept).toStdWString();
        reinterpret_cast<SetDescription>(reinterpret_cast<void*>(found))(GetCurrentThread(), wide.c_str());
    }
#else
    pthread_setname_np(pthread_self(), kept.c_str());
#endif
}

}  // namespace frame
