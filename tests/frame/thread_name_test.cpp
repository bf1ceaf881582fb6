// SPDX-License-Identifier: Apache-2.0
// The names threads carry, as the system shows them.
#include "frame/thread_name.hpp"

#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include <QString>
#include <QThread>

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// The calling thread's name as the system shows it: on Linux to ps, top and
// a debugger; on Windows its description, where the system has one.
std::string shown_name()
{
#ifdef _WIN32
    using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);
    const FARPROC found = GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription");
    if (!found)
        return "(no descriptions)";
    PWSTR text = nullptr;
    if (FAILED(reinterpret_cast<GetDescription>(reinterpret_cast<void*>(found))(GetCurrentThread(), &text)))
        return "(none)";
    const std::string name = QString::fromWCharArray(text).toStdString();
    LocalFree(text);
    return name;
#else
    std::ifstream comm("/proc/thread-self/comm");
    std::string name;
    std::getline(comm, name);
    return name;
#endif
}

TEST(ThreadName, TheSystemShowsTheNameCutToFifteenCharacters)
{
    if (shown_name() == "(no descriptions)")
        GTEST_SKIP() << "this Windows has no thread descriptions";
    struct Case {
        std::string given;
        std::string shown;
    };
    const Case cases[] = {
        {"pw-store", "pw-store"},
        {"fifteen-chars-x", "fifteen-chars-x"},
        {"vx7k-port-1234567", "vx7k-port-12345"},
    };
    for (const Case& each : cases) {
        std::string inside;
        std::thread([&] {
            frame::name_this_thread(each.given);
            inside = shown_name();
        }).join();
        EXPECT_EQ(inside, each.shown) << "named '" << each.given << "'";
        // A QThread named before it starts carries the same name. The
        // promise hands it over in a way ThreadSanitizer sees; QThread::wait
        // is Qt's own.
        std::promise<std::string> from_qt;
        std::unique_ptr<QThread> thread(QThread::create([&] { from_qt.set_value(shown_name()); }));
        frame::name_thread(*thread, each.given);
        thread->start();
        EXPECT_EQ(from_qt.get_future().get(), each.shown) << "QThread named '" << each.given << "'";
        thread->wait();
    }
}

}  // namespace
