// The clerk's actions on a large database as a user makes them: the real
// main window (startUp, as the program starts) on a virtual X server
// (Xvfb, with openbox as the window manager when it is installed), driven
// by real input events (XTest: the X server makes the key presses and the
// clicks and sends them to the window as it would a keyboard's and a
// mouse's), each timed from the input until the window is idle again, a
// message box the action shows included (until the box is shown and idle).
//
// "Idle" is told by the program itself: with QUENLOW_IDLE_PROBE set, its GUI
// thread writes the monotonic clock to a pipe each time its event loop is
// about to wait and each time it wakes, and names the receiver of each
// timer event (app/idle_probe.h). After an input the last wait before a
// pause of kQuietMs is the moment the window became idle. Both sides read
// CLOCK_MONOTONIC. Beside that time each action shows the window's own work
// in it, the CPU time of its GUI thread (the rest is waiting: for the X
// server, the window manager, the machine), and a round over its goal names
// the timers that ran in it (a view's deferred layout, a caret's blink): a
// timer's work that lands before the pause is counted, and said. The floor, measured in
// the same run, is a key that nothing in the window handles: the X server,
// the event's way into the window and the probe, with no work of the
// program's.
//
// Rounds of each action: load (a click on a row of the entry grid), page
// down, add (添加 to its box), save (保存修改 of a loaded row to its box),
// delete (删除选中 to its question, then 是 to the box after the delete),
// find next in the grid's find dialog (a number that is there, one that is
// nowhere), the month query (查询 on 月结工资统计) beside its statement alone
// on a connection of its own, and the drill-down (a double-click on a
// summary row to the month's detail). Each as median and max against the
// 16 ms frame (the month query against 10 ms).
//
// Usage: bench_input [records] [rounds]   (default 3000000 7); works on a
// copy of the shared large file, with following off.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <algorithm>
#include <cstdio>
#include <deque>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/startup.h"
#include "app/unit1.h"
#include "bench/benchsupport.h"
#include "controls/combo_box.h"
#include "controls/db_grid.h"
#include "controls/numeric_edit.h"
#include "data/dialect.h"
#include "data/snapshot.h"
#include "data/store.h"
#include "data/value.h"

// Xlib's macros (Bool, Status, None ...) clash with Qt's names: after Qt.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
// The window's buttons are named Button1, Button2 ... as Xlib's mouse buttons.
#undef Button1
#undef Button2
#undef Button3
#undef Button4
#undef Button5

extern char** environ;

using namespace qu;

namespace {

// A pause this long after the last probe line means the window is idle.
constexpr int kQuietMs = 60;
constexpr double kFrameMs = 16.0;
constexpr double kMonthQueryMs = 10.0;

int64_t monotonicNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

pid_t spawn(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return 0;
    return pid;
}

bool onPath(const char* program)
{
    for (const QString& dir : QString::fromLocal8Bit(qgetenv("PATH")).split(':'))
        if (QFile::exists(dir + '/' + program)) return true;
    return false;
}

// A virtual X server on a free display, its number read from -displayfd.
struct VirtualScreen {
    pid_t server = 0, manager = 0;
    std::string display;

    VirtualScreen()
    {
        int fds[2];
        if (pipe(fds) != 0) throw std::runtime_error("no pipe");
        server = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1366x768x24", "-nolisten",
                        "tcp"});
        close(fds[1]);
        if (!server) throw std::runtime_error("Xvfb did not start (package xvfb)");
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (number.empty()) throw std::runtime_error("Xvfb gave no display");
        display = ":" + number;
        setenv("DISPLAY", display.c_str(), 1);
        if (onPath("openbox")) {
            manager = spawn({"openbox"});
            waitForManager();
        }
    }
    ~VirtualScreen() { stop(); }
    void stop()
    {
        for (pid_t* pid : {&manager, &server}) {
            if (*pid <= 0) continue;
            kill(*pid, SIGTERM);
            waitpid(*pid, nullptr, 0);
            *pid = 0;
        }
    }

    // The window manager names itself on the root window once it runs.
    void waitForManager() const
    {
        Display* dpy = XOpenDisplay(display.c_str());
        if (!dpy) return;
        const Atom check = XInternAtom(dpy, "_NET_SUPPORTING_WM_CHECK", False);
        for (int i = 0; i < 100; ++i) {
            Atom type;
            int format;
            unsigned long items, after;
            unsigned char* data = nullptr;
            const bool there = XGetWindowProperty(dpy, DefaultRootWindow(dpy), check, 0, 1, False, AnyPropertyType,
                                                  &type, &format, &items, &after, &data) == Success &&
                               items > 0;
            if (data) XFree(data);
            if (there) break;
            usleep(50000);
        }
        XCloseDisplay(dpy);
    }
};

