// SPDX-License-Identifier: Apache-2.0
#include <cstdlib>
#include <string_view>

#include <windows.h>
#include <shellapi.h>

#include "frame/unicode_process.hpp"

namespace frame {

namespace {

std::string utf8_from_wide(std::wstring_view wide)
{
    if (wide.empty())
        return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string text(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), size, nullptr,
                        nullptr);
    return text;
}

bool is_console(DWORD which)
{
    DWORD mode = 0;
    const HANDLE handle = GetStdHandle(which);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

}  // namespace

std::vector<std::string> utf8_arguments(int argc, char** argv)
{
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr)
        return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i)
        arguments.push_back(utf8_from_wide(wide[i]));
    LocalFree(wide);
    return arguments;
}

std::optional<std::string> utf8_environment(const char* name)
{
    const std::wstring wide_name(name, name + std::char_traits<char>::length(name));  // names are ASCII
    const wchar_t* value = _wgetenv(wide_name.c_str());
    return value != nullptr ? std::optional<std::string>(utf8_from_wide(value)) : std::nullopt;
}

Utf8Console::Utf8Console()
{
    if (!is_console(STD_OUTPUT_HANDLE) && !is_console(STD_ERROR_HANDLE))
        return;
    const UINT previous = GetConsoleOutputCP();
    if (previous != CP_UTF8 && SetConsoleOutputCP(CP_UTF8))
        previous_code_page_ = previous;
}

Utf8Console::~Utf8Console()
{
    if (previous_code_page_ != 0)
        SetConsoleOutputCP(previous_code_page_);
}

}  // namespace frame
