// SPDX-License-Identifier: Apache-2.0
#include "journal.hpp"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QSaveFile>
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
        {QStringLiteral("store"), QString::fromStdString(kept.store)},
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
    kept.store = object.value(QStringLiteral("store")).toString().toStdString();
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
    if (kept.store.empty() || kept.id <= 0)
        return std::nullopt;
    return kept;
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

bool keep_outcome(const std::string& path, const KeptOutcome& outcome)
{
    if (path.empty())
        return false;
    const QString file_path = QString::fromStdString(path);
    if (!make_private_folder(QFileInfo(file_path).absolutePath().toStdString()) || !make_private_file(path))
        return false;
    const JournalLock lock(file_path);
    if (!lock.held())
        return false;
    QFile file(file_path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    const QByteArray line = line_of(outcome);
    return file.write(line) == line.size() && file.flush();
}

void reconcile_journal(const std::string& path, HistoryStore& store)
{
    const QString file_path = QString::fromStdString(path);
    // The usual case: no journal, or nothing in it.
    if (path.empty() || QFileInfo(file_path).size() <= 0)
        return;
    const JournalLock lock(file_path);
    if (!lock.held())
        return;
    QFile file(file_path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    std::vector<KeptOutcome> mine;
    QByteArray others;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        const std::optional<KeptOutcome> kept = outcome_of_line(line);
        if (!kept)
            continue;  // not one of ours, or cut short by a crash: of no use to anyone
        if (kept->store == store.identity())
            mine.push_back(*kept);
        else
            others += line.endsWith('\n') ? line : line + '\n';
    }
    file.close();
    if (mine.empty())
        return;
    try {
        store.write(
            [&mine](Transaction& t) {
                for (const KeptOutcome& kept : mine)
                    write_finished_if_started(t, kept.id, kept.started_at, kept.row);
            },
            true);
    } catch (const HistoryError&) {
        return;  // kept for the next time
    }
    QSaveFile rest(file_path);
    if (rest.open(QIODevice::WriteOnly) && rest.write(others) == others.size())
        rest.commit();
}

}  // namespace servicebook::detail
