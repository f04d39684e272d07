// Data files packed in pieces on every engine thread: the file stays what
// qCompress writes (plain qUncompress and files of earlier saves read), the
// index beside it lets the reader inflate the pieces side by side, and an
// index that does not fit its file is never trusted.

#include "document/series/exposureseries.h"
#include "document/packedbuffer.h"
#include "engine/MP_calc.h"
#include "engine/core/imageblocks.h"
#include "tests/photos.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include <sys/mman.h>
#include <zlib.h>
#include <unistd.h>

namespace {

// Bytes that pack a little (a slow ramp with noise in the low bits), so the
// pieces differ in length.
QByteArray picture(size_t bytes, unsigned seed)
{
    QByteArray data(qsizetype(bytes), Qt::Uninitialized);
    unsigned state = seed;
    for (size_t i = 0; i < bytes; ++i) {
        state = state * 1103515245u + 12345u;
        data[qsizetype(i)] = char(((i / 4096) & 0xF0) | ((state >> 28) & 0x07));
    }
    return data;
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

class PackedBufferTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        compression = MP_UI_GetBufferCompressionMode();
        level = MP_UI_GetCompressionLevel();
        MP_UI_SetBufferCompressionMode(1);
    }
    void TearDown() override
    {
        MP_UI_SetBufferCompressionMode(compression);
        MP_UI_SetCompressionLevel(level);
    }
    QString file() const { return dir.filePath(QStringLiteral("CMap0000.dat")); }
    QString index() const { return PackedBuffer::IndexPath(file()); }

    QTemporaryDir dir;
    int compression = 0;
    int level = 0;
};

// Every level the options offer (and zlib's default), lengths of one piece,
// a piece and a byte, and several pieces with a short last one: the stream
// reads with plain qUncompress and through the pieces, to the same bytes.
TEST_F(PackedBufferTest, PackedStreamReadsWithQUncompressAndThroughItsPieces)
{
    const size_t piece = PackedBuffer::kPieceBytes;
    const struct {
        size_t length;
        int level;
    } cases[] = {{piece, 1}, {piece + 1, 0}, {5 * piece + 12345, 1}, {3 * piece, 5}, {2 * piece + 7, -1}, {100, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.length << " bytes at level " << c.level);
        const QByteArray data = picture(c.length, unsigned(c.length));
        PackedBuffer::SPacked packed;
        ASSERT_TRUE(PackedBuffer::Pack(data.constData(), c.length, c.level, packed));
        EXPECT_EQ(packed.pieces.size(), (c.length + piece - 1) / piece);
        const QByteArray whole = packed.Joined();
        EXPECT_EQ(qUncompress(whole), data);
        if (c.level >= 1) { // stored blocks do not shrink
            EXPECT_LT(size_t(whole.size()), c.length);
        }

        writeFile(file(), whole);
        QFile f(file());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        QByteArray back(qsizetype(c.length), '\0');
        EXPECT_TRUE(PackedBuffer::UnpackWithIndex(f, f.size(), PackedBuffer::Index(packed), back.data(), c.length));
        EXPECT_EQ(back, data);
    }
}

// The data file of a save: qCompress' form with its index beside it when it
// has more than one piece; a later save of one piece takes the index away.
TEST_F(PackedBufferTest, SaveWritesTheIndexBesideAManyPieceFileOnly)
{
    MP_UI_SetCompressionLevel(1);
    const size_t length = 4 * PackedBuffer::kPieceBytes + 999;
    const QByteArray data = picture(length, 7u);
    ASSERT_FALSE(CExposureSeries::SaveDataBuffer(data.constData(), unsigned(length), file()));
    EXPECT_EQ(qUncompress(readFile(file())), data);
    EXPECT_TRUE(QFileInfo(index()).isFile());
    QByteArray back(qsizetype(length), '\0');
    EXPECT_FALSE(CExposureSeries::LoadDataBuffer(back.data(), unsigned(length), file()));
    EXPECT_EQ(back, data);

    const QByteArray small = picture(5000, 8u);
    ASSERT_FALSE(CExposureSeries::SaveDataBuffer(small.constData(), 5000u, file()));
    EXPECT_FALSE(QFileInfo::exists(index()));
    QByteArray smallBack(5000, '\0');
    EXPECT_FALSE(CExposureSeries::LoadDataBuffer(smallBack.data(), 5000u, file()));
    EXPECT_EQ(smallBack, small);
}

// A data file as every earlier save wrote it (one qCompress stream, no
// index) reads unchanged, also with an index of another save left beside it.
TEST_F(PackedBufferTest, FilesOfEarlierSavesReadUnchanged)
{
    const size_t length = 3 * PackedBuffer::kPieceBytes + 5;
    const QByteArray data = picture(length, 11u);
    for (const int compressionLevel : {0, 1, 5}) {
        SCOPED_TRACE(compressionLevel);
        writeFile(file(), qCompress(data, compressionLevel));
        QFile::remove(index());
        QByteArray back(qsizetype(length), '\0');
        EXPECT_FALSE(CExposureSeries::LoadDataBuffer(back.data(), unsigned(length), file()));
        EXPECT_EQ(back, data);

        // The index of a save in pieces of other bytes of the same length.
        const QByteArray other = picture(length, 12u);
        PackedBuffer::SPacked packed;
        ASSERT_TRUE(PackedBuffer::Pack(other.constData(), length, compressionLevel, packed));
        writeFile(index(), PackedBuffer::Index(packed));
        back.fill('\0');
        EXPECT_FALSE(CExposureSeries::LoadDataBuffer(back.data(), unsigned(length), file()));
        EXPECT_EQ(back, data);
    }
}

