// SPDX-License-Identifier: Apache-2.0
#include "cellgate/battery_vx_interface.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string_view>
#include <utility>

#include "cellgate/errors.hpp"
#include "cellgate/serial_port.hpp"
#include "frame/config.hpp"
#include "log_ring.hpp"
#include "tellwire/commands.hpp"
#include "tellwire/errors.hpp"
#include "tellwire/text.hpp"
#include "tellwire/transport.hpp"

namespace cellgate {
namespace {

constexpr std::int64_t FIRST_STRING_STATE = 276;  // string 1; strings 2..5 follow

bool is_ascii_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// A restarting pack sends its start-up text after RESET's first line, maybe
// only once it is up again. It is over once the line has been quiet this
// long after text that is more than line ends.
constexpr std::chrono::milliseconds RESTART_QUIET{50};

bool is_blank(std::string_view text)
{
    return text.find_first_not_of("\r\n") == std::string_view::npos;
}

}  // namespace

// `ser` as every operation uses it: the same line, with the caller's cancel
// check before each command line, and the record of what the line did in
// the last exchange. A command line is written whole or not at all, so a
// stop never leaves half a command on the line.
//
// The record is kept here rather than by each serial line, so that every
// line (the system's, a traced one, a test's) has it, and because only here
// is the command known that an answer belongs to.
class BatteryVxInterface::CheckedPort final : public tellwire::Port {
public:
    explicit CheckedPort(BatteryVxInterface& owner) : owner_(owner) {}

    void write(std::string_view bytes) override
    {
        if (owner_.cancel_ && owner_.cancel_())
            throw Cancelled("stopped on request");
        LastExchange& exchange = owner_.last_exchange_;
        std::string_view command = bytes;
        while (command.ends_with('\r'))
            command.remove_suffix(1);
        exchange.command.assign(command);
        exchange.answer.clear();
        exchange.answer_cut = false;
        // Until an answer is read, a command that is never answered is one
        // the line was silent to.
        exchange.ending = LastExchange::Ending::Silent;
        on_line([&] { owner_.ser->write(bytes); });
    }
    std::string read_until(std::string_view terminator) override
    {
        std::string answer = on_line([&] { return owner_.ser->read_until(terminator); });
        heard(answer);
        return answer;
    }
    // What a restarting pack says on its own is no answer to anything asked.
    std::string read_until_quiet(std::chrono::milliseconds quiet, std::chrono::milliseconds limit) override
    {
        return on_line([&] { return owner_.ser->read_until_quiet(quiet, limit); });
    }
    void close() override { owner_.ser->close(); }

private:
    template <typename Use>
    auto on_line(Use use) -> decltype(use())
    {
        try {
            return use();
        } catch (const tellwire::PortError&) {
            owner_.last_exchange_.ending = LastExchange::Ending::Gone;
            throw;
        }
    }

    void heard(std::string_view bytes)
    {
        if (bytes.empty())
            return;
        LastExchange& exchange = owner_.last_exchange_;
        exchange.ending = LastExchange::Ending::Answered;
        exchange.heard_since_open = true;
        const std::size_t room = LastExchange::KEPT - std::min(exchange.answer.size(), LastExchange::KEPT);
        exchange.answer.append(bytes.substr(0, room));
        exchange.answer_cut = exchange.answer_cut || bytes.size() > room;
    }

