#include "app/idle_probe.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <cstdio>

namespace qu {

void installIdleProbe()
{
    static bool installed = false;
    const QByteArray path = qgetenv("QUENLOW_IDLE_PROBE");
    QAbstractEventDispatcher* dispatcher = QCoreApplication::instance() ? QCoreApplication::eventDispatcher() : nullptr;
    if (installed || path.isEmpty() || !dispatcher) return;
    // Non-blocking: a pipe without a reader does not open, a full one drops
    // the line rather than holding the window.
    const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    installed = true;
    QObject::connect(
        dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher,
        [fd] {
            timespec ts;
            clock_gettime(CLOCK_MONOTONIC, &ts);
            char line[32];
            const int n = std::snprintf(line, sizeof line, "%lld\n",
                                        (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec);
            [[maybe_unused]] const ssize_t written = ::write(fd, line, size_t(n));  // or dropped
        },
        Qt::DirectConnection);
}

}  // namespace qu
