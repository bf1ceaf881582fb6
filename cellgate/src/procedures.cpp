// SPDX-License-Identifier: Apache-2.0
#include "cellgate/procedures.hpp"

#include <charconv>
#include <exception>
#include <stdexcept>
#include <thread>

#include "cellgate/failure_text.hpp"
#include "tellwire/errors.hpp"
#include "tellwire/text.hpp"

namespace cellgate {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t LOG_RECORDS = 32;
// A pack restarting after RESET may miss the first identification.
constexpr int READ_BACK_ATTEMPTS = 3;
// How often a wait looks at the cancel check.
constexpr auto CANCEL_SLICE = std::chrono::milliseconds(20);

std::string duration_text(std::chrono::milliseconds duration)
{
    if (duration.count() % 1000 == 0)
        return std::to_string(duration.count() / 1000) + " s";
    return std::to_string(duration.count()) + " ms";
}

// Sleeps `duration`, looking at the cancel check as it goes.
void wait(std::chrono::milliseconds duration, const Context& context)
{
    const auto due = Clock::now() + duration;
    for (auto now = Clock::now(); now < due; now = Clock::now()) {
        context.check();
        std::this_thread::sleep_for(std::min<Clock::duration>(due - now, CANCEL_SLICE));
    }
    context.check();
}

// The error held by `error`, of the same type, with `message` in place of
// its own; a caller that tells failures apart by type still can.
[[noreturn]] void rethrow_as(const std::exception_ptr& error, const std::string& message)
{
    try {
        std::rethrow_exception(error);
    } catch (const Cancelled&) {
        throw Cancelled(message);
    } catch (const Error&) {
        throw Error(message);
    } catch (const tellwire::PortError&) {
        throw tellwire::PortError(message);
    } catch (const tellwire::DecodingError&) {
        throw tellwire::DecodingError(message);
    } catch (const tellwire::EncodingError&) {
        throw tellwire::EncodingError(message);
    } catch (...) {
        throw tellwire::Error(message);
    }
}

std::string message_of(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

// Runs `step`; its failure passes on as it is, with what happened on the
// line in its message (failure_message).
template <typename Step>
auto noting_the_line(const BatteryVxInterface& battery, Step step)
{
    try {
        return step();
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        const std::string message = failure_message(error, battery);
        if (message == message_of(error))
            throw;
        rethrow_as(error, message);
    }
}

bool is_lost_answer(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const tellwire::Error&) {
        return true;  // the no-match error of an answer that did not come
    } catch (...) {
        return false;
    }
}

std::size_t as_count(std::int64_t number)
{
    return number < 0 ? 0 : static_cast<std::size_t>(number);
}

// Asks for the erased-sector count until the erase is done: at once when the
// pack reports its total and the count reaches it, else once the count has
// stopped growing for the settle period. Returns the count.
std::int64_t wait_for_erase(BatteryVxInterface& battery, const EraseTiming& timing, const Context& context)
{
    const auto start = Clock::now();
    auto last_growth = start;
    std::int64_t erased = -1;
    bool lost_once = false;
    for (;;) {
        tellwire::EraseStatus status;
        try {
            status = battery.erase_status();
            lost_once = false;
        } catch (...) {
            // A read-only query may be asked again; a second loss in a row
            // means the pack is not answering.
            if (lost_once || !is_lost_answer(std::current_exception()))
                throw;
            lost_once = true;
            continue;
        }
        const auto now = Clock::now();
        context.report(Phase::Erase, as_count(status.erased),
                       status.total ? std::optional(as_count(*status.total)) : std::nullopt);
        if (status.erased > erased) {
            erased = status.erased;
            last_growth = now;
        }
        if (status.total && *status.total > 0 && status.erased >= *status.total)
            return status.erased;
        if (!status.total && now - last_growth >= timing.settle)
            break;
        if (now - start >= timing.limit)
            throw tellwire::Error("flash erase still going after " + duration_text(timing.limit) + " (" +
                                  std::to_string(status.erased) + " sectors erased)");
        wait(std::min(timing.poll, timing.settle), context);
    }
    // Pages written over flash that was never erased would be corrupt.
    if (erased <= 0)
        throw tellwire::Error("flash erase made no progress (0 sectors erased)");
    return erased;
}

// What the pack holds once an update failed or stopped after its erase began.
// The erase steps an update has got through.
enum class EraseStep { Asked, Confirmed, Done };

std::string pack_state(EraseStep erase, std::size_t pages_confirmed, std::size_t pages)
{
    if (erase == EraseStep::Asked)
        return "the flash erase was asked for and may have begun";
    if (erase == EraseStep::Confirmed)
        return "the flash erase had begun and the update stopped before the first page";
    if (pages_confirmed < pages)
        return "the flash was erased and the update stopped at page " + std::to_string(pages_confirmed + 1) +
               " of " + std::to_string(pages);
    return "all " + std::to_string(pages) + " pages were written, but the pack did not confirm its restart";
}

std::string join_numbers(const std::vector<int>& numbers)
{
    std::string text;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        if (i > 0)
            text += i + 1 == numbers.size() ? " and " : ", ";
        text += std::to_string(numbers[i]);
    }
    return text;
}