// An index that does not fit its file is refused by the reader of pieces,
// and the data file still reads whole the plain way.
TEST_F(PackedBufferTest, AnIndexThatDoesNotFitItsFileIsNotTrusted)
{
    MP_UI_SetCompressionLevel(1);
    const size_t length = 4 * PackedBuffer::kPieceBytes + 77;
    const QByteArray data = picture(length, 21u);
    ASSERT_FALSE(CExposureSeries::SaveDataBuffer(data.constData(), unsigned(length), file()));
    const QByteArray good = readFile(index());
    ASSERT_GT(good.size(), 40);
    const auto patched = [&](int at, const QByteArray& bytes) {
        QByteArray i = good;
        i.replace(at, bytes.size(), bytes);
        return i;
    };
    const auto shifted = [&](int piece, int by) {
        QByteArray i = good;
        char* end = i.data() + 40 + 8 * piece;
        quint64 v = 0;
        std::memcpy(&v, end, 8);
        v = quint64(qint64(v) + by);
        std::memcpy(end, &v, 8);
        return i;
    };
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"empty", QByteArray()},
        {"cut", good.left(good.size() - 3)},
        {"other magic", patched(0, "LVXPIECF")},
        {"other version", patched(8, QByteArray("\x02\0\0\0", 4))},
        {"other piece size", patched(12, QByteArray("\0\0\x10\0", 4))},
        {"other file length", patched(24, QByteArray("\x01", 1))},
        {"other stream sum", patched(32, QByteArray("\x5a", 1))},
        {"boundary a byte early", shifted(1, -1)},
        {"boundary a byte late", shifted(2, 1)},
        {"boundary inside a piece", shifted(0, -1000)},
        {"noise", picture(size_t(good.size()), 5u)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile f(file());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        QByteArray back(qsizetype(length), '\0');
        EXPECT_FALSE(PackedBuffer::UnpackWithIndex(f, f.size(), c.bytes, back.data(), length));
        writeFile(index(), c.bytes);
        back.fill('\0');
        EXPECT_FALSE(CExposureSeries::LoadDataBuffer(back.data(), unsigned(length), file()));
        EXPECT_EQ(back, data);
    }
}

// The pieces are checked, not only the index: a data file whose bytes were
// changed inside a piece is refused through the pieces and the plain way.
TEST_F(PackedBufferTest, ADamagedPieceFailsTheRead)
{
    MP_UI_SetCompressionLevel(1);
    const size_t length = 3 * PackedBuffer::kPieceBytes;
    const QByteArray data = picture(length, 31u);
    ASSERT_FALSE(CExposureSeries::SaveDataBuffer(data.constData(), unsigned(length), file()));
    QByteArray bytes = readFile(file());
    bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x10);
    writeFile(file(), bytes);
    QByteArray back(qsizetype(length), '\0');
    EXPECT_TRUE(CExposureSeries::LoadDataBuffer(back.data(), unsigned(length), file()));
}

// A stream whose pieces are made where they are packed is the stream of the
// same bytes packed from memory, at one engine thread and at eight; read
// back through a sink, every byte arrives once, at its offset, and a stream
// whose index does not fit hands nothing over.
TEST_F(PackedBufferTest, PiecesMadeWhereTheyArePackedAndHandedBackAreTheSameStream)
{
    const int threads = MP_UI_GetIdealThreadCount();
    const size_t piece = PackedBuffer::kPieceBytes;
    for (const size_t length : {size_t(0), size_t(100), piece, 3 * piece + 4321}) {
        const QByteArray data = picture(length, unsigned(length) + 3u);
        PackedBuffer::SPacked fromMemory;
        ASSERT_TRUE(PackedBuffer::Pack(data.constData(), length, 1, fromMemory));
        for (const int count : {1, 8}) {
            SCOPED_TRACE(testing::Message() << length << " bytes on " << count << " threads");
            MP_UI_SetIdealThreadCount(count);
            const PackedBuffer::PieceSource source = [&](size_t offset, size_t bytes, char* to) {
                std::memcpy(to, data.constData() + offset, bytes);
            };
            PackedBuffer::SPacked made;
            ASSERT_TRUE(PackedBuffer::Pack(length, 1, source, made));
            EXPECT_EQ(made.Joined(), fromMemory.Joined());

            writeFile(file(), made.Joined());
            QFile f(file());
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            QByteArray back(qsizetype(length), '\0');
            std::vector<std::atomic<int>> arrived(length);
            const PackedBuffer::PieceSink sink = [&](size_t offset, size_t bytes, const char* from) {
                std::memcpy(back.data() + offset, from, bytes);
                for (size_t i = offset; i < offset + bytes; ++i)
                    ++arrived[i];
            };
            EXPECT_TRUE(PackedBuffer::UnpackWithIndex(f, f.size(), PackedBuffer::Index(made), length, sink));
            EXPECT_EQ(back, data);
            EXPECT_TRUE(std::all_of(arrived.begin(), arrived.end(), [](const std::atomic<int>& a) { return a == 1; }));

            QByteArray wrongIndex = PackedBuffer::Index(made);
            wrongIndex[24] = char(wrongIndex[24] ^ 1); // another file length
            bool called = false;
            EXPECT_FALSE(PackedBuffer::UnpackWithIndex(f, f.size(), wrongIndex, length,
                                                       [&](size_t, size_t, const char*) { called = true; }));
            EXPECT_FALSE(called);
        }
    }
    MP_UI_SetIdealThreadCount(threads);
}

