// SPDX-License-Identifier: Apache-2.0
#include "cellgate/serial_port.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFileInfo>
#include <QLockFile>
#include <QSerialPort>
#include <QString>
#include <QThread>

#include "bounded_line.hpp"
#include "cellgate/low_latency.hpp"
#include "cellgate/network_port.hpp"
#include "frame/config.hpp"
#include "network_line.hpp"
#include "port_system.hpp"
#include "tellwire/errors.hpp"

namespace cellgate {
namespace {

// An opening that finds the port held asks this often, this far apart, before
// it calls the port busy.
constexpr int OPEN_ATTEMPTS = 5;
constexpr unsigned long OPEN_RETRY_MS = 20;
constexpr const char* IN_USE = "in use by another program";

QSerialPort::DataBits data_bits(int byte_size, const std::string& tty)
{
    switch (byte_size) {
    case 5: return QSerialPort::Data5;
    case 6: return QSerialPort::Data6;
    case 7: return QSerialPort::Data7;
    case 8: return QSerialPort::Data8;
    }
    throw tellwire::PortError("cannot open port " + tty + ": " + std::to_string(byte_size) +
                              " data bits per character is not a setting a serial port takes");
}

QSerialPort::Parity parity(config::Parity choice)
{
    switch (choice) {
    case config::Parity::None: return QSerialPort::NoParity;
    case config::Parity::Even: return QSerialPort::EvenParity;
    case config::Parity::Odd: return QSerialPort::OddParity;
    case config::Parity::Mark: return QSerialPort::MarkParity;
    case config::Parity::Space: return QSerialPort::SpaceParity;
    }
    return QSerialPort::NoParity;
}

QSerialPort::StopBits stop_bits(config::StopBits choice)
{
    switch (choice) {
    case config::StopBits::One: return QSerialPort::OneStop;
    case config::StopBits::OneAndHalf: return QSerialPort::OneAndHalfStop;
    case config::StopBits::Two: return QSerialPort::TwoStop;
    }
    return QSerialPort::OneStop;
}

// The device a port name stands for, as Qt finds it: a path as it stands, a
// bare name ("ttyUSB0") under /dev.
std::string device_path(const std::string& tty)
{
    if (tty.starts_with('/') || tty.starts_with("./") || tty.starts_with("../"))
        return tty;
    return "/dev/" + tty;
}

// A serial port is a character device. Anything else at the path is refused
// before Qt opens it, in words a technician knows, so that a file chosen by
// mistake is not reported as a port whose settings are wrong. Nothing for a
// character device or a path without a file (opening it tells which).
std::optional<std::string> not_a_device(const std::string& path)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || S_ISCHR(status.st_mode))
        return std::nullopt;
    const char* kind = S_ISDIR(status.st_mode)    ? "a folder"
                       : S_ISREG(status.st_mode)  ? "a regular file"
                       : S_ISFIFO(status.st_mode) ? "a named pipe"
                       : S_ISSOCK(status.st_mode) ? "a socket"
                       : S_ISBLK(status.st_mode)  ? "a block device"
                                                  : "no device";
    return std::string("it is ") + kind + ", not a serial port";
}

// The length of the lock file's name Qt gives the device at `path`:
// "LCK.." and the path, without a leading /dev/ and with / as _.
std::size_t lock_name_length(const std::string& path)
{
    constexpr std::string_view devices = "/dev/";
    const std::size_t name = path.starts_with(devices) ? path.size() - devices.size() : path.size();
    return std::string_view("LCK..").size() + name;
}

// The program that holds the device at `path` by its lock file, as Qt
// locks ports: "minicom, PID 4242"; empty where no lock file names one (the
// port is held without one). Qt's lock folders, in the order it tries them.
std::string lock_holder(const std::string& path)
{
    constexpr std::string_view devices = "/dev/";
    std::string name = path.starts_with(devices) ? path.substr(devices.size()) : path;
    std::replace(name.begin(), name.end(), '/', '_');
    for (const char* folder : {"/var/lock", "/etc/locks", "/var/spool/locks", "/var/spool/uucp", "/tmp", "/var/tmp",
                               "/var/lock/lockdev", "/run/lock"}) {
        const QString file = QString::fromLatin1(folder) + QStringLiteral("/LCK..") + QString::fromStdString(name);
        if (!QFileInfo::exists(file))
            continue;
        qint64 pid = 0;
        QString host;
        QString program;
        if (!QLockFile(file).getLockInfo(&pid, &host, &program) || pid <= 0)
            return {};
        const std::string named = program.isEmpty() ? "" : program.toStdString() + ", ";
        return named + "PID " + std::to_string(pid);
    }
    return {};
}