// While it lives, the battery interface takes no stop request: for steps
// that would leave the pack half-changed if cut short.
class Uninterruptible {
public:
    explicit Uninterruptible(BatteryVxInterface& battery) : battery_(battery), held_(battery.set_cancel_check({})) {}
    ~Uninterruptible() { battery_.set_cancel_check(std::move(held_)); }
    Uninterruptible(const Uninterruptible&) = delete;
    Uninterruptible& operator=(const Uninterruptible&) = delete;

private:
    BatteryVxInterface& battery_;
    CancelCheck held_;
};

// Runs a procedure that only reads; a stop says that nothing changed.
template <typename Read>
auto reading(const BatteryVxInterface& battery, Read read)
{
    try {
        return noting_the_line(battery, read);
    } catch (const Cancelled&) {
        throw Cancelled("stopped on request; nothing on the pack was changed");
    }
}

// Tells the observer of `change`, then takes the last stop request before
// its line: one that came while the observer made its record durable still
// leaves the pack as it was, and the observer hears that it was not made.
void announce(const Change& change, const BatteryVxInterface& battery, const Context& context)
{
    context.about_to_change(change);
    try {
        reading(battery, [&] { context.check(); });
    } catch (const Cancelled&) {
        context.change_not_made(change);
        throw;
    }
}

// The RESET's line was written, and only its answer went amiss: its own
// no-match error, never the line's, which may have failed before it went out.
bool reset_went_out(const BatteryVxInterface& battery, const std::exception_ptr& error)
{
    const LastExchange& line = battery.last_exchange();
    return line.command == "RESET" && line.ending != LastExchange::Ending::Gone && is_lost_answer(error);
}

bool arrived_whole(std::string_view line)
{
    return !line.empty() && line.back() == '\n';
}

}  // namespace

namespace {

// The identification, as every procedure that needs one reads it.
data::BatteryRecord read_identity(BatteryVxInterface& battery, const Context& context)
{
    return reading(battery, [&] {
        context.report(Phase::Identify, 0, 1);
        battery.identify_battery();
        context.report(Phase::Identify, 1, 1);
        const data::BatteryRecord pack = battery.battery.snapshot();
        context.identity_read(pack);
        return pack;
    });
}

}  // namespace

data::BatteryRecord identify(BatteryVxInterface& battery, const Context& context)
{
    const data::BatteryRecord pack = read_identity(battery, context);
    context.done();
    return pack;
}

AddressChange change_address(BatteryVxInterface& battery, std::int64_t unit_id, const Context& context)
{
    if (unit_id < 0 || unit_id > MAX_UNIT_ID)
        throw Error("the unit address must be a whole number from 0 to " + std::to_string(MAX_UNIT_ID) + ", not " +
                    std::to_string(unit_id));
    AddressChange change;
    change.before = read_identity(battery, context).unit_id;
    context.report(Phase::Address, 0, 1);
    {
        announce({.kind = Change::Kind::Address, .unit_id = unit_id}, battery, context);
        // Once the new address is written, it is also stored and the pack
        // restarted: a stop in between would leave it active but unsaved.
        const Uninterruptible whole(battery);
        noting_the_line(battery, [&] {
            if (!battery.write_mdb_address(unit_id))
                throw tellwire::Error("write_mdb_address - no match found");
        });
    }
    context.report(Phase::Address, 1, 1);

    std::exception_ptr last_failure;
    for (int attempt = 0; attempt < READ_BACK_ATTEMPTS; ++attempt) {
        try {
            change.after = read_identity(battery, context);
            last_failure = nullptr;
            break;
        } catch (const Cancelled&) {
            throw Cancelled("stopped on request after the pack took unit address " + std::to_string(unit_id) +
                            " and restarted: identify it to see its address");
        } catch (const tellwire::PortError&) {
            throw;
        } catch (const tellwire::Error&) {
            last_failure = std::current_exception();
        }
    }
    if (last_failure)
        throw tellwire::Error("the pack took unit address " + std::to_string(unit_id) +
                              " and restarted, but did not answer afterwards (" + message_of(last_failure) +
                              "): identify it to see its address");
    if (change.after.unit_id != unit_id)
        throw tellwire::Error("the pack came back from its restart with unit address " +
                              std::to_string(change.after.unit_id) + ", not " + std::to_string(unit_id) +
                              ": the change did not take; try it again");
    context.done();
    return change;
}