// The fingerprint of a buffer of several pieces is the same at any thread
// count and changes with any one bit anywhere (first and last byte, the
// last byte of a piece and the first of the next, the short tail) and with
// the length alone (a zero byte more).
TEST_F(PackedBufferTest, FingerprintsTellEveryChangedBitAndLength)
{
    const int threads = MP_UI_GetIdealThreadCount();
    const size_t piece = PackedBuffer::kPieceBytes;
    const size_t length = 3 * piece + 21;
    QByteArray data = picture(length, 77u);
    MP_UI_SetIdealThreadCount(1);
    const quint64 one = PackedBuffer::Fingerprint(data.constData(), length);
    MP_UI_SetIdealThreadCount(8);
    const quint64 print = PackedBuffer::Fingerprint(data.constData(), length);
    EXPECT_EQ(print, one);
    for (const size_t at : {size_t(0), piece - 1, piece, 2 * piece + 17, length - 3, length - 1}) {
        for (const int bit : {0, 7}) {
            SCOPED_TRACE(testing::Message() << "byte " << at << " bit " << bit);
            data[qsizetype(at)] = char(data[qsizetype(at)] ^ (1 << bit));
            EXPECT_NE(PackedBuffer::Fingerprint(data.constData(), length), print);
            data[qsizetype(at)] = char(data[qsizetype(at)] ^ (1 << bit));
        }
    }
    EXPECT_EQ(PackedBuffer::Fingerprint(data.constData(), length), print);
    QByteArray longer = data + QByteArray(1, '\0');
    EXPECT_NE(PackedBuffer::Fingerprint(longer.constData(), length + 1), print);
    const QByteArray zeros(16, '\0');
    EXPECT_NE(PackedBuffer::Fingerprint(zeros.constData(), 8), PackedBuffer::Fingerprint(zeros.constData(), 16));
    MP_UI_SetIdealThreadCount(threads);
}

} // namespace

namespace {
// Pages of the block the process has in memory.
size_t residentPages(const void* block, size_t bytes)
{
    const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> in((bytes + page - 1) / page);
    if (::mincore(const_cast<void*>(block), bytes, in.data()) != 0)
        return size_t(-1);
    return size_t(std::count_if(in.begin(), in.end(), [](unsigned char c) { return (c & 1) != 0; }));
}
} // namespace

// Memory never written reads as zeros and is found so without being touched
// (no page of it comes into memory); a written page is read, so one byte
// anywhere, also in the last page, makes the block not zero; a page written
// back to zero is zero again. The fingerprint and packed stream of zeros
// made without them are those of the zero bytes, for lengths of one piece,
// two, more, and less.
TEST_F(PackedBufferTest, MemoryNeverWrittenReadsAsZerosWithoutBeingTouched)
{
    const size_t bytes = 3 * PackedBuffer::kPieceBytes + 12345;
    void* mapped = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    char* block = static_cast<char*>(mapped);
    EXPECT_TRUE(PackedBuffer::ReadsAsZeros(block, bytes));
    EXPECT_EQ(residentPages(block, bytes), 0u);
    for (const size_t at : {size_t(0), bytes / 2, bytes - 1}) {
        SCOPED_TRACE(at);
        block[at] = 1;
        EXPECT_FALSE(PackedBuffer::ReadsAsZeros(block, bytes));
        EXPECT_TRUE(PackedBuffer::ReadsAsZeros(block + at + 1, bytes - at - 1)); // after it
        block[at] = 0;
        EXPECT_TRUE(PackedBuffer::ReadsAsZeros(block, bytes));
    }
    EXPECT_TRUE(PackedBuffer::ReadsAsZeros(block, 0));
    ::munmap(mapped, bytes);

    for (const size_t length : {size_t(0), size_t(1), size_t(1000), PackedBuffer::kPieceBytes,
                                PackedBuffer::kPieceBytes + 1, 2 * PackedBuffer::kPieceBytes,
                                3 * PackedBuffer::kPieceBytes + 12345}) {
        SCOPED_TRACE(length);
        const std::vector<char> zeros(length, 0);
        EXPECT_EQ(PackedBuffer::FingerprintOfZeros(length), PackedBuffer::Fingerprint(zeros.data(), length));
        PackedBuffer::SPacked made, packed;
        ASSERT_TRUE(PackedBuffer::PackZeros(length, 1, made));
        ASSERT_TRUE(PackedBuffer::Pack(zeros.data(), length, 1, packed));
        EXPECT_TRUE(made.Joined() == packed.Joined());
        EXPECT_TRUE(PackedBuffer::Index(made) == PackedBuffer::Index(packed));
    }
}

