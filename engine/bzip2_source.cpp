#include "engine/bzip2_source.h"

#include "engine/compress_error.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace qu::bz {
namespace {

using engine::compress_errc;

// Decoded bytes are kept in chunks of this size; a block keeps at most
// kKeepLimit of them. A larger block (long runs of one byte) is checked
// whole, dropping its bytes, and decoded again as it is handed out.
constexpr std::size_t kChunk = 64 * 1024;
constexpr std::size_t kKeepLimit = 16 * kChunk;
constexpr unsigned kMaxThreads = 8;

[[noreturn]] void Damaged(const std::string& what, std::uint64_t bit) {
    engine::ThrowCompressError(compress_errc::bzip2_error,
                               "the compressed data are damaged (" + what + " at byte " + std::to_string(bit / 8) + ")");
}

[[noreturn]] void Truncated() {
    engine::ThrowCompressError(compress_errc::bzip2_error, "the compressed data end too early (truncated archive)");
}

std::uint32_t Combine(std::uint32_t combined, std::uint32_t blockCrc) {
    return ((combined << 1) | (combined >> 31)) ^ blockCrc;
}

// Buffers handed back for the next block: the same sizes come again and
// again, and fresh large blocks cost page faults. Few are kept, as kept
// buffers add to the memory in use.
template <class Buffer>
class Spares {
public:
    explicit Spares(std::size_t keep) : keep_(keep) {}

    Buffer Take() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (spare_.empty()) return {};
        Buffer b = std::move(spare_.back());
        spare_.pop_back();
        return b;
    }
    void Give(Buffer&& b) {
        if (b.capacity() == 0) return;
        std::lock_guard<std::mutex> lock(mutex_);
        if (spare_.size() < keep_) spare_.push_back(std::move(b));
        b = Buffer();
    }

private:
    const std::size_t keep_;
    std::mutex mutex_;
    std::vector<Buffer> spare_;
};

}  // namespace

struct ParallelDecoder::Job {
    enum class State { waiting, decoding, done };
    struct Chunk {
        std::vector<char> bytes;  // kChunk long
        std::size_t size;
    };

    Piece piece;
    State state = State::waiting;
    BlockDecoder::Status status = BlockDecoder::Status::damaged;
    bool held = true;  // every decoded byte is in chunks
    std::vector<Chunk> chunks;
    std::exception_ptr error;
};

struct ParallelDecoder::Buffers {
    Spares<std::vector<char>> chunks{kKeepLimit / kChunk};  // a block's worth
    Spares<std::vector<std::uint8_t>> streams{2};

    void GiveChunks(Job& job) {
        for (auto& c : job.chunks) this->chunks.Give(std::move(c.bytes));
        job.chunks.clear();
    }
    // Everything a job holds, once it is no longer needed.
    void GiveAll(Job& job) {
        GiveChunks(job);
        streams.Give(std::move(job.piece.wrapped));
    }
};

namespace {

// Decodes a job's one-block stream. Its bytes are kept unless there are
// too many; the stream itself is given back once it decoded soundly and is
// not needed again.
void Decode(ParallelDecoder::Job& job, BlockDecoder& decoder, std::vector<char>& scratch,
            ParallelDecoder::Buffers& buffers) {
    using Status = BlockDecoder::Status;
    const auto& wrapped = job.piece.wrapped;
    decoder.Start(wrapped.data(), wrapped.size());
    Status status = Status::more;
    while (status == Status::more) {
        std::size_t produced = 0;
        if (job.held) {
            if (job.chunks.empty() || job.chunks.back().size == kChunk) {
                if (job.chunks.size() * kChunk >= kKeepLimit) {
                    job.held = false;
                    buffers.GiveChunks(job);
                    continue;
                }
                std::vector<char> bytes = buffers.chunks.Take();
                bytes.resize(kChunk);
                job.chunks.push_back({std::move(bytes), 0});
            }
            auto& chunk = job.chunks.back();
            status = decoder.Step(chunk.bytes.data() + chunk.size, kChunk - chunk.size, produced);
            chunk.size += produced;
        } else {
            scratch.resize(kChunk);
            status = decoder.Step(scratch.data(), kChunk, produced);
        }
    }
    job.status = status;
    if (status != Status::finished) {
        buffers.GiveChunks(job);
        job.held = true;
    } else if (job.held) {
        buffers.streams.Give(std::move(job.piece.wrapped));
    }
}

}  // namespace