// Whether the character device at `path` is a terminal at all. Qt says only
// that it could not set the line up, which a device that is no serial line
// (/dev/null) and a serial line that refuses a setting have in common.
bool is_terminal(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return true;  // cannot tell: Qt's own word stands
    const bool terminal = ::isatty(fd) == 1;
    ::close(fd);
    return terminal;
}

// Why the port would not open, and what to do about it where there is
// something to do.
struct OpenFailure {
    std::string reason;
    std::string remedy;
};

// Qt reports a port held by another program and a device the user may not
// open as the same PermissionError; a technician needs to know which.
OpenFailure permission_failure(const std::string& tty)
{
    const std::string path = device_path(tty);
    if (::access(path.c_str(), R_OK | W_OK) != 0 && errno == EACCES)
        return {"no permission to use it", detail::permission_remedy(path)};
    return {IN_USE, {}};
}

OpenFailure unsupported_failure(const std::string& tty)
{
    if (!is_terminal(device_path(tty)))
        return {"it is a device but not a serial port", {}};
    return {"the line settings are not supported", {}};
}

std::string open_failure(const QSerialPort& port, const std::string& tty)
{
    OpenFailure failure;
    switch (port.error()) {
    case QSerialPort::DeviceNotFoundError: failure.reason = "no such port"; break;
    case QSerialPort::PermissionError:
        failure = permission_failure(tty);
        // Qt's words speak of a lock it could not take; its file names who holds it.
        if (failure.reason == IN_USE) {
            if (const std::string holder = lock_holder(port.portName().toStdString()); !holder.empty())
                return "cannot open port " + tty + ": " + IN_USE + " (" + holder + ")";
        }
        break;
    case QSerialPort::OpenError: failure.reason = "already open"; break;
    case QSerialPort::UnsupportedOperationError: failure = unsupported_failure(tty); break;
    default: failure.reason = "it cannot be opened"; break;
    }
    return "cannot open port " + tty + ": " + failure.reason + " (" + port.errorString().toStdString() + ")" +
           failure.remedy;
}

// A tellwire port on QSerialPort, the line of every POSIX system. What
// Qt has received is taken into the bounded line's buffer as it comes.
class SerialLine final : public BoundedLine {
public:
    SerialLine(std::string tty, const config::LineSettings& settings, LowLatency& latency)
        : BoundedLine(std::move(tty), timeout_ms(settings.timeout)), settings_(settings), latency_(latency)
    {
    }

    void open()
    {
        if (tty().empty())
            throw tellwire::PortError("cannot open a port without a name: choose a port first");
        port_.setPortName(QString::fromStdString(tty()));
        port_.setBaudRate(settings_.baud_rate);
        port_.setDataBits(data_bits(settings_.byte_size, tty()));
        port_.setParity(parity(settings_.parity));
        port_.setStopBits(stop_bits(settings_.stop_bits));
        port_.setFlowControl(QSerialPort::NoFlowControl);
        if (const auto kind = not_a_device(device_path(tty())))
            throw tellwire::PortError("cannot open port " + tty() + ": " + *kind);
        lock_by_device();
        if (!open_when_free())
            throw tellwire::PortError(open_failure(port_, tty()));
        // Bytes that reached the line before it was ours belong to no exchange
        // of ours and would be taken for the start of the first answer.
        port_.clear(QSerialPort::Input);
        ask_for_low_latency();
    }

    // A USB serial adapter would hold each short answer back for its
    // latency timer; where the system lets a port ask, it asks.
    void ask_for_low_latency()
    {
        if (!latency_.is_usb_serial(device_path(tty())))
            return;
        if (const std::string why = latency_.request(port_.handle()); !why.empty())
            latency_.refused(tty(), why);
    }