namespace {

// The stream as the plain road makes it, straight from zlib: the length and
// zlib header, every piece deflated on its own (ended on a byte boundary,
// the last one finishing the stream), the adler32 of all.
QByteArray plainStream(const QByteArray& data, int level)
{
    const size_t piece = PackedBuffer::kPieceBytes;
    const size_t length = size_t(data.size());
    QByteArray out(4, '\0');
    for (int k = 0; k < 4; ++k)
        out[k] = char(quint32(length) >> (24 - 8 * k));
    uLongf oneSize = compressBound(1);
    std::vector<Bytef> one(oneSize);
    const Bytef zero = 0;
    compress2(one.data(), &oneSize, &zero, 1, level); // its first two bytes: the header of this level
    out.append(reinterpret_cast<const char*>(one.data()), 2);
    const size_t count = length == 0 ? 1 : (length + piece - 1) / piece;
    for (size_t i = 0; i < count; ++i) {
        const size_t bytes = std::min(piece, length - i * piece);
        z_stream z{};
        EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
        std::vector<Bytef> to(deflateBound(&z, uLong(bytes)) + 64);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData())) + i * piece;
        z.avail_in = uInt(bytes);
        z.next_out = to.data();
        z.avail_out = uInt(to.size());
        EXPECT_EQ(deflate(&z, i + 1 == count ? Z_FINISH : Z_SYNC_FLUSH), i + 1 == count ? Z_STREAM_END : Z_OK);
        out.append(reinterpret_cast<const char*>(to.data()), qsizetype(to.size() - z.avail_out));
        deflateEnd(&z);
    }
    const uLong sum = adler32_z(1L, reinterpret_cast<const Bytef*>(data.constData()), length);
    for (int k = 0; k < 4; ++k)
        out.append(char(quint32(sum) >> (24 - 8 * k)));
    return out;
}

// Pictures made of whole pieces of zeros and of pieces with bytes; the
// last piece may be shorter.
QByteArray piecesOf(const std::vector<char>& kinds, size_t lastBytes)
{
    const size_t piece = PackedBuffer::kPieceBytes;
    QByteArray data;
    for (size_t i = 0; i < kinds.size(); ++i) {
        const size_t bytes = i + 1 == kinds.size() ? lastBytes : piece;
        QByteArray part = kinds[i] == 'p' ? picture(bytes, unsigned(i + 1)) : QByteArray(qsizetype(bytes), '\0');
        if (kinds[i] == '1') // zeros but for the last byte
            part[qsizetype(bytes - 1)] = 1;
        data += part;
    }
    return data;
}

} // namespace

// Whole pieces of zeros are the one zero piece packed once and shared, and
// pieces are written while later ones pack; the stream is the plain one
// (deflated here piece by piece) byte for byte, whether written on the way,
// packed whole or packed as zeros: zero pieces first, last and between, a last piece
// of zeros shorter than the others, a piece that is zero but for its last
// byte, a picture of one piece, at several levels. The fingerprint made in
// the pack's tasks is Fingerprint(), and the index reads the stream back.
TEST_F(PackedBufferTest, ZeroPiecesAreSharedAndTheStreamWrittenOnTheWayIsThePlainOne)
{
    const size_t piece = PackedBuffer::kPieceBytes;
    const struct {
        std::vector<char> kinds; // 'p' bytes, '0' zeros, '1' zeros but the last byte
        size_t lastBytes;
        int level;
    } cases[] = {
        {{'p', '0', '0', 'p', '0'}, 12345, 1},  // a zero piece last and shorter
        {{'0', '0', '0', '0'}, piece, 1},        // zeros only, the last whole
        {{'0', '0', 'p'}, 777, 6},
        {{'p', '1', '0', '1'}, piece, 1},        // zero but for the last byte
        {{'0'}, piece, 1},                       // one piece, of zeros
        {{'0'}, 1000, 1},
        {{'p', '0', '0'}, piece - 1, -1},
        {{'0', 'p', '0', '0'}, piece, 0},        // stored blocks
    };
    for (const auto& c : cases) {
        const QByteArray data = piecesOf(c.kinds, c.lastBytes);
        const size_t length = size_t(data.size());
        SCOPED_TRACE(testing::Message() << std::string(c.kinds.begin(), c.kinds.end()) << ", last " << c.lastBytes
                                        << " bytes, level " << c.level);
        const QByteArray plain = plainStream(data, c.level);
        ASSERT_EQ(qUncompress(plain), data);

        QByteArray written;
        PackedBuffer::SPackSide side;
        side.write = [&](const QByteArray& part) {
            written += part;
            return true;
        };
        side.fingerprintOf = data.constData();
        PackedBuffer::SPacked packed;
        ASSERT_TRUE(PackedBuffer::Pack(data.constData(), length, c.level, packed, &side));
        EXPECT_EQ(side.fingerprint, PackedBuffer::Fingerprint(data.constData(), length));

        PackedBuffer::SPacked whole;
        ASSERT_TRUE(PackedBuffer::Pack(data.constData(), length, c.level, whole));
        EXPECT_TRUE(written == whole.Joined());
        EXPECT_EQ(packed.Size(), size_t(whole.Joined().size()));
        EXPECT_TRUE(qUncompress(written) == data);
        // Level 1 takes libdeflate's road (its own bytes); every other
        // level's stream is zlib's piece by piece.
        if (c.level != 1) {
            EXPECT_TRUE(written == plain);
        }
        EXPECT_TRUE(PackedBuffer::Index(whole) == PackedBuffer::Index(packed));
        // Every whole piece of zeros is the one packed before (as the last
        // piece or not), not packed again.
        const char* shared[2] = {nullptr, nullptr};
        for (size_t i = 0; i < c.kinds.size(); ++i) {
            if (c.kinds[i] != '0' || (i + 1 == c.kinds.size() && c.lastBytes != piece))
                continue;
            const char*& one = shared[i + 1 == c.kinds.size() ? 1 : 0];
            if (!one)
                one = whole.pieces[i].constData();
            EXPECT_EQ(whole.pieces[i].constData(), one) << "piece " << i;
        }
        if (std::all_of(c.kinds.begin(), c.kinds.end(), [](char k) { return k == '0'; })) {
            PackedBuffer::SPacked zeros;
            ASSERT_TRUE(PackedBuffer::PackZeros(length, c.level, zeros));
            EXPECT_TRUE(zeros.Joined() == whole.Joined());
        }

        writeFile(file(), whole.Joined());
        QFile f(file());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        QByteArray back(qsizetype(length), '\x55');
        EXPECT_TRUE(PackedBuffer::UnpackWithIndex(f, f.size(), PackedBuffer::Index(packed), back.data(), length));
        EXPECT_TRUE(back == data);
    }
}

