// OpenEXR's PIZ chunks judged by their coded bytes: the Huffman data's
// verdict is the one of OpenEXR's own decoder (its table decoder for short
// data, its fast decoder for long data, each with its quirks), a PIZ file's
// the one of OpenEXR's reader, and a tile as large as the picture is judged
// without a buffer of its size.

#include "documentfixture.h"
#include "exrfixture.h"
#include "loaderfixture.h"

#include "document/loader/exrhuffman.h"

#include <ImfHuf.h>

#include <functional>
#include <string>
#include <vector>

using namespace loadertest;

namespace {

// Bits written first to last, each byte from its highest bit.
class CBits {
public:
    void Put(quint64 value, int bits)
    {
        for (int i = bits - 1; i >= 0; --i) {
            m_byte = quint8(m_byte << 1 | ((value >> i) & 1));
            if (++m_count % 8 == 0) {
                m_bytes += char(m_byte);
                m_byte = 0;
            }
        }
    }
    quint64 Count() const { return m_count; }
    QByteArray Bytes() const
    {
        QByteArray b = m_bytes;
        if (m_count % 8)
            b += char(m_byte << (8 - m_count % 8));
        return b;
    }

private:
    QByteArray m_bytes;
    quint8 m_byte = 0;
    quint64 m_count = 0;
};

// Huffman data of the values 0 (code "0") and the run code (symbol 1, code
// "1" and a count of 8 bits): a 0, then runs of the last value, as
// `runs` gives them; the header's bit count is the bits written plus
// `bitsAdded`.
QByteArray huffmanOfRuns(const std::vector<int>& runs, qint64 bitsAdded = 0)
{
    CBits bits;
    bits.Put(0, 1);
    for (const int r : runs) {
        bits.Put(1, 1);
        bits.Put(quint64(r), 8);
    }
    QByteArray h;
    putLe(h, 0, 4);                                          // the least symbol
    putLe(h, 1, 4);                                          // the greatest: the run code
    putLe(h, 2, 4);                                          // the table's bytes
    putLe(h, quint64(qint64(bits.Count()) + bitsAdded), 4);  // the data's bits
    putLe(h, 0, 4);
    // Both symbols of a code of one bit: 000001 000001.
    return h + QByteArray("\x04\x10", 2) + bits.Bytes();
}

// The runs of 255 (and the one left) that follow a first value to make
// `values` values.
std::vector<int> runsFor(quint64 values)
{
    std::vector<int> runs;
    for (quint64 left = values - 1; left > 0;) {
        const int r = int(std::min<quint64>(255, left));
        runs.push_back(r);
        left -= quint64(r);
    }
    return runs;
}

// A PIZ chunk of no bitmap (every value 0) and the Huffman data `huffman`.
QByteArray pizOf(const QByteArray& huffman)
{
    QByteArray c;
    putLe(c, 8191, 2); // the bitmap's first byte after its last: none
    putLe(c, 0, 2);
    putLe(c, quint64(huffman.size()), 4);
    return c + huffman;
}

// OpenEXR's own Huffman decoder's verdict on the first `size` bytes of
// `data`, and the values it decodes them to (into `decoded`, where given).
bool openExrDecodes(const QByteArray& data, qsizetype size, int values, std::vector<unsigned short>* decoded = nullptr)
{
    std::vector<unsigned short> raw(size_t(std::max(values, 0)) + 1);
    try {
        Imf::hufUncompress(data.constData(), int(size), raw.data(), values);
        if (decoded)
            decoded->assign(raw.begin(), raw.begin() + std::max(values, 0));
        return true;
    } catch (...) {
        return false;
    }
}

QByteArray huffmanOf(const std::vector<unsigned short>& values)
{
    QByteArray out(int(values.size() * 4 + 140000), '\0');
    out.resize(Imf::hufCompress(values.data(), int(values.size()), out.data()));
    return out;
}

quint32 bitsOf(const QByteArray& h)
{
    return le32(h, 12);
}

void setLe32(QByteArray& b, qsizetype at, quint32 v)
{
    std::memcpy(b.data() + at, &v, 4);
}

void setBits(QByteArray& h, quint32 bits)
{
    setLe32(h, 12, bits);
}

// The bytes of a PIZ chunk where its Huffman data begin (after the bitmap
// and the data's length), or -1.
qsizetype huffmanStart(const QByteArray& chunk)
{
    if (chunk.size() < 8)
        return -1;
    const quint16 minNonZero = quint16(quint8(chunk[0]) | quint8(chunk[1]) << 8);
    const quint16 maxNonZero = quint16(quint8(chunk[2]) | quint8(chunk[3]) << 8);
    const qsizetype at = 4 + (minNonZero <= maxNonZero ? maxNonZero - minNonZero + 1 : 0);
    return at + 4 <= chunk.size() ? at + 4 : -1;
}

// Takes every value it is given.
class CAllValues final : public CExrValues {
public:
    bool Take(const uint16_t* values, size_t n) override
    {
        taken.insert(taken.end(), values, values + n);
        return true;
    }
    std::vector<unsigned short> taken;
};

} // namespace

