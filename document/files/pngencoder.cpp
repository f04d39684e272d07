/*
 * Writes a 16-bit RGB PNG in order: the signature, IHDR, the caller's chunks, one IDAT chunk per
 * piece of rows, then IEND. CEncoder cuts the rows into pieces of about a fixed number of filtered
 * bytes when it is built. PiecesInOrder::Run calls Encode(k) on worker threads and the writing
 * lambda on the calling thread in piece order. Encode(k) fills only its own SPiece, and the writer
 * reads piece k only after Encode(k) has returned. The writer folds each piece's Adler-32 into the
 * stream's value, appends that value to the last piece, and frees each piece once it is written.
 */
#include "document/files/pngencoder.h"

#include "document/files/piecesinorder.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace PngEncoder {

namespace {

// Rows per piece are this divided by the filtered line's bytes, with at least one row per piece.
constexpr size_t kDefaultPieceBytes = size_t(1) << 20;
constexpr size_t kWindowBytes = 32768; // deflate's window: the dictionary of a piece
constexpr size_t kPixelBytes = 6;      // R, G, B of 16 bits
// Zero means kDefaultPieceBytes; tests store another size here.
std::atomic<size_t> g_PieceBytes{0};

void PutBig32(uint8_t* at, uint32_t v)
{
    at[0] = uint8_t(v >> 24);
    at[1] = uint8_t(v >> 16);
    at[2] = uint8_t(v >> 8);
    at[3] = uint8_t(v);
}

// libpng's measure of a filtered row: the bytes taken as signed, their
// absolute values summed.
inline uint32_t Cost(const uint8_t* row, size_t n)
{
    // Example: the bytes 0x01 and 0xFF count as 1 and -1, which gives a cost of 2.
    uint32_t sum = 0;
    for (size_t i = 0; i < n; ++i)
        sum += uint32_t(std::abs(int(int8_t(row[i]))));
    return sum;
}

// One row filtered into `out` (its filter byte first) as the image library
// has libpng filter 16-bit rows: by the filter of the smallest cost among
// None, Sub and Paeth, tried in this order (the first of equal costs wins).
// `prior` is the row above (zeros above the first); `scratch` holds two
// rows.
void FilterRow(const uint8_t* raw, const uint8_t* prior, size_t n, uint8_t* scratch, uint8_t* out)
{
    constexpr size_t b = kPixelBytes;
    uint8_t* sub = scratch;
    uint8_t* paeth = scratch + n;
    // The first pixel's bytes have no left neighbour, so Sub keeps them as they are.
    const size_t head = std::min(b, n);
    for (size_t i = 0; i < head; ++i) {
        sub[i] = raw[i];
        paeth[i] = uint8_t(raw[i] - prior[i]); // a = c = 0: Paeth predicts the byte above
    }
    for (size_t i = head; i < n; ++i)
        sub[i] = uint8_t(raw[i] - raw[i - b]);
    for (size_t i = head; i < n; ++i) {
        // a is left, above is up and c is up-left; pa, pb and pc are the distances of a + above -
        // c from a, above and c. Ties go to a, then to above. Example: a=10, above=20, c=15 gives
        // 5, 5 and 0, so c (15) is predicted.
        const int a = raw[i - b], c = prior[i - b], above = prior[i];
        const int pa = std::abs(above - c), pb = std::abs(a - c), pc = std::abs(a + above - 2 * c);
        const int predicted = (pa <= pb && pa <= pc) ? a : pb <= pc ? above : c;
        paeth[i] = uint8_t(raw[i] - predicted);
    }
    static constexpr uint8_t kTypes[3] = {0, 1, 4}; // None, Sub, Paeth
    const uint8_t* candidates[3] = {raw, sub, paeth};
    int best = 0;
    // A cost must be strictly smaller to win, so None wins ties and Sub wins over Paeth.
    uint32_t least = Cost(raw, n);
    for (int f = 1; f < 3; ++f) {
        const uint32_t cost = Cost(candidates[f], n);
        if (cost < least) {
            least = cost;
            best = f;
        }
    }
    out[0] = kTypes[best];
    std::memcpy(out + 1, candidates[best], n);
}

// The samples of one row as the file stores them: big-endian.
void BigEndianRow(const uint8_t* source, size_t samples, uint8_t* out)
{
    // Each sample is read in the machine's order and stored high byte first, so 0x1234 becomes
    // 0x12 0x34.
    const auto* s = reinterpret_cast<const uint16_t*>(source);
    for (size_t i = 0; i < samples; ++i) {
        out[2 * i] = uint8_t(s[i] >> 8);
        out[2 * i + 1] = uint8_t(s[i]);
    }
}

// One IDAT chunk's worth of rows. Encode fills it on a worker thread, and the writer later
// completes and empties it.
struct SPiece {
    int first = 0; // rows [first, end)
    int end = 0;
    std::vector<uint8_t> data; // the chunk's data (the zlib header in front of the first)
    uint32_t crc = 0;          // of the chunk's type and data so far
    uint32_t adler = 1;        // of the piece's filtered rows
    size_t length = 0;         // their bytes
};

// m_Pieces is sized in the constructor and never grows, so a reference to one piece stays valid
// while other threads fill the other pieces.
class CEncoder {
public:
    CEncoder(const SImage& image, int level) : m_Image(image), m_iLevel(level)
    {
        m_RowBytes = size_t(image.width) * kPixelBytes;
        m_LineBytes = m_RowBytes + 1;
        const size_t pieceBytes = g_PieceBytes.load() ? g_PieceBytes.load() : kDefaultPieceBytes;
        // Example: width 1000 gives 6001-byte lines and 1048576 / 6001 = 174 rows, so a height of
        // 400 makes pieces [0,174), [174,348) and [348,400).
        const int rows = int(std::max<size_t>(1, std::min<size_t>(pieceBytes / m_LineBytes, size_t(image.height))));
        for (int first = 0; first < image.height; first += rows) {
            SPiece piece;
            piece.first = first;
            piece.end = std::min(image.height, first + rows);
            m_Pieces.push_back(std::move(piece));
        }
    }