// The first piece is written while the last one is still packing (the
// last piece's bytes are made only once the first has reached the file);
// a write that fails cancels the pack: nothing is written after it, the
// pack fails and the stream is empty.
TEST_F(PackedBufferTest, PiecesAreWrittenWhileLaterOnesPackAndAFailedWriteCancelsThePack)
{
    const size_t piece = PackedBuffer::kPieceBytes;
    const size_t length = 6 * piece + 99;
    const QByteArray data = picture(length, 11u);
    std::atomic<bool> firstWritten{false};
    std::atomic<bool> waitedInVain{false};
    const PackedBuffer::PieceSource source = [&](size_t offset, size_t bytes, char* to) {
        if (offset == 6 * piece) {
            QElapsedTimer t;
            t.start();
            while (!firstWritten.load() && t.elapsed() < 10000)
                QThread::msleep(1);
            waitedInVain = !firstWritten.load();
        }
        std::memcpy(to, data.constData() + offset, bytes);
    };
    QByteArray written;
    int parts = 0;
    PackedBuffer::SPackSide side;
    side.write = [&](const QByteArray& part) {
        written += part;
        if (++parts == 2)
            firstWritten = true;
        return true;
    };
    PackedBuffer::SPacked packed;
    ASSERT_TRUE(PackedBuffer::Pack(length, 1, source, packed, &side));
    EXPECT_FALSE(waitedInVain.load());
    PackedBuffer::SPacked whole;
    ASSERT_TRUE(PackedBuffer::Pack(data.constData(), length, 1, whole));
    EXPECT_TRUE(written == whole.Joined());
    EXPECT_TRUE(qUncompress(written) == data);

    for (const int failing : {1, 2, 4, 9}) { // the head, pieces, the tail
        SCOPED_TRACE(failing);
        int calls = 0;
        side.write = [&](const QByteArray&) { return ++calls < failing; };
        PackedBuffer::SPacked cancelled;
        EXPECT_FALSE(PackedBuffer::Pack(data.constData(), length, 1, cancelled, &side));
        EXPECT_EQ(calls, failing);
        EXPECT_TRUE(cancelled.IsEmpty());
        EXPECT_TRUE(cancelled.pieces.empty());
    }
}

// A pack's rooms come from the engine's kept image blocks (whose pages are
// there already, where a thread's first rooms would be fresh memory the
// system must clear page by page) and are given back when it ends: with
// none kept before, blocks for the pieces are kept after it, and none is
// still taken.
TEST_F(PackedBufferTest, APacksRoomsAreKeptImageBlocksGivenBackWhenItEnds)
{
    const size_t length = 5 * PackedBuffer::kPieceBytes + 3;
    const QByteArray data = picture(length, 5u);
    const PackedBuffer::PieceSource source = [&](size_t offset, size_t bytes, char* to) {
        std::memcpy(to, data.constData() + offset, bytes);
    };
    MP_ReleaseImageBlocks();
    const size_t taken = MP_TakenImageBlockBytes();
    PackedBuffer::SPacked packed;
    ASSERT_TRUE(PackedBuffer::Pack(length, 1, source, packed));
    EXPECT_EQ(MP_TakenImageBlockBytes(), taken);
    EXPECT_GE(MP_KeptImageBlockBytes(), 2 * PackedBuffer::kPieceBytes); // a piece's input and output at least
    EXPECT_EQ(qUncompress(packed.Joined()), data);
    MP_ReleaseImageBlocks();
}

