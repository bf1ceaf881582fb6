// SPDX-License-Identifier: Apache-2.0
#include "rows.hpp"

#include <algorithm>

#include <QByteArray>
#include <QSqlRecord>
#include <QStringList>

#include "texts.hpp"

namespace servicebook::detail {

namespace {

QVariant text(const std::string& value)
{
    return QString::fromStdString(value);
}

QVariant text(const std::optional<std::string>& value)
{
    return value ? text(*value) : QVariant(QMetaType::fromType<QString>());
}

// A pack's text, or a message that may quote one, as both stores keep it.
QVariant pack_text(const std::string& value)
{
    return text(stored_text(value));
}

QVariant pack_text(const std::optional<std::string>& value)
{
    return value ? pack_text(*value) : QVariant(QMetaType::fromType<QString>());
}

std::optional<std::string> optional_pack_text(const QVariant& value)
{
    if (value.isNull())
        return std::nullopt;
    return text_from_store(value.toString().toStdString());
}

QVariant number(const std::optional<std::int64_t>& value)
{
    return value ? QVariant::fromValue<qlonglong>(*value) : QVariant(QMetaType::fromType<qlonglong>());
}

QVariant flag(const std::optional<bool>& value)
{
    return value ? QVariant(*value) : QVariant(QMetaType::fromType<bool>());
}

QVariant bytes(const std::optional<std::string>& value)
{
    return value ? QVariant(QByteArray(value->data(), static_cast<qsizetype>(value->size())))
                 : QVariant(QMetaType::fromType<QByteArray>());
}

std::string joined(const std::vector<int>& numbers)
{
    QStringList parts;
    for (const int number : numbers)
        parts << QString::number(number);
    return parts.join(QLatin1Char(',')).toStdString();
}

Outcome outcome_from(const QString& name)
{
    for (const Outcome outcome : {Outcome::Started, Outcome::Ok, Outcome::Failed, Outcome::Interrupted}) {
        if (name.toStdString() == outcome_name(outcome))
            return outcome;
    }
    return Outcome::Failed;
}

// Every column but the log's bytes, whose size stands in for them.
QString columns(Dialect dialect)
{
    return QStringLiteral("id, started_at, ended_at, os_user, host, tool_version, port, operation, outcome, message, "
                          "serial_number, bms_serial, unit_id, firmware, address_before, address_after, "
                          "image_sha256, pages, pages_confirmed, erase_begun, %1(log_bytes), log_missing, "
                          "checked_sha256, checked_against")
        .arg(dialect == Dialect::Sqlite ? QLatin1String("length") : QLatin1String("octet_length"));
}

std::optional<std::string> optional_text(const QVariant& value)
{
    if (value.isNull())
        return std::nullopt;
    return value.toString().toStdString();
}

std::optional<std::int64_t> optional_number(const QVariant& value)
{
    if (value.isNull())
        return std::nullopt;
    return value.toLongLong();
}

HistoryTime time_of(std::int64_t milliseconds)
{
    return HistoryTime(std::chrono::milliseconds(milliseconds));
}

HistoryEntry entry_of(const QSqlQuery& query)
{
    HistoryEntry entry;
    int column = 0;
    const auto next = [&query, &column] { return query.value(column++); };
    entry.id = next().toLongLong();
    entry.started_at = time_of(next().toLongLong());
    if (const auto ended = optional_number(next()))
        entry.ended_at = time_of(*ended);
    entry.os_user = next().toString().toStdString();
    entry.host = next().toString().toStdString();
    entry.tool_version = next().toString().toStdString();
    entry.port = next().toString().toStdString();
    entry.operation = next().toString().toStdString();
    entry.outcome = outcome_from(next().toString());
    entry.message = text_from_store(next().toString().toStdString());
    entry.serial_number = optional_pack_text(next());
    entry.bms_serial = optional_pack_text(next());
    entry.unit_id = optional_number(next());
    entry.firmware = optional_pack_text(next());
    entry.address_before = optional_number(next());
    entry.address_after = optional_number(next());
    entry.image_sha256 = optional_text(next());
    entry.pages = optional_number(next());
    entry.pages_confirmed = optional_number(next());
    if (const QVariant begun = next(); !begun.isNull())
        entry.erase_begun = begun.toBool();
    entry.log_size = optional_number(next());
    for (const QString& part : next().toString().split(QLatin1Char(','), Qt::SkipEmptyParts))
        entry.log_missing.push_back(part.toInt());
    entry.checked_sha256 = optional_text(next());
    entry.checked_against = optional_text(next());
    return entry;
}

std::vector<HistoryEntry> entries_of(QSqlQuery& query)
{
    std::vector<HistoryEntry> entries;
    while (query.next())
        entries.push_back(entry_of(query));
    return entries;
}

std::vector<HistoryEntry> entries_of(QSqlQuery&& query)
{
    return entries_of(query);
}

std::optional<HistoryEntry> fetch(Connection& connection, std::int64_t id)
{
    std::vector<HistoryEntry> one = entries_of(connection.prepared(
        QStringLiteral("SELECT %1 FROM operations WHERE id = :id").arg(columns(connection.dialect())),
        {{QStringLiteral(":id"), QVariant::fromValue<qlonglong>(id)}}));
    if (one.empty())
        return std::nullopt;
    return one.front();
}

// Milliseconds since 1970 by the PostgreSQL server's clock, the one clock
// that every PC's runs and readers share.
const QString SERVER_NOW = QStringLiteral("CAST(EXTRACT(EPOCH FROM clock_timestamp()) * 1000 AS BIGINT)");

QString id_list(const std::vector<std::int64_t>& rows)
{
    QStringList ids;
    for (const std::int64_t row : rows)
        ids << QString::number(row);
    return ids.join(QLatin1Char(','));
}

// Of `rows`, those that showed progress within RUN_SILENCE (PostgreSQL).
std::set<std::int64_t> lately_alive(Connection& connection, const std::vector<std::int64_t>& rows)
{
    std::set<std::int64_t> alive;
    if (connection.dialect() != Dialect::Postgresql || rows.empty())
        return alive;
    QSqlQuery query = connection.run(
        QStringLiteral("SELECT id FROM operations WHERE id IN (%1) AND heartbeat_at > %2 - :silence")
            .arg(id_list(rows), SERVER_NOW),
        {{QStringLiteral(":silence"),
          QVariant::fromValue<qlonglong>(std::chrono::milliseconds(RUN_SILENCE).count())}});
    while (query.next())
        alive.insert(query.value(0).toLongLong());
    return alive;
}

// A run takes its lock before its started row can be seen and lets it go
// only after its outcome can: so a row seen started, then its lock seen
// free, then the row seen started again belongs to a run that is gone.
// Each look is a statement of its own, which sees every earlier commit.
// On PostgreSQL a lock is also free while its run's session is being made
// again: such a row reads as interrupted only once it has shown no
// progress for RUN_SILENCE as well.
void settle_started(Connection& connection, std::vector<HistoryEntry>& entries)
{
    std::vector<std::int64_t> started;
    for (const HistoryEntry& entry : entries) {
        if (entry.outcome == Outcome::Started)
            started.push_back(entry.id);
    }
    if (started.empty())
        return;
    const std::set<std::int64_t> held = connection.held_runs(started);
    for (HistoryEntry& entry : entries) {
        if (entry.outcome != Outcome::Started || held.count(entry.id) > 0)
            continue;
        std::optional<HistoryEntry> now = fetch(connection, entry.id);
        if (now && now->outcome != Outcome::Started) {
            entry = *now;
            continue;
        }
        if (lately_alive(connection, {entry.id}).count(entry.id) > 0)
            continue;
        entry.outcome = Outcome::Interrupted;
    }
}

}  // namespace

std::int64_t milliseconds_of(HistoryTime time)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

namespace {

// A row's columns as it starts, each bound by its own name.
Bindings started_values(const NewRow& row)
{
    const bool update = row.pages.has_value();
    return {{QStringLiteral(":started_at"), QVariant::fromValue<qlonglong>(row.started_at)},
            {QStringLiteral(":os_user"), text(row.os_user)},
            {QStringLiteral(":host"), text(row.host)},
            {QStringLiteral(":tool_version"), text(row.tool_version)},
            {QStringLiteral(":port"), text(row.port)},
            {QStringLiteral(":operation"), text(row.operation)},
            {QStringLiteral(":image_sha256"), text(row.image_sha256)},
            {QStringLiteral(":pages"), number(row.pages)},
            {QStringLiteral(":checked_sha256"), text(row.checked_sha256)},
            {QStringLiteral(":checked_against"), text(row.checked_against)},
            {QStringLiteral(":pages_confirmed"), number(update ? std::optional<std::int64_t>(0) : std::nullopt)},
            {QStringLiteral(":erase_begun"), flag(update ? std::optional(false) : std::nullopt)}};
}

// Its outcome's columns, the pack's identity among them once it is known.
Bindings finished_values(const FinishedRow& row)
{
    Bindings values{
        {QStringLiteral(":ended_at"), QVariant::fromValue<qlonglong>(row.ended_at)},
        {QStringLiteral(":outcome"), text(std::string(outcome_name(row.outcome)))},
        {QStringLiteral(":message"), pack_text(row.message.empty() ? std::nullopt : std::optional(row.message))},
        {QStringLiteral(":address_before"), number(row.address_before)},
        {QStringLiteral(":address_after"), number(row.address_after)},
        {QStringLiteral(":pages_confirmed"), number(row.pages_confirmed)},
        {QStringLiteral(":erase_begun"), flag(row.erase_begun)},
        {QStringLiteral(":log_bytes"), bytes(row.log)},
        {QStringLiteral(":log_missing"), text(row.log ? std::optional(joined(row.log_missing)) : std::nullopt)},
    };
    if (row.pack) {
        values.push_back({QStringLiteral(":serial_number"), pack_text(row.pack->serial_number)});
        values.push_back({QStringLiteral(":bms_serial"), pack_text(row.pack->bms_version)});
        values.push_back({QStringLiteral(":unit_id"), QVariant::fromValue<qlonglong>(row.pack->unit_id)});
        values.push_back({QStringLiteral(":firmware"), pack_text(row.pack->firmware_version)});
    }
    return values;
}

QString column_of(const QString& binding)
{
    return binding.mid(1);
}

std::int64_t inserted(Transaction& transaction, const Bindings& values)
{
    QStringList columns;
    QStringList names;
    for (const auto& [name, value] : values) {
        columns << column_of(name);
        names << name;
    }
    return transaction.connection
        .value(QStringLiteral("INSERT INTO operations (%1) VALUES (%2) RETURNING id")
                   .arg(columns.join(QStringLiteral(", ")), names.join(QStringLiteral(", "))),
               values)
        .toLongLong();
}

}  // namespace

std::int64_t insert_started(Transaction& transaction, const NewRow& row)
{
    Bindings values = started_values(row);
    values.push_back({QStringLiteral(":outcome"), text(std::string(outcome_name(Outcome::Started)))});
    return inserted(transaction, values);
}

std::int64_t insert_finished(Transaction& transaction, const NewRow& started, const FinishedRow& row)
{
    Bindings values = finished_values(row);
    for (auto& value : started_values(started)) {
        const bool set_by_outcome = std::any_of(values.begin(), values.end(),
                                                [&value](const auto& taken) { return taken.first == value.first; });
        if (!set_by_outcome)
            values.push_back(std::move(value));
    }
    return inserted(transaction, values);
}

void write_identity(Transaction& transaction, std::int64_t id, const data::BatteryRecord& pack)
{
    transaction.connection.prepared(
        QStringLiteral("UPDATE operations SET serial_number = :serial_number, bms_serial = :bms_serial, "
                       "unit_id = :unit_id, firmware = :firmware WHERE id = :id"),
        {{QStringLiteral(":serial_number"), pack_text(pack.serial_number)},
         {QStringLiteral(":bms_serial"), pack_text(pack.bms_version)},
         {QStringLiteral(":unit_id"), QVariant::fromValue<qlonglong>(pack.unit_id)},
         {QStringLiteral(":firmware"), pack_text(pack.firmware_version)},
         {QStringLiteral(":id"), QVariant::fromValue<qlonglong>(id)}});
}

void write_heartbeat(Connection& connection, const std::set<std::int64_t>& rows)
{
    if (connection.dialect() != Dialect::Postgresql || rows.empty())
        return;
    connection.run(QStringLiteral("UPDATE operations SET heartbeat_at = %1 WHERE id IN (%2) AND outcome = 'started'")
                       .arg(SERVER_NOW, id_list(std::vector<std::int64_t>(rows.begin(), rows.end()))));
}

void clear_heartbeat(Connection& connection, std::int64_t row)
{
    if (connection.dialect() != Dialect::Postgresql)
        return;
    connection.run(QStringLiteral("UPDATE operations SET heartbeat_at = NULL WHERE id = :id AND outcome = 'started'"),
                   {{QStringLiteral(":id"), QVariant::fromValue<qlonglong>(row)}});
}

void write_pages_confirmed(Transaction& transaction, std::int64_t id, std::int64_t pages)
{
    write_heartbeat(transaction.connection, {id});
    transaction.connection.prepared(
        QStringLiteral("UPDATE operations SET pages_confirmed = :pages WHERE id = :id AND outcome = 'started'"),
        {{QStringLiteral(":pages"), QVariant::fromValue<qlonglong>(pages)},
         {QStringLiteral(":id"), QVariant::fromValue<qlonglong>(id)}});
}

void write_erase_begun(Transaction& transaction, std::int64_t id, bool begun)
{
    transaction.connection.prepared(QStringLiteral("UPDATE operations SET erase_begun = :begun WHERE id = :id"),
                               {{QStringLiteral(":begun"), begun}, {QStringLiteral(":id"), QVariant::fromValue<qlonglong>(id)}});
}

namespace {

QSqlQuery& update_finished(Transaction& transaction, std::int64_t id, const FinishedRow& row,
                          std::optional<std::int64_t> started_at)
{
    Bindings bindings = finished_values(row);
    QStringList assignments;
    for (const auto& [name, value] : bindings) {
        const QString column = column_of(name);
        // A count or a flag the outcome does not give keeps what the run wrote.
        const bool kept_if_null = column == QLatin1String("pages_confirmed") || column == QLatin1String("erase_begun");
        const QString assignment = kept_if_null ? QStringLiteral("%1 = COALESCE(%2, %1)") : QStringLiteral("%1 = %2");
        assignments << assignment.arg(column, name);
    }
    QString only_started;
    if (started_at) {
        only_started = QStringLiteral(" AND outcome = 'started' AND started_at = :started_at");
        bindings.push_back({QStringLiteral(":started_at"), QVariant::fromValue<qlonglong>(*started_at)});
    }
    bindings.push_back({QStringLiteral(":id"), QVariant::fromValue<qlonglong>(id)});
    return transaction.connection.prepared(QStringLiteral("UPDATE operations SET %1 WHERE id = :id%2")
                                          .arg(assignments.join(QStringLiteral(", ")), only_started),
                                      bindings);
}

}  // namespace

void write_finished(Transaction& transaction, std::int64_t id, const FinishedRow& row)
{
    update_finished(transaction, id, row, std::nullopt);
}

bool write_finished_if_started(Transaction& transaction, std::int64_t id, std::int64_t started_at,
                               const FinishedRow& row)
{
    return update_finished(transaction, id, row, started_at).numRowsAffected() > 0;
}

std::vector<HistoryEntry> select_entries(Connection& connection, const std::string& serial_number)
{
    const QString filter = serial_number.empty() ? QString() : QStringLiteral(" WHERE serial_number = :serial_number");
    Bindings bindings;
    if (!serial_number.empty())
        bindings.push_back({QStringLiteral(":serial_number"), pack_text(serial_number)});
    std::vector<HistoryEntry> entries = entries_of(connection.run(
        QStringLiteral("SELECT %1 FROM operations%2 ORDER BY started_at DESC, id DESC").arg(columns(connection.dialect()), filter),
        bindings));
    settle_started(connection, entries);
    return entries;
}

namespace {

// The WHERE clause of `filter`: both stores read it from the index of the
// listing's order.
QString listing_condition(const HistoryFilter& filter, Bindings& bindings)
{
    QStringList conditions;
    if (!filter.serial_number.empty()) {
        conditions << QStringLiteral("serial_number = :serial_number");
        bindings.push_back({QStringLiteral(":serial_number"), pack_text(filter.serial_number)});
    }
    if (filter.since) {
        conditions << QStringLiteral("started_at >= :since");
        bindings.push_back({QStringLiteral(":since"), QVariant::fromValue<qlonglong>(milliseconds_of(*filter.since))});
    }
    if (const std::optional<ListingPlace>& after = filter.after) {
        // A range of the index, then the rows of the same time as the last one.
        conditions << QStringLiteral(
            "started_at <= :after_started AND (started_at < :after_started OR id < :after_id)");
        bindings.push_back({QStringLiteral(":after_started"), QVariant::fromValue<qlonglong>(milliseconds_of(after->started_at))});
        bindings.push_back({QStringLiteral(":after_id"), QVariant::fromValue<qlonglong>(after->id)});
    }
    return conditions.isEmpty() ? QString() : QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
}

}  // namespace

std::vector<HistoryEntry> select_page(Connection& connection, const HistoryFilter& filter, std::int64_t size)
{
    Bindings bindings;
    const QString condition = listing_condition(filter, bindings);
    std::vector<HistoryEntry> entries = entries_of(connection.run(
        QStringLiteral("SELECT %1 FROM operations%2 ORDER BY started_at DESC, id DESC LIMIT %3")
            .arg(columns(connection.dialect()), condition, QString::number(size)),
        bindings));
    settle_started(connection, entries);
    return entries;
}

std::int64_t count_rows(Connection& connection, const HistoryFilter& filter)
{
    Bindings bindings;
    HistoryFilter every = filter;
    every.after.reset();
    const QString condition = listing_condition(every, bindings);
    return connection.value(QStringLiteral("SELECT count(*) FROM operations%1").arg(condition), bindings).toLongLong();
}

std::optional<HistoryEntry> select_entry(Connection& connection, std::int64_t id)
{
    std::optional<HistoryEntry> entry = fetch(connection, id);
    if (!entry)
        return std::nullopt;
    std::vector<HistoryEntry> one{*entry};
    settle_started(connection, one);
    return one.front();
}

std::optional<HistoryEntry> select_last_update(Connection& connection, UpdateOf key, const std::string& value)
{
    const bool by_port = key == UpdateOf::Port;
    std::vector<HistoryEntry> last = entries_of(connection.prepared(
        QStringLiteral("SELECT %1 FROM operations WHERE %2 = :value AND operation = 'flash' AND "
                       "(erase_begun IS NULL OR erase_begun = :yes) ORDER BY started_at DESC, id DESC LIMIT 1")
            .arg(columns(connection.dialect()), by_port ? QStringLiteral("port") : QStringLiteral("serial_number")),
        {{QStringLiteral(":value"), by_port ? text(value) : pack_text(value)}, {QStringLiteral(":yes"), true}}));
    settle_started(connection, last);
    if (last.empty())
        return std::nullopt;
    const HistoryEntry& update = last.front();
    // Of a pack named in the row: one that completed an update since, on
    // this port or another, is not the pack on this port now.
    if (by_port && update.serial_number &&
        connection
                .value(QStringLiteral("SELECT count(*) FROM operations WHERE serial_number = :serial AND "
                                      "operation = 'flash' AND outcome = 'ok' AND (erase_begun IS NULL OR "
                                      "erase_begun = :yes) AND (started_at > :started OR (started_at = :same "
                                      "AND id > :id))"),
                       {{QStringLiteral(":serial"), pack_text(*update.serial_number)},
                        {QStringLiteral(":yes"), true},
                        {QStringLiteral(":started"), QVariant::fromValue<qlonglong>(milliseconds_of(update.started_at))},
                        {QStringLiteral(":same"), QVariant::fromValue<qlonglong>(milliseconds_of(update.started_at))},
                        {QStringLiteral(":id"), QVariant::fromValue<qlonglong>(update.id)}})
                .toLongLong() > 0)
        return std::nullopt;
    return update;
}

std::optional<std::string> select_log(Connection& connection, std::int64_t id)
{
    QSqlQuery query = connection.run(QStringLiteral("SELECT log_bytes FROM operations WHERE id = :id"),
                                     {{QStringLiteral(":id"), QVariant::fromValue<qlonglong>(id)}});
    if (!query.next() || query.value(0).isNull())
        return std::nullopt;
    const QByteArray bytes = query.value(0).toByteArray();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

}  // namespace servicebook::detail
