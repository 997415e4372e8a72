// The rows of a large table read side by side: worker threads, each on a
// connection of its own, read the keys (after, last] a range at a time and
// hand the ranges over in key order, so that whoever takes them gets the
// rows in the order one whole read gives them.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "data/snapshot.h"
#include "data/store.h"

namespace qu {

class RangeReader {
public:
    // One range of keys as read: the rows whose keys lie in (after, last],
    // or, when the read failed, no rows and the store's reason.
    struct Range {
        int64_t after = 0, last = 0;
        std::unique_ptr<Snapshot> rows;
        std::string failure;
    };

    // At most this many ranges are read or being read beyond the last one
    // taken: the memory a read holds stays a few ranges, however slowly the
    // ranges are taken.
    static constexpr int kAhead = 8;

    // Starts a worker on each of `connections`. `sql` reads the rows of a
    // key range (Dialect::rowsInKeyRange); a range first spans `width`
    // keys and is then sized by the rows the ranges read held, to hold
    // about `rangeRows` rows; one that holds more than twice that many is
    // cut where they end, and the rest of its keys read as the next range.
    // Each range is a statement of its own, so no read stays open between
    // ranges (no writer is held up) and each range holds what was stored
    // when it began. `ready` is called on a worker's thread after each
    // range it read.
    RangeReader(std::vector<std::unique_ptr<Store>> connections, std::string sql, int64_t after, int64_t last,
                double width, int rangeRows, std::function<void()> ready);
    // Stops the workers and waits for them (a range being read is read to
    // its end).
    ~RangeReader();
    RangeReader(const RangeReader&) = delete;
    RangeReader& operator=(const RangeReader&) = delete;

    // The next range in key order once it is read; null while it is not
    // (`wait`: waits until it is) and when every range was taken.
    std::unique_ptr<Range> take(bool wait);
    // Every range up to `last` was taken.
    bool finished() const;
    // Whether a worker may have read the row of `key` already, as it was
    // then: its range is being read or was read, and is not taken yet.
    bool begun(int64_t key) const;
    int threads() const { return int(workers_.size()); }

private:
    enum class State { Waiting, Reading, Read };
    struct Part {
        Part(int64_t a, int64_t l) : after(a), last(l) {}
        int64_t after, last;
        State state = State::Waiting;
        std::unique_ptr<Snapshot> rows;
        std::string failure;
    };
    void work(Store& store);
    // The first range within kAhead of the next one taken that no worker
    // reads yet (a new one at the end when there is room); end() for none.
    std::list<Part>::iterator nextToRead();
    void finish(std::list<Part>::iterator part, std::unique_ptr<Snapshot> rows, std::string failure);

    const std::string sql_;
    const int64_t last_;
    const int rangeRows_;
    const std::function<void()> ready_;
    mutable std::mutex mutex_;
    std::condition_variable work_;  // a range to read, or the end
    std::condition_variable read_;  // a range read
    std::list<Part> parts_;         // the ranges not taken yet, in key order
    int64_t next_;                  // the keys after it are in no range yet
    double width_;
    bool stop_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace qu
