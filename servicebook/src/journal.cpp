// SPDX-License-Identifier: Apache-2.0
#include "journal.hpp"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QStandardPaths>

#include "private_files.hpp"

namespace servicebook::detail {

namespace {

QJsonValue json_of(const std::optional<std::int64_t>& number)
{
    return number ? QJsonValue(static_cast<qint64>(*number)) : QJsonValue();
}

std::optional<std::string> text_of(const QJsonValue& value)
{
    return value.isString() ? std::optional(value.toString().toStdString()) : std::nullopt;
}

std::optional<std::int64_t> number_of(const QJsonValue& value)
{
    return value.isDouble() ? std::optional<std::int64_t>(value.toInteger()) : std::nullopt;
}

QByteArray line_of(const KeptOutcome& kept)
{
    const FinishedRow& row = kept.row;
    QJsonObject object{
        {QStringLiteral("store_id"), QString::fromStdString(kept.store)},
        {QStringLiteral("store"), QString::fromStdString(kept.spelling)},
        {QStringLiteral("id"), static_cast<qint64>(kept.id)},
        {QStringLiteral("started_at"), static_cast<qint64>(kept.started_at)},
        {QStringLiteral("ended_at"), static_cast<qint64>(row.ended_at)},
        {QStringLiteral("outcome"), QString::fromUtf8(outcome_name(row.outcome).data(),
                                                      static_cast<qsizetype>(outcome_name(row.outcome).size()))},
        {QStringLiteral("message"), QString::fromStdString(row.message)},
        {QStringLiteral("address_before"), json_of(row.address_before)},
        {QStringLiteral("address_after"), json_of(row.address_after)},
        {QStringLiteral("pages_confirmed"), json_of(row.pages_confirmed)},
        {QStringLiteral("erase_begun"), row.erase_begun ? QJsonValue(*row.erase_begun) : QJsonValue()},
    };
    if (row.pack) {
        object[QStringLiteral("serial_number")] = QString::fromStdString(row.pack->serial_number);
        object[QStringLiteral("bms_serial")] = QString::fromStdString(row.pack->bms_version);
        object[QStringLiteral("unit_id")] = static_cast<qint64>(row.pack->unit_id);
        object[QStringLiteral("firmware")] = QString::fromStdString(row.pack->firmware_version);
    }
    if (row.log) {
        // The bytes exactly as received, whatever they are.
        object[QStringLiteral("log")] = QString::fromLatin1(
            QByteArray(row.log->data(), static_cast<qsizetype>(row.log->size())).toBase64());
        QJsonArray missing;
        for (const int record : row.log_missing)
            missing.append(record);
        object[QStringLiteral("log_missing")] = missing;
    }
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

std::optional<KeptOutcome> outcome_of_line(const QByteArray& line)
{
    const QJsonDocument document = QJsonDocument::fromJson(line);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    KeptOutcome kept;
    // A line of an older tool names its store by the spelling of its location only.
    kept.store = object.value(QStringLiteral("store_id")).toString().toStdString();
    kept.spelling = object.value(QStringLiteral("store")).toString().toStdString();
    kept.id = object.value(QStringLiteral("id")).toInteger();
    kept.started_at = object.value(QStringLiteral("started_at")).toInteger();
    FinishedRow& row = kept.row;
    row.ended_at = object.value(QStringLiteral("ended_at")).toInteger();
    const std::string outcome = object.value(QStringLiteral("outcome")).toString().toStdString();
    row.outcome = Outcome::Failed;
    for (const Outcome known : {Outcome::Ok, Outcome::Failed, Outcome::Interrupted}) {
        if (outcome == outcome_name(known))
            row.outcome = known;
    }
    row.message = object.value(QStringLiteral("message")).toString().toStdString();
    row.address_before = number_of(object.value(QStringLiteral("address_before")));
    row.address_after = number_of(object.value(QStringLiteral("address_after")));
    row.pages_confirmed = number_of(object.value(QStringLiteral("pages_confirmed")));
    if (const QJsonValue begun = object.value(QStringLiteral("erase_begun")); begun.isBool())
        row.erase_begun = begun.toBool();
    if (const std::optional<std::string> serial = text_of(object.value(QStringLiteral("serial_number")))) {
        data::BatteryRecord pack;
        pack.serial_number = *serial;
        pack.bms_version = text_of(object.value(QStringLiteral("bms_serial"))).value_or("");
        pack.unit_id = number_of(object.value(QStringLiteral("unit_id"))).value_or(0);
        pack.firmware_version = text_of(object.value(QStringLiteral("firmware"))).value_or("");
        row.pack = pack;
    }
    if (const QJsonValue log = object.value(QStringLiteral("log")); log.isString()) {
        const QByteArray bytes = QByteArray::fromBase64(log.toString().toLatin1());
        row.log = std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        for (const QJsonValue record : object.value(QStringLiteral("log_missing")).toArray())
            row.log_missing.push_back(record.toInt());
    }
    if ((kept.store.empty() && kept.spelling.empty()) || kept.id <= 0)
        return std::nullopt;
    return kept;
}

bool kept_for(const KeptOutcome& kept, const HistoryStore& store)
{
    return kept.store.empty() ? kept.spelling == store.spelling() : kept.store == store.identity();
}

std::string refusal(const std::string& path, const std::string& why)
{
    return "the journal " + QDir::toNativeSeparators(QString::fromStdString(path)).toStdString() +
           " is refused: " + why;
}

// Lines of at most MAX_JOURNAL_LINE bytes; a longer one is no outcome.
std::vector<QByteArray> lines_of(const std::string& bytes)
{
    std::vector<QByteArray> lines;
    for (std::size_t start = 0; start < bytes.size();) {
        std::size_t end = bytes.find('\n', start);
        end = end == std::string::npos ? bytes.size() : end + 1;
        if (end - start <= MAX_JOURNAL_LINE)
            lines.emplace_back(bytes.data() + start, static_cast<qsizetype>(end - start));
        start = end;
    }
    return lines;
}

// Moves a journal too large to be one of outcomes out of the way, unread.
std::string set_aside(const std::string& path, std::uint64_t size)
{
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    const std::string aside = path + ".set-aside-" + stamp.toStdString();
    const std::string shown = QDir::toNativeSeparators(QString::fromStdString(path)).toStdString();
    const std::string megabytes = std::to_string(MAX_JOURNAL_BYTES >> 20) + " MiB";
    if (const std::string failed = rename_file(path, aside); !failed.empty())
        return "the journal " + shown + " holds " + std::to_string(size) + " bytes, more than its " + megabytes +
               ", and cannot be set aside (" + failed + "): it is not read; move it away";
    return "the journal " + shown + " held " + std::to_string(size) + " bytes, more than its " + megabytes +
           ": it is set aside unread as " + QDir::toNativeSeparators(QString::fromStdString(aside)).toStdString() +
           ", and the outcomes in it go into no store";
}

// Several programs may keep and reconcile at once: each holds this while it
// reads or changes the journal. Waits a little for another, then goes on
// without: the journal is a help, never a reason to hold up a pack.
class JournalLock {
public:
    explicit JournalLock(const QString& path) : lock_(path + QStringLiteral(".lock"))
    {
        lock_.setStaleLockTime(10000);
        held_ = lock_.tryLock(2000);
    }
    bool held() const { return held_; }

private:
    QLockFile lock_;
    bool held_ = false;
};

}  // namespace

std::string journal_location()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (folder.isEmpty())
        return {};
    return QDir::toNativeSeparators(QDir(folder).filePath(QStringLiteral("history-journal.jsonl"))).toStdString();
}

std::string keep_outcome(const std::string& path, const KeptOutcome& outcome)
{
    if (path.empty())
        return "the system names no data folder for the journal";
    const QString file_path = QString::fromStdString(path);
    if (!make_private_folder(QFileInfo(file_path).absolutePath().toStdString()))
        return "the journal's folder " + QDir::toNativeSeparators(QFileInfo(file_path).absolutePath()).toStdString() +
               " cannot be made";
    const JournalLock lock(file_path);
    if (!lock.held())
        return "the journal " + QDir::toNativeSeparators(file_path).toStdString() + " is held by another program";
    PrivateFile file(path, PrivateFile::Access::Append);
    if (!file.usable())
        return refusal(path, file.refused());
    const QByteArray line = line_of(outcome);
    if (!file.write(std::string_view(line.constData(), static_cast<std::size_t>(line.size()))))
        return "the journal " + QDir::toNativeSeparators(file_path).toStdString() + " cannot be written";
    return {};
}

std::string reconcile_journal(const std::string& path, HistoryStore& store)
{
    if (path.empty())
        return {};
    const QString file_path = QString::fromStdString(path);
    {
        // The usual case, without the lock: no journal, or nothing in it.
        const PrivateFile file(path, PrivateFile::Access::Read);
        if (file.missing() || (file.usable() && file.size() == 0))
            return {};
    }
    const JournalLock lock(file_path);
    if (!lock.held())
        return {};
    std::string bytes;
    {
        PrivateFile file(path, PrivateFile::Access::Read);
        if (file.missing())
            return {};
        if (!file.usable())
            return refusal(path, file.refused()) +
                   "; outcomes kept in it while a store was away are not read: remove it, or make it a file "
                   "of your own with mode 0600";
        if (file.size() > MAX_JOURNAL_BYTES)
            return set_aside(path, file.size());
        bytes = file.read(MAX_JOURNAL_BYTES);
    }
    std::vector<KeptOutcome> mine;
    QByteArray others;
    for (const QByteArray& line : lines_of(bytes)) {
        const std::optional<KeptOutcome> kept = outcome_of_line(line);
        if (!kept)
            continue;  // not one of ours, or cut short by a crash: of no use to anyone
        if (kept_for(*kept, store))
            mine.push_back(*kept);
        else
            others += line.endsWith('\n') ? line : line + '\n';
    }
    if (mine.empty())
        return {};
    try {
        store.write(
            [&mine](Transaction& t) {
                for (const KeptOutcome& kept : mine)
                    write_finished_if_started(t, kept.id, kept.started_at, kept.row);
            },
            true);
    } catch (const HistoryError&) {
        return {};  // kept for the next time
    }
    // A failure here leaves the outcomes just written in the journal: they
    // go in only while their rows still read started, so never twice.
    replace_private_file(path, std::string_view(others.constData(), static_cast<std::size_t>(others.size())));
    return {};
}

}  // namespace servicebook::detail
