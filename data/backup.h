// Backup and restore of the wage database file. A plain file copy taken
// while the program runs can miss the last saves (they may still be in the
// write-ahead log beside the file), so both go through SQLite's online
// backup, which copies a consistent state of the database.
#pragma once

#include <QDateTime>
#include <QString>

struct sqlite3;

namespace qu {

// "工资数据备份-yyyyMMdd-HHmmss.mdb" for the given moment.
QString defaultBackupName(const QDateTime& when);

// Copies the wage database `source` into `target` while other copies of
// the program may go on writing: the copy holds every save that had
// returned before it began. The copy is written under a temporary name
// beside `target`, checked (the three tables, SQLite's integrity check),
// made one self-contained file, and only then put in place of `target`,
// replacing an older file of that name. Throws DatabaseError saying why;
// nothing is left behind on failure.
void backupDatabase(const QString& source, const QString& target);

class Store;

// Creates the three wage tables, the change history, the format version and the index on 日期
// in the empty SQLite database `db` (inside the caller's transaction, if
// any). The database tool makes its files with it too.
void createWageSchema(sqlite3* db);

// Backs up a server database: its three tables are copied, with the same
// copy and check of row counts and money totals as the database tool's
// copy, into a new SQLite file `target` (made under a temporary name
// beside it and renamed when complete, replacing an older file of that
// name). Throws DatabaseError saying why; nothing is left behind on failure.
void backupStoreToFile(Store& from, const QString& target);

// Backs up the database the program has open through `store`: its file
// with SQLite's online backup (backupDatabase), a server database with
// backupStoreToFile.
void backupOpenDatabase(Store& store, const QString& target);

// Puts the backup `backup` in place of the database `target` (whose folder
// is created when missing): the backup is copied beside `target` and
// checked to be an intact wage database first; an existing `target` is
// kept beside it under the returned name (empty when there was none)
// and the copy renamed into its place. Refused while another program has
// `target` open. Throws DatabaseError saying why; on failure `target` is
// as it was.
QString restoreDatabase(const QString& backup, const QString& target);

}  // namespace qu
