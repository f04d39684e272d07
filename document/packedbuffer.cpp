#include "document/packedbuffer.h"

#include "engine/core/imageblocks.h"
#include "engine/core/settings.h"
#include "engine/core/tasks.h"

#include <QFileDevice>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>

#include <fcntl.h>
#include <unistd.h>
#include <libdeflate.h>
#include <zlib.h>

namespace PackedBuffer {

namespace {

constexpr char kMagic[8] = {'L', 'V', 'X', 'P', 'I', 'E', 'C', 'E'};
constexpr quint32 kIndexVersion = 1;
constexpr int kIndexHead = 8 + 4 + 4 + 8 + 8 + 4 + 4;
// Larger pieces than this are not ours: an index asking for them is refused.
constexpr quint64 kLargestPiece = quint64(64) << 20;
constexpr qint64 kHeadBytes = 6; // length and zlib header

size_t pieceCount(size_t length, size_t pieceBytes) { return length == 0 ? 1 : (length + pieceBytes - 1) / pieceBytes; }

// A piece of zeros that takes no memory: its pages are never written, so
// reading them maps the system's one zero page (no allocation that a process
// short of memory could be refused). Not const: a const block would be part
// of the program's file, read from the disk.
alignas(64) char g_zeroPiece[kPieceBytes];
const char* const kZeroPiece = g_zeroPiece;

// Whether length bytes are all zero: 256 bytes a step ORed together, so
// that the first non-zero step ends it.
bool allZero(const char* data, size_t length)
{
    constexpr size_t kStep = 256;
    size_t i = 0;
    for (; i + kStep <= length; i += kStep) {
        quint64 any = 0;
        for (size_t k = 0; k < kStep; k += 8) {
            quint64 v;
            std::memcpy(&v, data + i + k, 8);
            any |= v;
        }
        if (any != 0)
            return false;
    }
    unsigned char any = 0;
    for (; i < length; ++i)
        any |= static_cast<unsigned char>(data[i]);
    return any == 0;
}

// The adler32 of length zero bytes: its first sum stays 1 and its second
// grows by 1 a byte.
uLong adler32OfZeros(size_t length) { return (uLong(length % 65521u) << 16) | 1u; }

// The adler32 of length bytes (zlib's sum; libdeflate's vector code makes it).
uLong adler32Of(const char* data, size_t length) { return uLong(libdeflate_adler32(1u, data, length)); }

quint64 xxh64(const void* data, size_t length, quint64 seed);
quint64 joinedHashes(std::vector<quint64>& hashes, size_t length);

void putBigEndian32(char* at, quint32 v)
{
    at[0] = char(v >> 24);
    at[1] = char(v >> 16);
    at[2] = char(v >> 8);
    at[3] = char(v);
}

quint32 bigEndian32(const unsigned char* at)
{
    return (quint32(at[0]) << 24) | (quint32(at[1]) << 16) | (quint32(at[2]) << 8) | at[3];
}

template <typename T> void putLittle(QByteArray& out, T v)
{
    for (size_t i = 0; i < sizeof(T); ++i)
        out.append(char((quint64(v) >> (8 * i)) & 0xFF));
}

template <typename T> T little(const char* at)
{
    quint64 v = 0;
    for (size_t i = 0; i < sizeof(T); ++i)
        v |= quint64(static_cast<unsigned char>(at[i])) << (8 * i);
    return T(v);
}

// Reads exactly bytes at offset through the descriptor (safe from several
// threads at once).
bool readAt(int fd, qint64 offset, char* to, size_t bytes)
{
    while (bytes > 0) {
        const ssize_t got = ::pread(fd, to, bytes, off_t(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        to += got;
        bytes -= size_t(got);
        offset += got;
    }
    return true;
}

// ---- a thread's own room ------------------------------------------------------------

// Each engine thread makes a piece's input and output in blocks of its own,
// kept for its next piece: no piece touches fresh memory.
struct SThreadRoom {
    std::unique_ptr<char[]> block;
    size_t bytes = 0;
    char* Take(size_t need)
    {
        if (bytes < need) {
            block.reset(new (std::nothrow) char[need]);
            bytes = block ? need : 0;
        }
        return block.get();
    }
};
thread_local SThreadRoom t_input;
thread_local SThreadRoom t_output;

// The rooms of a piece being packed: its input, then room for its deflate
// output (the most any piece can pack to), in one of the engine's kept image
// blocks. Such a block's pages are there already, or, taken fresh, come as
// huge pages (the pool advises them from 4 MB on): the first pack of a
// session then does not touch a thousand fresh pages a thread.
struct SPieceRooms {
    static constexpr size_t kOutputBytes = size_t(kPieceBytes + (kPieceBytes >> 12) + (kPieceBytes >> 14) + 13) + 64;
    char* block = nullptr;
    SPieceRooms() : block(static_cast<char*>(MP_TakeImageBlock(kPieceBytes + kOutputBytes))) {}
    SPieceRooms(const SPieceRooms&) = delete;
    SPieceRooms& operator=(const SPieceRooms&) = delete;
    ~SPieceRooms() { MP_GiveImageBlock(block); }
    char* Input() const { return block; }
    char* Output() const { return block + kPieceBytes; }
};
// The rooms of the pieces of one pack, made as its tasks need them and
// given back to the kept image blocks when the pack ends.
class CPackRooms {
public:
    std::unique_ptr<SPieceRooms> Take()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_idle.empty()) {
                std::unique_ptr<SPieceRooms> rooms = std::move(m_idle.back());
                m_idle.pop_back();
                return rooms;
            }
        }
        std::unique_ptr<SPieceRooms> rooms(new (std::nothrow) SPieceRooms);
        return rooms && rooms->block ? std::move(rooms) : nullptr;
    }
    void Put(std::unique_ptr<SPieceRooms> rooms)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        try {
            m_idle.push_back(std::move(rooms));
        } catch (const std::bad_alloc&) {
            // given back to the pool here
        }
    }

private:
    std::mutex m_mutex;
    std::vector<std::unique_ptr<SPieceRooms>> m_idle;
};

