#pragma once
// The decompressing source every reader of the archive uses: bzip2 data
// (one stream, or several in a row as parallel compressors write them)
// decoded block by block on a pool of threads, one a core, and handed out
// in order.
//
// - A block's bytes leave the source only once its CRC has matched; a
//   stream's combined CRC is checked at its end.
// - At most a few blocks are in flight, so memory stays the same whatever
//   the size of the input.
// - Errors come in input order, as std::system_error of
//   compress_category(): bzip2_error for damaged or truncated data (raised
//   before any byte of the damaged block), std::bad_alloc when memory runs
//   out.
//
// Plain C++ over standard threads: it builds for the setup program, the
// packer and the fuzz targets alike.

#include "engine/bzip2_blocks.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace qu::bz {

class ParallelDecoder {
public:
    // Decodes the compressed bytes of in, forward, to their end; they must
    // stay until the decoder is done. threads: how many threads decode; 0
    // for one a core; 1 decodes on the calling thread, with no pool.
    explicit ParallelDecoder(ByteSpan in, unsigned threads = 0);
    ~ParallelDecoder();
    ParallelDecoder(const ParallelDecoder&) = delete;
    ParallelDecoder& operator=(const ParallelDecoder&) = delete;

    // The next decoded bytes, valid until the next call; false after the
    // last byte, when every stream has ended soundly and no byte follows.
    bool Next(const char*& data, std::size_t& size);

    // Copies up to n decoded bytes; fewer only at the end. Use either Next
    // or Read on one source, not both.
    std::size_t Read(char* out, std::size_t n);

    std::uint64_t compressedBytes() const { return splitter_.bytesRead(); }
    unsigned threads() const { return threads_; }

    // One a core, at least 1, at most 8.
    static unsigned DefaultThreads();

    struct Job;
    struct Buffers;

private:
    bool Advance();
    void Refill(std::size_t capacity);
    void WaitFor(Job& job);
    void Merge();
    void Work();
    void TakeBlock(std::unique_ptr<Job> job);
    std::unique_ptr<Job> PopFront();
    BlockDecoder& OwnDecoder();

    BlockSplitter splitter_;
    unsigned threads_;
    std::size_t capacity_;
    std::unique_ptr<Buffers> buffers_;

    std::mutex mutex_;
    std::condition_variable workReady_;
    std::condition_variable jobDone_;
    std::deque<std::unique_ptr<Job>> jobs_;  // in input order
    bool stop_ = false;
    bool splitterDone_ = false;

    // What the calling thread is handing out.
    std::unique_ptr<Job> current_;
    std::size_t chunkIndex_ = 0;
    bool streaming_ = false;  // a large block decoded again, piece by piece
    bool streamFinished_ = false;
    std::vector<char> streamBuffer_;
    std::unique_ptr<BlockDecoder> ownDecoder_;
    std::vector<char> scratch_;

    std::uint64_t expectedBit_ = 32;  // where the next piece must begin
    std::uint32_t combinedCrc_ = 0;
    bool ended_ = false;

    const char* left_ = nullptr;  // Read's rest of the last piece
    std::size_t leftSize_ = 0;

    std::vector<std::thread> workers_;
};

}  // namespace qu::bz
