// A column of whole numbers held in chunks of a fixed number of rows, each
// chunk as narrow as its values allow (1, 2, 4 or 8 bytes a value).
//
// Growing never copies what is already held (a new chunk is added; only the
// first chunk grows, while it is small), so the memory of a large result is
// its cells plus at most one chunk, also at the peak while it is read. Text
// ids of a column with a few hundred distinct texts take one or two bytes a
// row, a count or an amount of money two or four.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <type_traits>
#include <vector>

#include "data/checked.h"

namespace qu {

enum class Packing {
    Unsigned,  // values 0..2^32-1 (text ids)
    Signed,    // any int64; kNull is read back as kNull at every width
    Raw,       // 64-bit patterns (a double's bits), always 8 bytes
};

namespace packed {

// The stored type of a value `W` bytes wide.
template <Packing P, unsigned W>
using Narrow = std::conditional_t<
    P == Packing::Signed,
    std::conditional_t<W == 1, int8_t, std::conditional_t<W == 2, int16_t, std::conditional_t<W == 4, int32_t, int64_t>>>,
    std::conditional_t<W == 1, uint8_t, std::conditional_t<W == 2, uint16_t, std::conditional_t<W == 4, uint32_t, uint64_t>>>>;

}  // namespace packed

template <Packing P>
class PackedInts {
public:
    static constexpr unsigned kChunkShift = 16;
    static constexpr size_t kChunkRows = size_t(1) << kChunkShift;
    static constexpr int64_t kNull = std::numeric_limits<int64_t>::min();

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    int64_t get(size_t i) const
    {
        QU_CHECK(i < size_);
        const Chunk& c = chunks_[i >> kChunkShift];
        const size_t j = i & (kChunkRows - 1);
        switch (c.width) {
        case 1: return load<Narrow<1>>(c.bytes.get(), j);
        case 2: return load<Narrow<2>>(c.bytes.get(), j);
        case 4: return load<Narrow<4>>(c.bytes.get(), j);
        default: return load<Narrow<8>>(c.bytes.get(), j);
        }
    }

    void set(size_t i, int64_t v)
    {
        QU_CHECK(i < size_);
        Chunk& c = chunks_[i >> kChunkShift];
        if (!fits(c.width, v)) widen(i >> kChunkShift, widthFor(v));
        store(c, i & (kChunkRows - 1), v);
    }

    void push_back(int64_t v)
    {
        // Room in the last chunk and a value of its width: one switch.
        if (size_ < roomEnd_) {
            const size_t j = size_ & (kChunkRows - 1);
            switch (tailWidth_) {
            case 1:
                if (!fitsIn<Narrow<1>>(v)) break;
                storeAs<Narrow<1>>(tail_, j, v);
                ++size_;
                return;
            case 2:
                if (!fitsIn<Narrow<2>>(v)) break;
                storeAs<Narrow<2>>(tail_, j, v);
                ++size_;
                return;
            case 4:
                if (!fitsIn<Narrow<4>>(v)) break;
                storeAs<Narrow<4>>(tail_, j, v);
                ++size_;
                return;
            default:
                storeAs<Narrow<8>>(tail_, j, v);
                ++size_;
                return;
            }
        }
        pushSlow(v);
    }

    // Keeps the first n values.
    void truncate(size_t n)
    {
        if (n >= size_) return;
        size_ = n;
        chunks_.resize((n + kChunkRows - 1) >> kChunkShift);
        noteRoom();
    }

    // Room for `n` values in the first chunk (the chunks after it are
    // always whole): a small result then takes no more than it needs.
    void reserve(size_t n)
    {
        chunks_.reserve((n + kChunkRows - 1) >> kChunkShift);
        if (chunks_.empty() && n > 0) reserveFirst_ = n < kChunkRows ? n : kChunkRows;
    }

    // Drops the values at the ascending places `dead`, keeping the order.
    // A value moving from place `from` to `to` becomes move(value, from, to).
    void sweep(const std::vector<size_t>& dead)
    {
        // The kept runs between the dropped places move down whole: bytes
        // copied where both chunks have the same width.
        if (dead.empty()) return;
        size_t write = dead.front();
        for (size_t d = 0; d < dead.size(); ++d) {
            const size_t first = dead[d] + 1;
            const size_t end = d + 1 < dead.size() ? dead[d + 1] : size_;
            if (end <= first) continue;
            moveDown(first, write, end - first);
            write += end - first;
        }
        truncate(write);
    }
    template <typename Move>
    void sweep(const std::vector<size_t>& dead, Move move)
    {
        if (dead.empty()) return;
        size_t write = dead.front();
        size_t d = 0;
        for (size_t read = dead.front(); read < size_; ++read) {
            if (d < dead.size() && dead[d] == read) {
                ++d;
                continue;
            }
            set(write, move(get(read), read, write));
            ++write;
        }
        truncate(write);
    }