// Huffman data coded by OpenEXR, short (its table decoder: up to 128 bits)
// and long (its fast decoder: tables of short and of long codes), whole and
// damaged in every part: the judge's verdict is OpenEXR's decoder's, and
// the values it hands on are the ones OpenEXR decodes.
TEST(ExrHuffmanDataTest, HoldsAndFailsExactlyWhereOpenExrsDecoderDoes)
{
    // Values that code to few bits, to codes of the table's width, and to
    // codes longer than it (many values, skewed: lengths past 14 bits).
    const auto pattern = [](int kind, int n) {
        std::vector<unsigned short> v(static_cast<size_t>(n));
        unsigned seed = 11;
        for (int i = 0; i < n; ++i) {
            seed = seed * 1664525u + 1013904223u;
            switch (kind) {
            case 0: v[size_t(i)] = 7; break;                                  // one value: a run
            case 1: v[size_t(i)] = (unsigned short)(i % 3); break;           // three values
            case 2: v[size_t(i)] = (unsigned short)(40000 + (seed >> 28)); break; // sixteen
            default: // a few frequent values and a long tail of rare ones
                v[size_t(i)] = (unsigned short)((seed >> 24) < 230 ? (seed >> 29) : (seed >> 8));
                break;
            }
        }
        return v;
    };
    using Damage = std::function<void(QByteArray&, int&)>;
    const std::pair<const char*, Damage> damages[] = {
        {"whole", [](QByteArray&, int&) {}},
        {"a_value_more_expected", [](QByteArray&, int& n) { ++n; }},
        {"a_value_fewer_expected", [](QByteArray&, int& n) { --n; }},
        {"bits_lowered_by_one", [](QByteArray& h, int&) { setBits(h, bitsOf(h) - 1); }},
        {"bits_lowered_by_eight", [](QByteArray& h, int&) { setBits(h, bitsOf(h) - 8); }},
        {"bits_lowered_by_a_million", [](QByteArray& h, int&) { setBits(h, bitsOf(h) - 1000000); }},
        {"bits_raised_by_one", [](QByteArray& h, int&) { setBits(h, bitsOf(h) + 1); }},
        {"bits_raised_by_a_byte_given", [](QByteArray& h, int&) { setBits(h, bitsOf(h) + 8); h.append('\0'); }},
        {"bits_of_the_table_decoder", [](QByteArray& h, int&) { setBits(h, std::min<quint32>(bitsOf(h), 100)); }},
        {"bits_negative", [](QByteArray& h, int&) { setBits(h, quint32(-3)); }},
        {"cut_by_a_byte", [](QByteArray& h, int&) { h.chop(1); }},
        {"cut_with_its_bits", [](QByteArray& h, int&) {
             const qsizetype cut = std::min<qsizetype>(h.size() / 10 + 1, h.size() - 20 - 17);
             if (cut > 0) {
                 h.chop(cut);
                 setBits(h, bitsOf(h) - quint32(cut * 8));
             }
         }},
        {"a_byte_more", [](QByteArray& h, int&) { h.append('\x5a'); }},
        {"table_byte_changed", [](QByteArray& h, int&) { h[21] = char(h[21] ^ 0x24); }},
        {"table_cut_short", [](QByteArray& h, int&) { h.truncate(22); }},
        {"least_symbol_raised", [](QByteArray& h, int&) { h[0] = char(h[0] + 1); }},
        {"greatest_symbol_past_the_codes", [](QByteArray& h, int&) { setLe32(h, 4, 65537); }},
        {"middle_byte_changed", [](QByteArray& h, int&) { h[h.size() / 2 + 10] = char(h[h.size() / 2 + 10] ^ 0x55); }},
        {"last_byte_changed", [](QByteArray& h, int&) { h[h.size() - 1] = char(h[h.size() - 1] ^ 0x21); }},
        {"last_hundredth_random", [](QByteArray& h, int&) {
             unsigned seed = 5;
             for (qsizetype i = h.size() - std::max<qsizetype>(1, (h.size() - 20) / 100); i < h.size(); ++i) {
                 seed = seed * 1664525u + 1013904223u;
                 h[i] = char(seed >> 24);
             }
         }},
        {"data_zeros", [](QByteArray& h, int&) { h.replace(h.size() / 2, h.size() - h.size() / 2, QByteArray(h.size() - h.size() / 2, '\0')); }},
        {"header_only", [](QByteArray& h, int&) { h.truncate(20); }},
    };
    int holds = 0, fails = 0, shortData = 0, longData = 0;
    for (int kind = 0; kind < 4; ++kind) {
        for (const int n : {1, 5, 40, 3000, 70000}) {
            const QByteArray whole = huffmanOf(pattern(kind, n));
            for (const auto& [name, damage] : damages) {
                SCOPED_TRACE(std::string(name) + " kind " + std::to_string(kind) + " n " + std::to_string(n));
                QByteArray h = whole;
                int values = n;
                damage(h, values);
                // OpenEXR reads a run's count past the data where they end
                // in a run code: its outcome is undefined, and the judge is
                // given room to say so.
                const QByteArray room = h + QByteArray(16, '\x33');
                const EExrChunk judged =
                    ExrHuffmanData(reinterpret_cast<const unsigned char*>(room.constData()), size_t(h.size()), quint64(values));
                EXPECT_NE(judged, EExrChunk::Unsure);
                if (judged == EExrChunk::Undefined) {
                    // Only the table decoder reads past the data.
                    EXPECT_LE(qint32(bitsOf(h)), 128);
                    continue;
                }
                std::vector<unsigned short> decoded;
                EXPECT_EQ(judged == EExrChunk::Holds, openExrDecodes(room, h.size(), values, &decoded));
                // Where they hold, the values handed on are OpenEXR's.
                CAllValues taker;
                EXPECT_EQ(ExrHuffmanData(reinterpret_cast<const unsigned char*>(room.constData()), size_t(h.size()),
                                         quint64(values), &taker),
                          judged);
                if (judged == EExrChunk::Holds) {
                    EXPECT_EQ(taker.taken, decoded);
                }
                (judged == EExrChunk::Holds ? holds : fails) += 1;
                if (h.size() >= 20)
                    (qint32(bitsOf(h)) > 128 ? longData : shortData) += 1;
            }
        }
    }
    // Both verdicts, both decoders.
    EXPECT_GT(holds, 0);
    EXPECT_GT(fails, 0);
    EXPECT_GT(shortData, 0);
    EXPECT_GT(longData, 0);
}

