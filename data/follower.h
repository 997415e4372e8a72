// Grids that follow other copies: while this copy is idle, the changes other
// copies saved are taken into the datasets that hold their tables, each
// read again by its key from the change history's rows since the last one
// seen (one row read per change). On a file the engine's change counter
// tells that something changed; on a server the other copies' notices
// (LISTEN/NOTIFY). A change without history rows (another program wrote)
// makes the datasets read their statements again, in the background on a
// connection of its own, and the new rows are swapped in when read.
#pragma once

#include <QObject>
#include <QTimer>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace qu {

class Snapshot;
class TADOConnection;
class TADOQuery;

class ChangeFollower : public QObject {
    Q_OBJECT
public:
    // Follows for `datasets` (all on `connection`); starts at the history's
    // newest row. Looks every `intervalMs`.
    ChangeFollower(TADOConnection* connection, std::vector<TADOQuery*> datasets, int intervalMs = 250,
                   QObject* parent = nullptr);
    ~ChangeFollower() override;

    // Looks once now: takes what other copies changed (tests, and the timer).
    void poll();
    // Off (a very slow network) or on again.
    void setEnabled(bool on);
    bool enabled() const { return timer_.isActive(); }
    // Whether a background read is running.
    bool reading() const { return reading_; }
    // A pause after each background read before its rows are taken (the
    // tests slow it down with it).
    void setReadPause(int ms) { readPauseMs_ = ms; }

signals:
    // After changes of other copies were taken into the datasets.
    void followed();

private:
    void catchUp();
    void readAgainInBackground();
    bool idle() const;

    TADOConnection* conn_;
    std::vector<TADOQuery*> datasets_;
    QTimer timer_;
    int64_t lastSeen_ = 0;
    bool pending_ = false;  // a change seen that could not be taken yet (a dataset was being edited)
    bool reading_ = false;
    int readPauseMs_ = 0;
    std::thread reader_;
};

}  // namespace qu
