// SPDX-License-Identifier: Apache-2.0
#pragma once

// Debian's ser2net, a real serial device server, started on 127.0.0.1 in
// front of a serial device (a simulated console's pseudo-terminal), once
// for each object: in RFC 2217 mode or raw TCP.
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <QThread>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>

#include <csignal>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testsupport {

// A TCP port on 127.0.0.1 that nothing listens on at the moment it is asked.
inline int free_tcp_port()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        if (fd >= 0)
            ::close(fd);
        throw std::runtime_error("no free TCP port on 127.0.0.1");
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

class Ser2net {
public:
    enum class Mode { Rfc2217, Raw };

    static QString program() { return QStandardPaths::findExecutable(QStringLiteral("ser2net"), {"/usr/sbin", "/usr/bin"}); }
    static bool installed() { return !program().isEmpty(); }

    // Serves `device` at 115200 8N1 on a free port of 127.0.0.1 and returns
    // once it listens. Its wait of a few characters' time before it passes
    // the device's bytes on (chardelay) is off unless `chardelay`: it would
    // add at least a millisecond to every answer.
    Ser2net(const std::string& device, Mode mode, bool chardelay = false) : mode_(mode), port_(free_tcp_port())
    {
        if (!dir_.isValid())
            throw std::runtime_error("no temporary folder for ser2net");
        const std::string config = dir_.filePath(QStringLiteral("ser2net.yaml")).toStdString();
        std::ofstream(config) << "connection: &line\n"
                              << "  accepter: " << (mode == Mode::Rfc2217 ? "telnet(rfc2217),tcp," : "tcp,")
                              << "127.0.0.1," << port_ << "\n"
                              << "  connector: serialdev," << device << ",115200n81,local\n"
                              << "  options:\n"
                              << "    kickolduser: true\n"
                              << "    mdns: false\n"
                              << "    chardelay: " << (chardelay ? "true" : "false") << "\n";
        // -n: in the foreground, -u: no UUCP lock files in /var/lock.
        process_.setProcessChannelMode(QProcess::MergedChannels);
        // A test that dies takes its server with it.
        process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        process_.start(program(), {"-n", "-u", "-P", dir_.filePath(QStringLiteral("ser2net.pid")), "-c",
                                   QString::fromStdString(config)});
        if (!process_.waitForStarted(10000))
            throw std::runtime_error("ser2net did not start");
        wait_until_listening();
    }

    ~Ser2net() { stop(); }
    Ser2net(const Ser2net&) = delete;
    Ser2net& operator=(const Ser2net&) = delete;

    std::string url() const
    {
        return std::string(mode_ == Mode::Rfc2217 ? "rfc2217://" : "socket://") + "127.0.0.1:" + std::to_string(port_);
    }
    int port() const { return port_; }

    // Ends the server at once, as a device server that loses its power or
    // its network: its connections close under their clients.
    void kill()
    {
        if (process_.state() != QProcess::NotRunning)
            ::kill(static_cast<pid_t>(process_.processId()), SIGKILL);
        process_.waitForFinished(10000);
    }

    void stop()
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.terminate();
        if (!process_.waitForFinished(5000))
            kill();
    }

    // What ser2net said, for a failing test's message.
    std::string output() { return process_.readAll().toStdString(); }

private:
    // ser2net opens its device for each connection, so it is not probed by
    // connecting: the kernel's table of listening sockets says when it is up.
    void wait_until_listening()
    {
        char wanted[32];
        std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port_);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            std::ifstream table("/proc/net/tcp");
            for (std::string line; std::getline(table, line);) {
                // local_address, then remote, then the state: 0A is LISTEN.
                if (line.find(wanted) != std::string::npos && line.find(" 0A ") != std::string::npos)
                    return;
            }
            if (process_.state() == QProcess::NotRunning)
                break;
            QThread::msleep(10);
        }
        throw std::runtime_error("ser2net did not listen on 127.0.0.1:" + std::to_string(port_) + ": " + output());
    }

    Mode mode_;
    QTemporaryDir dir_;
    int port_;
    QProcess process_;
};

}  // namespace testsupport
