// Waiting for another copy's lock on the database (the file's lock, or a
// row or table lock another clerk holds on the server). A write that finds
// the data locked waits for it (up to the store's timeout) instead of
// failing at once; the hook hears when such a wait starts and when it ends,
// so that the window can say so. The data layer knows no widgets: the
// window sets the hook.
#pragma once

#include <functional>

struct sqlite3;

namespace qu {

// `waiting` true when a write starts to wait for a lock, false when that
// write goes on or gives up. Called on the thread that writes.
using LockWaitHook = std::function<void(bool waiting)>;
// Replaces the hook (none: an empty function); returns the previous one.
LockWaitHook setLockWaitHook(LockWaitHook hook);

// For the SQLite store: waits up to `timeoutMs` whenever `db` finds the
// file locked, telling the hook.
void installLockWait(sqlite3* db, int timeoutMs);

// A store found its statement waiting for a lock: tells the hook, once per
// wait (the LockWaitScope around the statement tells it the end).
void lockWaitBegins();

// Around one statement of a store: tells the hook that a wait begun during
// it has ended.
class LockWaitScope {
public:
    LockWaitScope();
    ~LockWaitScope();
    LockWaitScope(const LockWaitScope&) = delete;
    LockWaitScope& operator=(const LockWaitScope&) = delete;
};

}  // namespace qu