// Whole pieces of zeros packed here are read back without being inflated,
// as the zeros they are: into memory and piece by piece, first, between and
// last, beside a piece that is zero but for its last byte, at two levels.
TEST_F(PackedBufferTest, ZeroPiecesReadBackAsTheirZeros)
{
    const size_t piece = PackedBuffer::kPieceBytes;
    for (const int level : {1, 6}) {
        SCOPED_TRACE(level);
        const QByteArray data = piecesOf({'0', 'p', '0', '1', '0'}, piece);
        PackedBuffer::SPacked packed;
        ASSERT_TRUE(PackedBuffer::Pack(data.constData(), size_t(data.size()), level, packed));
        writeFile(file(), packed.Joined());
        QFile f(file());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        QByteArray back(data.size(), '\x55');
        EXPECT_TRUE(PackedBuffer::UnpackWithIndex(f, f.size(), PackedBuffer::Index(packed), back.data(), size_t(data.size())));
        EXPECT_TRUE(back == data);
        QByteArray pieces(data.size(), '\x55');
        EXPECT_TRUE(PackedBuffer::UnpackWithIndex(f, f.size(), PackedBuffer::Index(packed), size_t(data.size()),
                                                  [&](size_t offset, size_t bytes, const char* from) {
                                                      std::memcpy(pieces.data() + offset, from, bytes);
                                                  }));
        EXPECT_TRUE(pieces == data);
    }
}

// Whole pieces of zeros (the low byte planes of a picture from an 8-bit file,
// an unpainted weight map) read back as zeros once one has been inflated:
// memory never written stays untouched where they land, memory holding
// anything else gets its zeros, a sink gets them too; a piece of zeros but
// for one byte, and a damaged piece of zeros, are not taken for one.
TEST_F(PackedBufferTest, PiecesOfZerosReadBackWithoutTouchingMemoryNeverWritten)
{
    const size_t piece = PackedBuffer::kPieceBytes;
    const size_t length = 6 * piece + 1000; // pieces 0, 2, 4, 5 and the short last one zeros
    QByteArray data(qsizetype(length), '\0');
    const QByteArray ramp = picture(piece, 5u);
    std::memcpy(data.data() + piece, ramp.constData(), piece);
    data[qsizetype(4 * piece - 1)] = 1; // piece 3: zeros but for its last byte
    for (const int level : {1, 0, 6}) {
        SCOPED_TRACE(testing::Message() << "level " << level);
        PackedBuffer::SPacked packed;
        ASSERT_TRUE(PackedBuffer::Pack(data.constData(), length, level, packed));
        writeFile(file(), packed.Joined());
        const QByteArray index = PackedBuffer::Index(packed);
        QFile f(file());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        for (int round = 0; round < 2; ++round) { // the second one with the zero piece known
            QByteArray back(qsizetype(length), char(0x55));
            EXPECT_TRUE(PackedBuffer::UnpackWithIndex(f, f.size(), index, back.data(), length));
            EXPECT_TRUE(back == data);
            QByteArray handed(qsizetype(length), char(0x55));
            const PackedBuffer::PieceSink sink = [&](size_t offset, size_t bytes, const char* from) {
                std::memcpy(handed.data() + offset, from, bytes);
            };
            EXPECT_TRUE(PackedBuffer::UnpackWithIndex(f, f.size(), index, length, sink));
            EXPECT_TRUE(handed == data);
        }
        void* mapped = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(mapped, MAP_FAILED);
        char* block = static_cast<char*>(mapped);
        EXPECT_TRUE(PackedBuffer::UnpackWithIndex(f, f.size(), index, block, length));
        if (level > 0) { // stored zeros are inflated: they are not worth keeping in mind
            for (const size_t zero : {size_t(0), size_t(2), size_t(4), size_t(5)}) {
                SCOPED_TRACE(testing::Message() << "piece " << zero);
                EXPECT_EQ(residentPages(block + zero * piece, piece), 0u);
            }
        }
        EXPECT_EQ(std::memcmp(block, data.constData(), length), 0);
        ::munmap(mapped, length);

        // A damaged piece of zeros (its first block of a type that does not
        // exist) is inflated, and fails.
        QByteArray bytes = packed.Joined();
        const qsizetype zeroPiece = packed.head.size() + packed.pieces[0].size() + packed.pieces[1].size();
        bytes[zeroPiece] = char(bytes[zeroPiece] | 0x06);
        writeFile(dir.filePath(QStringLiteral("damaged.dat")), bytes);
        QFile damaged(dir.filePath(QStringLiteral("damaged.dat")));
        ASSERT_TRUE(damaged.open(QIODevice::ReadOnly));
        QByteArray back(qsizetype(length), '\0');
        EXPECT_FALSE(PackedBuffer::UnpackWithIndex(damaged, damaged.size(), index, back.data(), length));
    }
}