// ---- packing -----------------------------------------------------------------

struct PackJob {
    const char* data = nullptr;           // the bytes, or
    const PieceSource* source = nullptr;  // what makes them piece by piece, or
    bool zeros = false;                   // zero bytes
    size_t length = 0;
    int level = Z_DEFAULT_COMPRESSION;
    size_t count = 0;
    std::vector<QByteArray>* pieces = nullptr;
    std::vector<uLong> sums;
    std::atomic<bool> failed{false};
    // The pieces' hashes of these bytes (Fingerprint()), where asked for.
    const char* hashed = nullptr;
    std::vector<quint64> hashes;
    // Pieces packed, told to a thread that writes them in order.
    std::unique_ptr<std::atomic<bool>[]> done;
    std::mutex doneMutex;
    std::condition_variable doneChanged;
    // Rooms of the pack's own.
    CPackRooms rooms;
};

// Deflates a piece with zlib into `room` where it is large enough (else into
// the thread's own room).
bool zlibDeflatePiece(const char* in, size_t bytes, int level, bool last, QByteArray& out, char* room0,
                      size_t room0Bytes)
{
    z_stream z;
    std::memset(&z, 0, sizeof(z));
    if (deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    bool good = false;
    try {
        // Room for the whole piece at once; a sync flush adds a few bytes.
        size_t room = size_t(deflateBound(&z, uLong(bytes))) + 64;
        char* to = room0 && room0Bytes >= room ? room0 : t_output.Take(room);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in));
        z.avail_in = uInt(bytes);
        const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
        size_t produced = 0;
        while (to) {
            z.next_out = reinterpret_cast<Bytef*>(to) + produced;
            z.avail_out = uInt(room - produced);
            const int rc = deflate(&z, flush);
            produced = room - z.avail_out;
            if (last ? rc == Z_STREAM_END : (rc == Z_OK && z.avail_in == 0 && z.avail_out > 0)) {
                good = true;
                break;
            }
            if (rc != Z_OK && rc != Z_BUF_ERROR)
                break;
            // (Never for a bound this large; kept for safety.)
            std::unique_ptr<char[]> kept(new (std::nothrow) char[produced]);
            if (!kept)
                break;
            std::memcpy(kept.get(), to, produced);
            room *= 2;
            to = t_output.Take(room);
            if (to)
                std::memcpy(to, kept.get(), produced);
        }
        if (good)
            out = QByteArray(to, qsizetype(produced));
    } catch (const std::bad_alloc&) {
        good = false;
    }
    deflateEnd(&z);
    if (!good)
        out = QByteArray();
    return good;
}

// ---- the fast road: libdeflate's blocks joined into one stream ----------------------
//
// libdeflate deflates at level 1 about three times as fast as zlib, but only
// whole streams: its last block is marked final and ends anywhere in its last
// byte. A piece is therefore deflated in chunks small enough that libdeflate
// makes each one block (the first block is the final one exactly when its
// first bit, the final mark, is set); the mark is cleared, the bit where the
// block ends is found, and an empty stored block (as zlib's sync flush writes)
// ends the chunk on a byte boundary. The last chunk of the stream keeps its
// mark. So the stream is one valid zlib stream, read by any inflater, and a
// piece ends on a byte boundary as the pieces' index needs.

// The input of one chunk: below libdeflate's block length at level 1, and at
// most what one stored block holds.
constexpr size_t kChunkBytes = 65535;
// A chunk libdeflate splits into blocks (many short matches) is halved down
// to this; smaller still, the piece goes to zlib.
constexpr size_t kSmallestChunk = 4096;

libdeflate_compressor* threadFastCompressor()
{
    struct SCompressor {
        libdeflate_compressor* c = libdeflate_alloc_compressor(1);
        ~SCompressor() { libdeflate_free_compressor(c); }
    };
    thread_local SCompressor t_compressor;
    return t_compressor.c;
}

libdeflate_decompressor* threadDecompressor();

// Reads a deflate stream's bits, the first bit the lowest of the first byte.
struct SBits {
    const unsigned char* bytes;
    size_t size;
    size_t at = 0; // in bits
    bool failed = false;
    unsigned Take(unsigned n)
    {
        unsigned v = 0;
        for (unsigned i = 0; i < n; ++i, ++at) {
            if (at / 8 >= size) {
                failed = true;
                return 0;
            }
            v |= unsigned((bytes[at / 8] >> (at % 8)) & 1u) << i;
        }
        return v;
    }
};

