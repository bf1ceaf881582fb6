// SPDX-License-Identifier: Apache-2.0
// The serial line on Windows, on the Win32 calls themselves: CreateFile,
// SetCommState, SetCommTimeouts and synchronous ReadFile and WriteFile.
// Qt's serial port reads with overlapped I/O, which never completes under
// wine on a COM port linked to a pseudo-terminal; these calls work the same
// under wine as on Windows.
#include "cellgate/serial_port.hpp"

#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>
#include <utility>

#include <windows.h>

#include "bounded_line.hpp"
#include "cellgate/network_port.hpp"
#include "frame/config.hpp"
#include "network_line.hpp"
#include "tellwire/errors.hpp"
#include "windows_port_errors.hpp"

namespace cellgate {
namespace {

// An opening that finds the port held asks this often, this far apart, before
// it calls the port busy: a program that has just let go of the port, or a
// driver still closing it, frees it a moment later.
constexpr int OPEN_ATTEMPTS = 5;
constexpr DWORD OPEN_RETRY_MS = 20;

// The longest single wait for a byte. A pulled line shows only between two
// waits (under wine a read on a hung-up line simply times out), so a read
// waits in slices and looks at the line between them.
constexpr int WAIT_SLICE_MS = 50;

// The most one ReadFile takes of what the driver holds.
constexpr DWORD CHUNK = 64 * 1024;

using Clock = std::chrono::steady_clock;

std::wstring wide(const std::string& text)
{
    if (text.empty())
        return {};
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring result(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size);
    return result;
}

// The name CreateFile opens a port by. Only COM1 to COM9 are known by their
// bare names; the device namespace form reaches every port, COM10 and above
// included, and is taken as it is when given.
std::string device_path(const std::string& tty)
{
    if (tty.starts_with("\\\\.\\") || tty.starts_with("\\\\?\\"))
        return tty;
    return "\\\\.\\" + tty;
}

BYTE parity(config::Parity choice)
{
    switch (choice) {
    case config::Parity::None: return NOPARITY;
    case config::Parity::Even: return EVENPARITY;
    case config::Parity::Odd: return ODDPARITY;
    case config::Parity::Mark: return MARKPARITY;
    case config::Parity::Space: return SPACEPARITY;
    }
    return NOPARITY;
}

BYTE stop_bits(config::StopBits choice)
{
    switch (choice) {
    case config::StopBits::One: return ONESTOPBIT;
    case config::StopBits::OneAndHalf: return ONE5STOPBITS;
    case config::StopBits::Two: return TWOSTOPBITS;
    }
    return ONESTOPBIT;
}

class WindowsSerialLine final : public BoundedLine {
public:
    WindowsSerialLine(std::string tty, const config::LineSettings& settings)
        : BoundedLine(std::move(tty), timeout_ms(settings.timeout)), settings_(settings)
    {
    }
    ~WindowsSerialLine() override { release(); }
    WindowsSerialLine(const WindowsSerialLine&) = delete;
    WindowsSerialLine& operator=(const WindowsSerialLine&) = delete;

    void open()
    {
        if (tty().empty())
            throw tellwire::PortError("cannot open a port without a name: choose a port first");
        if (settings_.byte_size < 5 || settings_.byte_size > 8)
            throw tellwire::PortError("cannot open port " + tty() + ": " + std::to_string(settings_.byte_size) +
                                      " data bits per character is not a setting a serial port takes");
        open_when_free();
        set_line();
        // Bytes that reached the line before it was ours belong to no exchange
        // of ours and would be taken for the start of the first answer.
        ::PurgeComm(handle_, PURGE_RXABORT | PURGE_RXCLEAR);
    }

    void write(std::string_view bytes) override
    {
        check_usable();
        while (!bytes.empty()) {
            const DWORD size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), MAXDWORD));
            DWORD written = 0;
            if (!::WriteFile(handle_, bytes.data(), size, &written, nullptr))
                fail("write failed", ::GetLastError());
            // Without a write timeout WriteFile returns once all is written;
            // one that took nothing would have this loop spin.
            if (written == 0)
                throw tellwire::PortError(tty() + ": write failed (the driver took nothing)");
            bytes.remove_prefix(written);
        }
    }

    void close() override
    {
        if (mark_closed())
            release();
    }

