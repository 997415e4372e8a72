#include "app/idle_probe.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <cstdio>

namespace qu {

namespace {

int probeFd = -1;

// One line: the clock, then `what` after a space when there is one.
void writeLine(const char* what)
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    char line[160];
    int n = std::snprintf(line, sizeof line, what ? "%lld %s\n" : "%lld\n",
                          (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec, what);
    if (n >= int(sizeof line)) {
        n = int(sizeof line) - 1;
        line[n - 1] = '\n';
    }
    [[maybe_unused]] const ssize_t written = ::write(probeFd, line, size_t(n));  // or dropped
}

// Names the receiver of each timer event: a timer's work that lands in a
// measurement is told from the work of the input measured.
class TimerNames : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        if (event->type() != QEvent::Timer) return false;
        QByteArray name = "timer ";
        name += receiver->metaObject()->className();
        if (!receiver->objectName().isEmpty()) name += '/' + receiver->objectName().toUtf8();
        if (const QObject* parent = receiver->parent()) {
            name += " in ";
            name += parent->metaObject()->className();
            if (!parent->objectName().isEmpty()) name += '/' + parent->objectName().toUtf8();
        }
        writeLine(name.constData());
        return false;
    }
};

}  // namespace

void installIdleProbe()
{
    static bool installed = false;
    const QByteArray path = qgetenv("QUENLOW_IDLE_PROBE");
    QAbstractEventDispatcher* dispatcher = QCoreApplication::instance() ? QCoreApplication::eventDispatcher() : nullptr;
    if (installed || path.isEmpty() || !dispatcher) return;
    // Non-blocking: a pipe without a reader does not open, a full one drops
    // the line rather than holding the window.
    probeFd = ::open(path.constData(), O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC);
    if (probeFd < 0) return;
    installed = true;
    QObject::connect(
        dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher, [] { writeLine(nullptr); },
        Qt::DirectConnection);
    QCoreApplication::instance()->installEventFilter(new TimerNames(QCoreApplication::instance()));
}

}  // namespace qu