    BatteryVxInterface& owner_;
};

BatteryVxInterface::BatteryVxInterface(data::BatteryData& battery, PortOpener opener)
    : battery(battery),
      opener_(opener ? std::move(opener)
                     : PortOpener([](const std::string& tty, const config::LineSettings& settings) {
                           return init_serial(tty, settings);
                       })),
      checked_(std::make_unique<CheckedPort>(*this))
{
}

CancelCheck BatteryVxInterface::set_cancel_check(CancelCheck check)
{
    return std::exchange(cancel_, std::move(check));
}

BatteryVxInterface::~BatteryVxInterface() = default;

void BatteryVxInterface::set_interface(std::string interface)
{
    this->interface = std::move(interface);
}

void BatteryVxInterface::open_interface(const config::LineSettings& settings)
{
    std::unique_ptr<tellwire::Port> fresh = opener_(interface, settings);
    if (!fresh)
        throw tellwire::PortError("cannot open port " + interface);
    // The old port is released only now, after the new one is open.
    ser = std::move(fresh);
    last_exchange_ = LastExchange{};
    last_exchange_.timeout_seconds = settings.timeout;
    line_timeout_ = settings.timeout;
}

std::string BatteryVxInterface::line_note() const
{
    return ser ? ser->cut_short() : std::string();
}

tellwire::Port& BatteryVxInterface::port()
{
    if (!ser)
        throw Error("no serial port is open: choose a port and open it first");
    return *checked_;
}

void BatteryVxInterface::identify_battery()
{
    tellwire::Port& p = port();
    if (!tellwire::exit(p))
        tellwire::exit(p);
    const std::int64_t unit_id = tellwire::read_mdb_address(p);
    std::string firmware = tellwire::get_firmware(p);
    std::string firmware_short = tellwire::get_firmware_short(p);
    std::string serial_number = tellwire::get_serial_number(p);
    std::string bms_serial = tellwire::get_bms_serial_number(p);
    battery.update({
        .unit_id = unit_id,
        .hardware_version = "VX7K",
        .firmware_version = std::move(firmware),
        .firmware_version_short = std::move(firmware_short),
        .serial_number = std::move(serial_number),
        .bms_version = std::move(bms_serial),
        .capacity = "200Ah",
        .connected = true,
    });
}

bool BatteryVxInterface::write_mdb_address(std::int64_t unit_id)
{
    tellwire::Port& p = port();
    tellwire::exit(p);
    if (!tellwire::write_mdb_address(p, unit_id))
        return false;
    if (!tellwire::act_to_flash(p))
        return false;
    const bool restarted = tellwire::bms_reset(p);
    let_restart_settle();
    return restarted;
}

void BatteryVxInterface::let_restart_settle()
{
    // Bounded by one read timeout: a pack still silent by then answers the
    // next exchange as a silent pack would.
    using namespace std::chrono;
    const auto limit = milliseconds(std::llround(std::clamp(line_timeout_, 0.0, 86400.0) * 1000.0));
    const auto until = steady_clock::now() + limit;
    std::string text;
    for (;;) {
        const auto left = duration_cast<milliseconds>(until - steady_clock::now());
        if (left.count() <= 0)
            return;
        const std::string got = port().read_until_quiet(RESTART_QUIET, left);
        text += got;
        if (got.empty() || !is_blank(text))
            return;
    }
}

std::string BatteryVxInterface::string_state(int string)
{
    tellwire::Port& p = port();
    if (string < 1 || string > 5)
        string = 1;
    const std::string answer = tellwire::_read(p, FIRST_STRING_STATE + (string - 1));

    const std::size_t first = answer.find('=');
    if (first == std::string::npos)
        throw tellwire::Error("string_state - no match found");
    const std::size_t second = answer.find('=', first + 1);
    std::string_view piece(answer);
    piece = piece.substr(first + 1, second == std::string::npos ? std::string_view::npos : second - first - 1);
    while (!piece.empty() && is_ascii_space(piece.front()))
        piece.remove_prefix(1);
    while (!piece.empty() && is_ascii_space(piece.back()))
        piece.remove_suffix(1);
    if (!tellwire::is_utf8(piece))
        throw tellwire::DecodingError("string_state - the state text is not valid UTF-8");
    return std::string(piece);
}

bool BatteryVxInterface::check_bootloader(std::int64_t* found)
{
    const std::int64_t version = bootloader_version();
    if (found != nullptr)
        *found = version;
    return version == EXPECTED_BOOTLOADER;
}

std::int64_t BatteryVxInterface::bootloader_version()
{
    return tellwire::bootloader_version(port());
}

bool BatteryVxInterface::erase_flash()
{
    return tellwire::erase_flash(port());
}

std::int64_t BatteryVxInterface::erased_flash_sectors()
{
    return tellwire::erased_flash_sectors(port());
}

tellwire::EraseStatus BatteryVxInterface::erase_status()
{
    return tellwire::erase_status(port());
}

bool BatteryVxInterface::send_firmware(const PageSource& fw_chunks, const PageProgress& progress)
{
    tellwire::Port& p = port();
    if (!fw_chunks)
        throw Error("send_firmware - no firmware image given");
    std::size_t pages_sent = 0;
    while (std::optional<std::string> chunk = fw_chunks()) {
        // A page the console does not confirm must not be followed by the
        // next one or by the RESET that would start a half-written image.
        if (!tellwire::write_flash_page(p, *chunk))
            return false;
        ++pages_sent;
        if (progress)
            progress(pages_sent);
    }
    tellwire::bms_reset(p);
    let_restart_settle();
    return true;
}

std::string BatteryVxInterface::download_log(const ProgressCallback& progress_callback,
                                             const RecordObserver& on_record)
{
    tellwire::Port& p = port();
    tellwire::exit(p);
    tellwire::trace_off(p);
    int record = next_log_record(tellwire::request_log_record_sector(p).record);
    std::string stream;
    for (int i = 0; i < LOG_RECORDS; ++i) {
        const std::string log_record = tellwire::read_log(p, std::to_string(record));
        stream += log_record;
        if (on_record)
            on_record(record, log_record);
        record = next_log_record(record);
        if (progress_callback)
            progress_callback(i);
    }
    return stream;
}

std::string BatteryVxInterface::download_lverb(const ProgressCallback& progress_callback)
{
    tellwire::Port& p = port();
    tellwire::exit(p);
    tellwire::get_firmware(p);  // the exchange is part of the procedure; its text is not needed
    std::string stream = tellwire::lverb(p);
    if (progress_callback)
        progress_callback(1);
    return stream;
}

bool BatteryVxInterface::act_to_flash()
{
    return tellwire::act_to_flash(port());
}

bool BatteryVxInterface::bms_reset()
{
    const bool restarted = tellwire::bms_reset(port());
    let_restart_settle();
    return restarted;
}

bool BatteryVxInterface::init_soc()
{
    return tellwire::init_soc(port());
}

bool BatteryVxInterface::init_counter()
{
    return tellwire::init_counter(port());
}

}  // namespace cellgate
