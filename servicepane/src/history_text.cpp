// SPDX-License-Identifier: Apache-2.0
#include "history_text.hpp"

#include <QStringList>

#include "cellgate/operations.hpp"
#include "tellwire/text.hpp"

namespace servicepane {

namespace {

// Puts a service history record into words: the operation's title, the outcome, a summary of
// details and the sentence about an unfinished update. Each function works from its arguments
// alone and keeps no state between calls. Operation names that cellgate does not know, and the
// unfinished update's sentence, go through escape_for_display before they become a QString.
QString numbers_text(const std::vector<int>& numbers)
{
    QString text;
    // The separator goes before each number: none before the first, " and " before the last, a
    // comma otherwise. So {3, 7, 9} reads "3, 7 and 9", {3} reads "3", and an empty list gives an
    // empty text.
    for (std::size_t i = 0; i < numbers.size(); ++i)
        text += (i == 0 ? QString() : i + 1 == numbers.size() ? QStringLiteral(" and ") : QStringLiteral(", ")) +
                QString::number(numbers[i]);
    return text;
}

QString number_or_unknown(const std::optional<std::int64_t>& value)
{
    return value ? QString::number(*value) : QStringLiteral("?");
}

}  // namespace

QString operation_text(const std::string& operation)
{
    if (const std::optional<cellgate::Operation> known = cellgate::operation_named(operation))
        return QString::fromLatin1(cellgate::operation_info(*known).title);
    return QString::fromStdString(tellwire::escape_for_display(operation));
}

QString outcome_text(servicebook::Outcome outcome)
{
    switch (outcome) {
    case servicebook::Outcome::Started: return QStringLiteral("Running");
    case servicebook::Outcome::Ok: return QStringLiteral("OK");
    case servicebook::Outcome::Failed: return QStringLiteral("Failed");
    case servicebook::Outcome::Interrupted: return QStringLiteral("Interrupted");
    }
    // Reached only by a value that no case names; the caller then gets a null QString.
    return {};
}

QString details_text(const servicebook::HistoryEntry& entry)
{
    QStringList parts;
    if (entry.address_before || entry.address_after)
        parts << QStringLiteral("address %1 → %2")
                     .arg(number_or_unknown(entry.address_before), number_or_unknown(entry.address_after));
    if (entry.pages) {
        parts << QStringLiteral("%1 of %2 pages confirmed").arg(entry.pages_confirmed.value_or(0)).arg(*entry.pages);
        if (entry.erase_begun == false)
            parts << QStringLiteral("nothing written");
        if (entry.checked_against)
            parts << QStringLiteral("checked against %1").arg(QString::fromStdString(*entry.checked_against));
    }
    if (entry.log_size) {
        QString log = QStringLiteral("%1 bytes of log").arg(*entry.log_size);
        if (!entry.log_missing.empty())
            log += QStringLiteral(", %1 %2 missing")
                       .arg(entry.log_missing.size() == 1 ? QStringLiteral("record") : QStringLiteral("records"),
                            numbers_text(entry.log_missing));
        parts << log;
    }
    return parts.join(QStringLiteral("; "));
}

QString unfinished_update_text(const std::string& unfinished, bool update_at_hand)
{
    QString text = QString::fromStdString(tellwire::escape_for_display(unfinished));
    // An update runs on a pack identified; before that, the way on is the
    // recovery, which the header offers.
    static const QString run_again = QStringLiteral("; run the update again");
    if (!update_at_hand && text.endsWith(run_again))
        text = text.chopped(run_again.size()) + QStringLiteral("; recover it with Recover Firmware... (Ctrl+Shift+U)");
    return QStringLiteral("The ") + text + QLatin1Char('.');
}

}  // namespace servicepane