    size_t Pieces() const { return m_Pieces.size(); }

    // Deflates piece k; false when memory ran short.
    bool Encode(size_t k)
    {
        SPiece& piece = m_Pieces[k];
        const bool last = k + 1 == m_Pieces.size();
        // The rows before the piece whose filtered bytes make its dictionary.
        const size_t before = size_t(piece.first) * m_LineBytes;
        // Example: with 6001-byte lines, 32768 bytes round up to 6 rows (36006 bytes). Those rows
        // are filtered again here; filtering uses only the raw rows, so their bytes match what the
        // piece before deflated.
        const size_t dictionary = std::min(before, kWindowBytes);
        const int dictionaryRows = int((dictionary + m_LineBytes - 1) / m_LineBytes);
        const int from = piece.first - dictionaryRows;
        const size_t rows = size_t(piece.end - from);

        std::unique_ptr<uint8_t[]> filtered(new (std::nothrow) uint8_t[rows * m_LineBytes]);
        std::unique_ptr<uint8_t[]> work(new (std::nothrow) uint8_t[4 * m_RowBytes]);
        if (!filtered || !work)
            return false;
        uint8_t* prior = work.get();
        uint8_t* current = prior + m_RowBytes;
        uint8_t* scratch = current + m_RowBytes;
        // Filtering row `from` needs the raw row above it; above the image top, PNG takes zeros.
        if (from > 0)
            BigEndianRow(Row(from - 1), 3 * size_t(m_Image.width), prior);
        else
            std::memset(prior, 0, m_RowBytes);
        for (int y = from; y < piece.end; ++y) {
            BigEndianRow(Row(y), 3 * size_t(m_Image.width), current);
            FilterRow(current, prior, m_RowBytes, scratch, filtered.get() + size_t(y - from) * m_LineBytes);
            // The row just filtered becomes the prior row of the next one.
            std::swap(prior, current);
        }
        // The row buffers are freed before deflating, which is the costly part.
        work.reset();

        const uint8_t* input = filtered.get() + size_t(dictionaryRows) * m_LineBytes;
        piece.length = size_t(piece.end - piece.first) * m_LineBytes;
        // This covers the piece's own rows only, not its dictionary rows. The writer combines
        // these values in order.
        piece.adler = uint32_t(adler32_z(adler32_z(0, nullptr, 0), input, piece.length));

        z_stream zs{};
        // Window bits of -15 give raw deflate with no header or trailer per piece. Piece 0 writes
        // the zlib header, and the last piece gets the combined check value.
        if (deflateInit2(&zs, m_iLevel, Z_DEFLATED, -15, 8, Z_FILTERED) != Z_OK)
            return false;
        bool ok = true;
        try {
            const size_t header = k == 0 ? 2 : 0;
            // The loop below doubles this when fewer than 64 bytes of room remain.
            piece.data.resize(header + deflateBound(&zs, uLong(piece.length)) + 64);
            if (k == 0) {
                // CMF: deflate, 32 KB window; FLG: the level class zlib
                // states for the level, and the check bits.
                const unsigned levelClass = m_iLevel == Z_DEFAULT_COMPRESSION ? 2
                                            : m_iLevel < 2                    ? 0
                                            : m_iLevel < 6                    ? 1
                                            : m_iLevel == 6                   ? 2
                                                                              : 3;
                // Example: class 2 gives 0x7880 = 30848, whose remainder by 31 is 3; adding 28
                // makes 0x789C, a multiple of 31.
                unsigned h = (0x78u << 8) | (levelClass << 6);
                h += 31 - h % 31;
                piece.data[0] = uint8_t(h >> 8);
                piece.data[1] = uint8_t(h);
            }
            if (dictionary > 0)
                ok = deflateSetDictionary(&zs, input - dictionary, uInt(dictionary)) == Z_OK;
            zs.next_in = const_cast<Bytef*>(input);
            zs.avail_in = 0;
            size_t left = piece.length;
            size_t produced = header;
            const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
            while (ok) {
                // Input is fed in steps of at most 1 GiB because avail_in is a uInt.
                const uInt feed = uInt(std::min<size_t>(left, size_t(1) << 30));
                zs.avail_in += feed;
                left -= feed;
                if (piece.data.size() - produced < 64)
                    piece.data.resize(piece.data.size() * 2);
                zs.next_out = piece.data.data() + produced;
                zs.avail_out = uInt(std::min<size_t>(piece.data.size() - produced, size_t(1) << 30));
                const uInt room = zs.avail_out;
                // Nothing is flushed until the last input has been handed over; then the piece is
                // finished or sync-flushed.
                const int result = deflate(&zs, left ? Z_NO_FLUSH : flush);
                produced += room - zs.avail_out;
                if (result == Z_STREAM_END)
                    break;
                if (result != Z_OK && result != Z_BUF_ERROR) {
                    ok = false;
                    break;
                }
                // Once a sync flush returns with all input taken and output room still free, the
                // flush is complete.
                if (!left && zs.avail_in == 0 && flush == Z_SYNC_FLUSH && zs.avail_out > 0)
                    break; // flushed to a byte boundary
            }
            piece.data.resize(produced);
        } catch (...) {
            ok = false;
        }
        deflateEnd(&zs);
        if (!ok)
            return false;
        // The CRC starts with the chunk type and continues over the data; the writer extends it
        // when it appends the check value.
        piece.crc = uint32_t(crc32_z(crc32_z(0, nullptr, 0), reinterpret_cast<const Bytef*>("IDAT"), 4));
        piece.crc = uint32_t(crc32_z(piece.crc, piece.data.data(), piece.data.size()));
        return true;
    }