// What the probe told of the time after an input.
struct Span {
    int64_t idle = 0;  // the last wait before the pause; 0 for none
    std::vector<std::pair<int64_t, std::string>> timers;  // each timer event's time and receiver
};

// The probe's lines, read from the pipe the program writes to.
class Probe {
public:
    explicit Probe(const std::string& path) : path_(path)
    {
        unlink(path.c_str());
        if (mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("no named pipe for the probe");
        fd_ = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) throw std::runtime_error("the probe's pipe does not open");
    }
    ~Probe()
    {
        close(fd_);
        unlink(path_.c_str());
    }

    // Lines until none came for kQuietMs (or `limitMs` passed), taking
    // those after `after`.
    Span idleAfter(int64_t after, int limitMs = 20000)
    {
        Span span;
        const int64_t end = monotonicNs() + int64_t(limitMs) * 1000000;
        for (;;) {
            pollfd p{fd_, POLLIN, 0};
            const int ready = poll(&p, 1, kQuietMs);
            if (ready == 0) {
                if (span.idle > after || monotonicNs() > end) break;
                continue;
            }
            char buf[4096];
            const ssize_t n = read(fd_, buf, sizeof buf);
            if (n <= 0) {
                usleep(1000);  // no writer yet
                continue;
            }
            for (ssize_t i = 0; i < n; ++i) {
                if (buf[i] != '\n') {
                    line_ += buf[i];
                    continue;
                }
                const size_t space = line_.find(' ');
                const int64_t t = std::atoll(line_.c_str());
                const std::string what = space == std::string::npos ? std::string() : line_.substr(space + 1);
                line_.clear();
                if (t <= after) continue;
                if (what.empty()) {
                    span.idle = t;
                } else if (what.rfind("timer ", 0) == 0) {
                    span.timers.emplace_back(t, what.substr(6));
                }
            }
            if (monotonicNs() > end) break;
        }
        if (span.idle <= after) span.idle = 0;
        // Timers after the idle moment belong to the pause.
        while (!span.timers.empty() && span.timers.back().first > span.idle) span.timers.pop_back();
        return span;
    }
    // Waits until the window is idle (no line for kQuietMs).
    void settle() { idleAfter(-1, 3000); }

private:
    std::string path_;
    int fd_ = -1;
    std::string line_;
};

// Runs `fn` on the GUI thread and waits for it.
void onGui(const std::function<void()>& fn)
{
    QMetaObject::invokeMethod(qApp, fn, Qt::BlockingQueuedConnection);
}

QPoint centreOf(QWidget* w)
{
    QPoint at;
    onGui([&] { at = w->mapToGlobal(w->rect().center()); });
    return at;
}

// The centre of a cell of a grid, on the screen: of the `row`th row shown.
QPoint cellOf(DBGrid* grid, int row, int column)
{
    QPoint at;
    onGui([&] {
        QTableView* view = grid->view();
        const QRect cell = view->visualRect(view->model()->index(std::max(0, view->rowAt(0)) + row, column));
        at = view->viewport()->mapToGlobal(cell.center());
    });
    return at;
}

// A round of an action: from the input until idle, the window's own work
// in it, and the timers that ran in it ("+23.1 ms timer ...").
struct Round {
    double ms = 0, busyMs = 0;
    std::vector<std::string> timers;
    int64_t from = 0, to = 0;  // the input and the idle moment, monotonic ns
};

