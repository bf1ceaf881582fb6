// SPDX-License-Identifier: Apache-2.0
#include "log_text.hpp"

#include "tellwire/text.hpp"

namespace servicepane {

QString log_display_text(std::string_view bytes)
{
    QString text;
    while (!bytes.empty()) {
        const std::size_t end = bytes.find('\n');
        std::string_view line = bytes.substr(0, end);
        bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        if (!text.isEmpty())
            text += QLatin1Char('\n');
        text += QString::fromStdString(tellwire::escape_for_display(line));
    }
    return text;
}

QString default_log_name(std::string_view serial_number, const QDateTime& when, bool verbose)
{
    QString serial;
    for (const char c : serial_number) {
        const bool safe = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '_' || c == '.';
        serial += safe ? QLatin1Char(c) : QLatin1Char('_');
    }
    if (serial.isEmpty())
        serial = QStringLiteral("pack");
    return QStringLiteral("%1_%2_%3.log")
        .arg(serial, verbose ? QStringLiteral("lverb") : QStringLiteral("log"),
             when.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss")));
}

}  // namespace servicepane