unsigned ParallelDecoder::DefaultThreads() {
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp(cores, 1u, kMaxThreads);
}

ParallelDecoder::ParallelDecoder(ByteSpan in, unsigned threads)
    : splitter_(in), threads_(threads == 0 ? DefaultThreads() : threads), buffers_(std::make_unique<Buffers>()) {
    // Besides the block being handed out: one decoding per thread and one
    // ready, so that a thread that finished a quick block can go on while
    // a slow one holds the front. Each more costs a decoded block of memory.
    capacity_ = threads_ == 1 ? 1 : threads_ + 1;
    if (threads_ > 1) {
        workers_.reserve(threads_);
        for (unsigned i = 0; i < threads_; ++i) workers_.emplace_back([this] { Work(); });
    }
}

ParallelDecoder::~ParallelDecoder() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    workReady_.notify_all();
    for (auto& t : workers_) t.join();
}

void ParallelDecoder::Work() {
    BlockDecoder decoder;
    std::vector<char> scratch;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        Job* job = nullptr;
        workReady_.wait(lock, [&] {
            if (stop_) return true;
            for (auto& j : jobs_) {
                if (j->state == Job::State::waiting) {
                    job = j.get();
                    return true;
                }
            }
            return false;
        });
        if (stop_) return;
        job->state = Job::State::decoding;
        lock.unlock();
        try {
            Decode(*job, decoder, scratch, *buffers_);
        } catch (...) {
            job->error = std::current_exception();
        }
        lock.lock();
        job->state = Job::State::done;
        jobDone_.notify_all();
    }
}

BlockDecoder& ParallelDecoder::OwnDecoder() {
    if (!ownDecoder_) ownDecoder_ = std::make_unique<BlockDecoder>();
    return *ownDecoder_;
}

void ParallelDecoder::Refill(std::size_t capacity) {
    // Only this thread adds or removes jobs; the workers read the queue
    // under the lock.
    while (!splitterDone_ && jobs_.size() < capacity) {
        auto job = std::make_unique<Job>();
        job->piece.wrapped = buffers_->streams.Take();
        if (!splitter_.Next(job->piece)) {
            splitterDone_ = true;
            break;
        }
        if (job->piece.kind != Piece::Kind::block) job->state = Job::State::done;
        if (job->piece.kind == Piece::Kind::failure) splitterDone_ = true;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        workReady_.notify_one();
    }
}

void ParallelDecoder::WaitFor(Job& job) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (job.state == Job::State::waiting && workers_.empty()) {
        // No pool: this thread decodes, the same way a worker does.
        job.state = Job::State::decoding;
        lock.unlock();
        try {
            Decode(job, OwnDecoder(), scratch_, *buffers_);
        } catch (...) {
            job.error = std::current_exception();
        }
        lock.lock();
        job.state = Job::State::done;
        return;
    }
    jobDone_.wait(lock, [&] { return job.state == Job::State::done; });
}

std::unique_ptr<ParallelDecoder::Job> ParallelDecoder::PopFront() {
    std::lock_guard<std::mutex> lock(mutex_);
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    return job;
}

void ParallelDecoder::TakeBlock(std::unique_ptr<Job> job) {
    combinedCrc_ = Combine(combinedCrc_, job->piece.blockCrc);
    expectedBit_ = job->piece.endBit;
    current_ = std::move(job);
    chunkIndex_ = 0;
    if (!current_->held) {
        // Checked already; decoded again, a chunk at a time.
        streaming_ = true;
        streamFinished_ = false;
        streamBuffer_.resize(kChunk);
        OwnDecoder().Start(current_->piece.wrapped.data(), current_->piece.wrapped.size());
    }
}