    // Qt locks a port with a lock file named after the port's name, and root
    // passes the exclusive open that would refuse a second opening: another
    // name for the same device (a symbolic link, /dev/./ttyUSB0) would open a
    // port in use. The port is opened, and so locked, by the device's own
    // path, every link and . and .. resolved.
    void lock_by_device()
    {
        const QString canonical = QFileInfo(QString::fromStdString(device_path(tty()))).canonicalFilePath();
        if (!canonical.isEmpty())
            port_.setPortName(canonical);
        const std::string device = canonical.isEmpty() ? device_path(tty()) : canonical.toStdString();
        const std::size_t length = lock_name_length(device);
        if (length <= NAME_MAX)
            return;
        // Qt would take the failing lock for a port in use.
        if (canonical.isEmpty())
            throw tellwire::PortError("cannot open port " + tty() + ": no such port");
        throw tellwire::PortError("cannot open port " + tty() + ": the name of its lock file would be " +
                                  std::to_string(length) + " bytes, longer than the " + std::to_string(NAME_MAX) +
                                  " the system allows: open it by a shorter path");
    }

    // A program letting go of the port frees its line a moment before it
    // drops its lock on it; an opening that meets the lock in that moment
    // asks again a few times before it calls the port busy.
    bool open_when_free()
    {
        for (int attempt = 1;; ++attempt) {
            if (port_.open(QIODevice::ReadWrite))
                return true;
            const bool held = port_.error() == QSerialPort::PermissionError &&
                              permission_failure(tty()).reason == IN_USE;
            if (!held || attempt == OPEN_ATTEMPTS)
                return false;
            port_.clearError();
            QThread::msleep(OPEN_RETRY_MS);
        }
    }

    void write(std::string_view bytes) override
    {
        check_usable();
        const auto size = static_cast<qint64>(bytes.size());
        if (port_.write(bytes.data(), size) != size)
            fail("write failed");
        // Qt only queues what is written. A command line fits the line's
        // buffer, so it usually goes out at once without a wait.
        port_.flush();
        while (port_.bytesToWrite() > 0) {
            if (!port_.waitForBytesWritten(-1))
                fail("write failed");
        }
    }

    void close() override
    {
        if (mark_closed())
            port_.close();
    }

private:
    bool receive(std::string& buffer, int timeout_ms) override
    {
        if (take_available(buffer))
            return true;
        if (port_.waitForReadyRead(timeout_ms)) {
            take_available(buffer);
            return true;
        }
        if (port_.error() != QSerialPort::TimeoutError && port_.error() != QSerialPort::NoError)
            fail("read failed");
        port_.clearError();
        take_available(buffer);
        return false;
    }

    [[noreturn]] void fail(const char* what)
    {
        // A hang-up shows as a ResourceError, or as a ReadError when the
        // line reads as ended; either way Qt's text still describes some
        // earlier event, so say what happened instead.
        const QSerialPort::SerialPortError error = port_.error();
        if (error == QSerialPort::ResourceError || error == QSerialPort::ReadError)
            disconnected();
        const std::string detail = port_.errorString().toStdString();
        port_.clearError();
        throw tellwire::PortError(tty() + ": " + what + " (" + detail + ")");
    }

    // Whether anything was taken.
    bool take_available(std::string& buffer)
    {
        const qint64 ready = port_.bytesAvailable();
        if (ready <= 0)
            return false;
        const std::size_t old_size = buffer.size();
        buffer.resize(old_size + static_cast<std::size_t>(ready));
        const qint64 got = port_.read(buffer.data() + old_size, ready);
        buffer.resize(old_size + static_cast<std::size_t>(std::max<qint64>(got, 0)));
        return got > 0;
    }

    config::LineSettings settings_;
    QSerialPort port_;
    LowLatency& latency_;
};

}  // namespace

std::unique_ptr<tellwire::Port> init_serial(const std::string& tty, const config::LineSettings& settings)
{
    return init_serial_with_latency(tty, system_low_latency(), settings);
}

std::unique_ptr<tellwire::Port> init_serial_with_latency(const std::string& tty, LowLatency& latency,
                                                         const config::LineSettings& settings)
{
    if (is_network_port(tty))
        return open_network_line(tty, settings);
    // A port on a thread without Qt's event dispatcher still works, but Qt
    // complains about it on standard error, where a technician would see it.
    if (QThread::currentThread()->eventDispatcher() == nullptr)
        throw tellwire::PortError("cannot open port " + tty +
                                  ": serial ports work only on the main thread of a Qt application or on a QThread");
    auto line = std::make_unique<SerialLine>(tty, settings, latency);
    line->open();
    return line;
}

}  // namespace cellgate