private:
    // The sharing mode 0 asks for the port alone, but Windows gives a COM
    // port to one handle at a time whatever is asked: a port another program
    // holds fails with ERROR_ACCESS_DENIED.
    void open_when_free()
    {
        const std::wstring path = wide(device_path(tty()));
        for (int attempt = 1;; ++attempt) {
            handle_ = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            if (handle_ != INVALID_HANDLE_VALUE)
                return;
            const DWORD error = ::GetLastError();
            if (!windows_port::means_in_use(error) || attempt == OPEN_ATTEMPTS)
                throw tellwire::PortError("cannot open port " + tty() + ": " +
                                          windows_port::open_failure_reason(error) + " (" +
                                          windows_port::system_message(error) + ")");
            ::Sleep(OPEN_RETRY_MS);
        }
    }

    // The line's settings, without flow control, DTR and RTS raised
    // as a POSIX system raises them at the opening; then reads that wait for
    // their first byte only (see receive).
    void set_line()
    {
        DCB line{};
        line.DCBlength = sizeof line;
        if (!::GetCommState(handle_, &line))
            refuse("it is not a serial port");
        line.BaudRate = static_cast<DWORD>(settings_.baud_rate);
        line.ByteSize = static_cast<BYTE>(settings_.byte_size);
        line.Parity = parity(settings_.parity);
        line.StopBits = stop_bits(settings_.stop_bits);
        line.fBinary = TRUE;
        line.fParity = settings_.parity == config::Parity::None ? FALSE : TRUE;
        line.fOutxCtsFlow = FALSE;
        line.fOutxDsrFlow = FALSE;
        line.fDtrControl = DTR_CONTROL_ENABLE;
        line.fDsrSensitivity = FALSE;
        line.fOutX = FALSE;
        line.fInX = FALSE;
        line.fErrorChar = FALSE;
        line.fNull = FALSE;
        line.fRtsControl = RTS_CONTROL_ENABLE;
        // A line error must not stop every later read until it is cleared.
        line.fAbortOnError = FALSE;
        if (!::SetCommState(handle_, &line))
            refuse("the line settings are not supported");
        set_wait(WAIT_SLICE_MS);
    }

    [[noreturn]] void refuse(const char* reason)
    {
        const DWORD error = ::GetLastError();
        release();
        throw tellwire::PortError("cannot open port " + tty() + ": " + reason + " (" +
                                  windows_port::system_message(error) + ")");
    }

    // A ReadFile that waits at most `ms` for its first byte and returns the
    // moment one is there. A write never times out, as on the other systems.
    void set_wait(int ms)
    {
        COMMTIMEOUTS timeouts{};
        timeouts.ReadIntervalTimeout = MAXDWORD;
        timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
        timeouts.ReadTotalTimeoutConstant = static_cast<DWORD>(ms);
        if (!::SetCommTimeouts(handle_, &timeouts))
            fail("read failed", ::GetLastError());
        wait_ms_ = ms;
    }

    // Waits for one byte, then takes what else the driver holds. Windows
    // would hand back everything there is from one ReadFile of many bytes;
    // wine waits out the whole timeout for a read it cannot fill, so the
    // first byte is asked for alone and the rest by its count.
    bool receive(std::string& buffer, int timeout_ms) override
    {
        const auto start = Clock::now();
        for (;;) {
            const auto waited =
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
            const int slice = static_cast<int>(std::clamp<long long>(timeout_ms - waited, 1, WAIT_SLICE_MS));
            if (slice != wait_ms_)
                set_wait(slice);
            char first = 0;
            DWORD got = 0;
            if (!::ReadFile(handle_, &first, 1, &got, nullptr))
                fail("read failed", ::GetLastError());
            if (got == 1) {
                buffer.push_back(first);
                take_queued(buffer);
                return true;
            }
            queued();  // a pulled line shows here
            if (waited + slice >= timeout_ms)
                return false;
        }
    }

    // The bytes the driver holds, found out by ClearCommError, which fails
    // once the device is gone.
    DWORD queued()
    {
        DWORD errors = 0;
        COMSTAT status{};
        if (!::ClearCommError(handle_, &errors, &status))
            fail("read failed", ::GetLastError());
        return status.cbInQue;
    }

    void take_queued(std::string& buffer)
    {
        const DWORD count = std::min(queued(), CHUNK);
        if (count == 0)
            return;
        const std::size_t old_size = buffer.size();
        buffer.resize(old_size + count);
        DWORD got = 0;
        const BOOL ok = ::ReadFile(handle_, buffer.data() + old_size, count, &got, nullptr);
        buffer.resize(old_size + (ok ? got : 0));
        if (!ok)
            fail("read failed", ::GetLastError());
    }

    [[noreturn]] void fail(const char* what, DWORD error)
    {
        if (windows_port::means_disconnected(error))
            disconnected();
        throw tellwire::PortError(tty() + ": " + what + " (" + windows_port::system_message(error) + ")");
    }

    void release()
    {
        if (handle_ != INVALID_HANDLE_VALUE)
            ::CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }

    config::LineSettings settings_;
    HANDLE handle_ = INVALID_HANDLE_VALUE;
    int wait_ms_ = 0;
};

}  // namespace

// No thread rule here, unlike Qt's line: the Win32 calls work on any thread.
std::unique_ptr<tellwire::Port> init_serial(const std::string& tty, const config::LineSettings& settings)
{
    if (is_network_port(tty))
        return open_network_line(tty, settings);
    auto line = std::make_unique<WindowsSerialLine>(tty, settings);
    line->open();
    return line;
}

// Windows has no low-latency request for a program to make: an FTDI
// adapter's timer is the driver's setting (see adapter_advice).
std::unique_ptr<tellwire::Port> init_serial_with_latency(const std::string& tty, LowLatency&,
                                                         const config::LineSettings& settings)
{
    return init_serial(tty, settings);
}

}  // namespace cellgate
