#include "history_address.hpp"

#include <cctype>
#include <charconv>

#include <QFileInfo>

#include "cellgate/history.hpp"

namespace cellgate::detail {

namespace {

bool starts_with(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// %2F and the like, as URLs write bytes that would otherwise mean something.
std::string percent_decoded(const std::string& text, const std::string& url)
{
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            plain += text[i];
            continue;
        }
        const int high = i + 2 < text.size() ? hex_digit(text[i + 1]) : -1;
        const int low = high >= 0 ? hex_digit(text[i + 2]) : -1;
        if (low < 0)
            throw HistoryError(url, "a % in the URL must be followed by two hex digits");
        plain += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return plain;
}

int port_number(const std::string& text, const std::string& url)
{
    int port = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, port);
    if (text.empty() || error != std::errc{} || stop != end || port < 1 || port > 65535)
        throw HistoryError(url, "the port must be a number from 1 to 65535, not " + text);
    return port;
}

// libpq's keywords are lower-case words; Qt hands the options on separated
// by ';', so a value must not hold one.
void add_option(StoreAddress& address, const std::string& key, const std::string& value, const std::string& url)
{
    if (key.empty() || key.find_first_not_of("abcdefghijklmnopqrstuvwxyz_") != std::string::npos)
        throw HistoryError(url, "'" + key + "' is no connection option");
    if (value.find(';') != std::string::npos)
        throw HistoryError(url, "the value of " + key + " must not hold a ';'");
    if (key == "host")
        address.host = value;
    else if (key == "port")
        address.port = port_number(value, url);
    else if (key == "user")
        address.user = value;
    else if (key == "password")
        address.password = value;
    else if (key == "dbname")
        address.database = value;
    else
        address.options.emplace_back(key, value);
}

StoreAddress postgresql_address(const std::string& url, std::size_t scheme_end)
{
    StoreAddress address;
    address.dialect = Dialect::Postgresql;
    std::string rest = url.substr(scheme_end);
    std::string query;
    if (const auto mark = rest.find('?'); mark != std::string::npos) {
        query = rest.substr(mark + 1);
        rest.erase(mark);
    }
    std::string authority = rest;
    std::string path;  // "/database", as written
    if (const auto slash = rest.find('/'); slash != std::string::npos) {
        authority = rest.substr(0, slash);
        path = rest.substr(slash);
        address.database = percent_decoded(path.substr(1), url);
    }
    std::string shown_authority = authority;
    if (const auto at = authority.rfind('@'); at != std::string::npos) {
        const std::string userinfo = authority.substr(0, at);
        authority.erase(0, at + 1);
        const auto colon = userinfo.find(':');
        address.user = percent_decoded(userinfo.substr(0, colon), url);
        if (colon != std::string::npos) {
            address.password = percent_decoded(userinfo.substr(colon + 1), url);
            shown_authority = userinfo.substr(0, colon) + "@" + authority;
        }
    }
    // [::1]:5432, host:5432, or a socket folder written %2Frun%2Fpostgresql.
    std::string host = authority;
    std::string port;
    if (starts_with(host, "[")) {
        const auto close = host.find(']');
        if (close == std::string::npos)
            throw HistoryError(url, "an IPv6 address must end with ]");
        port = host.substr(close + 1);
        host = host.substr(1, close - 1);
        if (!port.empty() && port.front() != ':')
            throw HistoryError(url, "only a :port may follow the host");
        if (!port.empty())
            port.erase(0, 1);
    } else if (const auto colon = host.rfind(':'); colon != std::string::npos) {
        port = host.substr(colon + 1);
        host.erase(colon);
    }
    address.host = percent_decoded(host, url);
    if (!port.empty())
        address.port = port_number(port, url);

    std::string shown_query;
    for (std::size_t start = 0; start < query.size();) {
        std::size_t end = query.find('&', start);
        if (end == std::string::npos)
            end = query.size();
        const std::string pair = query.substr(start, end - start);
        start = end + 1;
        if (pair.empty())
            continue;
        const auto equals = pair.find('=');
        const std::string key = percent_decoded(pair.substr(0, equals), url);
        const std::string value = equals == std::string::npos ? "" : percent_decoded(pair.substr(equals + 1), url);
        add_option(address, key, value, url);
        if (key != "password")
            shown_query += (shown_query.empty() ? "?" : "&") + pair;
    }
    if (address.database.empty())
        throw HistoryError(url, "the URL names no database (postgresql://user@host/database)");
    address.name = url.substr(0, scheme_end) + shown_authority + path + shown_query;
    return address;
}

}  // namespace

std::string store_identity(const StoreAddress& address)
{
    if (address.dialect == Dialect::Sqlite)
        return QFileInfo(QString::fromStdString(address.path)).absoluteFilePath().toStdString();
    return "postgresql://" + address.user + "@" + address.host + ":" + (address.port > 0 ? std::to_string(address.port) : "") +
           "/" + address.database;
}

StoreAddress parse_store_address(const std::string& location, const std::string& default_path)
{
    for (const char* scheme : {"postgresql://", "postgres://"}) {
        if (starts_with(location, scheme))
            return postgresql_address(location, std::string(scheme).size());
    }
    StoreAddress address;
    address.path = location.empty() ? default_path : location;
    if (starts_with(address.path, "sqlite:"))
        address.path.erase(0, 7);
    if (const auto scheme = address.path.find("://"); scheme != std::string::npos &&
                                                      address.path.find('/') > scheme)
        throw HistoryError(location, "unknown kind of store: give a postgresql:// URL or the path of a SQLite file");
    if (address.path.empty())
        throw HistoryError(location, "no SQLite file named");
    address.name = address.path;
    return address;
}

}  // namespace cellgate::detail
