// SPDX-License-Identifier: Apache-2.0
#pragma once

// vx7k run as a program, the way a technician's script runs it, against
// simulated consoles started in the test's process.
#include <QByteArray>
#include <QProcess>
#include <QStringList>
#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "vx7ksim/simulator.hpp"

namespace vx7ktest {

using nlohmann::json;

struct Finished {
    int status = -1;
    std::string out;
    std::string err;
};

// Starts vx7k with `args`, `@` standing for `port`, writes `input` to its
// standard input and closes it, runs `meanwhile` while it works, and waits
// for it to end. `in_child` runs in the new process before vx7k starts.
inline Finished vx7k(const std::vector<std::string>& args, const std::string& port = {},
                     const std::string& input = {}, const std::function<void(QProcess&)>& meanwhile = {},
                     const std::function<void()>& in_child = {})
{
    QStringList arguments;
    for (std::string arg : args) {
        if (arg == "@")
            arg = port;
        arguments << QString::fromStdString(arg);
    }
    QProcess process;
    if (in_child)
        process.setChildProcessModifier(in_child);
    process.start(QStringLiteral(VX7K_PROGRAM), arguments);
    if (!process.waitForStarted(30000))
        ADD_FAILURE() << "vx7k did not start";
    if (!input.empty())
        process.write(input.data(), static_cast<qint64>(input.size()));
    process.closeWriteChannel();
    if (meanwhile)
        meanwhile(process);
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        ADD_FAILURE() << "vx7k did not finish";
    }
    Finished run;
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput().toStdString();
    run.err = process.readAllStandardError().toStdString();
    return run;
}

inline std::vector<json> json_lines(const std::string& out)
{
    std::vector<json> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        lines.push_back(json::parse(line));  // throws on a line that is no JSON
    return lines;
}

inline std::string file_bytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A console that answers at once and erases quickly, listed nowhere.
inline vx7ksim::Options quiet(vx7ksim::Options options = {})
{
    options.register_port = false;
    options.erase_time = std::chrono::milliseconds(30);
    return options;
}

// The 32 records as the console holds them, oldest first: the ring read from
// the record after the last one written.
inline std::string ring_order(const vx7ksim::Simulator& sim, int last_record)
{
    const std::array<std::string, 32> records = sim.log_records();
    std::string expected;
    for (int i = 1; i <= 32; ++i)
        expected += records[static_cast<std::size_t>((last_record + i) % 32)];
    return expected;
}

}  // namespace vx7ktest
