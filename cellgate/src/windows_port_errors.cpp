// SPDX-License-Identifier: Apache-2.0
#include "windows_port_errors.hpp"

#include <windows.h>

namespace cellgate::windows_port {

std::string system_message(unsigned long code)
{
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
        0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message;
    if (length > 0) {
        const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
        message.resize(static_cast<std::size_t>(size));
        ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), message.data(), size, nullptr, nullptr);
    }
    if (text != nullptr)
        ::LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
        message.pop_back();
    if (message.empty())
        message = "system error " + std::to_string(code);
    return message;
}

bool means_in_use(unsigned long code)
{
    return code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION || code == ERROR_BUSY;
}

std::string open_failure_reason(unsigned long code)
{
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DEV_NOT_EXIST:
        return "no such port";
    }
    if (means_in_use(code))
        return "in use by another program";
    return "it cannot be opened";
}

bool means_disconnected(unsigned long code)
{
    switch (code) {
    case ERROR_ACCESS_DENIED:         // the driver's word for a handle whose device was removed
    case ERROR_BAD_COMMAND:           // usbser and FTDI drivers after a pull
    case ERROR_GEN_FAILURE:
    case ERROR_NOT_READY:             // wine, for a pseudo-terminal that hung up
    case ERROR_OPERATION_ABORTED:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEVICE_REMOVED:
    case ERROR_FILE_NOT_FOUND:
    case ERROR_INVALID_HANDLE:
        return true;
    }
    return false;
}

}  // namespace cellgate::windows_port