    // The first place in [first, end) whose value satisfies pred, or end;
    // one width dispatch per chunk.
    template <typename Pred>
    size_t findIf(size_t first, size_t end, Pred pred) const
    {
        while (first < end) {
            const size_t k = first >> kChunkShift;
            const size_t base = k << kChunkShift;
            const size_t stop = std::min(end, base + kChunkRows);
            const Chunk& c = chunks_[k];
            size_t hit = stop;
            switch (c.width) {
            case 1: hit = scanChunk<Narrow<1>>(c, base, first, stop, pred); break;
            case 2: hit = scanChunk<Narrow<2>>(c, base, first, stop, pred); break;
            case 4: hit = scanChunk<Narrow<4>>(c, base, first, stop, pred); break;
            default: hit = scanChunk<Narrow<8>>(c, base, first, stop, pred); break;
            }
            if (hit < stop) return hit;
            first = stop;
        }
        return end;
    }

    size_t bytes() const
    {
        size_t n = chunks_.capacity() * sizeof(Chunk);
        for (const Chunk& c : chunks_) n += size_t(c.capacity) * c.width;
        return n;
    }

private:
    template <unsigned W>
    using Narrow = packed::Narrow<P, W>;

    struct Chunk {
        std::unique_ptr<unsigned char[]> bytes;
        uint32_t capacity = 0;
        uint8_t width = 0;
    };

    static constexpr unsigned minWidth() { return P == Packing::Raw ? 8 : 1; }

    size_t firstCapacity() const { return reserveFirst_ ? reserveFirst_ : 16; }

    template <typename T>
    static bool fitsIn(int64_t v)
    {
        if (sizeof(T) == 8) return true;
        if (P == Packing::Unsigned) return v >= 0 && uint64_t(v) <= uint64_t(std::numeric_limits<T>::max());
        // Signed: the narrow type's smallest value stands for kNull.
        return v == kNull || (v > int64_t(std::numeric_limits<T>::min()) && v <= int64_t(std::numeric_limits<T>::max()));
    }
    static bool fits(unsigned width, int64_t v)
    {
        switch (width) {
        case 1: return fitsIn<Narrow<1>>(v);
        case 2: return fitsIn<Narrow<2>>(v);
        case 4: return fitsIn<Narrow<4>>(v);
        default: return true;
        }
    }
    static unsigned widthFor(int64_t v)
    {
        for (unsigned w = minWidth(); w < 8; w *= 2)
            if (fits(w, v)) return w;
        return 8;
    }

    template <typename T>
    static int64_t decode(T raw)
    {
        if (P == Packing::Signed && sizeof(T) < 8 && raw == std::numeric_limits<T>::min()) return kNull;
        return int64_t(raw);
    }
    template <typename T>
    static int64_t load(const unsigned char* p, size_t j)
    {
        T raw;
        std::memcpy(&raw, p + j * sizeof(T), sizeof(T));
        return decode(raw);
    }
    template <typename T>
    static void storeAs(unsigned char* p, size_t j, int64_t v)
    {
        const T raw = P == Packing::Signed && sizeof(T) < 8 && v == kNull ? std::numeric_limits<T>::min() : T(v);
        std::memcpy(p + j * sizeof(T), &raw, sizeof(T));
    }
    static void store(Chunk& c, size_t j, int64_t v)
    {
        switch (c.width) {
        case 1: return storeAs<Narrow<1>>(c.bytes.get(), j, v);
        case 2: return storeAs<Narrow<2>>(c.bytes.get(), j, v);
        case 4: return storeAs<Narrow<4>>(c.bytes.get(), j, v);
        default: return storeAs<Narrow<8>>(c.bytes.get(), j, v);
        }
    }

