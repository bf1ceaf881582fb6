// SPDX-License-Identifier: Apache-2.0
// The FTDI driver's latency timer as Windows keeps it; read-only.
#include "ftdi_registry.hpp"

#include <windows.h>

#include <cwctype>
#include <string>

namespace cellgate {
namespace {

// Every FTDI device the driver has seen has a key here, named by its VID,
// PID and serial number, with one subkey per instance; the instance's
// "Device Parameters" hold its PortName and its LatencyTimer.
constexpr const wchar_t* FTDI_BUS = L"SYSTEM\\CurrentControlSet\\Enum\\FTDIBUS";

class Key {
public:
    Key(HKEY parent, const std::wstring& path)
    {
        if (::RegOpenKeyExW(parent, path.c_str(), 0, KEY_READ, &key_) != ERROR_SUCCESS)
            key_ = nullptr;
    }
    ~Key()
    {
        if (key_)
            ::RegCloseKey(key_);
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;

    explicit operator bool() const { return key_ != nullptr; }
    HKEY get() const { return key_; }

    // The name of subkey `index`, or empty past the last.
    std::wstring subkey(DWORD index) const
    {
        wchar_t name[256];
        DWORD size = sizeof name / sizeof name[0];
        if (::RegEnumKeyExW(key_, index, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            return {};
        return std::wstring(name, size);
    }

    std::wstring text(const wchar_t* value) const
    {
        wchar_t data[64];
        DWORD size = sizeof data;
        if (::RegGetValueW(key_, nullptr, value, RRF_RT_REG_SZ, nullptr, data, &size) != ERROR_SUCCESS)
            return {};
        return data;
    }

    std::optional<DWORD> number(const wchar_t* value) const
    {
        DWORD data = 0;
        DWORD size = sizeof data;
        if (::RegGetValueW(key_, nullptr, value, RRF_RT_REG_DWORD, nullptr, &data, &size) != ERROR_SUCCESS)
            return std::nullopt;
        return data;
    }

private:
    HKEY key_ = nullptr;
};

bool same_port(const std::wstring& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::towupper(a[i]) != std::towupper(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

}  // namespace

std::optional<int> registry_ftdi_latency_timer_ms(const std::string& port)
{
    const Key bus(HKEY_LOCAL_MACHINE, FTDI_BUS);
    if (!bus)
        return std::nullopt;
    for (DWORD d = 0;; ++d) {
        const std::wstring device_name = bus.subkey(d);
        if (device_name.empty())
            return std::nullopt;
        const Key device(bus.get(), device_name);
        for (DWORD i = 0; device; ++i) {
            const std::wstring instance = device.subkey(i);
            if (instance.empty())
                break;
            const Key parameters(device.get(), instance + L"\\Device Parameters");
            if (parameters && same_port(parameters.text(L"PortName"), port)) {
                if (const auto timer = parameters.number(L"LatencyTimer"))
                    return static_cast<int>(*timer);
                return std::nullopt;
            }
        }
    }
}

}  // namespace cellgate
