#include "data/range_reader.h"

#include <algorithm>

namespace qu {

namespace {

// The widest range: far below the keys' limits, so that a range's end is
// never past them.
constexpr double kWidest = double(int64_t(1) << 62);

}  // namespace

RangeReader::RangeReader(std::vector<std::unique_ptr<Store>> connections, std::string sql, int64_t after,
                         int64_t last, double width, int rangeRows, std::function<void()> ready)
    : sql_(std::move(sql)), last_(last), rangeRows_(std::max(1, rangeRows)), ready_(std::move(ready)), next_(after),
      width_(std::clamp(width, 1.0, kWidest))
{
    for (std::unique_ptr<Store>& c : connections)
        workers_.emplace_back([this, store = std::move(c)] { work(*store); });
}

RangeReader::~RangeReader()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    work_.notify_all();
    for (std::thread& t : workers_) t.join();
}

std::list<RangeReader::Part>::iterator RangeReader::nextToRead()
{
    int n = 0;
    for (auto it = parts_.begin(); it != parts_.end() && n < kAhead; ++it, ++n)
        if (it->state == State::Waiting) return it;
    if (n >= kAhead || next_ >= last_) return parts_.end();
    const double room = double(last_) - double(next_);
    const int64_t end = width_ >= room ? last_ : next_ + std::max<int64_t>(1, int64_t(width_));
    parts_.emplace_back(next_, end);
    next_ = end;
    return std::prev(parts_.end());
}

void RangeReader::work(Store& store)
{
    // A range that holds more rows than this is cut where they end.
    const int64_t most = 2 * int64_t(rangeRows_);
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
        auto part = parts_.end();
        work_.wait(lock, [&] { return stop_ || (part = nextToRead()) != parts_.end(); });
        if (stop_) return;
        part->state = State::Reading;
        const int64_t after = part->after, last = part->last;
        lock.unlock();
        std::unique_ptr<Snapshot> rows;
        std::string failure;
        try {
            rows = store.query(sql_, {Value::integer(after), Value::integer(last), Value::integer(most)});
        } catch (const std::exception& e) {
            failure = e.what();
        }
        lock.lock();
        finish(part, std::move(rows), std::move(failure));
        lock.unlock();
        read_.notify_all();
        work_.notify_all();  // a cut range left the rest of its keys to read
        ready_();
        lock.lock();
    }
}

void RangeReader::finish(std::list<Part>::iterator part, std::unique_ptr<Snapshot> rows, std::string failure)
{
    part->state = State::Read;
    part->failure = std::move(failure);
    if (rows) {
        const double got = double(rows->rowCount());
        const double spanned = double(part->last) - double(part->after);
        if (got >= 2.0 * rangeRows_) {
            // Denser than the range was sized for: it ends at the last row
            // read, the rest of its keys is read next.
            const int64_t end = rows->key(rows->rowCount() - 1);
            parts_.emplace(std::next(part), end, part->last);
            width_ = std::clamp(double(rangeRows_) * (double(end) - double(part->after)) / got, 1.0, kWidest);
            part->last = end;
        } else {
            // The next ranges sized by this one's rows; one that held few or
            // none widens the next ones at most eightfold.
            width_ = std::clamp(double(rangeRows_) * spanned / std::max(got, rangeRows_ / 8.0), 1.0, kWidest);
        }
    }
    part->rows = std::move(rows);
}

std::unique_ptr<RangeReader::Range> RangeReader::take(bool wait)
{
    std::unique_lock<std::mutex> lock(mutex_);
    const auto ready = [&] { return parts_.empty() ? next_ >= last_ : parts_.front().state == State::Read; };
    if (wait) read_.wait(lock, ready);
    if (parts_.empty() || parts_.front().state != State::Read) return nullptr;
    Part& p = parts_.front();
    auto range = std::make_unique<Range>(Range{p.after, p.last, std::move(p.rows), std::move(p.failure)});
    parts_.pop_front();
    lock.unlock();
    work_.notify_all();  // room for one more
    return range;
}

bool RangeReader::finished() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return parts_.empty() && next_ >= last_;
}

bool RangeReader::begun(int64_t key) const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    for (const Part& p : parts_)
        if (key > p.after && key <= p.last) return p.state != State::Waiting;
    return false;
}

}  // namespace qu
