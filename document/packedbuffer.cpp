#include "document/packedbuffer.h"

#include "engine/core/tasks.h"

#include "platform/safesave.h"

#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QSaveFile>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>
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

// ---- pieces of zeros -----------------------------------------------------------------

// A piece's worth of zeros that takes no memory: the block is never written,
// so its pages are the system's one zero page when read (nothing a process
// short of memory could be refused).
const char* zeroBlock()
{
    alignas(64) static char s_zeros[kPieceBytes];
    return s_zeros;
}

bool allZero(const char* data, size_t length);

// adler32 of n zero bytes: its first sum stays 1, its second grows by 1 a byte.
uLong adlerOfZeros(size_t n) { return (uLong(n % 65521u) << 16) | 1u; }

// The packed bytes of whole pieces found to hold only zeros (one for each
// level and piece size met): a piece of the same bytes inflates to the same
// zeros, so it is known without being inflated. Pictures of 8-bit files have
// whole byte planes of them, an unpainted weight map nothing else.
class CZeroPieces
{
public:
    bool Holds(const char* packed, size_t bytes, size_t share) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const SKnown& k : m_known)
            if (k.share == share && size_t(k.packed.size()) == bytes &&
                std::memcmp(k.packed.constData(), packed, bytes) == 0)
                return true;
        return false;
    }
    void Note(const char* packed, size_t bytes, size_t share)
    {
        if (bytes > kLargest || Holds(packed, bytes, share))
            return;
        try {
            SKnown known{QByteArray(packed, qsizetype(bytes)), share};
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_known.size() == kKnown)
                m_known.erase(m_known.begin());
            m_known.push_back(std::move(known));
        } catch (const std::bad_alloc&) {
            // not kept in mind: the next such piece is inflated
        }
    }

private:
    struct SKnown {
        QByteArray packed;
        size_t share = 0;
    };
    static constexpr size_t kKnown = 4;
    // Zeros pack to a few kilobytes at every level but 0 (stored): those
    // are not worth keeping in mind.
    static constexpr size_t kLargest = size_t(64) << 10;
    mutable std::mutex m_mutex;
    std::vector<SKnown> m_known;
};

CZeroPieces& zeroPieces()
{
    static CZeroPieces s_pieces;
    return s_pieces;
}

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
};

