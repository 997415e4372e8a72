#include "data/lock_wait.h"

#include <sqlite3.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <utility>

namespace qu {

namespace {

std::mutex hookMutex;
// The thread whose waits the hook hears.
std::atomic<std::thread::id> hookThread{std::thread::id()};

LockWaitHook& hook()
{
    static LockWaitHook h;
    return h;
}

// Connections waiting now: the hook hears the first begin and the last end.
std::atomic<int> waitingConnections{0};
// What the last wait begun is for.
std::atomic<WaitFor> lastWait{WaitFor::Lock};

void tell(bool waiting)
{
    LockWaitHook h;
    {
        const std::lock_guard<std::mutex> lock(hookMutex);
        h = hook();
    }
    if (h) h(waiting);
}

}  // namespace

LockWaitHook setLockWaitHook(LockWaitHook h)
{
    const std::lock_guard<std::mutex> lock(hookMutex);
    hookThread = std::this_thread::get_id();
    return std::exchange(hook(), std::move(h));
}

void LockWait::install(sqlite3* db, int timeoutMs)
{
    timeoutMs_ = timeoutMs;
    sqlite3_busy_handler(db, &LockWait::onBusy, this);
}

int LockWait::onBusy(void* self, int attempt)
{
    auto* w = static_cast<LockWait*>(self);
    using Clock = std::chrono::steady_clock;
    if (attempt == 0) {
        w->start_ = Clock::now();
        w->begin();
    }
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - w->start_).count();
    if (waited >= w->timeoutMs_) return 0;  // give up: the statement fails with SQLITE_BUSY
    sqlite3_sleep(attempt < 5 ? 2 : 20);
    return 1;
}

WaitFor currentWait() { return lastWait; }

void LockWait::begin(WaitFor what)
{
    if (waiting_) return;
    waiting_ = true;
    told_ = std::this_thread::get_id() == hookThread.load();
    if (!told_) return;
    lastWait = what;
    if (waitingConnections.fetch_add(1) == 0) tell(true);
}

void LockWait::end()
{
    if (!waiting_) return;
    waiting_ = false;
    if (told_ && waitingConnections.fetch_sub(1) == 1) tell(false);
}

}  // namespace qu
