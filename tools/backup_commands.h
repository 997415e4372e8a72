// The backup and restore commands of quenlow-db.
#pragma once

namespace qu::tool {

// quenlow-db backup [DIR] FILE: a consistent copy of DIR/db/db.mdb in FILE.
// quenlow-db restore FILE [DIR]: FILE put in place of DIR/db/db.mdb, the old
// file kept beside it. `args` are the arguments after the command. Returns
// the exit code (0 done, 1 failure, 2 wrong usage after printing `usage`).
int backupCommand(int argc, char** args, const char* usage);
int restoreCommand(int argc, char** args, const char* usage);

}  // namespace qu::tool