namespace {

// The channels of a chunk of a file written by writeExr (three halves, a
// float, an unsigned integer) of `across` x `down` pixels.
std::vector<SExrChunkChannel> writtenChannels(quint64 across, quint64 down)
{
    std::vector<SExrChunkChannel> c(5);
    for (size_t i = 0; i < c.size(); ++i) {
        c[i].across = across;
        c[i].down = down;
        c[i].type = i < 3 ? 1 : i == 3 ? 2 : 0;
    }
    return c;
}

} // namespace

// PIZ files written by OpenEXR, in lines, tiles, one tile, mipmap and ripmap
// levels, a chunk damaged in each part of a PIZ chunk (its bitmap, the
// Huffman data's length, table, bit count and end, cut or lengthened): the
// walk refuses exactly what OpenEXR's own reader fails, and the chunk's
// judge gives OpenEXR's verdict by itself (unsure of none of them).
TEST_F(LoaderTest, OpenExrPizChunksPassTheWalkExactlyWhereOpenExrDecodesThem)
{
    using Damage = std::function<void(QByteArray&)>;
    // The Huffman data's header within a chunk (where the chunk has one).
    const auto huffman = [](QByteArray& d, qsizetype field, qint64 add) {
        const qsizetype at = huffmanStart(d);
        if (at >= 0 && at + 20 <= d.size())
            setLe32(d, at + field, quint32(qint64(le32(d, at + field)) + add));
    };
    const std::pair<const char*, Damage> damages[] = {
        {"whole", [](QByteArray&) {}},
        {"cut_by_a_byte", [](QByteArray& d) { d.chop(1); }},
        {"a_byte_more", [](QByteArray& d) { d.append('\x77'); }},
        {"length_lowered_by_one", [](QByteArray& d) {
             const qsizetype at = huffmanStart(d);
             if (at >= 0)
                 setLe32(d, at - 4, le32(d, at - 4) - 1);
         }},
        {"length_raised_by_one", [](QByteArray& d) {
             const qsizetype at = huffmanStart(d);
             if (at >= 0)
                 setLe32(d, at - 4, le32(d, at - 4) + 1);
         }},
        {"bits_lowered_by_one", [&](QByteArray& d) { huffman(d, 12, -1); }},
        {"bits_lowered_by_a_million", [&](QByteArray& d) { huffman(d, 12, -1000000); }},
        {"bits_raised_by_one", [&](QByteArray& d) { huffman(d, 12, 1); }},
        {"bits_raised_by_nine", [&](QByteArray& d) { huffman(d, 12, 9); }},
        {"cut_with_its_length_and_bits", [&](QByteArray& d) {
             const qsizetype at = huffmanStart(d);
             const qsizetype cut = at >= 0 ? std::min<qsizetype>(d.size() / 20 + 1, d.size() - at - 40) : 0;
             if (cut > 0) {
                 d.chop(cut);
                 setLe32(d, at - 4, le32(d, at - 4) - quint32(cut));
                 huffman(d, 12, -8 * cut);
             }
         }},
        {"table_byte_changed", [](QByteArray& d) {
             const qsizetype at = huffmanStart(d);
             if (at >= 0 && at + 21 < d.size())
                 d[at + 21] = char(d[at + 21] ^ 0x24);
         }},
        {"symbols_past_the_codes", [&](QByteArray& d) { huffman(d, 4, 65537 - qint64(le32(d, huffmanStart(d) + 4))); }},
        {"last_byte_changed", [](QByteArray& d) { d[d.size() - 1] = char(d[d.size() - 1] ^ 0x21); }},
        {"last_hundredth_random", [](QByteArray& d) {
             unsigned seed = 9;
             for (qsizetype i = d.size() - std::max<qsizetype>(1, d.size() / 100); i < d.size(); ++i) {
                 seed = seed * 1664525u + 1013904223u;
                 d[i] = char(seed >> 24);
             }
         }},
        {"bitmap_past_its_size", [](QByteArray& d) {
             d[2] = '\x00';
             d[3] = '\x20';
         }},
        {"bitmap_byte_changed", [](QByteArray& d) {
             if (huffmanStart(d) > 8)
                 d[4] = char(d[4] ^ 0x10);
         }},
        {"bitmap_dropped", [](QByteArray& d) {
             d[0] = '\xff';
             d[1] = '\x1f';
             d[2] = d[3] = '\0';
         }},
        {"filler", [](QByteArray& d) { d.fill(char(0x80)); }},
        {"zeros", [](QByteArray& d) { d.fill('\0'); }},
    };
    // The chunk tests' layouts, and lines of 900 pixels (chunks of the fast
    // decoder's long data).
    std::vector<SExrLayout> layouts(std::begin(kExrLayouts), std::end(kExrLayouts));
    layouts.push_back({"wide_lines", 900, 40, 0, 0, Imf::ONE_LEVEL});
    int refused = 0, judged = 0, shortData = 0, longData = 0;
    for (const SExrLayout& layout : layouts) {
        const QString valid = path(QString("piz_%1.exr").arg(layout.name));
        writeExr(valid, Imf::PIZ_COMPRESSION, layout.w, layout.h, layout.tw, layout.th, layout.levels);
        const SChunks whole = chunksOf(readFile(valid));
        ASSERT_FALSE(whole.data.empty());
        const bool tiled = layout.tw > 0;
        for (const auto& [name, damage] : damages) {
            for (const size_t c : {size_t(0), std::min<size_t>(5, whole.data.size() - 1), whole.data.size() / 2, whole.data.size() - 1}) {
                SCOPED_TRACE(QString("%1 %2 chunk %3").arg(layout.name, name).arg(c).toStdString());
                SChunks s = whole;
                damage(s.data[c]);
                const bool reads = expectWalkAsOpenExr(path("damaged.exr"), s);
                refused += reads ? 0 : 1;
                // The chunk's own verdict, where it is of the first level and
                // coded (one of its pixels' bytes or more is stored as it is).
                const QByteArray& head = s.heads[c];
                if (tiled && (le32(head, 8) != 0 || le32(head, 12) != 0))
                    continue;
                const quint64 across = tiled ? std::min<quint64>(layout.tw, layout.w - le32(head, 0) * layout.tw) : layout.w;
                const quint64 down = tiled ? std::min<quint64>(layout.th, layout.h - le32(head, 4) * layout.th)
                                           : std::min<quint64>(32, layout.h - le32(head, 0));
                // (Three halves, a float and an unsigned integer: 14 bytes a pixel.)
                if (quint64(s.data[c].size()) >= across * down * 14 || s.data[c].isEmpty())
                    continue;
                const EExrChunk verdict = ExrPizChunk(reinterpret_cast<const unsigned char*>(s.data[c].constData()),
                                                      size_t(s.data[c].size()), writtenChannels(across, down));
                EXPECT_TRUE(verdict == EExrChunk::Holds || verdict == EExrChunk::Fails);
                // (Other chunks of the file are whole.)
                EXPECT_EQ(verdict == EExrChunk::Holds, reads);
                ++judged;
                const qsizetype at = huffmanStart(whole.data[c]);
                if (at >= 0)
                    (qint32(le32(whole.data[c], at + 12)) > 128 ? longData : shortData) += 1;
            }
        }
    }
    // Both verdicts, and chunks of both of OpenEXR's decoders.
    EXPECT_GT(refused, 0);
    EXPECT_GT(judged, refused);
    EXPECT_GT(shortData, 0);
    EXPECT_GT(longData, 0);
}