// The front block did not decode on its own: either it is damaged, or a
// false magic number inside it cut it short. Joins it to the pieces that
// follow, one at a time, as long as a block can reach.
void ParallelDecoder::Merge() {
    const Piece& first = jobs_.front()->piece;
    const std::uint64_t reach = MaxBlockBits(first.level);
    std::uint64_t end = first.endBit;
    std::size_t count = 1;
    auto job = std::make_unique<Job>();
    for (;;) {
        if (jobs_.size() <= count) Refill(count + 1);
        // Nothing follows: the input ends inside the block.
        if (jobs_.size() <= count) Truncated();
        Job& next = *jobs_[count];
        if (next.piece.kind == Piece::Kind::failure || next.piece.startBit != end) Damaged("block", first.startBit);
        WaitFor(next);
        // A sound block begins where it should: the one before is damaged.
        if (next.piece.kind == Piece::Kind::block && next.status == BlockDecoder::Status::finished)
            Damaged("block", first.startBit);
        // An end-of-stream magic can be false too, unless nothing follows it.
        if (next.piece.wrapped.empty()) Damaged("block", first.startBit);
        end = next.piece.endBit;
        ++count;
        if (end - first.startBit > reach) Damaged("block", first.startBit);

        // The joined pieces as one block.
        std::vector<std::uint8_t> bits;
        PutStreamHeader(bits, first.level);
        BitWriter w(bits);
        for (std::size_t i = 0; i < count; ++i) {
            const Piece& p = jobs_[i]->piece;
            w.Copy(p.wrapped.data(), 32, p.endBit - p.startBit);
        }
        w.Flush();
        bits.resize(bits.size() + 8);  // readable beyond the last bit
        Piece& joined = job->piece;
        joined = Piece{};
        joined.startBit = first.startBit;
        joined.endBit = end;
        joined.level = first.level;
        joined.blockCrc = StatedBlockCrc(bits.data(), 32);
        WrapBlock(bits.data(), 32, 32 + (end - first.startBit), first.level, joined.wrapped);
        job->chunks.clear();
        job->held = true;
        Decode(*job, OwnDecoder(), scratch_, *buffers_);
        if (job->status == BlockDecoder::Status::finished) {
            for (std::size_t i = 0; i < count; ++i) {
                std::unique_ptr<Job> used = PopFront();
                WaitFor(*used);  // no worker may still read it
                buffers_->GiveAll(*used);
            }
            TakeBlock(std::move(job));
            return;
        }
    }
}

bool ParallelDecoder::Advance() {
    for (;;) {
        if (ended_) return false;
        Refill(capacity_);
        if (jobs_.empty()) Truncated();
        Job& job = *jobs_.front();
        const Piece& piece = job.piece;
        if (piece.kind == Piece::Kind::failure) std::rethrow_exception(piece.error);
        if (piece.startBit != expectedBit_) Damaged("no block", expectedBit_);
        if (piece.kind == Piece::Kind::streamEnd) {
            if (piece.after == Piece::After::truncated) Truncated();
            if (piece.streamCrc != combinedCrc_) Damaged("stream CRC", piece.startBit);
            switch (piece.after) {
                case Piece::After::inputEnds:
                    ended_ = true;
                    buffers_->GiveAll(*PopFront());
                    return false;
                case Piece::After::nextStream:
                    expectedBit_ = piece.endBit;
                    combinedCrc_ = 0;
                    buffers_->GiveAll(*PopFront());
                    continue;
                default:
                    engine::ThrowCompressError(compress_errc::bzip2_error,
                                               "bytes follow the end of the compressed stream (at byte " +
                                                   std::to_string((piece.startBit + 80 + 7) / 8) + ")");
            }
        }
        WaitFor(job);
        if (job.error) std::rethrow_exception(job.error);
        if (job.status != BlockDecoder::Status::finished) {
            Merge();
            return true;
        }
        TakeBlock(PopFront());
        return true;
    }
}

bool ParallelDecoder::Next(const char*& data, std::size_t& size) {
    for (;;) {
        if (current_) {
            if (streaming_) {
                if (!streamFinished_) {
                    std::size_t produced = 0;
                    const auto status = OwnDecoder().Step(streamBuffer_.data(), streamBuffer_.size(), produced);
                    if (status == BlockDecoder::Status::damaged) Damaged("block", current_->piece.startBit);
                    streamFinished_ = status == BlockDecoder::Status::finished;
                    if (produced == 0) continue;
                    data = streamBuffer_.data();
                    size = produced;
                    return true;
                }
                streaming_ = false;
            } else if (chunkIndex_ < current_->chunks.size()) {
                const auto& chunk = current_->chunks[chunkIndex_++];
                if (chunk.size == 0) continue;
                data = chunk.bytes.data();
                size = chunk.size;
                return true;
            }
            buffers_->GiveAll(*current_);
            current_.reset();
        }
        if (!Advance()) return false;
    }
}

std::size_t ParallelDecoder::Read(char* out, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        if (leftSize_ == 0 && !Next(left_, leftSize_)) break;
        const std::size_t k = std::min(n - done, leftSize_);
        std::memcpy(out + done, left_, k);
        left_ += k;
        leftSize_ -= k;
        done += k;
    }
    return done;
}

}  // namespace qu::bz