    template <typename T, typename Pred>
    size_t scanChunk(const Chunk& c, size_t base, size_t first, size_t stop, Pred& pred) const
    {
        const unsigned char* p = c.bytes.get();
        for (size_t i = first; i < stop; ++i) {
            T raw;
            std::memcpy(&raw, p + (i - base) * sizeof(T), sizeof(T));
            if (pred(decode(raw))) return i;
        }
        return stop;
    }

    // Moves the n values from place `from` to the lower place `to`.
    void moveDown(size_t from, size_t to, size_t n)
    {
        while (n > 0) {
            const size_t js = from & (kChunkRows - 1), jd = to & (kChunkRows - 1);
            const size_t part = std::min(n, kChunkRows - std::max(js, jd));
            Chunk& src = chunks_[from >> kChunkShift];
            Chunk& dst = chunks_[to >> kChunkShift];
            if (src.width == dst.width) {
                std::memmove(dst.bytes.get() + jd * dst.width, src.bytes.get() + js * src.width, part * src.width);
            } else {
                for (size_t i = 0; i < part; ++i) set(to + i, get(from + i));
            }
            from += part;
            to += part;
            n -= part;
        }
    }

    // A new chunk, a chunk's first growth or a wider value (kept out of
    // line, so that push_back stays small).
    __attribute__((noinline)) void pushSlow(int64_t v)
    {
        const size_t k = size_ >> kChunkShift;
        const size_t j = size_ & (kChunkRows - 1);
        if (k == chunks_.size()) {
            // A new chunk as wide as the one before: the rows that follow
            // are most likely of the same kind.
            const unsigned width = chunks_.empty() ? minWidth() : chunks_.back().width;
            addChunk(k == 0 ? firstCapacity() : kChunkRows, width);
        }
        Chunk& c = chunks_[k];
        if (j == c.capacity) regrow(c, std::min(kChunkRows, size_t(c.capacity) * 2), c.width);
        if (!fits(c.width, v)) widen(k, widthFor(v));
        store(c, j, v);
        ++size_;
    }

    // The last chunk as push_back writes to it: the end of the places it
    // has room for, its bytes and width.
    void noteRoom()
    {
        roomEnd_ = chunks_.empty() ? 0 : ((chunks_.size() - 1) << kChunkShift) + chunks_.back().capacity;
        tail_ = chunks_.empty() ? nullptr : chunks_.back().bytes.get();
        tailWidth_ = chunks_.empty() ? 0 : chunks_.back().width;
    }

    void addChunk(size_t capacity, unsigned width)
    {
        Chunk c;
        c.bytes.reset(new unsigned char[capacity * width]);
        c.capacity = uint32_t(capacity);
        c.width = uint8_t(width);
        chunks_.push_back(std::move(c));
        noteRoom();
    }

    // The values held in chunk k.
    size_t heldIn(size_t k) const
    {
        const size_t base = k << kChunkShift;
        return size_ > base ? std::min(kChunkRows, size_ - base) : 0;
    }

    void widen(size_t k, unsigned width)
    {
        regrow(chunks_[k], chunks_[k].capacity, width, heldIn(k));
        noteRoom();
    }
    void regrow(Chunk& c, size_t capacity, unsigned width)
    {
        regrow(c, capacity, width, heldIn(size_t(&c - chunks_.data())));
        noteRoom();
    }
    static void regrow(Chunk& c, size_t capacity, unsigned width, size_t held)
    {
        Chunk fresh;
        fresh.bytes.reset(new unsigned char[capacity * width]);
        fresh.capacity = uint32_t(capacity);
        fresh.width = uint8_t(width);
        if (width == c.width) {
            std::memcpy(fresh.bytes.get(), c.bytes.get(), held * width);
        } else {
            for (size_t j = 0; j < held; ++j) {
                int64_t v;
                switch (c.width) {
                case 1: v = load<Narrow<1>>(c.bytes.get(), j); break;
                case 2: v = load<Narrow<2>>(c.bytes.get(), j); break;
                case 4: v = load<Narrow<4>>(c.bytes.get(), j); break;
                default: v = load<Narrow<8>>(c.bytes.get(), j); break;
                }
                store(fresh, j, v);
            }
        }
        c = std::move(fresh);
    }

    std::vector<Chunk> chunks_;
    size_t size_ = 0;
    size_t roomEnd_ = 0;  // size_ below it: the last chunk has room for one more
    unsigned char* tail_ = nullptr;
    unsigned tailWidth_ = 0;
    size_t reserveFirst_ = 0;
};

}  // namespace qu