    SPiece& Piece(size_t k) { return m_Pieces[k]; }

private:
    // A negative stride walks a bottom-up bitmap upwards in memory.
    const uint8_t* Row(int y) const { return m_Image.top + std::ptrdiff_t(y) * m_Image.stride; }

    SImage m_Image;
    int m_iLevel;
    size_t m_RowBytes = 0;
    size_t m_LineBytes = 0;
    std::vector<SPiece> m_Pieces;
};

} // namespace

QByteArray ChunkBytes(const SChunk& chunk)
{
    // The 12 bytes are the length, the type and the CRC, 4 each; the CRC covers the type and the
    // data.
    QByteArray bytes(qsizetype(12 + chunk.data.size()), Qt::Uninitialized);
    auto* at = reinterpret_cast<uint8_t*>(bytes.data());
    PutBig32(at, uint32_t(chunk.data.size()));
    std::memcpy(at + 4, chunk.type.constData(), 4);
    std::memcpy(at + 8, chunk.data.constData(), size_t(chunk.data.size()));
    const uint32_t crc = uint32_t(crc32_z(crc32_z(0, nullptr, 0), at + 4, 4 + size_t(chunk.data.size())));
    PutBig32(at + 8 + chunk.data.size(), crc);
    return bytes;
}

void SetPieceBytesForTesting(size_t bytes) { g_PieceBytes.store(bytes); }