// A tile as large as the picture (4000 x 4000 pixels of three halves: 48
// million values, a chunk of 96 MB): OpenEXR's PIZ decoder fills a buffer
// of the chunk's values (and another of its bytes) before the wavelet. The
// walk counts the values the Huffman codes give without either buffer:
// the whole tile passes; so does its twin cut with its bit count (OpenEXR's
// fast decoder reads zeros past the data's end: every missing value is a
// 0); a run past the tile, codes left over after the tile's values and a
// run of no values are refused.
TEST_F(LoaderTest, OpenExrPizTilesAsLargeAsThePictureAreJudgedWithoutTheirBuffers)
{
    constexpr quint32 kSide = 4000;
    constexpr quint64 kValues = quint64(kSide) * kSide * 3;
    struct SCase {
        const char* name;
        std::function<QByteArray()> huffman;
        bool passes;
        int levels = 1;
    };
    const SCase cases[] = {
        {"whole", [] { return huffmanOfRuns(runsFor(kValues)); }, true},
        // (A run after the tile's last value is never decoded.)
        {"a_run_past_the_tile", [] {
             std::vector<int> runs = runsFor(kValues);
             runs.back() += 1;
             return huffmanOfRuns(runs);
         }, false},
        {"codes_left_over", [] {
             // 64 more bytes of codes of value 0 than the tile takes.
             return huffmanOfRuns(runsFor(kValues), 512) + QByteArray(64, '\0');
         }, false},
        {"cut_with_its_bits", [] {
             std::vector<int> runs = runsFor(kValues);
             runs.resize(runs.size() * 9 / 10);
             return huffmanOfRuns(runs);
         }, true},
        {"a_run_of_none", [] {
             std::vector<int> runs = runsFor(kValues);
             runs.insert(runs.begin() + qsizetype(runs.size() / 2), 0);
             return huffmanOfRuns(runs);
         }, false},
        {"mipmapped_whole", [] { return huffmanOfRuns(runsFor(kValues)); }, true, 12},
        {"mipmapped_a_run_past_the_tile", [] {
             std::vector<int> runs = runsFor(kValues);
             runs.back() += 1;
             return huffmanOfRuns(runs);
         }, false, 12},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(QString(c.name) + ".exr");
        const QByteArray chunk = pizOf(c.huffman());
        const QByteArray oneLevel = exrOfChunks(kSide, kSide, 4, 0, [&](quint32, int) { return chunk; }, kSide);
        ASSERT_TRUE(writeFile(file, c.levels > 1 ? mipmapped(oneLevel, c.levels) : oneLevel));
        // The coding's floor passes: the walk is what judges the tile.
        ASSERT_TRUE(exrMeetsItsFloor(file));
        CPeakMemory memory;
        EXPECT_EQ(walkPasses(file), c.passes);
        EXPECT_LT(memory.GrowthMB(), 40);
    }
}
