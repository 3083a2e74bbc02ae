/*
 * Moves buffers between two states, writing and reading, and reuses them once their last use is
 * given back. Leaving the writing state fixes the data size at the write position and cuts the
 * stream there, and frames get their length patched in at that moment. A finished buffer goes to a
 * shared ring guarded by a mutex, or to the returning thread's own cache when the ring is full.
 * Taking a buffer tries these in reverse: the thread's cache first, then the ring, then the heap.
 */
#include "net/wire/buffer.h"

#include <array>
#include <mutex>

namespace VlmNET {

// First-in first-out pool of cleared buffers in a fixed ring, so pooling itself never allocates.
struct BufferPool {
    // Guards the ring and head. The count is atomic so that it can also be read without the lock,
    // as a hint; Take and Put do not lock, so their callers hold it.
    std::mutex lock;
    std::array<Buffer*, Buffer::kMaxPooled> ring{};
    int32_t head = 0;
    std::atomic<int32_t> count{0};

    ~BufferPool() { DeleteAll(); }

    Buffer* Take() {
        if (count.load(std::memory_order_relaxed) < 1) return nullptr;
        Buffer* b = ring[head];
        ring[head] = nullptr;
        head = (head + 1) % Buffer::kMaxPooled;
        count.fetch_sub(1, std::memory_order_relaxed);
        return b;
    }
    // False when the pool is full.
    bool Put(Buffer* b) {
        const int32_t n = count.load(std::memory_order_relaxed);
        if (n >= Buffer::kMaxPooled) return false;
        // The next free slot lies count places after head, wrapping round: with head 248 and 3
        // buffers pooled, slots 248, 249 and 0 are in use and (248 + 3) % 250 gives slot 1.
        ring[(head + n) % Buffer::kMaxPooled] = b;
        count.fetch_add(1, std::memory_order_relaxed);
        return true;
    }
    void DeleteAll() {
        while (Buffer* b = Take()) delete b;
        head = 0;
    }
    // Buffer's destructor is private and befriends only BufferPool, so the thread caches delete
    // through here.
    static void Free(Buffer* b) { delete b; }
};

// Buffers given back while the shared pool was full, kept by the thread that gave them back. A
// busy thread (a server loop that holds more frames per pass than the pool keeps) takes them
// again without allocating or locking; a thread's cache dies with it.
struct ThreadBufferCache {
    static constexpr size_t kMax = 2048;
    std::vector<Buffer*> items;

    // Recycle adds only while fewer than kMax are held, so giving a buffer back never reallocates
    // this vector.
    ThreadBufferCache() { items.reserve(kMax); }
    ~ThreadBufferCache();
    ThreadBufferCache(const ThreadBufferCache&) = delete;
    ThreadBufferCache& operator=(const ThreadBufferCache&) = delete;