namespace {

// How a hand-made stream's pieces end (all but the last, which ends the
// stream): as this program's writer ends them (a sync flush), with a full
// flush, with two empty blocks, with the stream's end mark, and on a block
// end that is not on a byte boundary.
enum class EPieceEnd { Sync, Full, TwoEmptyBlocks, StreamEnd, BitBoundary };

// A stream of the data in pieces of kPieceBytes, deflated by zlib as one
// raw stream and flushed at every piece's end as asked, in qCompress' form,
// with the parts an index is made of.
PackedBuffer::SPacked handMadeStream(const QByteArray& data, int level, EPieceEnd end)
{
    const size_t piece = PackedBuffer::kPieceBytes;
    const size_t length = size_t(data.size());
    PackedBuffer::SPacked out;
    out.head = QByteArray("\0\0\0\0\x78\x9c", 6);
    for (int i = 0; i < 4; ++i)
        out.head[i] = char(length >> (24 - 8 * i));
    z_stream z;
    std::memset(&z, 0, sizeof(z));
    if (deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return out;
    const auto run = [&](const char* in, size_t bytes, int flush) {
        QByteArray made;
        std::vector<char> room(deflateBound(&z, uLong(bytes)) + 64);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in));
        z.avail_in = uInt(bytes);
        do {
            z.next_out = reinterpret_cast<Bytef*>(room.data());
            z.avail_out = uInt(room.size());
            deflate(&z, flush);
            made.append(room.data(), qsizetype(room.size() - z.avail_out));
        } while (z.avail_out == 0);
        return made;
    };
    for (size_t at = 0; at < length; at += piece) {
        const size_t bytes = std::min(piece, length - at);
        const bool last = at + bytes == length;
        QByteArray made;
        if (last || end == EPieceEnd::StreamEnd) {
            made = run(data.constData() + at, bytes, Z_FINISH);
            if (!last) // a fresh stream goes on after the end mark
                deflateReset(&z);
        } else if (end == EPieceEnd::BitBoundary) {
            made = run(data.constData() + at, bytes, Z_BLOCK);
        } else {
            made = run(data.constData() + at, bytes, end == EPieceEnd::Full ? Z_FULL_FLUSH : Z_SYNC_FLUSH);
            if (end == EPieceEnd::TwoEmptyBlocks)
                made += run(nullptr, 0, Z_SYNC_FLUSH);
        }
        out.pieces.push_back(made);
        out.sizes.push_back(size_t(made.size()));
    }
    deflateEnd(&z);
    const uLong sum = adler32_z(1L, reinterpret_cast<const Bytef*>(data.constData()), length);
    out.tail = QByteArray(4, '\0');
    for (int i = 0; i < 4; ++i)
        out.tail[i] = char(sum >> (24 - 8 * i));
    return out;
}

} // namespace

// The pieces read on every engine thread decode the same deflate streams as
// zlib's inflate, to the same bytes: every level, pieces ended as any
// writer may end them on a byte boundary, at one thread and at eight. A
// piece before the last that ends the stream, or one whose end is a block
// end within a byte, is refused through the pieces (the whole file is then
// read the plain way).
TEST_F(PackedBufferTest, PiecesReadAsZlibReadsTheWholeStream)
{
    const int threads = MP_UI_GetIdealThreadCount();
    const size_t length = 3 * PackedBuffer::kPieceBytes + 999;
    const QByteArray data = picture(length, 41u);
    const struct {
        EPieceEnd end;
        int level;
        bool throughPieces;
    } cases[] = {
        {EPieceEnd::Sync, 0, true},       {EPieceEnd::Sync, 1, true},          {EPieceEnd::Sync, 6, true},
        {EPieceEnd::Sync, 9, true},       {EPieceEnd::Full, 1, true},          {EPieceEnd::TwoEmptyBlocks, 1, true},
        {EPieceEnd::StreamEnd, 1, false}, {EPieceEnd::BitBoundary, 1, false},
    };
    for (const auto& c : cases) {
        const PackedBuffer::SPacked stream = handMadeStream(data, c.level, c.end);
        ASSERT_EQ(stream.pieces.size(), 4u);
        const QByteArray whole = stream.Joined();
        const bool plainReads = c.end != EPieceEnd::StreamEnd;
        EXPECT_EQ(qUncompress(whole) == data, plainReads);
        writeFile(file(), whole);
        for (const int count : {1, 8}) {
            SCOPED_TRACE(testing::Message() << "end " << int(c.end) << " at level " << c.level << " on " << count
                                            << " threads");
            MP_UI_SetIdealThreadCount(count);
            QFile f(file());
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            QByteArray back(qsizetype(length), '\0');
            EXPECT_EQ(PackedBuffer::UnpackWithIndex(f, f.size(), PackedBuffer::Index(stream), back.data(), length),
                      c.throughPieces);
            if (c.throughPieces)
                EXPECT_EQ(back, data);
            // The data file's reader: through the pieces, else the plain way.
            writeFile(index(), PackedBuffer::Index(stream));
            back.fill('\0');
            EXPECT_EQ(!CExposureSeries::LoadDataBuffer(back.data(), unsigned(length), file()), plainReads);
            if (plainReads)
                EXPECT_EQ(back, data);
        }
    }
    MP_UI_SetIdealThreadCount(threads);
}

