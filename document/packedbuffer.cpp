#include "document/packedbuffer.h"

#include "engine/core/tasks.h"

#include <QFileDevice>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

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

// ---- packing -----------------------------------------------------------------

struct PackJob {
    const char* data = nullptr;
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
        out.resize(qsizetype(deflateBound(&z, uLong(bytes)) + 64));
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in));
        z.avail_in = uInt(bytes);
        const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
        size_t produced = 0;
        for (;;) {
            z.next_out = reinterpret_cast<Bytef*>(out.data()) + produced;
            z.avail_out = uInt(size_t(out.size()) - produced);
            const int rc = deflate(&z, flush);
            produced = size_t(out.size()) - z.avail_out;
            if (last ? rc == Z_STREAM_END : (rc == Z_OK && z.avail_in == 0 && z.avail_out > 0)) {
                good = true;
                break;
            }
            if (rc != Z_OK && rc != Z_BUF_ERROR)
                break;
            out.resize(out.size() * 2);
        }
        out.resize(qsizetype(produced));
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
    const char* in = job.data + begin;
    job.sums[i] = adler32_z(1L, reinterpret_cast<const Bytef*>(in), bytes);
    if (!deflatePiece(in, bytes, job.level, i + 1 == job.count, (*job.pieces)[i]))
        job.failed.store(true);
}

// ---- unpacking ------------------------------------------------------------------

struct UnpackJob {
    int fd = -1;
    char* destination = nullptr;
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
    char* out = job.destination + i * job.pieceBytes;
    const bool last = i + 1 == job.count;

    std::unique_ptr<char[]> in(new (std::nothrow) char[size_t(to - from)]);
    if (!in || !readAt(job.fd, from, in.get(), size_t(to - from)))
        return false;
    z_stream z;
    std::memset(&z, 0, sizeof(z));
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
        return false;
    z.next_in = reinterpret_cast<Bytef*>(in.get());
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
    if (good)
        sum = adler32_z(1L, reinterpret_cast<const Bytef*>(out), share);
    return good;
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

bool Pack(const char* data, size_t length, int level, SPacked& out)
{
    out = SPacked();
    if ((!data && length) || length > 0xFFFFFFFFu)
        return false;
    if (level < -1 || level > 9)
        level = Z_DEFAULT_COMPRESSION;
    PackJob job;
    job.data = data;
    job.length = length;
    job.level = level;
    job.count = pieceCount(length, kPieceBytes);
    try {
        out.pieces.resize(job.count);
        job.sums.resize(job.count);
    } catch (const std::bad_alloc&) {
        out = SPacked();
        return false;
    }
    job.pieces = &out.pieces;
    runPieces(taskPackPiece, job);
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
    putBigEndian32(out.head.data(), quint32(length));
    out.head[4] = char(header >> 8);
    out.head[5] = char(header & 0xFF);
    out.tail = QByteArray(4, '\0');
    putBigEndian32(out.tail.data(), quint32(combined(job.sums, length, kPieceBytes)));
    return true;
}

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
    putLittle<quint32>(out, quint32(packed.pieces.size()));
    quint64 end = quint64(packed.head.size());
    for (const QByteArray& p : packed.pieces) {
        end += quint64(p.size());
        putLittle<quint64>(out, end);
    }
    return out;
}

bool UnpackWithIndex(QFileDevice& file, qint64 fileSize, const QByteArray& index, char* destination, size_t length)
{
    const int fd = file.handle();
    if (fd < 0 || !destination || fileSize < kHeadBytes + 4 || index.size() < kIndexHead ||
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

} // namespace PackedBuffer