// The code of the end of block in a dynamic block's header (its value, the
// first bit sent the highest, and its length); false where the header does
// not read.
bool endOfBlockCode(const unsigned char* block, size_t size, unsigned& code, unsigned& length)
{
    static constexpr unsigned char kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    SBits bits{block, size};
    bits.Take(3); // final mark and type
    const unsigned literals = bits.Take(5) + 257;
    const unsigned distances = bits.Take(5) + 1;
    const unsigned lengthCodes = bits.Take(4) + 4;
    unsigned char codeLengths[19] = {};
    for (unsigned i = 0; i < lengthCodes; ++i)
        codeLengths[kOrder[i]] = static_cast<unsigned char>(bits.Take(3));
    if (bits.failed || literals > 286 || distances > 30)
        return false;
    // The code lengths' own canonical code, decoded a bit at a time.
    unsigned count[8] = {};
    for (const unsigned char l : codeLengths)
        ++count[l];
    count[0] = 0;
    unsigned char sorted[19];
    unsigned offsets[9] = {};
    for (unsigned l = 1; l < 8; ++l)
        offsets[l + 1] = offsets[l] + count[l];
    for (unsigned s = 0; s < 19; ++s)
        if (codeLengths[s])
            sorted[offsets[codeLengths[s]]++] = static_cast<unsigned char>(s);
    const auto decode = [&]() -> int {
        int first = 0, index = 0, value = 0;
        for (unsigned l = 1; l < 8; ++l) {
            value |= int(bits.Take(1));
            const int n = int(count[l]);
            if (value - first < n)
                return sorted[index + value - first];
            index += n;
            first = (first + n) << 1;
            value <<= 1;
        }
        return -1;
    };
    unsigned char lengths[286 + 30] = {};
    for (unsigned i = 0; i < literals + distances;) {
        const int symbol = decode();
        if (symbol < 0 || bits.failed)
            return false;
        unsigned repeat = 1;
        unsigned char value = static_cast<unsigned char>(symbol);
        if (symbol == 16) {
            if (i == 0)
                return false;
            value = lengths[i - 1];
            repeat = 3 + bits.Take(2);
        } else if (symbol == 17) {
            value = 0;
            repeat = 3 + bits.Take(3);
        } else if (symbol == 18) {
            value = 0;
            repeat = 11 + bits.Take(7);
        }
        if (bits.failed || i + repeat > literals + distances)
            return false;
        for (; repeat > 0; --repeat)
            lengths[i++] = value;
    }
    length = lengths[256];
    if (length == 0)
        return false;
    unsigned perLength[16] = {};
    for (unsigned s = 0; s < literals; ++s)
        ++perLength[lengths[s]];
    perLength[0] = 0;
    unsigned next = 0;
    for (unsigned l = 1; l < length; ++l)
        next = (next + perLength[l]) << 1;
    for (unsigned s = 0; s < 256; ++s)
        next += lengths[s] == length ? 1 : 0;
    code = next;
    return length <= 15 && code < (1u << length);
}

// Where a block that alone makes up `size` bytes ends (in bits), or 0 where
// that cannot be told from its header (then it is found by inflating it).
size_t blockEnd(const unsigned char* block, size_t size, size_t input)
{
    const unsigned type = (block[0] >> 1) & 3u;
    if (type == 0) {
        // Stored: header, padding, length and its complement, the bytes.
        const size_t stored = size >= 5 ? size_t(block[1]) | size_t(block[2]) << 8 : 0;
        return size == 5 + input && stored == input ? 8 * size : 0;
    }
    unsigned code = 0, length = 0;
    if (type != 2 || !endOfBlockCode(block, size, code, length) || code == 0)
        return 0;
    // The block's last bit sent is the code's lowest; the rest of the byte
    // is zeros. So the last bit set is the code's lowest bit set.
    size_t last = 8 * size;
    while (last > 0 && ((block[(last - 1) / 8] >> ((last - 1) % 8)) & 1u) == 0)
        --last;
    const size_t end = last + size_t(std::countr_zero(code));
    if (last == 0 || end > 8 * size || end <= 8 * (size - 1) || end < length)
        return 0;
    for (unsigned i = 0; i < length; ++i) {
        const size_t bit = end - length + i;
        if (((block[bit / 8] >> (bit % 8)) & 1u) != ((code >> (length - 1 - i)) & 1u))
            return 0;
    }
    return end;
}

// The sync after a block ending with `spare` bits of its last byte free: an
// empty stored block (its 3 header bits in the free bits, or in a byte of
// their own where fewer are free), its length 0 and the length's complement.
size_t appendSync(unsigned char* at, size_t spare)
{
    size_t n = 0;
    if (spare < 3)
        at[n++] = 0;
    at[n++] = 0;
    at[n++] = 0;
    at[n++] = 0xFF;
    at[n++] = 0xFF;
    return n;
}

// Whether the block (its final mark cleared) with the sync after it reads
// back as exactly `input` bytes; the sync for `spare` free bits.
bool readsWithSync(unsigned char* block, size_t size, size_t input, size_t spare)
{
    thread_local std::vector<unsigned char> back;
    libdeflate_decompressor* d = threadDecompressor();
    try {
        back.resize(std::max<size_t>(input, 1));
    } catch (const std::bad_alloc&) {
        return false;
    }
    const size_t sync = appendSync(block + size, spare);
    block[size + sync] = 0x03; // an empty final block ends the trial
    block[size + sync + 1] = 0x00;
    size_t used = 0, made = 0;
    return d &&
           libdeflate_deflate_decompress_ex(d, block, size + sync + 2, back.data(), input, &used, &made) ==
               LIBDEFLATE_SUCCESS &&
           used == size + sync + 2 && made == input;
}

// Deflates `bytes` of input as one or more libdeflate blocks at `to` (room
// bytes), ended by a sync unless `last`; the bytes written, 0 where it
// cannot.
size_t fastChunk(const unsigned char* in, size_t bytes, bool last, unsigned char* to, size_t room)
{
    libdeflate_compressor* c = threadFastCompressor();
    constexpr size_t kSyncAndTrial = 8;
    if (!c || room < kSyncAndTrial)
        return 0;
    const size_t size = bytes > 0 ? libdeflate_deflate_compress(c, in, bytes, to, room - kSyncAndTrial) : 0;
    if (size > 0 && (to[0] & 1u) != 0) {
        // One block.
        if (last)
            return size;
        to[0] &= 0xFE;
        const size_t end = blockEnd(to, size, bytes);
        size_t spare = 8 * size - end;
        if (end == 0) {
            // Where the block ends told by reading it back: with 3 bits or
            // more free in its last byte, or fewer.
            if (readsWithSync(to, size, bytes, 3))
                spare = 3;
            else if (readsWithSync(to, size, bytes, 0))
                spare = 0;
            else
                return 0;
        }
        return size + appendSync(to + size, spare);
    }
    if (bytes / 2 < kSmallestChunk)
        return 0;
    // Several blocks: the halves on their own.
    const size_t half = bytes / 2;
    const size_t first = fastChunk(in, half, false, to, room);
    const size_t second = first ? fastChunk(in + half, bytes - half, last, to + first, room - first) : 0;
    return second ? first + second : 0;
}