namespace {

BootloaderCheck bootloader_of(BatteryVxInterface& battery, const Context& context)
{
    context.report(Phase::Bootloader, 0, 1);
    BootloaderCheck check;
    check.expected = reading(battery, [&] { return battery.check_bootloader(&check.version); });
    context.report(Phase::Bootloader, 1, 1);
    return check;
}

// While it lives, the battery interface takes only the attended stop of
// `given`, where it has an unattended one too: for what must go on to its
// end once it has begun. A check set on the interface some other way stays.
class AttendedOnly {
public:
    AttendedOnly(BatteryVxInterface& battery, const Context& given)
        : battery_(battery), swapped_(static_cast<bool>(given.cancel_unattended))
    {
        if (swapped_)
            held_ = battery.set_cancel_check(given.cancel);
    }
    ~AttendedOnly()
    {
        if (swapped_)
            battery_.set_cancel_check(std::move(held_));
    }
    AttendedOnly(const AttendedOnly&) = delete;
    AttendedOnly& operator=(const AttendedOnly&) = delete;

private:
    BatteryVxInterface& battery_;
    bool swapped_;
    CancelCheck held_;
};

}  // namespace

BootloaderCheck read_bootloader(BatteryVxInterface& battery, const Context& context)
{
    const BootloaderCheck check = bootloader_of(battery, context);
    context.done();
    return check;
}

UpdateResult update_firmware(BatteryVxInterface& battery, const PageImage& image, bool dry_run,
                             const EraseTiming& timing, const Context& given)
{
    UpdateResult result;
    result.pages = image.pages();
    // Read once: the refusal names the version found.
    const BootloaderCheck bootloader = bootloader_of(battery, given);
    result.bootloader_version = bootloader.version;
    if (!bootloader.expected)
        throw tellwire::Error("bootloader version " + std::to_string(result.bootloader_version) + " found, " +
                              std::to_string(EXPECTED_BOOTLOADER) + " expected: update refused");
    if (dry_run) {
        given.done();
        return result;
    }

    // The pack still holds its old firmware: a stop until the erase's line
    // changes nothing.
    announce({.kind = Change::Kind::Erase}, battery, given);
    // From here on a stop leaves the pack without firmware: only one that
    // someone asked for, and will follow up, ends the update.
    const AttendedOnly attended(battery, given);
    const Context context = given.attended_only();
    // From the erase command on, the pack may be without firmware, even when
    // its answer to it is lost.
    EraseStep erase = EraseStep::Asked;
    std::size_t confirmed = 0;
    std::optional<Uninterruptible> closing;
    try {
        {
            // Past the last stop request: the line goes as announced.
            const Uninterruptible erase_line(battery);
            battery.erase_flash();
        }
        erase = EraseStep::Confirmed;
        result.erased_sectors = wait_for_erase(battery, timing, context);
        erase = EraseStep::Done;
        PageImage::Cursor cursor = image.cursor();
        const std::size_t pages = result.pages;
        context.report(Phase::Write, 0, pages);
        const BatteryVxInterface::PageSource source = [&cursor] { return cursor.next(); };
        const BatteryVxInterface::PageProgress sent = [&](std::size_t pages_sent) {
            confirmed = pages_sent;
            context.pages_confirmed(pages_sent);
            context.report(Phase::Write, pages_sent, pages);
            if (pages_sent == pages) {
                // The image is whole: the RESET that starts it is not to be cut off.
                closing.emplace(battery);
                context.flash_written();
                context.report(Phase::Reset, 0, 1);
            }
        };
        battery.send_firmware(source, sent);
        closing.reset();
        context.report(Phase::Reset, 1, 1);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (closing && reset_went_out(battery, error)) {
            // The image is whole and its RESET sent: the update is done.
            closing.reset();
            result.written = true;
            result.restart_unanswered = true;
            context.report(Phase::Reset, 1, 1);
            context.done();
            return result;
        }
        closing.reset();
        // A page's command line is its text: the page's place says more.
        const bool at_a_page = erase == EraseStep::Done && confirmed < result.pages;
        const std::string step =
            at_a_page ? "page " + std::to_string(confirmed + 1) + " of " + std::to_string(result.pages) : "";
        std::string message =
            pack_state(erase, confirmed, result.pages) + " (" + failure_message(error, battery, step) + "). ";
        message += confirmed < result.pages || erase != EraseStep::Done
                       ? "The pack has no working firmware until an update completes: run the update again."
                       : "Restart the pack, then identify it to see its firmware.";
        rethrow_as(error, message);
    }
    result.written = true;
    context.done();
    return result;
}

