// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>
#include <utility>
#include <vector>

// Where a service history lives, as the location a user gives names it.
namespace servicebook::detail {

enum class Dialect { Sqlite, Postgresql };

struct StoreAddress {
    Dialect dialect = Dialect::Sqlite;
    std::string name;  // for messages: the file, or the URL without its password

    std::string path;  // SQLite: the database file

    // PostgreSQL, as libpq takes them; empty or -1 where libpq's defaults apply.
    std::string host;  // a name, an address, or a local socket's folder (starting with /)
    int port = -1;
    std::string user;
    std::string database;
    std::vector<std::pair<std::string, std::string>> options;  // further libpq keywords
};

// cellgate::without_password.
std::string masked_passwords(const std::string& text);

// The same store whichever way its location is written: a SQLite file's
// absolute path; "postgresql://user@host:port/database" with no options.
std::string store_identity(const StoreAddress& address);

// Reads `location` as History::open describes it; "" stands for
// `default_path`. Throws HistoryError for a URL it cannot read, and for one
// that holds a password (in its user part, as an option, after a #).
// The one reader of a store's location: the window's check and vx7k's go
// through it too (location_refused).
StoreAddress parse_store_address(const std::string& location, const std::string& default_path);

}  // namespace servicebook::detail
