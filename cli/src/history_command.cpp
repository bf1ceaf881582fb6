// SPDX-License-Identifier: Apache-2.0
#include "history_command.hpp"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>

#include "cellgate/output_file.hpp"
#include "console.hpp"
#include "frame/utf8_path.hpp"
#include "history_render.hpp"
#include "render.hpp"
#include "service_history.hpp"
#include "tellwire/text.hpp"
#include "tool.hpp"

namespace vx7kcli {

namespace {

// On a terminal a listing without --limit shows no more than a screen can
// take in; a pipe or a file gets every record.
constexpr std::int64_t TERMINAL_RECORDS = 100;

// Lines gathered into blocks of about this size, each written at once.
constexpr std::size_t OUTPUT_BLOCK = 64 * 1024;

// Streams the records as the store hands them over, a page at a time: the
// first line at once, so that it shows while the rest are read, then the
// lines in blocks of OUTPUT_BLOCK, each one write.
int list(const Request& request, const servicebook::History& history, Console& console)
{
    const bool terminal = stdout_is_terminal();
    servicebook::HistoryFilter filter;
    filter.serial_number = request.history_serial;
    filter.since = request.history_since;
    if (request.history_limit)
        filter.limit = *request.history_limit == 0 ? std::nullopt : request.history_limit;
    else if (terminal)
        filter.limit = TERMINAL_RECORDS;
    // The console flushes every block: through the stream's own small
    // buffer a block would go out in three writes, not one.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::string block;
    block.reserve(OUTPUT_BLOCK + OUTPUT_BLOCK / 4);
    const auto write_block = [&block, &console] {
        if (!block.empty())
            console.out_raw(block);
        block.clear();
    };
    if (request.history_csv)
        block.append(csv_header()).append("\n");
    servicebook::LocalTimes times;
    std::int64_t shown = 0;
    history.list(filter, [&](const servicebook::HistoryEntry& entry) {
        if (request.history_csv) {
            append_csv_row(block, entry);
        } else if (request.json) {
            append_entry_json_line(block, entry, request.name);
        } else {
            append_entry_line(block, entry, times);
        }
        block += '\n';
        // The first line at once, then a block whenever one is full.
        if (++shown == 1 || block.size() >= OUTPUT_BLOCK)
            write_block();
    });
    write_block();
    if (terminal && filter.limit && shown == *filter.limit) {
        const std::int64_t more = history.count(filter) - shown;
        if (more > 0)
            console.err_line(std::to_string(more) + (more == 1 ? " older record" : " older records") +
                             " not shown: --limit N shows the newest N, --limit 0 every one");
    }
    return EXIT_OK;
}

// Prepared before the store is read, so that an output that cannot be
// written is named first, and put in place only with every byte.
int write_log(const Request& request, const servicebook::History& history, Console& console)
{
    const std::int64_t id = *request.history_log;
    std::unique_ptr<cellgate::OutputFile> file;
    if (!request.raw_stdout()) {
        try {
            file = std::make_unique<cellgate::OutputFile>(frame::path_from_utf8(request.output));
        } catch (const cellgate::OutputError& error) {
            report_run_error(request.json, request.name, error.what(), EXIT_USAGE);
            return EXIT_USAGE;
        }
    }
    const std::optional<servicebook::HistoryEntry> entry = history.entry(id);
    const std::optional<std::string> log = entry ? history.stored_log(id) : std::nullopt;
    if (!log) {
        const std::string why = entry ? "record " + std::to_string(id) + " (" + entry->operation + ") holds no log"
                                      : "no record " + std::to_string(id);
        report_run_error(request.json, request.name, why + " in service history " + history.name(), EXIT_USAGE);
        return EXIT_USAGE;
    }
    if (!file) {
        binary_stdout();
        console.out_raw(*log);
        return EXIT_OK;
    }
    try {
        file->commit(*log);
    } catch (const cellgate::OutputError& error) {
        report_run_error(request.json, request.name, error.what(), EXIT_PACK);
        return EXIT_PACK;
    }
    if (request.json) {
        Json line;
        line["type"] = "result";
        line["port"] = entry->port;
        line["command"] = request.name;
        line["ok"] = true;
        line["history_id"] = id;
        line["file"] = frame::utf8_of(file->path());
        line["bytes"] = log->size();
        console.out_line(dump(line));
    } else {
        console.out_line("file: " + tellwire::display_text(frame::utf8_of(file->path())));
        console.out_line("bytes: " + std::to_string(log->size()));
    }
    return EXIT_OK;
}

}  // namespace

int run_history(const Request& request)
{
    Console console(ProgressStyle::None, 0);
    int status = EXIT_OK;
    try {
        // Opening the store and every read inside the two branches share the one handler below, so
        // list and write_log let HistoryError pass through.
        const std::unique_ptr<servicebook::History> history = open_history(request);
        status = request.history_log ? write_log(request, *history, console) : list(request, *history, console);
    } catch (const servicebook::HistoryError& error) {
        report_run_error(request.json, request.name, error.what(), EXIT_HISTORY);
        status = EXIT_HISTORY;
    }
    // Output that could not be written turns a success into EXIT_PACK, while max keeps a status
    // that is already higher.
    return console.out_failure() ? std::max(status, EXIT_PACK) : status;
}

}  // namespace vx7kcli
