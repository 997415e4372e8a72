// Waiting for another copy's lock on the database (the file's lock, or a
// row or table lock another clerk holds on the server). A statement that
// finds the data locked waits for it (up to the store's timeout) instead of
// failing at once; the hook hears when the program starts to wait and when
// no connection waits any more, so that the window can say so. The data
// layer knows no widgets: the window sets the hook.
#pragma once

#include <chrono>
#include <functional>

struct sqlite3;

namespace qu {

// `waiting` true when a first connection starts to wait for a lock, false
// when no connection waits any more (its statement went on or gave up).
// Only the waits of the thread that set the hook (the window's) are told,
// on that thread: a reader's wait on a thread of its own holds up nobody.
using LockWaitHook = std::function<void(bool waiting)>;
// Replaces the hook (none: an empty function); returns the previous one.
// The calling thread's waits are told from then on.
LockWaitHook setLockWaitHook(LockWaitHook hook);

// What the wait the hook heard of last is for: another copy's lock, or a
// database server that has not answered yet.
enum class WaitFor { Lock, Server };
WaitFor currentWait();

// The lock wait of one connection: a store holds one and puts a
// LockWaitScope around every statement that can wait, reads included, so
// that a wait always ends with its statement.
class LockWait {
public:
    LockWait() = default;
    ~LockWait() { end(); }
    LockWait(const LockWait&) = delete;
    LockWait& operator=(const LockWait&) = delete;

    // For the SQLite store: waits up to `timeoutMs` whenever `db` finds the
    // file locked, telling the hook.
    void install(sqlite3* db, int timeoutMs);

    // The connection's statement found the data locked (or has had no
    // answer from the server for a while): tells the hook once per wait.
    void begin(WaitFor what = WaitFor::Lock);
    // The statement returned: ends a wait begun in it.
    void end();
    bool waiting() const { return waiting_; }

private:
    static int onBusy(void* self, int attempt);
    bool waiting_ = false;
    bool told_ = false;  // the wait counts among the hook thread's
    int timeoutMs_ = 0;
    std::chrono::steady_clock::time_point start_;
};

// Around one statement of a connection: ends a wait begun during it.
class LockWaitScope {
public:
    explicit LockWaitScope(LockWait& wait) : wait_(wait) {}
    ~LockWaitScope() { wait_.end(); }
    LockWaitScope(const LockWaitScope&) = delete;
    LockWaitScope& operator=(const LockWaitScope&) = delete;

private:
    LockWait& wait_;
};

}  // namespace qu