struct Action {
    std::string name;
    double goalMs;
    std::vector<Round> rounds;
    std::string note;  // what the window showed after it
    void add(const Round& r) { rounds.push_back(r); }
    std::vector<double> ms() const
    {
        std::vector<double> v;
        for (const Round& r : rounds) v.push_back(r.ms);
        return v;
    }
    std::vector<double> busy() const
    {
        std::vector<double> v;
        for (const Round& r : rounds) v.push_back(r.busyMs);
        return v;
    }
};

class Driver {
public:
    // `gui`: the CPU clock of the window's thread.
    Driver(Probe& probe, const std::string& display, clockid_t gui) : probe_(probe), gui_(gui)
    {
        dpy_ = XOpenDisplay(display.c_str());
        if (!dpy_) throw std::runtime_error("the X display does not open");
    }
    ~Driver() { XCloseDisplay(dpy_); }

    void moveTo(QPoint at)
    {
        XTestFakeMotionEvent(dpy_, -1, at.x(), at.y(), CurrentTime);
        XFlush(dpy_);
        probe_.settle();
    }
    // Presses and releases: the time of the first press, the events sent.
    int64_t click(QPoint at, int times = 1)
    {
        moveTo(at);
        cpu0_ = guiCpuNs();
        const int64_t t0 = monotonicNs();
        for (int i = 0; i < times; ++i) {
            XTestFakeButtonEvent(dpy_, 1, True, CurrentTime);
            XTestFakeButtonEvent(dpy_, 1, False, CurrentTime);
        }
        XFlush(dpy_);
        return t0;
    }
    int64_t key(KeySym sym, KeySym modifier = NoSymbol)
    {
        const KeyCode code = XKeysymToKeycode(dpy_, sym);
        const KeyCode mod = modifier == NoSymbol ? 0 : XKeysymToKeycode(dpy_, modifier);
        cpu0_ = guiCpuNs();
        const int64_t t0 = monotonicNs();
        if (mod) XTestFakeKeyEvent(dpy_, mod, True, CurrentTime);
        XTestFakeKeyEvent(dpy_, code, True, CurrentTime);
        XTestFakeKeyEvent(dpy_, code, False, CurrentTime);
        if (mod) XTestFakeKeyEvent(dpy_, mod, False, CurrentTime);
        XFlush(dpy_);
        return t0;
    }
    void type(const std::string& ascii)
    {
        for (char c : ascii) {
            key(c == '.' ? XK_period : c == '-' ? XK_minus : KeySym(c));
            probe_.settle();
        }
    }
    // The time from `t0` until the window is idle again, in ms (the input
    // sent after the window had settled), and what ran in it.
    Round idleSince(int64_t t0)
    {
        const Span span = probe_.idleAfter(t0);
        if (!span.idle) throw std::runtime_error("the window did not react to an input");
        Round r{double(span.idle - t0) / 1e6, double(guiCpuNs() - cpu0_) / 1e6, {}, t0, span.idle};
        for (const auto& [t, what] : span.timers) {
            char at[32];
            std::snprintf(at, sizeof at, "+%.1f ms ", double(t - t0) / 1e6);
            r.timers.push_back(at + what);
        }
        return r;
    }
    // Settles, sends the input, times it.
    Round timed(const std::function<int64_t()>& input)
    {
        probe_.settle();
        return idleSince(input());
    }

private:
    int64_t guiCpuNs() const
    {
        timespec ts;
        clock_gettime(gui_, &ts);
        return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
    }

    Probe& probe_;
    clockid_t gui_;
    int64_t cpu0_ = 0;  // the window's CPU time at the last input
    Display* dpy_ = nullptr;
};

QMessageBox* openBox()
{
    QMessageBox* box = nullptr;
    onGui([&] { box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); });
    return box;
}

// The open box answered by a click on its button `which` (the default one
// when NoButton), and the window settled after it.
void answerBox(Driver& d, QMessageBox::StandardButton which = QMessageBox::NoButton)
{
    QMessageBox* box = openBox();
    if (!box) throw std::runtime_error("the action showed no box");
    QWidget* button = nullptr;
    onGui([&] { button = which == QMessageBox::NoButton ? box->defaultButton() : box->button(which); });
    if (!button) throw std::runtime_error("the box has no such button");
    d.idleSince(d.click(centreOf(button)));
}

