#include "data/lock_wait.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <utility>

namespace qu {

namespace {

LockWaitHook& hook()
{
    static LockWaitHook h;
    return h;
}

// The program writes from one thread; a wait is one statement's.
bool waiting = false;


int onBusy(void* arg, int attempt)
{
    using Clock = std::chrono::steady_clock;
    static Clock::time_point start;
    if (attempt == 0) {
        start = Clock::now();
        lockWaitBegins();
    }
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    if (waited >= reinterpret_cast<intptr_t>(arg)) return 0;  // give up: the statement fails with SQLITE_BUSY
    sqlite3_sleep(attempt < 5 ? 2 : 20);
    return 1;
}

}  // namespace

void lockWaitBegins()
{
    if (waiting) return;
    waiting = true;
    if (hook()) hook()(true);
}

LockWaitHook setLockWaitHook(LockWaitHook h) { return std::exchange(hook(), std::move(h)); }

void installLockWait(sqlite3* db, int timeoutMs)
{
    // The timeout itself is the handler's argument: nothing to keep alive.
    sqlite3_busy_handler(db, onBusy, reinterpret_cast<void*>(intptr_t(timeoutMs)));
}

LockWaitScope::LockWaitScope() = default;

LockWaitScope::~LockWaitScope()
{
    if (!waiting) return;
    waiting = false;
    if (hook()) hook()(false);
}

}  // namespace qu
