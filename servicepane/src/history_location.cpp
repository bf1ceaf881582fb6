#include "servicepane/history_location.hpp"

#include <QString>
#include <QUrl>
#include <QUrlQuery>

namespace servicepane {

std::optional<std::string> refused_history_location(const std::string& location)
{
    const QUrl url(QString::fromStdString(location));
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("postgresql") && scheme != QLatin1String("postgres"))
        return std::nullopt;
    if (url.password().isEmpty() && !QUrlQuery(url).hasQueryItem(QStringLiteral("password")))
        return std::nullopt;
    return "A service history URL must not hold its password, which would be kept and shown in the clear: remove "
           "it from the URL and keep it in the PostgreSQL password file instead (~/.pgpass, or "
           "%APPDATA%\\postgresql\\pgpass.conf on Windows), which the PostgreSQL client reads.";
}

}  // namespace servicepane