double maxOf(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

// The action's line (until idle, the window's own work in it, each median
// and max), then each round over the goal with the timers that ran in it.
void printAction(const Action& a)
{
    const std::vector<double> ms = a.ms(), busy = a.busy();
    const double med = bench::median(ms), max = maxOf(ms);
    std::printf("  %-46s %7.1f %7.1f %7.1f %7.1f ms  goal <= %2.0f ms  %s%s%s\n", a.name.c_str(), med, max,
                bench::median(busy), maxOf(busy), a.goalMs,
                max <= a.goalMs ? "met" : med <= a.goalMs ? "median met, max not" : "NOT met",
                a.note.empty() ? "" : "; ", a.note.c_str());
    for (size_t i = 0; i < a.rounds.size(); ++i) {
        const Round& r = a.rounds[i];
        if (r.ms <= a.goalMs) continue;
        std::string timers;
        for (const std::string& t : r.timers) timers += (timers.empty() ? "" : ", ") + t;
        std::printf("      round %zu: %.1f ms, own work %.1f ms; %s\n", i + 1, r.ms, r.busyMs,
                    timers.empty() ? "no timer ran" : timers.c_str());
    }
}

// With BENCH_INPUT_SPANS naming a file, each round's span goes to it as
// "<from ns> <to ns> <round> <action>" (CLOCK_MONOTONIC): a profile taken
// with that clock (perf record -k mono) can be cut to the measured time.
void writeSpans(const std::deque<Action>& actions)
{
    const char* path = std::getenv("BENCH_INPUT_SPANS");
    if (!path || !*path) return;
    FILE* out = std::fopen(path, "w");
    if (!out) return;
    for (const Action& a : actions)
        for (size_t i = 0; i < a.rounds.size(); ++i)
            if (a.rounds[i].from)
                std::fprintf(out, "%lld %lld %zu %s\n", (long long)a.rounds[i].from, (long long)a.rounds[i].to,
                             i + 1, a.name.c_str());
    std::fclose(out);
}

struct Setup {
    std::string path;
    int rounds = 7;
    int64_t records = 0;
};

void drive(const Setup& s, Probe& probe, const std::string& display, clockid_t gui)
{
    Driver d(probe, display, gui);
    TForm1* f = Form1;
    probe.settle();
    std::deque<Action> actions;  // references to its items stay valid
    auto action = [&](const std::string& name, double goal) -> Action& {
        actions.push_back({name, goal, {}});
        return actions.back();
    };
    const int rounds = s.rounds;

    // The floor: a key nothing in the window handles.
    onGui([&] { f->DBGrid2->view()->setFocus(); });
    {
        Action& a = action("floor: a key nothing handles (Shift)", kFrameMs);
        for (int r = 0; r < rounds; ++r) a.add(d.timed([&] { return d.key(XK_Shift_L); }));
    }
    {
        Action& a = action("load: a click on a row of the entry grid", kFrameMs);
        for (int r = 0; r < rounds; ++r) {
            const QPoint at = cellOf(f->DBGrid2, 2 + r % 5, 1);
            probe.settle();
            a.add(d.timed([&] { return d.click(at); }));
        }
    }
    // A click on an item view starts Qt's delayed scroll to the clicked item
    // (a double-click interval and 100 ms later, so that a double click
    // does not scroll); it does nothing here, the row being in view, but
    // would land in an action measured before then: waited out after the
    // clicks that go before page down and before the delete's 是.
    int delayedScrollMs = 0;
    onGui([&] { delayedScrollMs = QApplication::doubleClickInterval() + 100 + 50; });
    const auto passDelayedScroll = [&] {
        usleep(useconds_t(delayedScrollMs) * 1000);
        probe.settle();
    };
    {
        passDelayedScroll();
        Action& a = action("page down in the entry grid", kFrameMs);
        for (int r = 0; r < rounds; ++r) a.add(d.timed([&] { return d.key(XK_Page_Down); }));
    }
    {
        Action& a = action("add (添加) until its box is shown", kFrameMs);
        const QPoint button = centreOf(f->Button5);
        const QPoint cancel = centreOf(f->Button7);
        for (int r = 0; r < rounds; ++r) {
            // 取消 leaves the loaded row: 添加 takes a new one.
            d.idleSince(d.click(cancel));
            onGui([&] {
                f->DateTimePicker1->setDate(QDate(2024, 6, 15));
                f->RzComboBox2->setEditText(QStringLiteral("王芳"));
                f->RzComboBox3->setEditText(QStringLiteral("A100"));
                f->RzComboBox4->setEditText(QStringLiteral("锁边"));
                f->RzNumericEdit2->setText(QStringLiteral("12"));
                f->RzNumericEdit3->setText(QStringLiteral("1.5"));
            });
            probe.settle();
            a.add(d.timed([&] { return d.click(button); }));
            answerBox(d);
        }
    }
    {
        Action& a = action("save (保存修改) of a loaded row until its box", kFrameMs);
        const QPoint button = centreOf(f->Button6);
        for (int r = 0; r < rounds; ++r) {
            d.idleSince(d.click(cellOf(f->DBGrid2, 3 + r % 4, 1)));
            onGui([&] { f->RzNumericEdit2->setText(QString::number(20 + r)); });
            probe.settle();
            a.add(d.timed([&] { return d.click(button); }));
            answerBox(d);
        }
    }
    {
        Action& question = action("delete (删除选中) until its question", kFrameMs);
        Action& done = action("  its 是 until the box after the delete", kFrameMs);
        const QPoint button = centreOf(f->Button8);
        for (int r = 0; r < rounds; ++r) {
            d.idleSince(d.click(cellOf(f->DBGrid2, 2, 1)));
            passDelayedScroll();
            question.add(d.timed([&] { return d.click(button); }));
            QMessageBox* box = openBox();
            if (!box) throw std::runtime_error("删除选中 asked nothing");
            QWidget* yes = nullptr;
            onGui([&] { yes = box->button(QMessageBox::Yes); });
            if (!yes) throw std::runtime_error("the question has no 是");
            done.add(d.timed([&] { return d.click(centreOf(yes)); }));
            answerBox(d);
        }
    }
    // A price that is there (that of a record two thirds into the file, as
    // the grid shows it), and a number that is nowhere.
    std::string price;
    {
        const auto store = openSqliteStore(s.path);
        price = store->query("select cast(单价 as text) from 信息表 where rowid = (select max(rowid) * 2 / 3 "
                             "from 信息表)",
                             {})
                    ->text(0, 0);
    }
    for (const std::string& needle : {price, std::string("98765.4321")}) {
        Action& a = action("find next of " + needle + (needle == price ? " (there)" : " (nowhere)"), kFrameMs);
        // From the first row: the search goes from the row after the
        // current one to the last.
        d.idleSince(d.click(cellOf(f->DBGrid2, 1, 1)));
        d.idleSince(d.key(XK_Home, XK_Control_L));
        d.idleSince(d.key(XK_f, XK_Control_L));
        QLineEdit* text = nullptr;
        onGui([&] {
            if (QDialog* dlg = f->DBGrid2->findDialog()) {
                text = dlg->findChild<QLineEdit*>(QStringLiteral("FindText"));
                if (text) text->clear();
            }
        });
        if (!text) throw std::runtime_error("Ctrl+F opened no find dialog");
        d.idleSince(d.click(centreOf(text)));
        d.type(needle);
        for (int r = 0; r < rounds; ++r) a.add(d.timed([&] { return d.key(XK_Return); }));
        onGui([&] {
            const auto* status = f->DBGrid2->findDialog()->findChild<QLabel*>(QStringLiteral("FindStatus"));
            a.note = "searched \"" + text->text().toStdString() + "\": " +
                     (status && !status->text().isEmpty() ? status->text().toStdString() : "found") + ", row " +
                     std::to_string(f->DBGrid2->view()->currentIndex().row());
        });
        d.idleSince(d.key(XK_Escape));
    }

    // The statistics page: the month in the middle of the file, queried.
    QString year, month;
    {
        const auto store = openSqliteStore(s.path);
        const auto mid = store->query("select substr(日期,1,7) from 信息表 where rowid = "
                                      "(select max(rowid) / 2 from 信息表)",
                                      {});
        const QString ym = QString::fromStdString(mid->text(0, 0));
        year = ym.left(4);
        month = ym.mid(5, 2);
    }
    QPoint tab;
    onGui([&] {
        QTabBar* bar = f->PageControl1->tabBar();
        tab = bar->mapToGlobal(bar->tabRect(f->PageControl1->indexOf(f->TabSheet2)).center());
    });
    d.idleSince(d.click(tab));
    onGui([&] {
        f->ComboBox1->setCurrentText(year);
        f->ComboBox2->setCurrentText(month);
    });
    Action& query = action("month query (查询) until the summary is shown", kMonthQueryMs);
    {
        const QPoint button = centreOf(f->Button9);
        for (int r = 0; r < rounds; ++r) query.add(d.timed([&] { return d.click(button); }));
        query.note = (year + '-' + month).toStdString();
    }
    {
        Action& a = action("drill-down: a double-click on a summary row", kFrameMs);
        for (int r = 0; r < rounds; ++r) {
            const QPoint at = cellOf(f->DBGrid3, r % 5, 1);
            d.idleSince(d.click(at));
            a.add(d.timed([&] { return d.click(at, 2); }));
        }
        onGui([&] {
            a.note = "detail rows " + std::to_string(f->DBGrid4->view()->model()->rowCount()) + " of summary rows " +
                     std::to_string(f->DBGrid3->view()->model()->rowCount());
        });
    }
    // The month's statement alone, on a connection of its own, in the same
    // run (the window idle meanwhile).
    Action sql{"  its statement alone (the SQL's own time)", kMonthQueryMs, {}};
    {
        const auto store = openSqliteStore(s.path);
        const auto [lower, upper] = beginsWithRange((year + '-' + month).toStdString());
        for (int r = 0; r < rounds; ++r) {
            const auto t0 = bench::now();
            store->query(store->dialect().monthSummary, {Value::text(lower), Value::text(upper)});
            const double ms = bench::seconds(t0) * 1e3;
            sql.add({ms, ms, {}});
        }
    }

    std::printf("%lld records, %d rounds each, pause taken as idle %d ms; load average %s\n",
                (long long)s.records, rounds, kQuietMs, bench::loadAverage().c_str());
    std::printf("  %-46s %15s %15s\n", "from the input", "until idle", "own work");
    std::printf("  %-46s %7s %7s %7s %7s\n", "", "median", "max", "median", "max");
    for (const Action& a : actions) {
        printAction(a);
        if (&a == &query) printAction(sql);
    }
    writeSpans(actions);
}

}  // namespace