bool WriteRgb16(const SImage& image, const std::vector<SChunk>& chunks, int level, int threads, const WriteFn& write)
{
    // Width is capped so that a filtered line (6 bytes per pixel plus the filter byte) fits in 31
    // bits.
    if (!image.top || image.width <= 0 || image.height <= 0 ||
        size_t(image.width) > (size_t(0x7fffffff) - 1) / kPixelBytes)
        return false;
    try {
        auto put = [&write](const QByteArray& bytes) { return write(bytes.constData(), size_t(bytes.size())); };
        static const char kSignature[] = "\x89PNG\r\n\x1a\n";
        // Only the 8 signature bytes are written, not the literal's terminating zero.
        if (!write(kSignature, 8))
            return false;
        QByteArray header(13, '\0');
        PutBig32(reinterpret_cast<uint8_t*>(header.data()), uint32_t(image.width));
        PutBig32(reinterpret_cast<uint8_t*>(header.data()) + 4, uint32_t(image.height));
        // Bytes 10 to 12 stay zero: deflate compression, the standard filters and no interlace.
        header[8] = 16; // bits a sample
        header[9] = 2;  // RGB
        if (!put(ChunkBytes({"IHDR", header})))
            return false;
        for (const SChunk& chunk : chunks) {
            // Any chunk whose type is not exactly four bytes stops the file.
            if (chunk.type.size() != 4 || !put(ChunkBytes(chunk)))
                return false;
        }

        CEncoder encoder(image, level);
        // The Adler-32 of no bytes (1), which pieces are then combined into.
        uint32_t adler = uint32_t(adler32_z(0, nullptr, 0));
        const size_t pieces = encoder.Pieces();
        const bool ok = PiecesInOrder::Run(
            pieces, threads, [&](size_t k) { return encoder.Encode(k); },
            [&](size_t k) {
                SPiece& piece = encoder.Piece(k);
                // Each piece's value is combined using that piece's length, so the result equals
                // one checksum over all the filtered rows.
                adler = uint32_t(adler32_combine(adler, piece.adler, z_off_t(piece.length)));
                if (k + 1 == pieces) {
                    uint8_t check[4];
                    PutBig32(check, adler);
                    piece.data.insert(piece.data.end(), check, check + 4);
                    piece.crc = uint32_t(crc32_z(piece.crc, check, 4));
                }
                uint8_t head[8];
                PutBig32(head, uint32_t(piece.data.size()));
                std::memcpy(head + 4, "IDAT", 4);
                uint8_t tail[4];
                PutBig32(tail, piece.crc);
                const bool written = write(reinterpret_cast<const char*>(head), 8) &&
                                     write(reinterpret_cast<const char*>(piece.data.data()), piece.data.size()) &&
                                     write(reinterpret_cast<const char*>(tail), 4);
                // Swapping with an empty vector releases the piece's memory, not just its size.
                std::vector<uint8_t>().swap(piece.data);
                return written;
            });
        if (!ok)
            return false;
        return put(ChunkBytes({"IEND", QByteArray()}));
    } catch (...) {
        return false;
    }
}

} // namespace PngEncoder