AfterUpdate identify_after_update(BatteryVxInterface& battery, const Context& given)
{
    const AttendedOnly attended(battery, given);
    const Context context = given.attended_only();
    const auto unanswered = [](const std::exception& error) {
        return AfterUpdate{.pack = std::nullopt,
                           .unanswered = std::string("the update completed; the pack did not answer after its "
                                                     "restart: check it (") +
                                         error.what() + ")"};
    };
    constexpr int attempts = 3;
    for (int attempt = 1;; ++attempt) {
        try {
            return {.pack = identify(battery, context), .unanswered = {}};
        } catch (const Cancelled&) {
            return {.pack = std::nullopt,
                    .unanswered = "the update completed; stopped on request before the pack was identified after "
                                  "its restart: identify it to see its firmware"};
        } catch (const tellwire::PortError& error) {
            return unanswered(error);  // a line that went away gets no second try
        } catch (const tellwire::DecodingError& error) {
            if (attempt == attempts)
                return unanswered(error);
        } catch (const tellwire::Error& error) {
            if (attempt == attempts)
                return unanswered(error);
        }
    }
}

std::string LogDownload::missing_text() const
{
    if (missing.empty())
        return {};
    const std::string why = line_note.empty() ? "" : " (" + line_note + ")";
    if (verbose)
        return "the verbose log line did not arrive whole (empty or cut off)" + why;
    return std::string(missing.size() == 1 ? "record " : "records ") + join_numbers(missing) +
           " did not arrive whole (empty or cut off)" + why;
}

LogDownload download_log(BatteryVxInterface& battery, const Context& context, const RecordArrived& arrived)
{
    LogDownload download;
    context.report(Phase::Log, 0, LOG_RECORDS);
    download.bytes = reading(battery, [&] {
        return battery.download_log(
        [&context](int index) { context.report(Phase::Log, static_cast<std::size_t>(index) + 1, LOG_RECORDS); },
            [&download, &battery, &arrived](int record, std::string_view bytes) {
                if (arrived)
                    arrived(record, bytes);
                if (arrived_whole(bytes))
                    return;
                download.missing.push_back(record);
                if (std::string note = battery.line_note(); !note.empty())
                    download.line_note = std::move(note);
            });
    });
    context.done();
    return download;
}

LogDownload download_lverb(BatteryVxInterface& battery, const Context& context, const RecordArrived& arrived)
{
    LogDownload download;
    download.verbose = true;
    context.report(Phase::Lverb, 0, 1);
    download.bytes = reading(battery, [&] {
        return battery.download_lverb([&context](int) { context.report(Phase::Lverb, 1, 1); });
    });
    if (arrived)
        arrived(0, download.bytes);
    if (!arrived_whole(download.bytes)) {
        download.missing.push_back(0);
        download.line_note = battery.line_note();
    }
    context.done();
    return download;
}

std::vector<std::pair<int, std::string>> read_string_states(BatteryVxInterface& battery,
                                                            const std::vector<int>& strings,
                                                            const Context& context)
{
    for (const int string : strings) {
        if (string < 1 || string > 5)
            throw Error("a string number must be a whole number from 1 to 5, not " + std::to_string(string));
    }
    std::vector<std::pair<int, std::string>> states;
    context.report(Phase::Strings, 0, strings.size());
    reading(battery, [&] {
        for (const int string : strings) {
            states.emplace_back(string, battery.string_state(string));
            context.report(Phase::Strings, states.size(), strings.size());
        }
    });
    context.done();
    return states;
}

void run_maintenance(BatteryVxInterface& battery, Operation command, const Context& context)
{
    const std::optional<MaintenanceCommand> maintenance = operation_info(command).maintenance;
    if (!maintenance)
        throw std::logic_error("run_maintenance for an operation that is no maintenance command");
    context.report(Phase::Maintenance, 0, 1);
    context.about_to_change({.kind = Change::Kind::Maintenance, .command = command});
    // One command: a stop can only come before it is written.
    reading(battery, [&] {
        (battery.*maintenance->send)();
    });
    context.report(Phase::Maintenance, 1, 1);
    context.done();
}

std::int64_t parse_whole_number(std::string_view text, std::int64_t lowest, std::int64_t highest,
                                std::string_view what)
{
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc{} || stop != end || value < lowest || value > highest)
        throw Error(std::string(what) + " must be a whole number from " + std::to_string(lowest) + " to " +
                    std::to_string(highest) + ", not " + tellwire::escape_for_display(text));
    return value;
}

}  // namespace cellgate
