// The store on a PostgreSQL server, for several clerks at several PCs on one
// LAN. Same behaviour as the store on a database file: statements with
// bound values into a snapshot, single-row writes by key with the
// optimistic check, each write committed and durable when it returns.
#pragma once

#include <memory>
#include <string>

#include "data/store.h"

namespace qu {

// Checks a libpq connection string (keyword=value or postgresql:// URI)
// before it is used: a password in it is refused (it belongs in the
// password file or the service file), and so is a text libpq cannot read.
// Throws DatabaseError with a message that never repeats the string itself.
void checkConnectionString(const std::string& conninfo);

// "服务器 host:port 上的数据库 db（用户 u）": where a connection string leads,
// without any secret, for messages.
std::string describeConnection(const std::string& conninfo);

// The connection string in the file `path` (db/server.conf): its one line
// that is neither empty nor a comment (#), checked as above. Throws
// DatabaseError naming the file when it cannot be read or holds no line,
// more than one, or a password.
std::string readServerConf(const std::string& path);

// Connects to the server. A row or table lock held by another client is
// waited for up to `lockTimeoutMs` in all, the lock-wait hook
// (data/lock_wait.h) hearing when the wait begins and ends, then the
// statement fails with LockTimeoutError and nothing of it is written. A
// read-only database or a role without the right to write any of the
// tables opens for viewing only (readOnly()); a write refused for that fails
// with ReadOnlyError. A lost session (the server restarted, the network
// dropped) is made again: a read is sent once more, a write whose answer was
// lost is checked (and sent once more when it did not take), so that it is
// told as done or not done and never takes twice. A server silent for 15 s
// (QUENLOW_SERVER_TIMEOUT_MS) is given up on, the lock-wait hook hearing of
// the wait; the failure then says "服务器没有响应". A statement the server
// cancelled fails with StatementCancelledError. A read's rows go into its
// snapshot one by one as the server sends them, so that its memory stays
// that of the snapshot; a read that fails on the way gives no rows.
// Throws DatabaseError naming the problem (server unreachable, login
// refused, a table without its key column).
std::unique_ptr<Store> openPgStore(const std::string& conninfo, int lockTimeoutMs = 5000);

// Creates the three tables of the wage database on an empty database of
// the server. Throws DatabaseError when a table of that name is there.
void createPgSchema(const std::string& conninfo);

// Replaces every '?' placeholder outside string literals, quoted names and
// comments by $1, $2, ... in order. Returns the number of placeholders.
int numberPlaceholders(const std::string& sql, std::string* out);

}  // namespace qu