// Deflates a piece at level 1 on the fast road into `room`; false where it
// cannot (the caller then deflates it with zlib).
bool fastDeflatePiece(const char* in, size_t bytes, bool last, QByteArray& out, char* room, size_t roomBytes)
{
    if (!room || bytes == 0)
        return false;
    const unsigned char* from = reinterpret_cast<const unsigned char*>(in);
    unsigned char* to = reinterpret_cast<unsigned char*>(room);
    size_t made = 0;
    for (size_t at = 0; at < bytes; at += kChunkBytes) {
        const size_t n = std::min(kChunkBytes, bytes - at);
        const size_t written = fastChunk(from + at, n, last && at + n == bytes, to + made, roomBytes - made);
        if (written == 0)
            return false;
        made += written;
    }
    try {
        out = QByteArray(room, qsizetype(made));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Deflates a piece: at level 1 on the fast road, else (and where the fast
// road cannot) with zlib.
bool deflatePiece(const char* in, size_t bytes, int level, bool last, QByteArray& out, char* room = nullptr,
                  size_t roomBytes = 0)
{
    if (level == 1 && fastDeflatePiece(in, bytes, last, out, room, roomBytes))
        return true;
    return zlibDeflatePiece(in, bytes, level, last, out, room, roomBytes);
}

// A raw deflate piece depends only on its bytes, the level and whether it
// ends the stream: a whole piece of zeros packs alike wherever it stands, so
// it is packed once a level (as the last piece or not) and shared. Empty when
// memory ran out (the caller then packs its own).
// Whole pieces of zeros read from files are kept in mind too (a few, small:
// zeros pack to a few kilobytes at every level but 0), so that the files of
// another session, or of another program's level, are known after their
// first such piece.
struct SZeroPieces {
    std::mutex mutex;
    QByteArray pieces[11][2]; // levels -1..9, not last and last
    static constexpr size_t kReadKept = 4;
    static constexpr size_t kReadLargest = size_t(64) << 10;
    std::vector<QByteArray> read[2];
};
SZeroPieces& zeroPieces()
{
    static SZeroPieces s_zero;
    return s_zero;
}

QByteArray sharedZeroPiece(int level, bool last, char* room, size_t roomBytes)
{
    SZeroPieces& zero = zeroPieces();
    std::lock_guard<std::mutex> lock(zero.mutex);
    QByteArray& piece = zero.pieces[std::clamp(level, -1, 9) + 1][last ? 1 : 0];
    if (piece.isEmpty() && !deflatePiece(kZeroPiece, kPieceBytes, level, last, piece, room, roomBytes))
        piece = QByteArray();
    return piece;
}

// Whether the n bytes are a whole piece of zeros as packed here before (at
// any level), ending the stream where `last`: they inflate to exactly
// kPieceBytes zeros, ending where such a piece must.
bool isSharedZeroPiece(const char* bytes, size_t n, bool last)
{
    SZeroPieces& zero = zeroPieces();
    std::lock_guard<std::mutex> lock(zero.mutex);
    const auto same = [&](const QByteArray& piece) {
        return !piece.isEmpty() && size_t(piece.size()) == n && std::memcmp(piece.constData(), bytes, n) == 0;
    };
    for (const QByteArray (&level)[2] : zero.pieces)
        if (same(level[last ? 1 : 0]))
            return true;
    return std::any_of(zero.read[last].begin(), zero.read[last].end(), same);
}

// Keeps in mind the n bytes read that inflated to a whole piece of zeros.
void noteZeroPieceRead(const char* bytes, size_t n, bool last)
{
    if (n > SZeroPieces::kReadLargest || isSharedZeroPiece(bytes, n, last))
        return;
    SZeroPieces& zero = zeroPieces();
    try {
        QByteArray piece(bytes, qsizetype(n));
        std::lock_guard<std::mutex> lock(zero.mutex);
        std::vector<QByteArray>& read = zero.read[last];
        if (read.size() == SZeroPieces::kReadKept)
            read.erase(read.begin());
        read.push_back(std::move(piece));
    } catch (const std::bad_alloc&) {
        // not kept in mind: the next such piece is inflated
    }
}

void markDone(PackJob& job, size_t i)
{
    if (!job.done)
        return;
    {
        std::lock_guard<std::mutex> lock(job.doneMutex);
        job.done[i].store(true, std::memory_order_release);
    }
    job.doneChanged.notify_one();
}

void packPiece(PackJob& job, size_t i)
{
    if (job.failed.load(std::memory_order_relaxed))
        return; // a piece before failed, or its writing did
    const size_t begin = i * kPieceBytes;
    const size_t bytes = std::min(kPieceBytes, job.length - begin);
    const bool last = i + 1 == job.count;
    if (job.hashed)
        job.hashes[i] = xxh64(job.hashed + begin, bytes, 0);
    std::unique_ptr<SPieceRooms> rooms = job.rooms.Take();
    if (!rooms) {
        job.failed.store(true);
        return;
    }
    char* const output = rooms->Output();
    const size_t outputBytes = SPieceRooms::kOutputBytes;
    const char* in = job.data ? job.data + begin : job.zeros ? kZeroPiece : rooms->Input();
    if (job.source)
        (*job.source)(begin, bytes, const_cast<char*>(in));
    // Zeros are told while the piece is still in the cache.
    const bool zero = job.zeros || allZero(in, bytes);
    QByteArray& piece = (*job.pieces)[i];
    if (zero && bytes == kPieceBytes)
        piece = sharedZeroPiece(job.level, last, output, outputBytes);
    job.sums[i] = zero ? adler32OfZeros(bytes) : adler32Of(in, bytes);
    if (piece.isEmpty() && !deflatePiece(in, bytes, job.level, last, piece, output, outputBytes))
        job.failed.store(true);
    job.rooms.Put(std::move(rooms));
}

void taskPackPiece(TaskFuncParams p)
{
    PackJob& job = *MP_taskArgs<PackJob>(p);
    const size_t i = size_t(p.w[0]);
    packPiece(job, i);
    markDone(job, i);
}

// ---- unpacking ------------------------------------------------------------------

struct UnpackJob {
    int fd = -1;
    char* destination = nullptr;       // the bytes go here, or
    const PieceSink* sink = nullptr;   // piece by piece to it
    size_t length = 0;
    size_t pieceBytes = 0;
    size_t count = 0;
    std::vector<qint64> ends;
    std::vector<uLong> sums;
    std::atomic<bool> failed{false};
};

// The raw deflate decoder of this thread (libdeflate's: it decodes the
// same streams as zlib's inflate to the same bytes, at about twice its
// speed); null when memory runs out.
libdeflate_decompressor* threadDecompressor()
{
    struct SDecompressor {
        libdeflate_decompressor* d = libdeflate_alloc_decompressor();
        ~SDecompressor() { libdeflate_free_decompressor(d); }
    };
    thread_local SDecompressor t_decompressor;
    return t_decompressor.d;
}

// The bytes of an empty final block (fixed codes, only the end of block):
// after a piece that ends on a block boundary they end the stream there.
constexpr char kEmptyFinalBlock[2] = {0x03, 0x00};

// Inflates one piece into its share of the destination. A piece other than
// the last must end on a block boundary without ending the stream; the last
// must end it; both with exactly their share and all their bytes used.
bool inflatePiece(const UnpackJob& job, size_t i, uLong& sum)
{
    const qint64 from = i == 0 ? kHeadBytes : job.ends[i - 1];
    const qint64 to = job.ends[i];
    const size_t bytes = size_t(to - from);
    const size_t share = std::min(job.pieceBytes, job.length - i * job.pieceBytes);
    const bool last = i + 1 == job.count;
    char* const destination = job.destination ? job.destination + i * job.pieceBytes : nullptr;

    char* in = t_input.Take(bytes + sizeof(kEmptyFinalBlock));
    if (!in || !readAt(job.fd, from, in, bytes))
        return false;
    // Where the destination reads as zeros already (memory never written: a
    // weight map nobody painted) only a piece that is not zeros is written.
    const bool zeros = destination && ReadsAsZeros(destination, share);
    const bool whole = job.pieceBytes == kPieceBytes && share == kPieceBytes;
    if (whole && isSharedZeroPiece(in, bytes, last)) {
        // Zeros, known without inflating them.
        sum = adler32OfZeros(share);
        if (destination && !zeros)
            std::memset(destination, 0, share);
        if (job.sink)
            (*job.sink)(i * job.pieceBytes, share, kZeroPiece);
        return true;
    }
    char* out = destination && !zeros ? destination : t_output.Take(std::max<size_t>(share, 1));
    libdeflate_decompressor* decompressor = threadDecompressor();
    if (!out || !decompressor)
        return false;
    // A piece before the last, with an empty final block after it, is a
    // stream of its own that must end just after it: so it ended on a block
    // boundary and did not end the stream itself.
    size_t streamBytes = bytes;
    if (!last) {
        std::memcpy(in + bytes, kEmptyFinalBlock, sizeof(kEmptyFinalBlock));
        streamBytes += sizeof(kEmptyFinalBlock);
    }
    size_t used = 0;
    size_t made = 0;
    if (libdeflate_deflate_decompress_ex(decompressor, in, streamBytes, out, share, &used, &made) !=
            LIBDEFLATE_SUCCESS ||
        used != streamBytes || made != share)
        return false;
    const bool zero = share > 0 && out[0] == 0 && allZero(out, share);
    if (zero && whole)
        noteZeroPieceRead(in, bytes, last);
    sum = zero ? adler32OfZeros(share) : adler32Of(out, share);
    if (zeros && !zero)
        std::memcpy(destination, out, share);
    if (job.sink)
        (*job.sink)(i * job.pieceBytes, share, out);
    return true;
}


void taskUnpackPiece(TaskFuncParams p)
{
    UnpackJob& job = *MP_taskArgs<UnpackJob>(p);
    const size_t i = size_t(p.w[0]);
    if (job.failed.load(std::memory_order_relaxed))
        return;
    if (!inflatePiece(job, i, job.sums[i]))
        job.failed.store(true);
}

// Every piece once through the engine's threads (also while a cancel request
// is set: a save or load needs all of them).
template <typename Job> void runPieces(MP_TaskFunc fn, Job& job)
{
    if (job.count == 1) {
        for (size_t i = 0; i < job.count; ++i)
            fn(MP_makeTask(nullptr, &job, uint64_t(i)));
        return;
    }
    for (size_t i = 0; i < job.count; ++i)
        CKernelThreads::AddTask(fn, MP_makeTask(nullptr, &job, uint64_t(i)));
    CKernelThreads::WaitTasks();
}

uLong combined(const std::vector<uLong>& sums, size_t length, size_t pieceBytes)
{
    uLong sum = adler32(0L, nullptr, 0);
    for (size_t i = 0; i < sums.size(); ++i)
        sum = adler32_combine(sum, sums[i], z_off_t(std::min(pieceBytes, length - i * pieceBytes)));
    return sum;
}

} // namespace

size_t SPacked::Size() const
{
    size_t n = size_t(head.size()) + size_t(tail.size());
    for (const size_t bytes : sizes)
        n += bytes;
    return n;
}

QByteArray SPacked::Joined() const
{
    QByteArray all;
    all.reserve(qsizetype(Size()));
    all += head;
    for (const QByteArray& p : pieces)
        all += p;
    all += tail;
    return all;
}

namespace {

// The pieces packed on the engine's threads and written in order by this
// thread while later ones still pack, each let go once written; false when
// a piece or a write failed (the pieces still packing are then left out).
bool packWhileWriting(PackJob& job, SPacked& out, const std::function<bool(const QByteArray&)>& write)
{
    try {
        job.done.reset(new std::atomic<bool>[job.count]);
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (size_t i = 0; i < job.count; ++i)
        job.done[i].store(false, std::memory_order_relaxed);
    for (size_t i = 0; i < job.count; ++i)
        CKernelThreads::AddTask(taskPackPiece, MP_makeTask(nullptr, &job, uint64_t(i)));
    bool written = write(out.head);
    for (size_t i = 0; i < job.count && written; ++i) {
        {
            std::unique_lock<std::mutex> lock(job.doneMutex);
            job.doneChanged.wait(lock, [&] { return job.done[i].load(std::memory_order_acquire); });
        }
        written = !job.failed.load() && write(out.pieces[i]);
        out.sizes[i] = size_t(out.pieces[i].size());
        out.pieces[i] = QByteArray();
    }
    if (!written)
        job.failed.store(true);
    CKernelThreads::WaitTasks();
    return !job.failed.load();
}

// Readies a pack: the job's pieces and sums, the stream's head.
bool startPack(PackJob& job, int level, SPacked& out, const char* fingerprintOf)
{
    out = SPacked();
    if (job.length > 0xFFFFFFFFu)
        return false;
    if (level < -1 || level > 9)
        level = Z_DEFAULT_COMPRESSION;
    job.level = level;
    job.count = pieceCount(job.length, kPieceBytes);
    try {
        out.pieces.resize(job.count);
        out.sizes.resize(job.count);
        job.sums.resize(job.count);
        if (fingerprintOf) {
            job.hashed = fingerprintOf;
            job.hashes.assign(job.count, 0);
        }
    } catch (const std::bad_alloc&) {
        out = SPacked();
        return false;
    }
    job.pieces = &out.pieces;

    // The zlib header as deflate writes it for this level.
    const int effective = level == Z_DEFAULT_COMPRESSION ? 6 : level;
    const unsigned levelFlags = effective < 2 ? 0 : effective < 6 ? 1 : effective == 6 ? 2 : 3;
    unsigned header = (0x78u << 8) | (levelFlags << 6);
    header += 31 - header % 31;
    out.head = QByteArray(6, '\0');
    putBigEndian32(out.head.data(), quint32(job.length));
    out.head[4] = char(header >> 8);
    out.head[5] = char(header & 0xFF);
    return true;
}

// The stream's tail (the pieces' sums joined) and the fingerprint.
void endPack(PackJob& job, SPacked& out, quint64* fingerprint)
{
    out.tail = QByteArray(4, '\0');
    putBigEndian32(out.tail.data(), quint32(combined(job.sums, job.length, kPieceBytes)));
    if (job.hashed && fingerprint)
        *fingerprint = joinedHashes(job.hashes, job.length);
}

bool packWith(PackJob& job, int level, SPacked& out, SPackSide* side)
{
    if (!startPack(job, level, out, side ? side->fingerprintOf : nullptr))
        return false;
    const bool writing = side && side->write;
    bool good = true;
    bool streamed = false;
    if (job.zeros && !job.hashed) {
        // Every whole piece is the shared one: nothing to spread.
        for (size_t i = 0; i < job.count; ++i)
            packPiece(job, i);
    } else if (writing && job.count > 1 && CKernelThreads::HasWorkers()) {
        good = packWhileWriting(job, out, side->write);
        streamed = true;
    } else {
        runPieces(taskPackPiece, job);
    }
    if (!good || job.failed.load()) {
        out = SPacked();
        return false;
    }
    if (!streamed)
        for (size_t i = 0; i < job.count; ++i)
            out.sizes[i] = size_t(out.pieces[i].size());
    endPack(job, out, side ? &side->fingerprint : nullptr);
    if (writing && !streamed) {
        // Packed first, written now.
        bool written = side->write(out.head);
        for (size_t i = 0; written && i < job.count; ++i) {
            written = side->write(out.pieces[i]);
            out.pieces[i] = QByteArray();
        }
        if (!written) {
            out = SPacked();
            return false;
        }
    }
    if (writing && !side->write(out.tail)) {
        out = SPacked();
        return false;
    }
    return true;
}

} // namespace

bool Pack(const char* data, size_t length, int level, SPacked& out, SPackSide* side)
{
    out = SPacked();
    if (!data && length)
        return false;
    static const char kNothing = 0;
    PackJob job;
    job.data = data ? data : &kNothing;
    job.length = length;
    return packWith(job, level, out, side);
}

bool Pack(size_t length, int level, const PieceSource& source, SPacked& out, SPackSide* side)
{
    out = SPacked();
    if (!source)
        return false;
    PackJob job;
    job.source = &source;
    job.length = length;
    return packWith(job, level, out, side);
}

bool PackZeros(size_t length, int level, SPacked& out, SPackSide* side)
{
    out = SPacked();
    PackJob job;
    job.zeros = true;
    job.length = length;
    return packWith(job, level, out, side);
}

struct CSteppedPack::SState {
    PieceSource source;
    std::function<bool(const QByteArray&)> write;
    PackJob job;
    SPacked packed;
    size_t next = 0;
    bool failed = false;
    bool ended = false;
    quint64 fingerprint = 0;
};

CSteppedPack::CSteppedPack(size_t length, int level, PieceSource source, const char* fingerprintOf,
                           std::function<bool(const QByteArray&)> write)
    : m(std::make_unique<SState>())
{
    m->source = std::move(source);
    m->write = std::move(write);
    m->job.source = &m->source;
    m->job.length = length;
    m->failed = !m->source || !startPack(m->job, level, m->packed, fingerprintOf) || !m->write(m->packed.head);
}

CSteppedPack::~CSteppedPack() = default;

bool CSteppedPack::Step(size_t pieces)
{
    if (m->failed || m->ended)
        return !m->failed;
    PackJob& job = m->job;
    const size_t end = std::min(job.count, m->next + std::max<size_t>(pieces, 1));
    if (end - m->next == 1 || !CKernelThreads::HasWorkers()) {
        for (size_t i = m->next; i < end; ++i)
            packPiece(job, i);
    } else {
        for (size_t i = m->next; i < end; ++i)
            CKernelThreads::AddTask(taskPackPiece, MP_makeTask(nullptr, &job, uint64_t(i)));
        CKernelThreads::WaitTasks();
    }
    // Written in order and let go; only the sizes stay.
    for (size_t i = m->next; i < end && !job.failed.load(); ++i) {
        if (!m->write(m->packed.pieces[i]))
            job.failed.store(true);
        m->packed.sizes[i] = size_t(m->packed.pieces[i].size());
        m->packed.pieces[i] = QByteArray();
    }
    m->next = end;
    m->failed = job.failed.load();
    if (!m->failed && m->next == job.count) {
        endPack(job, m->packed, &m->fingerprint);
        m->failed = !m->write(m->packed.tail);
        m->ended = true;
    }
    return !m->failed;
}

bool CSteppedPack::Finish()
{
    // A piece a thread at a time, each written before the next are packed:
    // no more outputs are held than threads pack.
    const size_t batch = size_t(std::max(1, MP_idealThreadCount));
    while (!m->failed && !m->ended)
        Step(batch);
    return !m->failed;
}
bool CSteppedPack::Done() const { return m->ended && !m->failed; }
bool CSteppedPack::Failed() const { return m->failed; }
const SPacked& CSteppedPack::Packed() const { return m->packed; }
quint64 CSteppedPack::Fingerprint() const { return m->fingerprint; }

QString IndexPath(const QString& dataPath) { return dataPath + QStringLiteral(".pieces"); }

QByteArray Index(const SPacked& packed)
{
    QByteArray out(kMagic, sizeof(kMagic));
    putLittle<quint32>(out, kIndexVersion);
    putLittle<quint32>(out, quint32(kPieceBytes));
    const unsigned char* h = reinterpret_cast<const unsigned char*>(packed.head.constData());
    putLittle<quint64>(out, packed.head.size() == 6 ? bigEndian32(h) : 0);
    putLittle<quint64>(out, packed.Size());
    putLittle<quint32>(out,
                       packed.tail.size() == 4 ? bigEndian32(reinterpret_cast<const unsigned char*>(packed.tail.constData()))
                                               : 0);
    putLittle<quint32>(out, quint32(packed.sizes.size()));
    quint64 end = quint64(packed.head.size());
    for (const size_t bytes : packed.sizes) {
        end += quint64(bytes);
        putLittle<quint64>(out, end);
    }
    return out;
}

namespace {

bool unpackWith(QFileDevice& file, qint64 fileSize, const QByteArray& index, size_t length, char* destination,
                const PieceSink* sink)
{
    const int fd = file.handle();
    if (fd < 0 || (!destination && !sink) || fileSize < kHeadBytes + 4 || index.size() < kIndexHead ||
        std::memcmp(index.constData(), kMagic, 8) != 0)
        return false;
    const char* at = index.constData() + 8;
    const quint32 version = little<quint32>(at);
    const quint64 pieceBytes = little<quint32>(at + 4);
    const quint64 stored = little<quint64>(at + 8);
    const quint64 size = little<quint64>(at + 16);
    const quint32 sum = little<quint32>(at + 24);
    const quint64 count = little<quint32>(at + 28);
    if (version != kIndexVersion || pieceBytes == 0 || pieceBytes > kLargestPiece || stored != quint64(length) ||
        size != quint64(fileSize) || count != pieceCount(length, size_t(pieceBytes)) ||
        quint64(index.size()) != quint64(kIndexHead) + 8 * count)
        return false;

    UnpackJob job;
    job.fd = fd;
    job.destination = destination;
    job.sink = sink;
    job.length = length;
    job.pieceBytes = size_t(pieceBytes);
    job.count = size_t(count);
    try {
        job.ends.resize(job.count);
        job.sums.resize(job.count);
    } catch (const std::bad_alloc&) {
        return false;
    }
    qint64 previous = kHeadBytes;
    for (size_t i = 0; i < job.count; ++i) {
        const quint64 end = little<quint64>(index.constData() + kIndexHead + 8 * i);
        // Every piece holds at least a byte; no piece ends later than its
        // input could have grown to.
        if (end <= quint64(previous) || end > quint64(fileSize) - 4 ||
            end - quint64(previous) > quint64(compressBound(uLong(pieceBytes))) + 64)
            return false;
        job.ends[i] = qint64(end);
        previous = qint64(end);
    }
    if (previous != fileSize - 4)
        return false;

    // The file's own head and stream sum must be the ones the index names.
    unsigned char head[6];
    unsigned char tail[4];
    if (!readAt(fd, 0, reinterpret_cast<char*>(head), 6) || !readAt(fd, fileSize - 4, reinterpret_cast<char*>(tail), 4))
        return false;
    if (bigEndian32(head) != quint32(length) || (head[4] & 0x0F) != Z_DEFLATED || (head[4] >> 4) > 7 ||
        (head[5] & 0x20) != 0 || ((unsigned(head[4]) << 8) | head[5]) % 31 != 0 || bigEndian32(tail) != sum)
        return false;

    runPieces(taskUnpackPiece, job);
    return !job.failed.load() && combined(job.sums, length, job.pieceBytes) == uLong(sum);
}

} // namespace

bool UnpackWithIndex(QFileDevice& file, qint64 fileSize, const QByteArray& index, char* destination, size_t length)
{
    return destination && unpackWith(file, fileSize, index, length, destination, nullptr);
}

bool UnpackWithIndex(QFileDevice& file, qint64 fileSize, const QByteArray& index, size_t length, const PieceSink& sink)
{
    return sink && unpackWith(file, fileSize, index, length, nullptr, &sink);
}

// ---- fingerprints ------------------------------------------------------------------

namespace {

// XXH64 (its published constants, rounds and final mix).
constexpr quint64 kPrime1 = 0x9E3779B185EBCA87ull;
constexpr quint64 kPrime2 = 0xC2B2AE3D27D4EB4Full;
constexpr quint64 kPrime3 = 0x165667B19E3779F9ull;
constexpr quint64 kPrime4 = 0x85EBCA77C2B2AE63ull;
constexpr quint64 kPrime5 = 0x27D4EB2F165667C5ull;

inline quint64 rotl(quint64 v, int r) { return (v << r) | (v >> (64 - r)); }
inline quint64 read64(const unsigned char* p)
{
    quint64 v;
    std::memcpy(&v, p, 8);
    return qFromLittleEndian(v);
}
inline quint32 read32(const unsigned char* p)
{
    quint32 v;
    std::memcpy(&v, p, 4);
    return qFromLittleEndian(v);
}
inline quint64 round64(quint64 acc, quint64 lane) { return rotl(acc + lane * kPrime2, 31) * kPrime1; }
inline quint64 merge64(quint64 acc, quint64 v) { return (acc ^ round64(0, v)) * kPrime1 + kPrime4; }

quint64 xxh64(const void* data, size_t length, quint64 seed)
{
    const unsigned char* p = static_cast<const unsigned char*>(data);
    const unsigned char* end = p + length;
    quint64 h;
    if (length >= 32) {
        quint64 v1 = seed + kPrime1 + kPrime2, v2 = seed + kPrime2, v3 = seed, v4 = seed - kPrime1;
        const unsigned char* limit = end - 32;
        do {
            v1 = round64(v1, read64(p));
            v2 = round64(v2, read64(p + 8));
            v3 = round64(v3, read64(p + 16));
            v4 = round64(v4, read64(p + 24));
            p += 32;
        } while (p <= limit);
        h = rotl(v1, 1) + rotl(v2, 7) + rotl(v3, 12) + rotl(v4, 18);
        h = merge64(merge64(merge64(merge64(h, v1), v2), v3), v4);
    } else {
        h = seed + kPrime5;
    }
    h += quint64(length);
    for (; p + 8 <= end; p += 8)
        h = rotl(h ^ round64(0, read64(p)), 27) * kPrime1 + kPrime4;
    if (p + 4 <= end) {
        h = rotl(h ^ (quint64(read32(p)) * kPrime1), 23) * kPrime2 + kPrime3;
        p += 4;
    }
    for (; p < end; ++p)
        h = rotl(h ^ (quint64(*p) * kPrime5), 11) * kPrime1;
    h ^= h >> 33;
    h *= kPrime2;
    h ^= h >> 29;
    h *= kPrime3;
    h ^= h >> 32;
    return h;
}

struct HashJob {
    const char* data = nullptr;
    size_t length = 0;
    size_t count = 0;
    std::vector<quint64> hashes;
};

void taskHashPiece(TaskFuncParams p)
{
    HashJob& job = *MP_taskArgs<HashJob>(p);
    const size_t i = size_t(p.w[0]);
    const size_t begin = i * kPieceBytes;
    job.hashes[i] = xxh64(job.data + begin, std::min(kPieceBytes, job.length - begin), 0);
}

} // namespace

namespace {

// The pieces' hashes hashed together with the length.
quint64 joinedHashes(std::vector<quint64>& hashes, size_t length)
{
    for (quint64& h : hashes)
        h = qToLittleEndian(h);
    return xxh64(hashes.data(), hashes.size() * sizeof(quint64), quint64(length));
}


} // namespace

quint64 Fingerprint(const char* data, size_t length)
{
    HashJob job;
    job.data = data;
    job.length = data ? length : 0;
    job.count = pieceCount(job.length, kPieceBytes);
    job.hashes.assign(job.count, 0);
    if (job.length > 0)
        runPieces(taskHashPiece, job);
    return joinedHashes(job.hashes, job.length);
}

quint64 FingerprintOfZeros(size_t length)
{
    std::vector<quint64> hashes(pieceCount(length, kPieceBytes), 0);
    if (length > 0) {
        // Every whole piece has the same hash; the last may be shorter.
        const quint64 whole = length >= kPieceBytes ? xxh64(kZeroPiece, kPieceBytes, 0) : 0;
        for (size_t i = 0; i < hashes.size(); ++i) {
            const size_t bytes = std::min(kPieceBytes, length - i * kPieceBytes);
            hashes[i] = bytes == kPieceBytes ? whole : xxh64(kZeroPiece, bytes, 0);
        }
    }
    return joinedHashes(hashes, length);
}

bool ReadsAsZeros(const char* data, size_t length)
{
    if (length == 0)
        return true;
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (!data || pageSize <= 0)
        return false;
    const uintptr_t page = uintptr_t(pageSize);
    const uintptr_t begin = reinterpret_cast<uintptr_t>(data);
    const uintptr_t end = begin + length;
    if (end < begin)
        return false;
    const int fd = ::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // One 64-bit entry a page: bit 63 in memory, bit 62 swapped out.
    constexpr quint64 kInMemory = quint64(1) << 63;
    constexpr quint64 kSwapped = quint64(1) << 62;
    constexpr size_t kBatch = 512;
    quint64 entries[kBatch]; // on the stack: nothing to allocate
    bool zero = true;
    for (uintptr_t p = begin / page, last = (end - 1) / page; zero && p <= last;) {
        const size_t count = size_t(std::min<uintptr_t>(kBatch, last - p + 1));
        char* into = reinterpret_cast<char*>(entries);
        if (!readAt(fd, qint64(p * sizeof(quint64)), into, count * sizeof(quint64))) {
            zero = false;
            break;
        }
        for (size_t i = 0; zero && i < count; ++i) {
            if ((entries[i] & (kInMemory | kSwapped)) == 0)
                continue; // never written, or given back: zeros
            const uintptr_t from = std::max(begin, (p + i) * page);
            const uintptr_t to = std::min(end, (p + i + 1) * page);
            zero = allZero(reinterpret_cast<const char*>(from), size_t(to - from));
        }
        p += count;
    }
    ::close(fd);
    return zero;
}

} // namespace PackedBuffer