    void DeleteAll() {
        for (Buffer* b : items) BufferPool::Free(b);
        items.clear();
    }
};

namespace {
BufferPool& Pool() {
    static BufferPool pool;
    return pool;
}

// Set once this thread's cache is destroyed: buffers given back later (by other thread-local
// destructors) are freed instead.
thread_local bool tCacheGone = false;
thread_local ThreadBufferCache tCache;
}  // namespace

ThreadBufferCache::~ThreadBufferCache() {
    DeleteAll();
    tCacheGone = true;
}

Buffer* Buffer::Create() {
    Buffer* b = nullptr;
    if (!tCacheGone && !tCache.items.empty()) {
        b = tCache.items.back();
        tCache.items.pop_back();
        b->useCount_.store(1, std::memory_order_relaxed);
        return b;
    }
    BufferPool& pool = Pool();
    // The unlocked count merely spares the lock when the ring looks empty. Another thread may
    // empty it in between, so Take checks again and a null result falls through to a new buffer.
    if (pool.count.load(std::memory_order_relaxed) > 0) {
        std::lock_guard guard(pool.lock);
        b = pool.Take();
    }
    if (!b) b = new Buffer();
    b->useCount_.store(1, std::memory_order_relaxed);
    return b;
}

bool Buffer::Recycle(bool threadSafe) {
    // acq_rel: the last holder must see every write made by the others before clearing.
    if (useCount_.fetch_sub(1, std::memory_order_acq_rel) - 1 > 0) return false;
    // Clearing comes before pooling, because another thread may take the buffer as soon as it is
    // in the ring.
    Clear();
    BufferPool& pool = Pool();
    // The shared pool comes first; the thread's cache only takes what would be freed.
    if (pool.count.load(std::memory_order_relaxed) >= kMaxPooled && !tCacheGone &&
        tCache.items.size() < ThreadBufferCache::kMax) {
        tCache.items.push_back(this);
        return true;
    }
    bool pooled;
    if (threadSafe) {
        std::lock_guard guard(pool.lock);
        pooled = pool.Put(this);
    } else {
        // The caller already holds the pool lock, and a std::mutex must not be locked twice by one
        // thread.
        pooled = pool.Put(this);
    }
    if (!pooled) BufferPool::Free(this);
    return true;
}

namespace {
template <typename Collection>
void RecycleAll(Collection& buffers, std::mutex& poolLock) {
    std::lock_guard guard(poolLock);
    // Release empties each BufferRef first; otherwise clear() below would run destructors that
    // give the same use back again and lock the mutex held here.
    for (BufferRef& b : buffers)
        if (Buffer* raw = b.Release()) raw->Recycle(false);
    buffers.clear();
}
}  // namespace

void Buffer::Recycle(std::deque<BufferRef>& buffers) { RecycleAll(buffers, Pool().lock); }

void Buffer::Recycle(std::vector<BufferRef>& buffers) { RecycleAll(buffers, Pool().lock); }

void Buffer::ReleaseUnusedMemory() {
    BufferPool& pool = Pool();
    // Reaches only the calling thread's cache; other threads keep theirs.
    if (!tCacheGone) tCache.DeleteAll();
    std::lock_guard guard(pool.lock);
    pool.DeleteAll();
}

int32_t Buffer::poolSize() {
    return Pool().count.load(std::memory_order_relaxed);
}

int32_t Buffer::recycleQueue() {
    return Pool().count.load(std::memory_order_relaxed);
}

void Buffer::Clear() {
    useCount_.store(0, std::memory_order_relaxed);
    dataSize_ = 0;
    if (stream_.capacity() <= kMaxPooledCapacity) {
        stream_.SetLength(0);
        stream_.Seek(0);
    } else {
        // Assigning in place drops the large storage while the reader and writer, which point at
        // this member, stay valid.
        stream_ = ByteStream();
    }
    reader_.ClearFailure();
    writing_ = true;
}

void Buffer::LeaveWriting() {
    writing_ = false;
    // The write position is the end of the data, so seeking back before this call would cut off
    // whatever lies behind.
    dataSize_ = stream_.position();
    // Readers stop at the data, never at bytes left behind by earlier, longer contents.
    stream_.SetLength(dataSize_);
    reader_.ClearFailure();
}

BinaryWriter& Buffer::BeginWriting(bool append) {
    if (!writing_) {
        if (append) {
            // Appending resumes at the recorded end of the data, however far reading had got.
            stream_.Seek(dataSize_);
        } else {
            stream_.Seek(0);
            dataSize_ = 0;
        }
        writing_ = true;
    } else if (!append) {
        stream_.Seek(0);
        dataSize_ = 0;
    }
    return writer_;
}

// Writes from startOffset on, first lengthening a stream that is shorter. Bytes before the offset
// stay, so earlier frames survive.
BinaryWriter& Buffer::BeginWriting(int32_t startOffset) {
    if (startOffset < 0) startOffset = 0;
    if (stream_.position() != startOffset) {
        if (stream_.length() < startOffset) {
            stream_.Seek(stream_.length());
            stream_.SetLength(startOffset);
        }
        stream_.Seek(startOffset);
    }
    dataSize_ = startOffset;
    writing_ = true;
    return writer_;
}

int32_t Buffer::EndWriting() {
    // Does nothing when writing has already ended, so a repeated call keeps the read position.
    if (writing_) {
        LeaveWriting();
        stream_.Seek(0);
    }
    return dataSize_;
}

BinaryReader& Buffer::BeginReading() {
    if (writing_) {
        LeaveWriting();
        stream_.Seek(0);
    }
    return reader_;
}

BinaryReader& Buffer::BeginReading(int32_t startOffset) {
    if (writing_) LeaveWriting();
    stream_.Seek(startOffset);
    return reader_;
}

BinaryWriter& Buffer::BeginPacket(uint8_t id) {
    BinaryWriter& w = BeginWriting(false);
    w.WriteInt32(0);
    w.WriteByte(id);
    return w;
}

BinaryWriter& Buffer::BeginPacket(Packet id, int32_t startOffset) {
    BinaryWriter& w = BeginWriting(startOffset);
    w.WriteInt32(0);
    w.WriteByte(static_cast<uint8_t>(id));
    return w;
}

int32_t Buffer::EndFrame(int32_t startOffset, int32_t readOffset) {
    if (writing_) {
        LeaveWriting();
        stream_.Seek(startOffset);
        // The length leaves out its own 4 bytes. A frame begun at 15 with a 6-byte payload ends at
        // 26, giving 26 - 4 - 15 = 7: the identifier plus payload. The size was recorded before
        // seeking back, so this patch does not change it.
        writer_.WriteInt32(dataSize_ - 4 - startOffset);
        stream_.Seek(readOffset);
    }
    return dataSize_;
}

uint8_t Buffer::PeekByte(int32_t offset) const {
    if (offset < 0 || offset >= size() || offset >= stream_.length()) return 0;
    return stream_.data()[offset];
}

int32_t Buffer::PeekInt(int32_t offset) const {
    // The offset counts from the start of the storage, not from the read position. A 0 can mean
    // too little data as well as a stored zero.
    if (offset < 0 || stream_.length() < 5 || offset + 4 > stream_.length()) return 0;
    const uint8_t* p = stream_.data() + offset;
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 |
                                static_cast<uint32_t>(p[3]) << 24);
}

std::optional<std::vector<uint8_t>> Buffer::PeekBytes(int32_t offset, int32_t length) const {
    // Subtracting keeps a huge length from overflowing: with 10 bytes, offset 8 and length 3, only
    // 2 remain and the result is nullopt.
    if (offset < 0 || length < 0 || stream_.length() - offset < length) return std::nullopt;
    const uint8_t* p = stream_.data() + offset;
    return std::vector<uint8_t>(p, p + length);
}

int32_t Buffer::CopyTo(Buffer& target) {
    BinaryWriter& w = target.BeginWriting(false);
    int32_t n = size();
    // Copies from the read position without moving it, so this buffer can still be read
    // afterwards.
    const int32_t from = stream_.position();
    if (from + n > stream_.length()) n = stream_.length() - from;
    if (n > 0) w.WriteBytes({stream_.data() + from, static_cast<size_t>(n)});
    return target.EndWriting();
}

}  // namespace VlmNET
