// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <mutex>
#include <optional>

#include <QSqlDatabase>
#include <QString>

// A PostgreSQL server that does not answer at all (a stopped process, a
// machine gone from a local socket) holds libpq in a wait that no timeout of
// its own ends: statement_timeout is the server's, keepalives and
// tcp_user_timeout are TCP's. What does end it is the connection's socket
// shut down from another thread: libpq's wait returns at once with "server
// closed the connection unexpectedly", and the connection is lost. On
// Windows only a close ends the wait: the socket is closed there, and libpq
// closes it once more when the lost connection is let go, which therefore
// happens before another connection is made.
namespace servicebook::detail {

// The socket of one connection, for another thread to cut. The store's
// thread arms it once the connection is open and disarms it before the
// connection closes, so that a cut never reaches a descriptor that has been
// closed and perhaps reused.
class SocketCut {
public:
    void arm(int socket);
    // Only when `socket` is the one armed: a connection made anew may have
    // armed its own meanwhile.
    void disarm(int socket);
    // Shuts the armed socket down in both directions; nothing when none is.
    void cut();
    // Whether `socket` was cut since it was armed: libpq may not tell, since
    // on Windows its calls fail then as on any socket error.
    bool severed(int socket) const;

private:
    mutable std::mutex guard_;
    int socket_ = -1;
    int severed_ = -1;
};

// The socket of an open PostgreSQL connection of Qt's driver, or -1 where it
// cannot be had (another driver, no libpq loaded).
int postgresql_socket(const QSqlDatabase& db);

// libpq says the connection is gone (CONNECTION_BAD): every statement on it
// would fail, and it must be made anew.
bool postgresql_lost(const QSqlDatabase& db);

// Whether libpq's option `key` names a file (passfile, sslrootcert ...).
bool names_file(const std::string& key);

// `path` as libpq can open it. Qt's driver hands libpq the connection
// string in the ANSI code page on Windows, and libpq opens files in it: a
// path with a letter outside it becomes its short (8.3) name there, where
// the volume has one. Elsewhere, and for a path the code page holds, `path`.
QString path_for_libpq(const QString& path);

// The password file that libpq would read by itself, where it exists and
// libpq could miss it: on Windows, PGPASSFILE or
// %APPDATA%\postgresql\pgpass.conf, found with wide characters, since libpq
// reads both in the ANSI code page (a profile named C:\users\Łukasz). On
// other systems libpq finds it in UTF-8 itself: nothing.
std::optional<QString> default_passfile();

// The server's notices and its last words to a session it ends ("FATAL:
// terminating connection due to administrator command") go nowhere: libpq
// would print them on standard error, and the history reports the failure
// that follows in its own words.
void postgresql_quiet(const QSqlDatabase& db);

}  // namespace servicebook::detail