bool deflatePiece(const char* in, size_t bytes, int level, bool last, QByteArray& out)
{
    z_stream z;
    std::memset(&z, 0, sizeof(z));
    if (deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    bool good = false;
    try {
        // Room for the whole piece at once; a sync flush adds a few bytes.
        size_t room = size_t(deflateBound(&z, uLong(bytes))) + 64;
        char* to = t_output.Take(room);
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

void taskPackPiece(TaskFuncParams p)
{
    PackJob& job = *MP_taskArgs<PackJob>(p);
    const size_t i = size_t(p.w[0]);
    const size_t begin = i * kPieceBytes;
    const size_t bytes = std::min(kPieceBytes, job.length - begin);
    const char* in = job.data ? job.data + begin : t_input.Take(std::max<size_t>(bytes, 1));
    if (!in) {
        job.failed.store(true);
        return;
    }
    if (job.source)
        (*job.source)(begin, bytes, const_cast<char*>(in));
    else if (job.zeros)
        std::memset(const_cast<char*>(in), 0, bytes);
    job.sums[i] = adler32_z(1L, reinterpret_cast<const Bytef*>(in), bytes);
    if (!deflatePiece(in, bytes, job.level, i + 1 == job.count, (*job.pieces)[i]))
        job.failed.store(true);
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

// Inflates one piece into its share of the destination. A piece other than
// the last must end on a block boundary without ending the stream; the last
// must end it; both with exactly their share and all their bytes used.
bool inflatePiece(const UnpackJob& job, size_t i, uLong& sum)
{
    const qint64 from = i == 0 ? kHeadBytes : job.ends[i - 1];
    const qint64 to = job.ends[i];
    const size_t share = std::min(job.pieceBytes, job.length - i * job.pieceBytes);
    const bool last = i + 1 == job.count;
    char* const destination = job.destination ? job.destination + i * job.pieceBytes : nullptr;

    char* in = t_input.Take(size_t(to - from));
    if (!in || !readAt(job.fd, from, in, size_t(to - from)))
        return false;
    // Where the destination reads as zeros already (memory never written: a
    // weight map nobody painted) only a piece that is not zeros is written.
    const bool zeros = destination && ReadsAsZeros(destination, share);
    // A whole piece of zeros met before is known without being inflated.
    const bool whole = !last && share == job.pieceBytes && share <= kPieceBytes;
    if (whole && zeroPieces().Holds(in, size_t(to - from), share)) {
        sum = adlerOfZeros(share);
        if (destination && !zeros)
            std::memset(destination, 0, share);
        if (job.sink)
            (*job.sink)(i * job.pieceBytes, share, zeroBlock());
        return true;
    }

    char* out = destination && !zeros ? destination : t_output.Take(std::max<size_t>(share, 1));
    if (!out)
        return false;
    z_stream z;
    std::memset(&z, 0, sizeof(z));
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
        return false;
    z.next_in = reinterpret_cast<Bytef*>(in);
    z.avail_in = uInt(to - from);
    z.next_out = reinterpret_cast<Bytef*>(out);
    z.avail_out = uInt(share);
    int rc = inflate(&z, Z_SYNC_FLUSH);
    if (rc == Z_OK && z.avail_in > 0 && z.avail_out == 0) {
        // The share is full: what is left may only be block ends, no data.
        unsigned char spare = 0;
        z.next_out = &spare;
        z.avail_out = 1;
        rc = inflate(&z, Z_SYNC_FLUSH);
        if (z.avail_out == 0)
            rc = Z_DATA_ERROR;
    }
    const bool atBoundary = (z.data_type & 128) != 0 && (z.data_type & 7) == 0;
    const bool good = z.avail_in == 0 && z.total_out == uLong(share) &&
                      (last ? rc == Z_STREAM_END : ((rc == Z_OK || rc == Z_BUF_ERROR) && atBoundary));
    inflateEnd(&z);
    if (!good)
        return false;
    const bool zero = share > 0 && out[0] == 0 && allZero(out, share);
    if (zero && whole)
        zeroPieces().Note(in, size_t(to - from), share);
    sum = zero ? adlerOfZeros(share) : adler32_z(1L, reinterpret_cast<const Bytef*>(out), share);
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
    for (const QByteArray& p : pieces)
        n += size_t(p.size());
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

bool packWith(PackJob& job, int level, SPacked& out)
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
        job.sums.resize(job.count);
    } catch (const std::bad_alloc&) {
        out = SPacked();
        return false;
    }
    job.pieces = &out.pieces;
    if (job.zeros && job.count > 2) {
        // The first whole piece and the last stand for all of them.
        taskPackPiece(MP_makeTask(nullptr, &job, uint64_t(0)));
        taskPackPiece(MP_makeTask(nullptr, &job, uint64_t(job.count - 1)));
        for (size_t i = 1; i + 1 < job.count; ++i) {
            out.pieces[i] = out.pieces[0];
            job.sums[i] = job.sums[0];
        }
    } else {
        runPieces(taskPackPiece, job);
    }
    if (job.failed.load()) {
        out = SPacked();
        return false;
    }
    // The zlib header as deflate writes it for this level.
    const int effective = level == Z_DEFAULT_COMPRESSION ? 6 : level;
    const unsigned levelFlags = effective < 2 ? 0 : effective < 6 ? 1 : effective == 6 ? 2 : 3;
    unsigned header = (0x78u << 8) | (levelFlags << 6);
    header += 31 - header % 31;
    out.head = QByteArray(6, '\0');
    putBigEndian32(out.head.data(), quint32(job.length));
    out.head[4] = char(header >> 8);
    out.head[5] = char(header & 0xFF);
    out.tail = QByteArray(4, '\0');
    putBigEndian32(out.tail.data(), quint32(combined(job.sums, job.length, kPieceBytes)));
    return true;
}

} // namespace

bool Pack(const char* data, size_t length, int level, SPacked& out)
{
    out = SPacked();
    if (!data && length)
        return false;
    static const char kNothing = 0;
    PackJob job;
    job.data = data ? data : &kNothing;
    job.length = length;
    return packWith(job, level, out);
}

bool Pack(size_t length, int level, const PieceSource& source, SPacked& out)
{
    out = SPacked();
    if (!source)
        return false;
    PackJob job;
    job.source = &source;
    job.length = length;
    return packWith(job, level, out);
}

bool PackZeros(size_t length, int level, SPacked& out)
{
    out = SPacked();
    PackJob job;
    job.zeros = true;
    job.length = length;
    return packWith(job, level, out);
}

QString IndexPath(const QString& dataPath) { return dataPath + QStringLiteral(".pieces"); }

namespace {
std::atomic<bool> g_bOldRoad{false};
} // namespace

void UseOldRoad(bool old) { g_bOldRoad.store(old); }
bool OldRoad() { return g_bOldRoad.load(); }

QStringList FilesReplacedWhole()
{
    if (OldRoad())
        return {};
    QStringList names;
    for (const char* pattern : {kImageFilePattern, kWeightFilePattern}) {
        const QString name = QString::asprintf(pattern, 0);
        names << name << IndexPath(name);
    }
    return names;
}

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
    putLittle<quint32>(out, quint32(packed.pieces.size()));
    quint64 end = quint64(packed.head.size());
    for (const QByteArray& p : packed.pieces) {
        end += quint64(p.size());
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

bool allZero(const char* data, size_t length)
{
    static const char kZeros[4096] = {};
    while (length > 0) {
        const size_t n = std::min(length, sizeof(kZeros));
        if (std::memcmp(data, kZeros, n) != 0)
            return false;
        data += n;
        length -= n;
    }
    return true;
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
    const char* const kZeroPiece = zeroBlock();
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

// ---- kept files --------------------------------------------------------------------

namespace {

struct SKeptFile {
    int fd = -1;
    struct stat st {};
    SContent content;
    QByteArray index;
};

constexpr size_t kKeptFiles = 4;

struct SKeptFiles {
    std::mutex mutex;
    std::vector<SKeptFile> files; // the newest last
    ~SKeptFiles()
    {
        for (const SKeptFile& f : files)
            ::close(f.fd);
    }
};

SKeptFiles& keptFiles()
{
    static SKeptFiles s_kept;
    return s_kept;
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The kept file is still the file kept: the same length and time. One whose
// last name has gone (the undo point it was read from, removed by its
// restore) is still whole: nothing can open it to write any more, and it is
// copied from the descriptor held.
bool unchanged(const SKeptFile& f)
{
    struct stat now {};
    return ::fstat(f.fd, &now) == 0 && S_ISREG(now.st_mode) && sameFile(now, f.st) &&
           now.st_size == f.st.st_size && now.st_mtim.tv_sec == f.st.st_mtim.tv_sec &&
           now.st_mtim.tv_nsec == f.st.st_mtim.tv_nsec;
}

// A copy of the kept file at path, all-or-nothing.
bool copyKept(const SKeptFile& f, const QString& path)
{
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || !out.flush())
        return false;
    const int to = out.handle();
    off_t offset = 0;
    bool good = to >= 0;
    while (good && offset < f.st.st_size) {
        const ssize_t n = ::sendfile(to, f.fd, &offset, size_t(std::min<off_t>(f.st.st_size - offset, off_t(1) << 30)));
        if (n < 0 && errno == EINTR)
            continue;
        good = n > 0;
    }
    return lumivex::platform::CommitWhole(out, good);
}

// The kept file at path: a hard link of it renamed into place, else (no
// links on this file system, or no name left to link) a copy.
bool placeKept(const SKeptFile& f, const QString& path)
{
    struct stat there {};
    const QByteArray name = QFile::encodeName(path);
    if (::lstat(name.constData(), &there) == 0 && sameFile(there, f.st))
        return true;
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", f.fd);
    const QByteArray linked = QFile::encodeName(path + QStringLiteral(".taking"));
    ::unlink(linked.constData());
    if (::linkat(AT_FDCWD, self, AT_FDCWD, linked.constData(), AT_SYMLINK_FOLLOW) == 0) {
        if (::rename(linked.constData(), name.constData()) == 0)
            return true;
        ::unlink(linked.constData());
    }
    return copyKept(f, path);
}

// The kept file's index beside path, or no index.
bool placeIndex(const QByteArray& index, const QString& path)
{
    const QString indexPath = IndexPath(path);
    if (index.isEmpty())
        return !QFileInfo::exists(indexPath) || QFile::remove(indexPath);
    QFile present(indexPath);
    if (QFileInfo(indexPath).isFile() && present.size() == index.size() && present.open(QIODevice::ReadOnly) &&
        present.readAll() == index)
        return true;
    present.close();
    QSaveFile out(indexPath);
    return (out.open(QIODevice::WriteOnly) &&
            lumivex::platform::CommitWhole(out, lumivex::platform::WriteAll(out, index))) ||
           !QFileInfo::exists(indexPath) || QFile::remove(indexPath); // a missing index is only slower
}

} // namespace

void KeepFile(const QString& path, const SContent& content, const QByteArray& index)
{
    SKeptFile f;
    f.fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (f.fd < 0)
        return;
    if (::fstat(f.fd, &f.st) != 0 || !S_ISREG(f.st.st_mode)) {
        ::close(f.fd);
        return;
    }
    f.content = content;
    f.index = index;
    SKeptFiles& kept = keptFiles();
    std::lock_guard<std::mutex> lock(kept.mutex);
    for (size_t i = kept.files.size(); i-- > 0;) {
        const SKeptFile& old = kept.files[i];
        if (old.content == content || sameFile(old.st, f.st)) {
            ::close(old.fd);
            kept.files.erase(kept.files.begin() + std::ptrdiff_t(i));
        }
    }
    if (kept.files.size() >= kKeptFiles) {
        ::close(kept.files.front().fd);
        kept.files.erase(kept.files.begin());
    }
    kept.files.push_back(std::move(f));
}

bool TakeOverKeptFile(const SContent& content, const QString& path)
{
    SKeptFiles& kept = keptFiles();
    std::lock_guard<std::mutex> lock(kept.mutex);
    for (size_t i = kept.files.size(); i-- > 0;) {
        const SKeptFile& f = kept.files[i];
        if (!(f.content == content))
            continue;
        if (!unchanged(f)) {
            ::close(f.fd);
            kept.files.erase(kept.files.begin() + std::ptrdiff_t(i));
            return false;
        }
        return placeKept(f, path) && placeIndex(f.index, path);
    }
    return false;
}

void ForgetKeptFiles()
{
    SKeptFiles& kept = keptFiles();
    std::lock_guard<std::mutex> lock(kept.mutex);
    for (const SKeptFile& f : kept.files)
        ::close(f.fd);
    kept.files.clear();
}

} // namespace PackedBuffer