int main(int argc, char** argv)
{
    Setup s;
    s.records = bench::rowsFromArgs(argc, argv, 3000000);
    if (argc > 2) s.rounds = std::max(1, std::atoi(argv[2]));
    s.path = bench::copyOfLargeDatabase(s.records, "input");
    // Another copy's changes are not followed: no timer in the measurements.
    QFile follow(QFileInfo(QString::fromStdString(s.path)).dir().filePath(QStringLiteral("follow.off")));
    follow.open(QIODevice::WriteOnly);
    follow.close();

    VirtualScreen screen;
    const std::string probePath = QDir::tempPath().toStdString() + "/quenlow-bench-input-probe";
    Probe probe(probePath);
    setenv("QUENLOW_IDLE_PROBE", probePath.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    QApplication app(argc, argv);
    initApplication();
    const auto t0 = bench::now();
    if (startUp(QString::fromStdString(s.path)) != 0) return 1;
    std::fprintf(stderr, "window started on %lld records in %.2f s\n", (long long)s.records, bench::seconds(t0));
    int code = 0;
    clockid_t gui;
    if (pthread_getcpuclockid(pthread_self(), &gui) != 0) return 1;
    std::thread driver([&] {
        try {
            drive(s, probe, screen.display, gui);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "bench_input: %s\n", e.what());
            code = 1;
        }
        QMetaObject::invokeMethod(qApp, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    });
    QCoreApplication::exec();
    driver.join();
    screen.stop();
    std::fflush(stdout);
    std::_Exit(code);  // the figures are out; the window need not be torn down
}
