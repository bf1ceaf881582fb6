// SPDX-License-Identifier: Apache-2.0
#include "address.hpp"

#include <cctype>
#include <charconv>

#include <QFileInfo>

#include "servicebook/entry.hpp"

namespace servicebook::detail {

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

// Every local user can read a command line in the process list, and the
// window's settings are a plain file: a password has no place in either.
#ifdef _WIN32
// PGPASSWORD is read in the ANSI code page there, the password file as the
// UTF-8 it is written in.
const std::string PASSWORD_REFUSED =
    "a password must not be written in the URL, where other local users could read it (the process list, the "
    "settings): remove it, and keep it in the PostgreSQL password file instead "
    "(%APPDATA%\\postgresql\\pgpass.conf, saved as UTF-8, or the file PGPASSFILE or the URL's passfile= names)";
#else
const std::string PASSWORD_REFUSED =
    "a password must not be written in the URL, where other local users could read it (the process list, the "
    "settings): remove it, and keep it in the PostgreSQL password file instead (~/.pgpass, or the file "
    "PGPASSFILE names) or in PGPASSWORD, which the PostgreSQL client reads";
#endif

// The '&'-separated key=value pairs of a URL's query or fragment, each key
// decoded as libpq would; a key that cannot be decoded stays as written.
bool names_password(const std::string& pairs)
{
    for (std::size_t start = 0; start <= pairs.size();) {
        std::size_t end = pairs.find_first_of("&?#", start);
        if (end == std::string::npos)
            end = pairs.size();
        const std::string pair = pairs.substr(start, end - start);
        std::string key = pair.substr(0, pair.find('='));
        try {
            key = percent_decoded(key, {});
        } catch (const HistoryError&) {
        }
        if (key == "password")
            return true;
        start = end + 1;
    }
    return false;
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
    else if (key == "dbname")
        address.database = value;
    else
        address.options.emplace_back(key, value);
}

StoreAddress postgresql_address(const std::string& given, std::size_t scheme_end)
{
    // Named in every message as given, any password masked.
    const std::string url = masked_passwords(given);
    StoreAddress address;
    address.dialect = Dialect::Postgresql;
    std::string rest = given.substr(scheme_end);
    const std::size_t authority_end = rest.find_first_of("/?#");
    const std::string written_authority = rest.substr(0, authority_end);
    const std::size_t at = written_authority.rfind('@');
    if ((at != std::string::npos && written_authority.substr(0, at).find(':') != std::string::npos) ||
        (authority_end != std::string::npos && names_password(rest.substr(authority_end + 1))))
        throw HistoryError(url, PASSWORD_REFUSED);
    if (const auto hash = rest.find('#'); hash != std::string::npos)
        throw HistoryError(url, "a # and what follows it have no meaning in a PostgreSQL URL: remove them");
    if (written_authority.find(',') != std::string::npos)
        throw HistoryError(url, "several servers in one URL (host1:port1,host2:port2) are not supported: name one");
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
    if (const auto at = authority.rfind('@'); at != std::string::npos) {
        const std::string userinfo = authority.substr(0, at);
        authority.erase(0, at + 1);
        address.user = percent_decoded(userinfo, url);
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
    }
    if (address.database.empty())
        throw HistoryError(url, "the URL names no database (postgresql://user@host/database)");
    address.name = url;
    return address;
}

}  // namespace

std::string masked_passwords(const std::string& text)
{
    std::string shown;
    std::size_t from = 0;
    // Each URL in the text: scheme://user:PASSWORD@host/database?key=value&...#...
    for (std::size_t scheme = text.find("://"); scheme != std::string::npos; scheme = text.find("://", from)) {
        const std::size_t authority = scheme + 3;
        std::size_t authority_end = text.find_first_of("/?# \t\n\"'", authority);
        if (authority_end == std::string::npos)
            authority_end = text.size();
        shown += text.substr(from, authority - from);
        std::string part = text.substr(authority, authority_end - authority);
        if (const std::size_t at = part.rfind('@'); at != std::string::npos) {
            if (const std::size_t colon = part.find(':'); colon < at)
                part = part.substr(0, colon + 1) + "***" + part.substr(at);
        }
        shown += part;
        // The options, each key read as the URL's reader reads it.
        std::size_t end = text.find_first_of(" \t\n\"'", authority_end);
        if (end == std::string::npos)
            end = text.size();
        std::size_t piece = authority_end;
        while (piece < end) {
            std::size_t next = text.find_first_of("?&#", piece + 1);
            if (next == std::string::npos || next > end)
                next = end;
            const std::string pair = text.substr(piece, next - piece);  // with its leading ? & # or /
            const std::size_t equals = pair.find('=');
            bool secret = false;
            if (equals != std::string::npos && equals > 0 && pair.find_first_of("?&#") == 0) {
                try {
                    secret = percent_decoded(pair.substr(1, equals - 1), {}) == "password";
                } catch (const HistoryError&) {
                }
            }
            shown += secret ? pair.substr(0, equals + 1) + "***" : pair;
            piece = next;
        }
        from = end;
    }
    shown += text.substr(from);
    // password=VALUE outside a URL: libpq's keyword form.
    for (std::size_t key = shown.find("password="); key != std::string::npos; key = shown.find("password=", key + 1)) {
        const std::size_t value = key + 9;
        std::size_t end = shown.find_first_of("&# \t\n\"';", value);
        if (end == std::string::npos)
            end = shown.size();
        shown.replace(value, end - value, "***");
    }
    return shown;
}

std::string store_identity(const StoreAddress& address)
{
    if (address.dialect == Dialect::Sqlite)
        return QFileInfo(QString::fromStdString(address.path)).absoluteFilePath().toStdString();
    const std::string port = address.port > 0 ? std::to_string(address.port) : "";
    return "postgresql://" + address.user + "@" + address.host + ":" + port + "/" + address.database;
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
        throw HistoryError(masked_passwords(location),
                           "unknown kind of store: give a postgresql:// URL or the path of a SQLite file");
    if (address.path.empty())
        throw HistoryError(location, "no SQLite file named");
    address.name = address.path;
    return address;
}

}  // namespace servicebook::detail