namespace {

// Bytes of several kinds, each of which libdeflate packs another way: a
// photograph's bytes (dynamic blocks), noise (stored blocks), a few values
// repeated in short runs (so many short matches that libdeflate splits a
// chunk into several blocks), one value throughout (fixed blocks), and a
// mix of them within one piece.
QByteArray bytesOfKind(char kind, size_t bytes, unsigned seed)
{
    QByteArray data(qsizetype(bytes), Qt::Uninitialized);
    unsigned state = seed * 2654435761u + 1u;
    const auto next = [&] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    for (size_t i = 0; i < bytes; ++i) {
        char k = kind;
        if (kind == 'x') // a mix: a kind every 40000 bytes
            k = "pnsc"[(i / 40000) % 4];
        switch (k) {
        case 'p': // a smooth ramp with noise in the low bits
            data[qsizetype(i)] = char(((i / 3) % 200 + (i / 6000) % 50) ^ (next() & 0x07));
            break;
        case 'n':
            data[qsizetype(i)] = char(next());
            break;
        case 's': // four values in runs of one to three
            data[qsizetype(i)] = char("ACGT"[(next() >> 7) & 3]);
            break;
        default:
            data[qsizetype(i)] = char(0x5A);
            break;
        }
    }
    return data;
}

// Inflates one piece of a stream with zlib as a reader through the index
// does: a piece before the last, followed by an empty final block, must end
// there; the last must end the stream. Empty where it does not.
QByteArray inflatePieceWithZlib(QByteArray piece, bool last, size_t share)
{
    if (!last)
        piece.append("\x03\x00", 2);
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
        return QByteArray();
    QByteArray out(qsizetype(share) + 1, '\0');
    z.next_in = reinterpret_cast<Bytef*>(piece.data());
    z.avail_in = uInt(piece.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    const int rc = inflate(&z, Z_FINISH);
    const bool good = rc == Z_STREAM_END && z.avail_in == 0 && z.total_out == share;
    inflateEnd(&z);
    return good ? out.left(qsizetype(share)) : QByteArray();
}

} // namespace

// Level 1 deflates with libdeflate in chunks joined into one stream. zlib's
// inflate, the reader of earlier builds, reads it whole (as qUncompress) and
// piece by piece (as the reader through the index), to the same bytes, for
// every kind of bytes libdeflate packs another way, at lengths that end a
// piece within a chunk; and a camera photograph's stream stays within 5 % of
// zlib's own at this level.
TEST_F(PackedBufferTest, TheFastRoadsStreamReadsWithZlibWholeAndPieceByPiece)
{
    const size_t piece = PackedBuffer::kPieceBytes;
    const struct {
        char kind; // p picture, n noise, s short runs, c one value, x a mix
        size_t length;
    } cases[] = {
        {'p', 2 * piece + 4097}, {'n', piece + 65535}, {'s', piece}, {'c', 3 * piece + 1},
        {'x', 2 * piece},        {'p', 1},             {'s', 70000}, {'n', 65536},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << ", " << c.length << " bytes");
        const QByteArray data = bytesOfKind(c.kind, c.length, unsigned(c.length));
        PackedBuffer::SPacked packed;
        QByteArray written;
        PackedBuffer::SPackSide side;
        side.write = [&](const QByteArray& part) {
            written += part;
            return true;
        };
        ASSERT_TRUE(PackedBuffer::Pack(data.constData(), c.length, 1, packed, &side));
        EXPECT_TRUE(qUncompress(written) == data);
        PackedBuffer::SPacked whole;
        ASSERT_TRUE(PackedBuffer::Pack(data.constData(), c.length, 1, whole));
        ASSERT_TRUE(whole.Joined() == written);
        for (size_t i = 0; i < whole.pieces.size(); ++i) {
            const size_t share = std::min(piece, c.length - i * piece);
            EXPECT_TRUE(inflatePieceWithZlib(whole.pieces[i], i + 1 == whole.pieces.size(), share) ==
                        data.mid(qsizetype(i * piece), qsizetype(share)))
                << "piece " << i;
        }
    }

    // A camera photograph pre-coded as a data file holds it (its low byte
    // planes zeros, then its red, green and blue): within 5 % of zlib's
    // stream at this level.
    const QImage photo = QImage(testphotos::Photo(QStringLiteral("sony_dsc_rx100m4.jpg")))
                             .convertToFormat(QImage::Format_RGB888);
    ASSERT_FALSE(photo.isNull());
    const size_t n = size_t(photo.width()) * size_t(photo.height());
    QByteArray planes(qsizetype(6 * n), '\0');
    for (int y = 0; y < photo.height(); ++y) {
        const uchar* row = photo.constScanLine(y);
        for (int x = 0; x < photo.width(); ++x)
            for (size_t c = 0; c < 3; ++c)
                planes[qsizetype((3 + c) * n + size_t(y) * size_t(photo.width()) + size_t(x))] = char(row[3 * x + c]);
    }
    PackedBuffer::SPacked packed;
    ASSERT_TRUE(PackedBuffer::Pack(planes.constData(), 6 * n, 1, packed));
    const QByteArray fast = packed.Joined();
    EXPECT_TRUE(qUncompress(fast) == planes);
    EXPECT_LE(double(fast.size()), 1.05 * double(plainStream(planes, 1).size()));
}

