// Camera sensors in the Huffman codings the camera library reads on past
// the end of their data (Pentax's, Nikon's, Olympus'): their streams are
// followed code by code before the library decodes them, and a stream that
// ends before its samples is refused; whole streams open as the library
// opens them.

#include "camerafixture.h"
#include "documentfixture.h"
#include "loaderfixture.h"

#include "document/loader/camerawalks.h"
#include "document/loader/imageloader.h"
#include "document/loader/mappedfile.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>

using namespace loadertest;

namespace {

// Bits written first to last, high bit first, the last byte padded with
// zeros.
class CBitWriter {
public:
    void put(unsigned value, unsigned bits)
    {
        for (unsigned i = bits; i-- > 0;) {
            m_byte = uint8_t(m_byte << 1 | (value >> i & 1));
            if (++m_bits == 8) {
                m_out += char(m_byte);
                m_bits = 0;
            }
        }
    }
    QByteArray bytes() const { return m_bits ? m_out + char(m_byte << (8 - m_bits)) : m_out; }

private:
    QByteArray m_out;
    uint8_t m_byte = 0;
    unsigned m_bits = 0;
};

QByteArray le(quint64 v, int bytes)
{
    QByteArray b;
    putLe(b, v, bytes);
    return b;
}

QByteArray be(quint64 v, int bytes)
{
    QByteArray b;
    putBe(b, v, bytes);
    return b;
}

// A Pentax table of 13 codes (a difference of 0 to 12 bits): each code's
// start among the 4096 values of the next 12 bits and its length.
struct SPentaxCode {
    unsigned start, length;
};
QByteArray pentaxTable(const std::vector<SPentaxCode>& codes)
{
    QByteArray t = le(1, 2) + QByteArray(12, '\0'); // version 1: 13 codes
    for (const SPentaxCode& c : codes)
        t += le(c.start, 2);
    for (const SPentaxCode& c : codes)
        t += char(c.length);
    return t;
}

// The whole table of unary codes: a difference of n bits (n > 0) is n ones
// and a zero (12 ones for 11 and 12), none a single zero.
std::vector<SPentaxCode> unaryCodes()
{
    std::vector<SPentaxCode> codes{{0, 1}};
    for (unsigned n = 1; n <= 12; ++n)
        codes.push_back(n < 12 ? SPentaxCode{4096 - (4096u >> n), std::min(n + 1, 12u)} : SPentaxCode{4095, 12});
    return codes;
}

// An EXIF directory at `at` whose maker note is `notes`, after it, and
// which holds a maker's name of its own, `make`, where one is given.
QByteArray exifOf(quint32 at, const QByteArray& notes, const QByteArray& make = {})
{
    const quint32 entries = make.isEmpty() ? 1 : 2, notesAt = at + 2 + 12 * entries + 4;
    QByteArray exif = le(entries, 2);
    if (!make.isEmpty())
        exif += le(271, 2) + le(2, 2) + le(make.size() + 1, 4) + le(notesAt + notes.size(), 4);
    exif += le(0x927C, 2) + le(7, 2) + le(notes.size(), 4) + le(notesAt, 4) + le(0, 4) + notes;
    return make.isEmpty() ? exif : exif + make + '\0';
}

// A camera file (little-endian) of a w x h sensor of `bits` a sample in
// `compression`, of the camera's maker and model, whose notes (its EXIF
// directory's maker note) are `head` and a directory of one entry: `tag`
// of UNDEFINED values holding `table` (an entry of no use where it is
// empty), its offset counted from `base` bytes into the notes or from the
// file's start (base < 0). The strip `data` last.
QByteArray notedSensorOf(const QByteArray& make, const QByteArray& model, unsigned bits, unsigned compression,
                         unsigned w, unsigned h, const QByteArray& head, int base, unsigned tag, const QByteArray& table,
                         const QByteArray& data)
{
    // After the header, the directory of 11 entries and the two names.
    const quint32 exifAt = quint32(8 + 2 + 12 * 11 + 4 + make.size() + 1 + model.size() + 1);
    const quint32 notesAt = exifAt + 18, tableAt = notesAt + quint32(head.size()) + 18;
    const quint32 from = base < 0 ? 0 : notesAt + quint32(base);
    const QByteArray notes = head + le(1, 2) +
                             (table.isEmpty() ? le(1, 2) + le(3, 2) + le(1, 4) + le(0, 4)
                                              : le(tag, 2) + le(7, 2) + le(table.size(), 4) + le(tableAt - from, 4)) +
                             le(0, 4);
    const quint32 sensorAt = tableAt + quint32(table.size());
    return cameraFileOf(QByteArray("II*\0", 4),
                        {{256, 4, 1, w}, {257, 4, 1, h}, {258, 3, 1, bits}, {259, 3, 1, compression},
                         {262, 3, 1, 32803}, {277, 3, 1, 1}, {273, 4, 1, sensorAt}, {279, 4, 1, quint32(data.size())}},
                        make, model, 0x8769, 0, exifOf(exifAt, notes + table) + data);
}

// A Pentax file (PEF) of a w x h 12-bit sensor in Pentax's coding, its
// table in the camera's notes ("AOC" notes of offsets from the file's
// start, or "PENTAX " notes of their own; none where `table` is empty),
// of the camera's `make`.
QByteArray pentaxOf(unsigned w, unsigned h, const QByteArray& table, const QByteArray& data, bool pentaxNotes = false,
                    const QByteArray& make = "PENTAX Corporation")
{
    return notedSensorOf(make, "PENTAX K10D", 12, 65535, w, h,
                         pentaxNotes ? QByteArray("PENTAX \0II", 10) : QByteArray("AOC\0II", 6), pentaxNotes ? 0 : -1,
                         0x220, table, data);
}

// `n` entries of a number of no use.
QByteArray unusedEntries(unsigned n)
{
    return (le(1, 2) + le(3, 2) + le(1, 4) + le(0, 4)).repeated(n);
}

// Pentax's notes of their own offsets ("PENTAX " and a byte order, offsets
// from the notes' start) giving its coding's `table`, after `unused`
// entries of no use.
QByteArray pentaxNotesOf(const QByteArray& table, unsigned unused = 0)
{
    return QByteArray("PENTAX \0II", 10) + le(1 + unused, 2) + unusedEntries(unused) + le(0x220, 2) + le(7, 2) +
           le(table.size(), 4) + le(28 + 12 * unused, 4) + le(0, 4) + table;
}

// Nikon's notes (a TIFF structure of their own after "Nikon", offsets from
// its header) giving the coding's `table` (after `unused` entries of no
// use) and, where `preview` is given, a preview directory of those entries
// with its strip `strip` after it.
QByteArray nikonNotes(const QByteArray& table, std::vector<STiffEntry> preview = {}, const QByteArray& strip = {},
                      unsigned unused = 0)
{
    const quint32 entries = (preview.empty() ? 1 : 2) + unused, tableAt = 8 + 2 + 12 * entries + 4;
    const quint32 previewAt = tableAt + quint32(table.size());
    QByteArray t = QByteArray("II*\0", 4) + le(8, 4) + le(entries, 2) + unusedEntries(unused);
    if (!preview.empty())
        t += le(0x11, 2) + le(13, 2) + le(1, 4) + le(previewAt, 4);
    t += le(0x96, 2) + le(7, 2) + le(table.size(), 4) + le(tableAt, 4) + le(0, 4) + table;
    if (!preview.empty()) {
        preview.push_back({273, 4, 1, quint32(previewAt + 2 + 12 * (preview.size() + 1) + 4)});
        std::sort(preview.begin(), preview.end(),
                  [](const STiffEntry& a, const STiffEntry& b) { return a.tag < b.tag; });
        t += le(preview.size(), 2);
        for (const STiffEntry& e : preview)
            t += le(e.tag, 2) + le(e.type, 2) + le(e.count, 4) + le(e.value, 4);
        t += le(0, 4) + strip;
    }
    return QByteArray("Nikon\0\2\x10\0\0", 10) + t;
}

// The file with a directory put before its first directory (`first`) or
// after its last, holding the camera's maker `make` (where given) and an
// EXIF directory whose maker note is `notes` (where given; with `inExif`
// false, the directory holds the note itself).
QByteArray withMakerDirectory(QByteArray file, const QByteArray& make, bool first, const QByteArray& notes = {},
                              bool inExif = true)
{
    if (file.size() % 2)
        file += '\0';
    const quint32 at = quint32(file.size());
    const quint32 count = quint32(uchar(file[8]) | uchar(file[9]) << 8);
    const quint32 entries = (make.isEmpty() ? 0 : 1) + (notes.isEmpty() ? 0 : 1);
    const quint32 makeAt = at + 2 + 12 * entries + 4, exifAt = makeAt + quint32(make.size() + 1) / 2 * 2;
    QByteArray directory = le(entries, 2);
    if (!make.isEmpty())
        directory += le(271, 2) + le(2, 2) + le(make.size() + 1, 4) + le(makeAt, 4);
    if (!notes.isEmpty() && inExif)
        directory += le(0x8769, 2) + le(4, 2) + le(1, 4) + le(exifAt, 4);
    else if (!notes.isEmpty())
        directory += le(0x927C, 2) + le(7, 2) + le(notes.size(), 4) + le(exifAt, 4);
    directory += first ? file.mid(4, 4) : le(0, 4);
    if (!make.isEmpty())
        directory += (make + '\0').leftJustified(int(exifAt - makeAt), '\0');
    if (!notes.isEmpty())
        directory += inExif ? exifOf(exifAt, notes) : notes;
    file.replace(first ? 4 : 8 + 2 + 12 * count, 4, le(at, 4));
    return file + directory;
}

// Nikon's table of its coding: the coding's version, predictors of 0 and a
// curve of `points` points (from 0 to 4095); a version of a split row gives
// that row at byte 562.
QByteArray nikonTable(const QByteArray& version, unsigned split = 0, unsigned points = 2)
{
    QByteArray table = version + QByteArray(8, '\0') + le(points, 2);
    for (unsigned i = 0; i < points; ++i)
        table += le(4095 * i / std::max(points - 1, 1u), 2);
    return table.leftJustified(562, '\0') + le(split, 2) + QByteArray(16, '\0');
}

// A Nikon file (NEF) of a w x h 12-bit sensor in Nikon's Huffman coding
// whose notes (a TIFF structure of their own) give its coding's table.
QByteArray notedNikonOf(unsigned w, unsigned h, const QByteArray& version, const QByteArray& data,
                        unsigned split = 0, unsigned points = 2, const QByteArray& make = "NIKON CORPORATION")
{
    return notedSensorOf(make, "NIKON D800", 12, 34713, w, h, QByteArray("Nikon\0\2\x10\0\0II*\0\x08\0\0\0", 18), 10,
                         0x96, nikonTable(version, split, points), data);
}

// The entries of a w x h 12-bit sensor in Nikon's Huffman coding but its
// strip's offset.
std::vector<STiffEntry> nikonSensor(unsigned w, unsigned h, qsizetype bytes)
{
    return {{256, 4, 1, w}, {257, 4, 1, h}, {258, 3, 1, 12}, {259, 3, 1, 34713}, {262, 3, 1, 32803},
            {277, 3, 1, 1}, {279, 4, 1, quint32(bytes)}};
}

// A Nikon file (NEF) of the maker `make` whose EXIF directory's maker note
// is `notes` (and holds a maker's name of its own, `exifMake`, where one is
// given); where `data` is given, a w x h sensor in Nikon's coding in its
// directory, the strip `data` last.
QByteArray nikonFileOf(const QByteArray& make, const QByteArray& notes, unsigned w = 0, unsigned h = 0,
                       const QByteArray& data = {}, const QByteArray& exifMake = {})
{
    const QByteArray model = "NIKON D800";
    std::vector<STiffEntry> entries = data.isEmpty() ? std::vector<STiffEntry>{} : nikonSensor(w, h, data.size());
    const quint32 exifAt = quint32(8 + 2 + 12 * (entries.size() + (data.isEmpty() ? 3 : 4)) + 4 + make.size() + 1 +
                                   model.size() + 1);
    const QByteArray exif = exifOf(exifAt, notes, exifMake);
    if (!data.isEmpty())
        entries.push_back({273, 4, 1, quint32(exifAt + exif.size())});
    return cameraFileOf(QByteArray("II*\0", 4), entries, make, model, 0x8769, 0, exif + data);
}

// A lossless JPEG stream of w x h 14-bit samples in two components (w / 2
// columns of two samples), each a difference of 0 (a code of one bit): its
// data `bytes` of zeros (w * h / 8 hold every sample), then its end marker.
QByteArray flatLosslessJpeg(unsigned w, unsigned h, qsizetype bytes)
{
    QByteArray s("\xFF\xD8\xFF\xC4\x00\x24\x00\x01\x00\x00\x00\x10", 12);
    s += QByteArray(11, '\0');
    for (char v = 0; v <= 16; ++v)
        s += v;
    s += QByteArray("\xFF\xC3\x00\x0E\x0E", 5);
    putBe(s, h, 2);
    putBe(s, w / 2, 2);
    s += QByteArray("\x02\x01\x11\x00\x02\x11\x00\xFF\xDA\x00\x0A\x02\x01\x00\x02\x00\x01\x00\x00", 19);
    return s + QByteArray(bytes, '\0') + QByteArray("\xFF\xD9", 2);
}

// A w x h ramp in Pentax's coding with the unary codes: each sample's
// difference from the one two columns back (the first two of a row from
// those two rows up).
QByteArray pentaxRamp(unsigned w, unsigned h)
{
    const std::vector<SPentaxCode> codes = unaryCodes();
    CBitWriter out;
    int above[2][2] = {{0, 0}, {0, 0}};
    for (unsigned y = 0; y < h; ++y) {
        int left[2] = {0, 0};
        for (unsigned x = 0; x < w; ++x) {
            const int v = int(100 + x % 1500 + 3 * (y % 700) + (x * y) % 7);
            const int d = v - (x < 2 ? above[y & 1][x] : left[x & 1]);
            if (x < 2)
                above[y & 1][x] = v;
            left[x & 1] = v;
            unsigned n = 0;
            while ((std::abs(d) >> n) != 0)
                ++n;
            out.put(codes[n].start >> (12 - codes[n].length), codes[n].length);
            if (n)
                out.put(unsigned(d > 0 ? d : d + (1 << n) - 1), n);
        }
    }
    return out.bytes();
}

// A big-endian TIFF of ten directories of 512 entries (as many as the
// camera library reads), every entry an EXIF pointer to a directory of its
// own: those directories overlap in a run of records, each pointed to
// where the record's last two bytes read as a count of 65,535 entries, every
// entry a maker note whose notes (at 65,535) hold 65,535 entries.
QByteArray tenDirectoriesOfPointers()
{
    constexpr quint32 kNotes = 65535, kDirectories = 10, kPointers = 512 * kDirectories;
    constexpr quint32 kRecords = (kNotes + 2 + 12 * 65535 + 1) / 2 * 2;
    QByteArray f = QByteArray("MM\0*", 4) + be(8, 4);
    for (quint32 d = 0, k = 0; d < kDirectories; ++d) {
        f += be(512, 2);
        for (int i = 0; i < 512; ++i, ++k)
            f += be(0x8769, 2) + be(4, 2) + be(1, 4) + be(kRecords + 12 * k + 10, 4);
        f += be(d + 1 < kDirectories ? quint32(f.size()) + 4 : 0, 4);
    }
    f = f.leftJustified(kNotes, '\0') + be(65535, 2) + QByteArray(12 * 65535, '\xFF');
    f = f.leftJustified(kRecords, '\0');
    const QByteArray note = be(0x927C, 2) + be(7, 2) + be(100, 4) + be(kNotes, 4);
    return f + note.repeated(65535 + kPointers + 1);
}

// A little-endian TIFF of ten directories of 512 entries, a maker's name
// and then pointers of `tag` to one directory of `entries` entries: numbers
// of their own, the last a maker note lying on the directory itself.
QByteArray tenDirectoriesOfPointersToOne(unsigned tag, unsigned entries)
{
    constexpr quint32 kDirectory = 2 + 512 * 12 + 4, kOne = 16 + 10 * kDirectory;
    QByteArray f = QByteArray("II*\0", 4) + le(16, 4) + QByteArray("NIKON\0\0\0", 8);
    for (quint32 d = 0; d < 10; ++d) {
        f += le(512, 2);
        for (int i = 0; i < 512; ++i)
            f += d == 0 && i == 0 ? le(0x010F, 2) + le(2, 2) + le(6, 4) + le(8, 4)
                                  : le(tag, 2) + le(4, 2) + le(1, 4) + le(kOne, 4);
        f += le(d < 9 ? 16 + (d + 1) * kDirectory : 0, 4);
    }
    f += le(entries, 2);
    for (unsigned i = 0; i + 1 < entries; ++i)
        f += le(1, 2) + le(3, 2) + le(1, 4) + le(0, 4);
    return f + le(0x927C, 2) + le(7, 2) + le(100, 4) + le(kOne, 4) + le(0, 4);
}

// A Fujifilm file holding `inPreview` as its JPEG preview's EXIF block and
// `atSensor` at its sensor's offset (each where given).
QByteArray fujifilmOf(const QByteArray& atSensor, const QByteArray& inPreview)
{
    QByteArray f = QByteArray("FUJIFILMCCD-RAW 0201FF383501FinePix S2Pro").leftJustified(84, '\0');
    const quint32 preview = inPreview.isEmpty() ? 0 : quint32(inPreview.size()) + 12;
    const quint32 sensor = atSensor.isEmpty() ? 0 : 0x100 + preview, sensorSize = quint32(atSensor.size());
    for (quint32 v : {preview ? 0x100u : 0u, preview, 0u, 0u, sensor, sensorSize})
        putBe(f, v, 4);
    f = f.leftJustified(0x100, '\0');
    if (preview) {
        f += QByteArray("\xFF\xD8\xFF\xE1", 4);
        putBe(f, std::min<quint32>(preview - 4, 0xFFFF), 2);
        f += QByteArray("Exif\0\0", 6) + inPreview;
    }
    return f + atSensor;
}

// A Minolta file whose header's blocks are a picture block, then "TTW"
// blocks holding `before` (where given) and `tiff`.
QByteArray minoltaOf(const QByteArray& tiff, const QByteArray& before = {})
{
    QByteArray blocks("\0PRD", 4);
    putBe(blocks, 24, 4);
    blocks += QByteArray("21810002", 8) + QByteArray(16, '\0');
    for (const QByteArray& t : {before, tiff}) {
        if (t.isEmpty())
            continue;
        blocks += QByteArray("\0TTW", 4);
        putBe(blocks, quint64(t.size()), 4);
        blocks += t;
    }
    QByteArray f("\0MRM", 4);
    putBe(f, quint64(blocks.size()), 4);
    return f + blocks;
}

// Olympus' notes under `head`, their directory `directory` bytes past the
// base of their offsets: n entries of `tag` (the equipment's by default), of
// `type`, each naming that directory or, where `sub` is given, one directory
// of `sub` entries after it.
QByteArray olympusNotesOf(const QByteArray& head, quint32 directory, unsigned n, unsigned type, unsigned sub,
                          unsigned tag = 0x2010)
{
    const quint32 named = sub ? directory + 2 + 12 * n + 4 : directory;
    QByteArray notes = head + le(n, 2) + (le(tag, 2) + le(type, 2) + le(1, 4) + le(named, 4)).repeated(n) + le(0, 4);
    if (sub)
        notes += le(sub, 2) + unusedEntries(sub) + le(0, 4);
    return notes;
}

// An Olympus file (ORF) of the maker `make` whose notes (under the header
// of their own offsets and byte order, or the older one of the file's
// offsets) hold n entries of `tag` (the equipment's by default), of `type`,
// each naming the notes' own directory or, where `sub` is given, one
// directory of `sub` entries after them.
QByteArray olympusSubDirectoriesOf(const QByteArray& make, unsigned n, unsigned type, unsigned sub, bool older,
                                   unsigned tag = 0x2010)
{
    const QByteArray name = make + '\0';
    const quint32 makeAt = 8 + 2 + 2 * 12 + 4, exifAt = quint32(makeAt + name.size() + (name.size() & 1));
    const quint32 notesAt = exifAt + 2 + 12 + 4;
    const QByteArray head = older ? QByteArray("OLYMP\0\1\0", 8) : QByteArray("OLYMPUS\0II\3\0", 12);
    const quint32 base = older ? 0 : notesAt, directory = notesAt + quint32(head.size()) - base;
    const QByteArray notes = olympusNotesOf(head, directory, n, type, sub, tag);
    QByteArray f = QByteArray("IIRO", 4) + le(8, 4) + le(2, 2) + le(0x010F, 2) + le(2, 2) + le(name.size(), 4) +
                   le(makeAt, 4) + le(0x8769, 2) + le(4, 2) + le(1, 4) + le(exifAt, 4) + le(0, 4) + name;
    f = f.leftJustified(exifAt, '\0') + le(1, 2) + le(0x927C, 2) + le(7, 2) + le(notes.size(), 4) + le(notesAt, 4) +
        le(0, 4) + notes;
    return f + QByteArray(100000, '\0');
}

// A Phase One file ("IIII", "Raw" and its directory of 16-byte entries) of
// a 64 x 64 sensor whose sensor calibration is `calibration`.
QByteArray phaseOneOf(const QByteArray& calibration)
{
    constexpr quint32 kDirectory = 12, kEntries = 5, kCalibration = kDirectory + 8 + 16 * kEntries;
    const quint32 data = kCalibration + quint32(calibration.size());
    QByteArray f = QByteArray("IIII\0waR", 8) + le(kDirectory, 4) + le(kEntries, 4) + le(0, 4);
    const quint32 entries[kEntries][3] = {{0x108, 4, 64},
                                          {0x109, 4, 64},
                                          {0x10E, 4, 1},
                                          {0x10F, 4, data},
                                          {0x110, quint32(calibration.size()), kCalibration}};
    for (const auto& e : entries)
        f += le(e[0], 4) + le(1, 4) + le(e[1], 4) + le(e[2], 4);
    return f + calibration + QByteArray(64 * 64 * 2, '\0');
}

// A sensor calibration block of little-endian numbers: its entries' count
// (`count`, at `countAt` from the block) and `present` entries of 12 bytes.
QByteArray calibrationOf(quint32 count, unsigned present, quint32 countAt = 16)
{
    return QByteArray("II", 2) + QByteArray(6, '\0') + le(countAt, 4) + QByteArray(4, '\0') + le(count, 4) +
           le(0, 4) + (le(0x400, 4) + le(4, 4) + le(0, 4)).repeated(present);
}

// A Leaf block: its mark, a 40-byte name and the length of its contents
// (big-endian).
QByteArray leafBlock(quint32 contents, const QByteArray& mark = "PKTS")
{
    QByteArray b = mark + QByteArray(4, '\0') + QByteArray("CaptProf_Foo").leftJustified(40, '\0');
    putBe(b, contents, 4);
    return b;
}

// An Olympus-marked big-endian camera file ("MMOR") of a Leaf camera whose
// directory's Leaf entry holds `blocks`.
QByteArray leafOf(const QByteArray& blocks, bool motorola = true)
{
    const auto n = [&](quint64 v, int bytes) {
        QByteArray b;
        motorola ? putBe(b, v, bytes) : putLe(b, v, bytes);
        return b;
    };
    const QByteArray make("Leaf\0\0", 6);
    constexpr quint32 kMake = 8 + 2 + 2 * 12 + 4, kBlocks = kMake + 6;
    return QByteArray(motorola ? "MMOR" : "IIRO", 4) + n(8, 4) + n(2, 2) + n(0x010F, 2) + n(2, 2) + n(5, 4) +
           n(kMake, 4) + n(0x8606, 2) + n(7, 2) + n(quint64(blocks.size()), 4) + n(kBlocks, 4) + n(0, 4) + make +
           blocks + QByteArray(4096, '\0');
}

// A camera file of the maker `make` (little-endian; a DNG where `dng`)
// whose first directory holds n entries of `tag`, each naming the block
// `block(at)` laid at `at` after the directory: by its offset (a LONG) or
// as its own bytes (BYTE values, `asBytes`).
QByteArray namingEntriesOf(unsigned tag, const QByteArray& make, unsigned n, bool asBytes,
                           const std::function<QByteArray(quint32)>& block, bool dng = false)
{
    const QByteArray name = make + '\0';
    const quint32 entries = 1 + (dng ? 1 : 0) + n, makeAt = 8 + 2 + 12 * entries + 4;
    const quint32 at = quint32(makeAt + name.size() + (name.size() & 1));
    const QByteArray b = block(at);
    QByteArray f = QByteArray("II*\0", 4) + le(8, 4) + le(entries, 2) + le(0x010F, 2) + le(2, 2) + le(name.size(), 4) +
                   le(makeAt, 4);
    if (dng)
        f += le(0xC612, 2) + le(1, 2) + le(4, 4) + le(0x0401, 4);
    f += (le(tag, 2) + (asBytes ? le(1, 2) + le(b.size(), 4) : le(4, 2) + le(1, 4)) + le(at, 4)).repeated(int(n));
    return (f + le(0, 4) + name).leftJustified(at, '\0') + b;
}

// A directory of 511 EXIF pointers, all naming one directory of `entries`
// entries after it, as laid at `at`.
std::function<QByteArray(quint32)> pointersToOne(unsigned entries)
{
    return [=](quint32 at) {
        const quint32 one = at + 2 + 511 * 12 + 4;
        return le(511, 2) + (le(0x8769, 2) + le(4, 2) + le(1, 4) + le(one, 4)).repeated(511) + le(0, 4) +
               le(entries, 2) + unusedEntries(entries) + le(0, 4);
    };
}

// A camera file of the maker and model whose first directory holds
// `entries`, the strip `data` and a private data entry naming the block
// `block(at)` laid at `at` after the strip: as its own bytes (BYTE values,
// `asBytes`) or by its offset (a LONG).
QByteArray sensorWithPrivateDataOf(const QByteArray& make, const QByteArray& model, std::vector<STiffEntry> entries,
                                   const QByteArray& data, bool asBytes,
                                   const std::function<QByteArray(quint32)>& block)
{
    const quint32 at =
        quint32(8 + 2 + 12 * (entries.size() + 4) + 4 + make.size() + 1 + model.size() + 1 + data.size());
    const QByteArray b = block(at);
    entries.push_back(asBytes ? STiffEntry{0xC634, 1, unsigned(b.size()), at} : STiffEntry{0xC634, 4, 1, at});
    return cameraFileOf(QByteArray("II*\0", 4), entries, make, model, 273, 0, data) + b;
}

// The camera's notes as a raw converter keeps them, at `at`: "Adobe", the
// converter's blocks `before` (where given), "MakN", the notes' length, byte
// order and former offset (where they lie now), then `notes`.
QByteArray keptNotesAt(quint32 at, const QByteArray& notes, const QByteArray& order = "II",
                       const QByteArray& before = {})
{
    const quint32 notesAt = at + 6 + quint32(before.size()) + 14;
    return QByteArray("Adobe\0", 6) + before + "MakN" + be(quint64(notes.size()) + 6, 4) + order + be(notesAt, 4) +
           notes;
}

// Whether a file the camera library would end the program at, or hold for
// longer than `limit`, is no readable file, and refused by the load: in a
// child, which such a file would end.
bool refusedInAChild(const QString& file, std::chrono::seconds limit = std::chrono::seconds(60))
{
    return inChildWithin(limit, [&] {
        if (CLoadThread::ReadableFormat(QFile::encodeName(file)) != FIF_UNKNOWN)
            return false;
        const SLoadResult r = loadWithin(file, limit * 5 / 6);
        return r.done && !r.bitmap;
    });
}

// The rows of the sensor the image library gives unprocessed for a camera
// file (none where it opens none).
QByteArray sensorRows(const QString& name)
{
    FIBITMAP* b = FreeImage_Load(FIF_RAW, QFile::encodeName(name).constData(), RAW_UNPROCESSED);
    QByteArray rows;
    for (unsigned y = 0; b && y < FreeImage_GetHeight(b); ++y)
        rows += QByteArray(reinterpret_cast<const char*>(FreeImage_GetScanLine(b, int(y))),
                           qsizetype(FreeImage_GetLine(b)));
    if (b)
        FreeImage_Unload(b);
    return rows;
}

// A Pentax sensor whose notes give its table (`tabled`) and the same file
// whose notes give it under another tag (`untabled`: the library reads the
// file's start then): whether the library decodes by the notes' table shows
// in its picture, and the check takes the table exactly there.
void expectPentaxTableTakenAsTheLibraryTakesIt(const QString& file, const QByteArray& tabled, const QString& other,
                                               const QByteArray& untabled, bool taken)
{
    ASSERT_TRUE(writeFile(file, tabled));
    ASSERT_TRUE(writeFile(other, untabled));
    const QByteArray rows = sensorRows(file);
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_EQ(rows != sensorRows(other), taken) << "the library's picture";
    const CMappedFile f(QFile::encodeName(file).constData(), false);
    EXPECT_EQ(CCameraDirectories(f).pentaxTable() != 0, taken) << "the check's table";
}

// Files of a table, each written in turn and judged by the camera check:
// refused, or left to the library.
struct SCounted {
    const char* name;
    QByteArray bytes;
    bool refused;
};
void expectCounted(const QString& file, const std::vector<SCounted>& cases)
{
    for (const SCounted& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeFile(file, c.bytes));
        EXPECT_EQ(CameraHeaderUnreadable(QFile::encodeName(file).constData()), c.refused);
    }
    QFile::remove(file);
}

void expectLoadedAsDeclared(const QString& file, const SDeclared& c)
{
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(writeFile(file, c.bytes));
    ASSERT_EQ(CLoadThread::ReadableFormat(QFile::encodeName(file)), FIF_RAW);
    if (c.loads) {
        expectOpensAsTheLibraryOpensIt(file, FIF_RAW);
        return;
    }
    const SLoadResult r = loadWithin(file, std::chrono::seconds(60));
    ASSERT_TRUE(r.done);
    EXPECT_FALSE(r.bitmap);
    if (r.bitmap)
        FreeImage_Unload(r.bitmap);
}

} // namespace

// A Pentax sensor's table comes from the camera's notes (from the file's
// start where they hold none, as the camera library reads it), and can make
// a sample cost a bit or none at all: no floor of the coding holds. The
// stream is followed code by code with that table, and refused where it
// ends before the sensor's samples, where a code takes no bits for no
// difference (every later sample from nothing) or where it reaches a value
// the table leaves unset (the library reads its stack there). A ramp under
// either kind of notes and filler of enough bits for the table read from
// the file's start open as the library opens them.
TEST_F(LoaderTest, PentaxSensorsAreWalkedWithTheTableTheCameraLibraryReads)
{
    constexpr unsigned w = 1400, h = 1000;
    const QByteArray unary = pentaxTable(unaryCodes()), ramp = pentaxRamp(w, h);
    // One code of no bits for no difference covering every value; the
    // others on the last value alone.
    std::vector<SPentaxCode> free(13, SPentaxCode{4095, 12});
    free[0] = {0, 0};
    // Codes of the values starting with a zero bit only.
    std::vector<SPentaxCode> half(13, SPentaxCode{4095, 12});
    half[0] = {0, 1};
    // The table read from the file's start: the first entries of its
    // directory make every sample a code of no bits and 3 bits of
    // difference.
    const SDeclared cases[] = {
        {"a ramp, the table in the notes", pentaxOf(w, h, unary, ramp), true},
        {"a ramp, the table in notes of their own offsets", pentaxOf(w, h, unary, ramp, true), true},
        {"no table in the notes, filler at 3 bits a sample", pentaxOf(w, h, {}, filler(w * h * 3 / 8)), true},
        {"no table in the notes, filler at 2 bits a sample", pentaxOf(w, h, {}, filler(w * h / 4)), false},
        {"a ramp cut in half", pentaxOf(w, h, unary, ramp.left(ramp.size() / 2)), false},
        {"filler at an eighth of a byte a sample", pentaxOf(w, h, unary, filler(w * h / 8)), false},
        {"a code of no bits, zeros at a bit a sample", pentaxOf(w, h, pentaxTable(free), QByteArray(w * h / 8, '\0')),
         false},
        {"codes of half the values, filler at 2 bytes a sample",
         pentaxOf(w, h, pentaxTable(half), filler(w * h * 2)), false},
    };
    const QString file = path("sensor.pef");
    for (const SDeclared& c : cases)
        expectLoadedAsDeclared(file, c);
    // 6000 x 4000 samples of filler at an eighth of a byte each: opened
    // after 11 CPU seconds and 441 MB.
    expectRefusedWithoutThePicture(path("sliver.pef"), pentaxOf(6000, 4000, unary, filler(6000 * 4000 / 8)));
}

// The camera library reads the notes of the makers it has its own readings
// for (by names it matches as they are written: "Canon", "NIKON", "FUJI",
// "Nokia" at the start, "Leica" in any case) without their Pentax table,
// and decodes their sensors with the table read from the file's start; any
// other maker's notes (Samsung's, Ricoh's, "Nikon") give it for a model
// named "PENTAX ...". Zeros at a bit a sample hold under the notes' unary
// codes but not under the file's start (a code of no bits and 3 bits of
// difference a sample): a 6000 x 4000 sensor of them under Canon's name
// opened after 16 CPU seconds and 441 MB.
// Filler at 3 bits a sample, whole under the file's start, opens as the
// library opens it under those names (it was refused as short under the
// notes' codes).
TEST_F(LoaderTest, PentaxSensorsOfMakersWhoseNotesTheCameraLibraryReadsAsItsOwnAreWalkedWithTheFilesStart)
{
    constexpr unsigned w = 1400, h = 1000;
    const QByteArray unary = pentaxTable(unaryCodes()), ramp = pentaxRamp(w, h);
    const QByteArray zeros(w * h / 8, '\0'), whole = filler(w * h * 3 / 8);
    const QString file = path("sensor.pef");
    for (const char* make : {"Canon", "NIKON CORPORATION", "FUJIFILM", "Leica Camera AG", "LEICA", "Nokia"}) {
        const SDeclared cases[] = {
            {"zeros at a bit a sample", pentaxOf(w, h, unary, zeros, false, make), false},
            {"zeros at a bit a sample, notes of their own", pentaxOf(w, h, unary, zeros, true, make), false},
            {"filler at 3 bits a sample", pentaxOf(w, h, unary, whole, false, make), true},
        };
        SCOPED_TRACE(make);
        for (const SDeclared& c : cases)
            expectLoadedAsDeclared(file, c);
    }
    for (const char* make : {"SAMSUNG", "pentax", "RICOH IMAGING COMPANY, LTD.", "Nikon", "CANON"}) {
        const SDeclared cases[] = {
            {"a ramp", pentaxOf(w, h, unary, ramp, false, make), true},
            {"a ramp cut in half", pentaxOf(w, h, unary, ramp.left(ramp.size() / 2), false, make), false},
        };
        SCOPED_TRACE(make);
        for (const SDeclared& c : cases)
            expectLoadedAsDeclared(file, c);
    }
    expectRefusedWithoutThePicture(path("canon.pef"),
                                   pentaxOf(6000, 4000, unary, QByteArray(6000 * 4000 / 8, '\0'), false, "Canon"));
}

// Whether the camera library decodes a Pentax sensor with the table in the
// camera's notes shows in its picture: the same file whose notes hold the
// table under another tag (none: the library reads the file's start) gives
// another picture where it does. Sensors in Pentax's coding are decoded so
// under any maker's name; the notes give the table for Pentax's and
// Ricoh's cameras alone, by the maker's name as they write it (but a model
// of more than three characters beginning "GR", as "GR III") or a model
// named "PENTAX ...", whatever the notes' header, and never under the names
// of the makers whose notes the library reads as its own (Canon's). The check takes the table exactly where the library's
// picture shows it: under any other maker's name it took it too, and
// passed 6000 x 4000 samples of zeros at a bit each, which the library
// decodes with the file's start for 16 CPU seconds and 441 MB.
TEST_F(LoaderTest, PentaxTablesAreTakenFromTheNotesWhereTheCameraLibrarysPictureShowsThem)
{
    constexpr unsigned w = 64, h = 64;
    const QByteArray unary = pentaxTable(unaryCodes()), ramp = pentaxRamp(w, h);
    const QByteArray aoc("AOC\0II", 6);
    const struct {
        const char* make;
        const char* model;
        QByteArray head;
        int base;
        bool taken;
    } cases[] = {
        {"OLYMPUS IMAGING CORP.", "E-M5", QByteArray("OLYMPUS\0II\3\0", 12), 0, false},
        {"OLYMPUS IMAGING CORP.", "E-M5", aoc, -1, false},
        {"OLYMPUS OPTICAL CO.,LTD", "E-M5", QByteArray("OLYMP\0\1\0", 8), -1, false},
        {"PENTAX Corporation", "E-M5", aoc, -1, true},
        {"PENTAX Corporation", "K10D", QByteArray("PENTAX \0II", 10), 0, true},
        {"RICOH IMAGING COMPANY, LTD.", "GR", aoc, -1, true},
        {"RICOH IMAGING COMPANY, LTD.", "GR III", aoc, -1, false},
        {"PENTAX Corporation", "GRD", aoc, -1, true},
        {"PENTAX Corporation", "GR D", aoc, -1, false},
        {"Canon", "E-M5", aoc, -1, false},
        {"Canon", "PENTAX K10D", aoc, -1, false},
        {"SAMSUNG", "E-M5", aoc, -1, false},
        {"Ricoh", "GR", aoc, -1, false},
        {"pentax", "K10D", aoc, -1, false},
        {"SAMSUNG", "PENTAX K10D", aoc, -1, true},
        {"OLYMPUS IMAGING CORP.", "PENTAX K10D", QByteArray("OLYMPUS\0II\3\0", 12), 0, true},
        {"Kodak", "pentax k10d", aoc, -1, false},
    };
    const QString file = path("sensor.pef"), other = path("untabled.pef");
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.make << ", " << c.model << ", " << c.head.left(7).constData());
        expectPentaxTableTakenAsTheLibraryTakesIt(
            file, notedSensorOf(c.make, c.model, 12, 65535, w, h, c.head, c.base, 0x220, unary, ramp), other,
            notedSensorOf(c.make, c.model, 12, 65535, w, h, c.head, c.base, 0x221, unary, ramp), c.taken);
    }
    QFile::remove(file);
    QFile::remove(other);
    expectRefusedWithoutThePicture(path("samsung.pef"), notedSensorOf("SAMSUNG", "E-M5", 12, 65535, 6000, 4000, aoc, -1,
                                                                      0x220, unary, QByteArray(6000 * 4000 / 8, '\0')));
}

namespace {

// The file with its first directory's entry of `tag` made of `type` and
// `count` (its value, an offset, kept; or `value` where given) and, where
// `next` is given, the entry after it made of that tag.
QByteArray withEntryOf(QByteArray file, unsigned tag, unsigned type, quint32 count, const QByteArray& value = {},
                       unsigned next = 0)
{
    const unsigned entries = unsigned(uchar(file[8]) | uchar(file[9]) << 8);
    for (unsigned i = 0; i < entries; ++i) {
        const qsizetype e = 10 + 12 * qsizetype(i);
        if (unsigned(uchar(file[e]) | uchar(file[e + 1]) << 8) != tag)
            continue;
        file.replace(e + 2, 6, le(type, 2) + le(count, 4));
        if (!value.isEmpty())
            file.replace(e + 8, 4, value);
        if (next)
            file.replace(e + 12, 2, le(next, 2));
        break;
    }
    return file;
}

} // namespace

// The camera library reads a maker's and a model's name where the entry's
// values lie by its type (an offset for more than 4 bytes of them), 63
// bytes whatever the entry's count says and past any NUL, and passes over
// an entry of more than 8 values reaching past twice the file's size;
// Ricoh's "GR" models are told by their fourth byte. Where the check read
// the count's characters from the place of a count of bytes, it took the
// other table in each row marked so below: 6000 x 4000 samples of zeros
// (at a bit a sample under the notes' unary codes, the model "PENTAX K10D"
// of a count past twice the file's size; at 3 bits a sample under codes of
// no bits, the maker "PENTAX Corporation" of a count of 5) opened after
// 12-17 CPU seconds and 401 MB, walked with the table the library does not
// decode by (FreeImage alone opens both). Makers' names as cameras write
// them (82 of them, by 28 models, against the library's picture) follow
// the rule of the names' first bytes; a few that a reader might take
// otherwise stand below.
TEST_F(LoaderTest, PentaxTablesFollowTheNamesAsTheCameraLibraryReadsThem)
{
    constexpr unsigned w = 64, h = 64;
    const QByteArray unary = pentaxTable(unaryCodes()), ramp = pentaxRamp(w, h), aoc("AOC\0II", 6);
    const auto sensor = [&](const QByteArray& make, const QByteArray& model, unsigned tag) {
        return notedSensorOf(make, model, 12, 65535, w, h, aoc, -1, tag, unary, ramp);
    };
    const QByteArray pentax = "PENTAX Corporation", ricoh = "RICOH IMAGING COMPANY, LTD.";
    const struct {
        const char* name;
        QByteArray make, model;
        std::function<QByteArray(const QByteArray&)> entries;
        bool taken;
    } cases[] = {
        // Marked: the naive reading takes the other table.
        {"PENTAX, a count of 5 (marked)", pentax, "K10D",
         [](const QByteArray& f) { return withEntryOf(f, 271, 2, 5); }, true},
        {"PENTAX, two LONGs (marked)", pentax, "K10D", [](const QByteArray& f) { return withEntryOf(f, 271, 4, 2); },
         true},
        {"PENTAX, three SHORTs (marked)", pentax, "K10D",
         [](const QByteArray& f) { return withEntryOf(f, 271, 3, 3); }, true},
        {"\"PENT\" in the entry, the next entry's tag reading \"AX\" (marked)", pentax, "K10D",
         [](const QByteArray& f) { return withEntryOf(f, 271, 2, 4, "PENT", 0x5841); }, true},
        {"Ricoh's \"GR\", a NUL and \"III\" (marked)", ricoh, QByteArray("GR\0III", 6), {}, false},
        {"SAMSUNG, the model PENTAX in three SHORTs (marked)", "SAMSUNG", "PENTAX K10D",
         [](const QByteArray& f) { return withEntryOf(f, 272, 3, 3); }, true},
        {"SAMSUNG, the model PENTAX of a count past twice the file's size (marked)", "SAMSUNG", "PENTAX K10D",
         [](const QByteArray& f) { return withEntryOf(f, 272, 2, quint32(2 * f.size())); }, false},
        // Read alike.
        {"SAMSUNG, the model PENTAX of a count of the file's size", "SAMSUNG", "PENTAX K10D",
         [](const QByteArray& f) { return withEntryOf(f, 272, 2, quint32(f.size())); }, true},
        {"PENTAX, a count of 2 (in the entry)", pentax, "K10D",
         [](const QByteArray& f) { return withEntryOf(f, 271, 2, 2); }, false},
        {"Ricoh's \"GR \"", ricoh, "GR ", {}, true},
        {"Ricoh's \"GR\", a line's end and \"X\"", ricoh, "GR\nX", {}, false},
        // Makers' names as cameras write them: Pentax's by their first
        // name, Samsung's of Pentax's make, the makers of their own
        // readings in other cases, spaces before and after.
        {"Asahi's \"*ist D\"", "Asahi Optical Co.,Ltd", "*ist D", {}, false},
        {"Asahi's \"PENTAX *ist D\"", "Asahi Optical Co.,Ltd", "PENTAX *ist D", {}, true},
        {"Samsung's \"GX10\"", "SAMSUNG TECHWIN", "GX10", {}, false},
        {"\"NOKIA\" in capitals, a PENTAX model", "NOKIA", "PENTAX K10D", {}, true},
        {"\"LEICA CAMERA AG\", a PENTAX model", "LEICA CAMERA AG", "PENTAX K10D", {}, false},
        {"\" PENTAX\" after a space", " PENTAX", "K10D", {}, false},
        {"\"PENTAX\" padded with spaces, \"GR III\"", "PENTAX             ", "GR III", {}, false},
    };
    const QString file = path("sensor.pef"), other = path("untabled.pef");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto entries = c.entries ? c.entries : [](const QByteArray& f) { return f; };
        expectPentaxTableTakenAsTheLibraryTakesIt(file, entries(sensor(c.make, c.model, 0x220)), other,
                                                  entries(sensor(c.make, c.model, 0x221)), c.taken);
    }
    QFile::remove(file);
    QFile::remove(other);

    std::vector<SPentaxCode> none(13, SPentaxCode{4095, 12});
    none[0] = {0, 0};
    const QByteArray zeros(6000 * 4000 / 8, '\0');
    const QByteArray skipped = notedSensorOf("SAMSUNG", "PENTAX K10D", 12, 65535, 6000, 4000, aoc, -1, 0x220, unary, zeros);
    expectRefusedWithoutThePicture(path("model.pef"), withEntryOf(skipped, 272, 2, quint32(2 * skipped.size())));
    expectRefusedWithoutThePicture(path("make.pef"),
                                   withEntryOf(notedSensorOf(pentax, "K10D", 12, 65535, 6000, 4000, aoc, -1, 0x220,
                                                             pentaxTable(none), zeros.repeated(3)),
                                               271, 2, 5));
}

namespace {

// The file with every entry of `tag` holding one LONG (the first's value
// in all) made one of as many LONGs as reach twice the file's size from
// their place at its end (or one more, `past`), the first of them that
// value.
QByteArray withValuesReaching(QByteArray f, unsigned tag, bool past)
{
    const QByteArray head = le(tag, 2) + le(4, 2) + le(1, 4);
    const qsizetype first = f.indexOf(head);
    const QByteArray value = f.mid(first + 8, 4);
    const quint32 at = quint32(f.size());
    f += value + le(0, 4);
    const quint32 values = quint32(2 * f.size() - at + (past ? 1 : 0));
    for (qsizetype i = first; i >= 0 && i < at; i = f.indexOf(head + value, i + 12))
        f.replace(i + 4, 8, le(values, 4) + le(at, 4));
    return f;
}

} // namespace

// The camera library passes over a directory's entry of more than 8
// values whose values reach past twice the file's size, whatever its tag,
// and reads one that reaches that far exactly. An EXIF pointer so passed
// over gives no Pentax table: 6000 x 4000 samples of zeros at a bit a
// sample under the notes' unary codes, which the library decodes by the
// file's start, opened after 11 CPU seconds and 401 MB (walked with the
// notes' table). Kodak's directory under 5,110 entries so passed over is
// not read (a tenth of a second), and the file is left to the library;
// reaching twice the file's size exactly, it is read and the file refused.
TEST_F(LoaderTest, EntriesOfValuesReachingPastTwiceTheFilesSizeArePassedOverAsTheCameraLibraryPassesThemOver)
{
    constexpr unsigned w = 64, h = 64;
    const QByteArray unary = pentaxTable(unaryCodes()), ramp = pentaxRamp(w, h), aoc("AOC\0II", 6);
    const auto sensor = [&](unsigned tag, bool past) {
        return withValuesReaching(notedSensorOf("SAMSUNG", "PENTAX K10D", 12, 65535, w, h, aoc, -1, tag, unary, ramp),
                                  0x8769, past);
    };
    const QString file = path("sensor.pef"), other = path("untabled.pef");
    for (const bool past : {false, true}) {
        SCOPED_TRACE(past ? "past twice the file's size" : "to twice the file's size");
        expectPentaxTableTakenAsTheLibraryTakesIt(file, sensor(0x220, past), other, sensor(0x221, past), !past);
    }
    QFile::remove(other);
    expectCounted(file, {
                            {"Kodak's, to twice the file's size",
                             withValuesReaching(tenDirectoriesOfPointersToOne(0x8290, 1024), 0x8290, false), true},
                            {"Kodak's, past twice the file's size",
                             withValuesReaching(tenDirectoriesOfPointersToOne(0x8290, 1024), 0x8290, true), false},
                        });
    expectRefusedWithoutThePicture(
        path("zeros.pef"), withValuesReaching(notedSensorOf("SAMSUNG", "PENTAX K10D", 12, 65535, 6000, 4000, aoc, -1,
                                                            0x220, unary, QByteArray(6000 * 4000 / 8, '\0')),
                                              0x8769, true));
}

// Notes a raw converter kept in a private data entry give the camera
// library no Pentax table, whatever the maker's and model's names: it
// decodes a Pentax sensor by the file's start then, and so does the check.
TEST_F(LoaderTest, PentaxTablesInNotesARawConverterKeptAreNotTaken)
{
    constexpr unsigned w = 64, h = 64;
    const QByteArray unary = pentaxTable(unaryCodes()), ramp = pentaxRamp(w, h);
    const std::vector<STiffEntry> sensor = {{256, 4, 1, w},      {257, 4, 1, h}, {258, 3, 1, 12},
                                            {259, 3, 1, 65535},  {262, 3, 1, 32803}, {277, 3, 1, 1},
                                            {279, 4, 1, quint32(ramp.size())}};
    const auto kept = [&](const QByteArray& make, const QByteArray& model, unsigned tag) {
        const QByteArray notes =
            pentaxNotesOf(unary).replace(le(0x220, 2) + le(7, 2), le(tag, 2) + le(7, 2));
        return sensorWithPrivateDataOf(make, model, sensor, ramp, true,
                                       [&](quint32 at) { return keptNotesAt(at, notes); });
    };
    const QString file = path("kept.pef"), other = path("untabled.pef");
    for (const auto& [make, model] : {std::pair<QByteArray, QByteArray>{"PENTAX Corporation", "PENTAX K10D"},
                                      {"SAMSUNG", "PENTAX K10D"}, {"RICOH IMAGING COMPANY, LTD.", "GR"}}) {
        SCOPED_TRACE(make.constData());
        expectPentaxTableTakenAsTheLibraryTakesIt(file, kept(make, model, 0x220), other, kept(make, model, 0x221),
                                                  false);
    }
    QFile::remove(file);
    QFile::remove(other);
}

// A file naming two makers in two directories: the camera library reads
// the notes under the name it has read last when it comes to the EXIF
// directory (here the sensor's directory's own); a name in a later
// directory is read after them, and counts for the notes no more than one
// in an earlier directory does. Zeros at a bit a sample under Canon's name
// there are short under the table read from the file's start; a ramp under
// Pentax's name there is whole under the notes' table. A Nikon curve of
// one point under "NIKON CORPORATION" there ends the library at its first
// look (no readable file, in a child on main's account); under "Nikon"
// there the library leaves it unread and the file opens as it opens it.
// A name in the EXIF directory itself counts for neither.
TEST_F(LoaderTest, CameraNotesAreReadUnderTheMakerTheCameraLibraryHoldsAtThem)
{
    constexpr unsigned w = 1400, h = 1000;
    const QByteArray unary = pentaxTable(unaryCodes()), ramp = pentaxRamp(w, h), zeros(w * h / 8, '\0');
    const QString file = path("sensor.pef");
    for (bool first : {true, false}) {
        SCOPED_TRACE(first ? "the other maker in a directory before" : "the other maker in a directory after");
        const SDeclared cases[] = {
            {"Canon's sensor, Pentax's name in the other directory, zeros at a bit a sample",
             withMakerDirectory(pentaxOf(w, h, unary, zeros, false, "Canon"), "PENTAX Corporation", first), false},
            {"Pentax's sensor, Canon's name in the other directory, a ramp",
             withMakerDirectory(pentaxOf(w, h, unary, ramp), "Canon", first), true},
        };
        for (const SDeclared& c : cases)
            expectLoadedAsDeclared(file, c);
        const QByteArray data = filler(700 * 500 * 3 + 2), version("\x44\x20", 2);
        const QString nef = path("curve.nef");
        ASSERT_TRUE(writeFile(nef, withMakerDirectory(notedNikonOf(700, 500, version, data, 0, 1), "Nikon", first)));
        EXPECT_TRUE(refusedInAChild(nef))
            << "Nikon's curve under \"NIKON CORPORATION\", \"Nikon\" in the other directory";
        ASSERT_TRUE(writeFile(
            nef, withMakerDirectory(notedNikonOf(700, 500, version, data, 0, 1, "Nikon"), "NIKON CORPORATION", first)));
        ASSERT_EQ(CLoadThread::ReadableFormat(QFile::encodeName(nef)), FIF_RAW);
        expectOpensAsTheLibraryOpensIt(nef, FIF_RAW);
    }
    // A maker's name in the EXIF directory itself is not the one the notes
    // are read under: the directory's is.
    const QByteArray data = filler(700 * 500 * 3 + 2), point = nikonNotes(nikonTable("\x44\x20", 0, 1));
    const QString nef = path("exif.nef");
    ASSERT_TRUE(writeFile(nef, nikonFileOf("NIKON CORPORATION", point, 700, 500, data, "Nikon")));
    EXPECT_TRUE(refusedInAChild(nef)) << "Nikon's curve under \"NIKON CORPORATION\", \"Nikon\" in the EXIF directory";
    ASSERT_TRUE(writeFile(nef, nikonFileOf("Nikon", point, 700, 500, data, "NIKON CORPORATION")));
    ASSERT_EQ(CLoadThread::ReadableFormat(QFile::encodeName(nef)), FIF_RAW);
    expectOpensAsTheLibraryOpensIt(nef, FIF_RAW);
}

// Nikon's and Olympus' codings above their floors (5 and 6 bits a sample):
// filler is a stream of their codes, each sample taking the bits its codes
// give, so filler of three bytes a sample opens as the library opens it,
// and the same cut above the floor but short of its samples is refused (the
// library read zeros for the rest once a sample was out of range).
TEST_F(LoaderTest, NikonAndOlympusStreamsEndingBeforeTheirSamplesAreRefused)
{
    constexpr unsigned w = 1400, h = 1000;
    const QByteArray whole = filler(w * h * 3);
    const SDeclared cases[] = {
        {"Nikon, whole", nikonOf(w, h, whole), true},
        {"Nikon, cut at 6 bits a sample", nikonOf(w, h, whole.left(w * h * 6 / 8)), false},
        // Ones: the last code of a tree, 10 bits of no difference in the
        // lossy tree the library takes without notes or for version 0x44,
        // 7 bits of a 12-bit difference (19) in the lossless one the notes'
        // version 0x46 names.
        {"Nikon without notes, ones at 13 bits a sample", nikonOf(w, h, QByteArray(w * h * 13 / 8, '\xFF')), true},
        {"Nikon lossy, ones at 13 bits a sample",
         notedNikonOf(w, h, QByteArray("\x44\x10", 2), QByteArray(w * h * 13 / 8, '\xFF')), true},
        {"Nikon lossless, ones at 20 bits a sample",
         notedNikonOf(w, h, QByteArray("\x46\x30", 2), QByteArray(w * h * 20 / 8, '\xFF')), true},
        // From the split row on, the lossy tree after its split: ones are
        // 10 bits and 12 of difference there.
        {"Nikon lossy, split past the last row, ones at 13 bits a sample",
         notedNikonOf(w, h, QByteArray("\x44\x20", 2), QByteArray(w * h * 13 / 8, '\xFF'), h), true},
        {"Nikon lossy, split at half the rows, ones at 13 bits a sample",
         notedNikonOf(w, h, QByteArray("\x44\x20", 2), QByteArray(w * h * 13 / 8, '\xFF'), h / 2), false},
        {"Nikon lossless, ones at 13 bits a sample",
         notedNikonOf(w, h, QByteArray("\x46\x30", 2), QByteArray(w * h * 13 / 8, '\xFF')), false},
        // Under "Nikon" (not in capitals) the library leaves the notes'
        // version unread: the lossy tree, and no split row.
        {"Nikon's notes under \"Nikon\", lossless named, ones at 13 bits a sample",
         notedNikonOf(w, h, QByteArray("\x46\x30", 2), QByteArray(w * h * 13 / 8, '\xFF'), 0, 2, "Nikon"), true},
        {"Nikon's notes under \"Nikon\", split at half the rows, ones at 13 bits a sample",
         notedNikonOf(w, h, QByteArray("\x44\x20", 2), QByteArray(w * h * 13 / 8, '\xFF'), h / 2, 2, "Nikon"), true},
        {"Olympus, whole", olympusOf(w, h, whole), true},
        {"Olympus, cut at 7 bits a sample", olympusOf(w, h, whole.left(w * h * 7 / 8)), false},
    };
    const QString file = path("sensor.raw");
    for (const SDeclared& c : cases)
        expectLoadedAsDeclared(file, c);
    // 6000 x 4000 samples of filler above the floor, short of their codes.
    expectRefusedWithoutThePicture(path("cut.nef"), nikonOf(6000, 4000, filler(6000 * 4000 * 6 / 8)));
    expectRefusedWithoutThePicture(path("cut.orf"), olympusOf(6000, 4000, filler(6000 * 4000 * 7 / 8)));
}

// A Nikon file whose notes name a coding of a curve (version 0x44 0x20 or
// 0x44 0x40) but give it fewer than two points: the camera library, asked
// for the file's format, takes the step between the points from memory it
// never set and reads the curve far past its end, and the program ended
// there. It reads the notes so under a maker's name beginning with "NIKON"
// only: such a file is no readable file there, in a child on main's
// account; under "Nikon", "nikon" or another maker the library leaves the
// curve unread and the same file (of one point) opens as the library opens
// it, as does one with a curve of two points under any maker. (A sensor of 3 bytes a sample exactly
// would take Nikon's small-RAW decoder, which reads no curve: two bytes
// more keep the Huffman decoder.)
TEST_F(LoaderTest, NikonCurvesOfFewerThanTwoPointsAreNotGivenToTheCameraLibrary)
{
    constexpr unsigned w = 700, h = 500;
    const QByteArray data = filler(w * h * 3 + 2);
    const QString file = path("curve.nef");
    const struct {
        const char* make;
        const char* version;
        bool curveRead;
    } cases[] = {{"NIKON CORPORATION", "\x44\x20", true}, {"NIKON CORPORATION", "\x44\x40", true},
                 {"NIKON-X", "\x44\x20", true},          {"Nikon", "\x44\x20", false},
                 {"Nikon Corporation", "\x44\x40", false}, {"nikon", "\x44\x20", false},
                 {"Canon", "\x44\x40", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.make << " " << int(c.version[1]));
        const QByteArray version(c.version, 2);
        if (!c.curveRead) {
            ASSERT_TRUE(writeFile(file, notedNikonOf(w, h, version, data, 0, 1, c.make)));
            ASSERT_EQ(CLoadThread::ReadableFormat(QFile::encodeName(file)), FIF_RAW);
            expectOpensAsTheLibraryOpensIt(file, FIF_RAW);
            continue;
        }
        for (unsigned points : {0u, 1u}) {
            ASSERT_TRUE(writeFile(file, notedNikonOf(w, h, version, data, 0, points, c.make)));
            EXPECT_TRUE(refusedInAChild(file)) << points << " points";
        }
        ASSERT_TRUE(writeFile(file, notedNikonOf(w, h, version, data, 0, 2, c.make)));
        ASSERT_EQ(CLoadThread::ReadableFormat(QFile::encodeName(file)), FIF_RAW);
        expectOpensAsTheLibraryOpensIt(file, FIF_RAW);
    }
}

// The camera library reads Nikon's curve only for a sensor it decodes by
// Nikon's Huffman coding: of Nikon's compression (34713), its strip's
// length none of the sizes it reads by its other decoders (12 bits packed
// in 16 bytes for every 10 columns, 12 bits a sample, a small raw of 3
// bytes a sample, 2 bytes a sample). A curve of fewer than two points in
// the notes of an uncompressed sensor, or of one of those sizes, is never
// read, and the file opens as the image library opens it (every such file
// was refused); in the camera's EXIF notes and in notes a raw converter
// kept alike. Where the strip's length is Huffman's (one byte more than 12
// bits a sample) the library's first look ends the program: refused, in a
// child.
TEST_F(LoaderTest, NikonCurvesOfFewerThanTwoPointsAreReadOnlyForSensorsInNikonsHuffmanCoding)
{
    constexpr unsigned w = 700, h = 500;
    const QByteArray samples = filler(w * h * 3 + 2);
    const struct {
        const char* name;
        unsigned bits, compression, bytes;
        bool curveRead;
    } cases[] = {
        {"uncompressed, 16 bits", 16, 1, w * h * 2, false},
        {"uncompressed, 12 bits", 12, 1, w * h * 3 / 2, false},
        {"Nikon's, 12 bits packed by 10 columns", 12, 34713, (w + 9) / 10 * 16 * h, false},
        {"Nikon's, 12 bits a sample", 12, 34713, w * h * 3 / 2, false},
        {"Nikon's, a small raw", 12, 34713, w * h * 3, false},
        {"Nikon's, 2 bytes a sample", 14, 34713, w * h * 2, false},
        {"Nikon's, a byte more than 12 bits a sample", 12, 34713, w * h * 3 / 2 + 1, true},
        {"Nikon's, Huffman", 14, 34713, w * h * 3 + 2, true},
    };
    const QString file = path("curve.nef");
    for (const auto& c : cases) {
        const QByteArray data = samples.left(c.bytes);
        const std::vector<STiffEntry> sensor = {{256, 4, 1, w}, {257, 4, 1, h}, {258, 3, 1, c.bits},
                                                {259, 3, 1, c.compression}, {262, 3, 1, 32803}, {277, 3, 1, 1},
                                                {279, 4, 1, c.bytes}};
        for (const bool kept : {false, true}) {
            const unsigned points = kept ? 0 : 1;
            SCOPED_TRACE(testing::Message() << c.name << (kept ? ", kept notes" : ", EXIF notes") << ", " << points
                                            << " points");
            const QByteArray table = nikonTable("\x44\x20", 0, points);
            const auto keptNotes = [&](quint32 at) { return keptNotesAt(at, nikonNotes(table)); };
            ASSERT_TRUE(writeFile(
                file, kept ? sensorWithPrivateDataOf("NIKON CORPORATION", "NIKON D800", sensor, data, true, keptNotes)
                           : notedSensorOf("NIKON CORPORATION", "NIKON D800", c.bits, c.compression, w, h,
                                           QByteArray("Nikon\0\2\x10\0\0II*\0\x08\0\0\0", 18), 10, 0x96, table,
                                           data)));
            if (c.curveRead) {
                EXPECT_TRUE(refusedInAChild(file, std::chrono::seconds(15))) << "the load ended the process";
                continue;
            }
            ASSERT_EQ(CLoadThread::ReadableFormat(QFile::encodeName(file)), FIF_RAW);
            expectOpensAsTheLibraryOpensIt(file, FIF_RAW);
        }
    }
    QFile::remove(file);
}

// Sigma's own files (X3F): the image library takes them for camera files,
// and the camera library it is built with reads none (its decoder of them
// is left out), so 6000 x 4000 samples of filler are refused at once
// without their memory, as a file of any other unread camera would be.
TEST_F(LoaderTest, SigmaFilesAreRefusedWithoutThePicture)
{
    constexpr unsigned w = 6000, h = 4000;
    const QByteArray head = QByteArray("FOVb") + le(0x00020002, 4) + QByteArray(16, '\x11') + le(0, 4) + le(w, 4) +
                            le(h, 4) + le(0, 4) + QByteArray(32, '\0');
    const QByteArray image = QByteArray("SECi") + le(0x00020000, 4) + le(2, 4) + le(30, 4) + le(w, 4) + le(h, 4) +
                             le(w * 2, 4) + filler(w * h / 8);
    const QByteArray directory = QByteArray("SECd") + le(0x00020000, 4) + le(1, 4) + le(head.size(), 4) +
                                 le(image.size(), 4) + QByteArray("IMA2");
    const QByteArray file = head + image + directory + le(head.size() + image.size(), 4);
    const QString name = path("sensor.x3f");
    ASSERT_TRUE(writeFile(name, file));
    ASSERT_EQ(CLoadThread::ReadableFormat(QFile::encodeName(name)), FIF_RAW);
    expectRefusedWithoutThePicture(name, file);
}

// Under a maker's name beginning with "NIKON", the camera library reads
// the preview directory Nikon's notes give (their entry 0x11, offsets from
// the notes' own header) as one of its directories, where the notes' EXIF
// entry lies, and takes a sensor from it (in Nikon's coding or in lossless
// JPEG): it is walked there. Filler of
// three bytes a sample opens as the library opens it; the same cut at six
// bits a sample, where the library reads zeros for the rest, is refused (a
// 6000 x 4000 one opened after 16 CPU seconds and 440 MB).
TEST_F(LoaderTest, NikonSensorsInTheNotesPreviewDirectoryAreWalked)
{
    constexpr unsigned w = 1400, h = 1000;
    const QByteArray whole = filler(w * h * 3), lossy("\x44\x10", 2);
    const auto previewed = [&](unsigned pw, unsigned ph, const QByteArray& data) {
        return nikonFileOf("NIKON CORPORATION", nikonNotes(nikonTable(lossy), nikonSensor(pw, ph, data.size()), data));
    };
    const SDeclared cases[] = {
        {"whole", previewed(w, h, whole), true},
        {"cut at 6 bits a sample", previewed(w, h, whole.left(w * h * 6 / 8)), false},
        {"ones at 13 bits a sample", previewed(w, h, QByteArray(w * h * 13 / 8, '\xFF')), true},
    };
    const QString file = path("preview.nef");
    for (const SDeclared& c : cases)
        expectLoadedAsDeclared(file, c);
    expectRefusedWithoutThePicture(path("cut.nef"), previewed(6000, 4000, filler(6000 * 4000 * 6 / 8)));

    // A sensor in lossless JPEG there: whole, and ending at a marker after
    // a tenth of its data, where the library reads zeros for the rest (6000
    // x 4000 samples of it opened after 11 CPU seconds and 439 MB).
    const auto jpeg = [&](unsigned pw, unsigned ph, const QByteArray& stream) {
        std::vector<STiffEntry> sensor{{256, 4, 1, pw}, {257, 4, 1, ph}, {258, 3, 1, 14}, {259, 3, 1, 6},
                                       {279, 4, 1, quint32(stream.size())}};
        return nikonFileOf("NIKON CORPORATION", nikonNotes(nikonTable(lossy), sensor, stream));
    };
    const QByteArray tenth = flatLosslessJpeg(w, h, w * h / 80) + QByteArray(w * h / 8, '\0');
    const SDeclared streams[] = {
        {"lossless JPEG, whole", jpeg(w, h, flatLosslessJpeg(w, h, w * h / 8)), true},
        {"lossless JPEG, a tenth of its data", jpeg(w, h, tenth), false},
    };
    for (const SDeclared& c : streams)
        expectLoadedAsDeclared(file, c);
    expectRefusedWithoutThePicture(path("sliver.nef"), jpeg(6000, 4000,
                                                           flatLosslessJpeg(6000, 4000, 6000 * 4000 / 512 + 64) +
                                                               QByteArray(6000 * 4000 / 8 + 1024, '\0')));

    // The preview directory takes one of the ten places the library reads:
    // a sensor in the chain's tenth directory, after notes holding one, is
    // the eleventh and unread.
    const auto sensorTenth = [&](bool preview) {
        QByteArray f = nikonOf(w, h, whole);
        for (int i = 0; i < 8; ++i)
            f = withMakerDirectory(f, "NIKON CORPORATION", true);
        return withMakerDirectory(f, "NIKON CORPORATION", true,
                                  nikonNotes(nikonTable(lossy), preview ? std::vector<STiffEntry>{{256, 4, 1, 16}}
                                                                        : std::vector<STiffEntry>{}));
    };
    expectLoadedAsDeclared(file, {"the sensor in the tenth place", sensorTenth(false), true});
    ASSERT_TRUE(writeFile(file, sensorTenth(true)));
    const SLoadResult r = loadWithin(file, std::chrono::seconds(60));
    ASSERT_TRUE(r.done);
    EXPECT_FALSE(r.bitmap) << "a sensor past the ten places opened";
    if (r.bitmap)
        FreeImage_Unload(r.bitmap);
}

// A file of two EXIF directories (in two directories, in the order the
// camera library reads them): the library reads both makers' notes, each
// under the maker's name it holds at it, and keeps the table the last notes
// it reads give. Pentax: zeros at a bit a sample are whole under the unary
// codes, short under codes of no bits for no difference (6000 x 4000 of
// them, the unary codes first, opened after 13 CPU seconds and 442 MB); a
// ramp is whole under the unary codes. Notes read under Canon's name give
// no table. Nikon: a curve of one point in the last notes ends the library
// at its first look (no readable file, in a child on main's account); in
// the first notes, with two points in the last, the file opens as the
// library opens it, as it does with a curve of one point in notes a
// directory holds itself (outside an EXIF directory: the library reads no
// such notes).
TEST_F(LoaderTest, CameraNotesTablesAreTheLastNotesTheCameraLibraryReads)
{
    constexpr unsigned w = 1400, h = 1000;
    const QByteArray unary = pentaxTable(unaryCodes()), ramp = pentaxRamp(w, h), zeros(w * h / 8, '\0');
    std::vector<SPentaxCode> none(13, SPentaxCode{4095, 12});
    none[0] = {0, 0};
    const QByteArray free = pentaxNotesOf(pentaxTable(none)), own = pentaxNotesOf(unary);
    const SDeclared cases[] = {
        {"zeros, codes of no bits in a later directory's notes",
         withMakerDirectory(pentaxOf(w, h, unary, zeros), {}, false, free), false},
        {"zeros, codes of no bits in an earlier directory's notes",
         withMakerDirectory(pentaxOf(w, h, unary, zeros), {}, true, free), true},
        {"a ramp, codes of no bits in the first notes, unary codes in a later directory's",
         withMakerDirectory(pentaxOf(w, h, pentaxTable(none), ramp), {}, false, own), true},
        {"zeros, codes of no bits in a later directory's notes under Canon's name",
         withMakerDirectory(pentaxOf(w, h, unary, zeros), "Canon", false, free), true},
        {"zeros, codes of no bits in a later directory's notes of 1001 entries",
         withMakerDirectory(pentaxOf(w, h, unary, zeros), {}, false, pentaxNotesOf(pentaxTable(none), 1000)), true},
    };
    const QString file = path("sensor.pef");
    for (const SDeclared& c : cases)
        expectLoadedAsDeclared(file, c);
    const QByteArray sliver = pentaxOf(6000, 4000, unary, QByteArray(6000 * 4000 / 8, '\0'));
    expectRefusedWithoutThePicture(path("zeros.pef"), withMakerDirectory(sliver, {}, false, free));

    const QByteArray data = filler(700 * 500 * 3 + 2), version("\x44\x20", 2);
    const QByteArray curve = nikonNotes(nikonTable(version)), point = nikonNotes(nikonTable(version, 0, 1));
    const QString nef = path("curve.nef");
    ASSERT_TRUE(writeFile(nef, withMakerDirectory(notedNikonOf(700, 500, version, data), {}, false, point)));
    EXPECT_TRUE(refusedInAChild(nef)) << "a curve of one point in the last notes";
    const QByteArray passedOver = nikonNotes(nikonTable(version, 0, 1), {}, {}, 1000);
    const struct {
        const char* name;
        unsigned firstPoints;
        QByteArray last;
        bool inExif;
    } opening[] = {
        {"the last notes whole", 1, curve, true},
        {"one point in notes a directory holds itself", 2, point, false},
        {"one point in the last notes, of 1001 entries", 2, passedOver, true},
    };
    for (const auto& c : opening) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeFile(nef, withMakerDirectory(notedNikonOf(700, 500, version, data, 0, c.firstPoints), {},
                                                      false, c.last, c.inExif)));
        ASSERT_EQ(CLoadThread::ReadableFormat(QFile::encodeName(nef)), FIF_RAW);
        expectOpensAsTheLibraryOpensIt(nef, FIF_RAW);
    }
}

// An EXIF directory pointed to again after another's gives its notes'
// table again (the camera library reads it at each pointer): the last
// notes read are its own, whichever of the directories was read first.
TEST_F(LoaderTest, CameraNotesReadAgainAtALaterPointerGiveTheirTableAgain)
{
    constexpr unsigned w = 1400, h = 1000;
    std::vector<SPentaxCode> none(13, SPentaxCode{4095, 12});
    none[0] = {0, 0};
    const QByteArray unary = pentaxTable(unaryCodes()), free = pentaxNotesOf(pentaxTable(none));
    const QByteArray zeros(w * h / 8, '\0'), make = "PENTAX Corporation", model = "PENTAX K10D";
    // The first directory's EXIF directory (after its 11 entries and the
    // two names): the unary table's notes.
    const quint32 firstExif = quint32(8 + 2 + 12 * 11 + 4 + make.size() + 1 + model.size() + 1);
    QByteArray file = pentaxOf(w, h, unary, zeros);
    if (file.size() % 2)
        file += '\0';
    // A second directory's notes of codes of no bits, then a third
    // directory pointing to the first EXIF directory again.
    const quint32 second = quint32(file.size());
    file = withMakerDirectory(file, {}, false, free);
    if (file.size() % 2)
        file += '\0';
    const quint32 third = quint32(file.size());
    file.replace(second + 2 + 12, 4, le(third, 4));
    file += le(1, 2) + le(0x8769, 2) + le(4, 2) + le(1, 4) + le(firstExif, 4) + le(0, 4);
    expectLoadedAsDeclared(path("again.pef"), {"zeros, the unary table's notes read again last", file, true});
}

// The camera library reads every EXIF directory again at each pointer to
// it, the notes under it too: a file of ten directories of such pointers,
// each to a directory of its own of 65,535 entries, holds no camera's
// picture and is refused. The walk that counts those entries ends once they
// pass the bound (counting them all took 4-5 CPU seconds). GPS directories
// and notes are counted as the library reads them, those it passes over
// left out.
TEST_F(LoaderTest, CameraDirectoriesOfManyPointersEndTheirWalkAtTheBoundOfExifEntries)
{
    const QString file = path("pointers.tif");
    ASSERT_TRUE(writeFile(file, tenDirectoriesOfPointers()));
    {
        const CMappedFile f(QFile::encodeName(file).constData(), false);
        const CCameraDirectories t(f);
        EXPECT_GT(t.exifEntries(), kMostExifEntries);
        EXPECT_LE(t.exifEntries(), kMostExifEntries + 2 * 65535) << "the walk read on past the bound";
    }
    EXPECT_EQ(CLoadThread::ReadableFormat(QFile::encodeName(file)), FIF_UNKNOWN);
    // 5,119 pointers to one GPS directory: of 3 entries (15,357 read, the
    // library's read of them a few tenths of a second) the file is left to
    // the library; of 4 (20,476) it is refused, and of 40 (0.8-1.7 CPU
    // seconds of the library's); of 41 the library passes over the
    // directory (a tenth of a second), and the file is left to it.
    // Kodak's own directory likewise, passed over past 1024 entries, under
    // either of its tags (0x8290 and 0xFE00), whatever the maker.
    const struct {
        unsigned tag, entries;
        bool refused;
    } pointed[] = {{0x8825, 3, false}, {0x8825, 4, true},  {0x8825, 40, true},   {0x8825, 41, false},
                   {0x8290, 3, false}, {0x8290, 4, true},  {0x8290, 1024, true}, {0x8290, 1025, false},
                   {0xFE00, 3, false}, {0xFE00, 4, true},  {0xFE00, 1024, true}, {0xFE00, 1025, false}};
    for (const auto& c : pointed) {
        SCOPED_TRACE(testing::Message() << std::hex << c.tag << std::dec << ", " << c.entries);
        ASSERT_TRUE(writeFile(file, tenDirectoriesOfPointersToOne(c.tag, c.entries)));
        EXPECT_EQ(CameraHeaderUnreadable(QFile::encodeName(file).constData()), c.refused);
    }
    // Notes of more than 1000 entries are passed over too: of 20,001 under
    // one pointer the file is left to the library.
    ASSERT_TRUE(writeFile(file, nikonFileOf("Canon", le(20001, 2) + unusedEntries(20001) + le(0, 4))));
    EXPECT_FALSE(CameraHeaderUnreadable(QFile::encodeName(file).constData()));
    QFile::remove(file);
}

// Camera files whose header is no TIFF's hold TIFF structures the camera
// library reads as it reads a TIFF-structured file's, EXIF pointers and all:
// a Fujifilm file at its sensor's offset and in its preview's EXIF block, a
// Minolta file in its header's "TTW" block. Ten directories of pointers to
// one EXIF directory of 65,535 entries there are refused in a child held
// to a time (the library read them for minutes); the same files of a
// directory of two entries are left to the library.
TEST_F(LoaderTest, TiffStructuresInsideCameraFilesAreCountedAsTheCameraLibraryReadsThem)
{
    const QByteArray pointers = tenDirectoriesOfPointersToOne(0x8769, 65535);
    const QByteArray plain = tiffOf({{256, 4, 1, 16}, {257, 4, 1, 16}}, 0, {});
    const struct {
        const char* name;
        QByteArray (*of)(const QByteArray&);
    } cases[] = {
        {"Fujifilm, at the sensor's offset", [](const QByteArray& t) { return fujifilmOf(t, {}); }},
        {"Fujifilm, the preview's EXIF block", [](const QByteArray& t) { return fujifilmOf({}, t); }},
        {"Minolta, the TTW block", [](const QByteArray& t) { return minoltaOf(t); }},
    };
    const QString file = path("inside.raw");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeFile(file, c.of(plain)));
        EXPECT_FALSE(CameraHeaderUnreadable(QFile::encodeName(file).constData()));
        ASSERT_TRUE(writeFile(file, c.of(pointers)));
        EXPECT_TRUE(inChildWithin(std::chrono::seconds(15), [&] {
            const SLoadResult r = loadWithin(file, std::chrono::seconds(14));
            return r.done && !r.bitmap && CLoadThread::ReadableFormat(QFile::encodeName(file)) == FIF_UNKNOWN;
        })) << "the load took past its time or opened a picture";
    }
    // A file's structures share the library's ten places: ten directories
    // at a Fujifilm file's sensor's offset leave its preview's EXIF block
    // unread, as ten in a Minolta file's first "TTW" block leave its second
    // (the library's look at either file a tenth of a second).
    const QByteArray ten = tenDirectoriesOfPointersToOne(1, 1);
    for (const QByteArray& shared : {fujifilmOf(ten, pointers), minoltaOf(pointers, ten)}) {
        ASSERT_TRUE(writeFile(file, shared));
        EXPECT_FALSE(CameraHeaderUnreadable(QFile::encodeName(file).constData()));
    }
    QFile::remove(file);
}

// The camera library reads each directory an Olympus camera's notes name
// by their equipment's and settings' tags (of the IFD type), once for each
// entry naming one: notes of 1000 such entries, each naming the notes'
// own directory, hold it for seconds (4.8 CPU seconds of the library's,
// over 10 in the program's load) and are refused, in a child held to a
// time. Those entries are counted with the notes': the same 300 times
// (90,300 entries) are past the bound; a directory of more than 1000
// entries, an entry of another type and another maker's notes the library
// passes over, and a camera's few are left to it.
TEST_F(LoaderTest, OlympusNotesSubDirectoriesAreCountedAsTheCameraLibraryReadsThem)
{
    const QString file = path("equipment.orf");
    // The equipment's directory, and the second raw development's (0x2031),
    // which the library reads the same way.
    for (const unsigned tag : {0x2010u, 0x2031u}) {
        SCOPED_TRACE(testing::Message() << std::hex << tag);
        ASSERT_TRUE(writeFile(file, olympusSubDirectoriesOf("OLYMPUS", 1000, 13, 0, false, tag)));
        EXPECT_TRUE(refusedInAChild(file, std::chrono::seconds(15)))
            << "the load took past its time or opened a picture";
    }

    const struct {
        const char* name;
        QByteArray make;
        unsigned entries, type, sub;
        bool older, refused;
        unsigned tag = 0x2010;
    } cases[] = {
        {"300 naming the notes", "OLYMPUS IMAGING CORP.", 300, 13, 0, false, true},
        {"300 of the second raw development's naming the notes", "OLYMPUS IMAGING CORP.", 300, 13, 0, false, true,
         0x2031},
        {"300 naming the notes, the older header", "OLYMPUS OPTICAL CO.,LTD", 300, 13, 0, true, true},
        {"1000 naming one of 20 entries", "OLYMPUS", 1000, 13, 20, false, true},
        {"1000 naming one of 1001 entries", "OLYMPUS", 1000, 13, 1001, false, false},
        {"1000 of the undefined type", "OLYMPUS", 1000, 7, 0, false, false},
        {"1000 under another maker's name", "OM Digital Solutions", 1000, 13, 0, false, false},
        {"a camera's few", "OLYMPUS IMAGING CORP.", 19, 13, 0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeFile(file, olympusSubDirectoriesOf(c.make, c.entries, c.type, c.sub, c.older, c.tag)));
        EXPECT_EQ(CameraHeaderUnreadable(QFile::encodeName(file).constData()), c.refused);
    }
    QFile::remove(file);
}

// Structures of camera files the camera library reads with counts of their
// own: Kodak's directory, read at each entry naming it (5,110 entries
// naming one of 1024 entries, the most it reads, held it for 45 CPU
// seconds), a Phase One file's sensor calibration, whose entries it reads
// up to the block's count whether or not they lie in the file (a count of
// 4,294,967,295 holds it for good), and Leaf's blocks, whose contents it
// reads and then reads on after them, so that each block of a run is read
// again from every block before it (a run of n blocks read 2^n - 1 times;
// 20 of them 10 CPU seconds). Such files are refused, in a child held to a
// time; the reads are counted with the EXIF entries, to the same bound: a
// camera's few pass.
TEST_F(LoaderTest, KodakDirectoriesPhaseOneCalibrationsAndLeafBlocksAreCountedAsTheCameraLibraryReadsThem)
{
    const QString file = path("counted.raw");
    const struct {
        const char* name;
        QByteArray bytes;
    } hostile[] = {
        {"Phase One, a calibration count of 4,294,967,295", phaseOneOf(calibrationOf(0xFFFFFFFF, 1))},
        {"Leaf, a run of 40 blocks", leafOf(leafBlock(0).repeated(40))},
        {"Kodak, 5,110 entries naming a directory of 1024",
         tenDirectoriesOfPointersToOne(0x8290, 1024).replace(0, 4, "IIRO")},
        // Kodak's other tag for the same directory, read the same way.
        {"Kodak, 5,110 entries of 0xFE00 naming a directory of 1024",
         tenDirectoriesOfPointersToOne(0xFE00, 1024).replace(0, 4, "IIRO")},
        {"Kodak, the same in a TIFF", tenDirectoriesOfPointersToOne(0xFE00, 1024)},
    };
    for (const auto& c : hostile) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeFile(file, c.bytes));
        EXPECT_TRUE(refusedInAChild(file, std::chrono::seconds(15)))
            << "the load took past its time or opened a picture";
    }

    // A run of 14 blocks is read 16,383 times (a tenth of a second), of 15
    // 32,767; the library reads no block whose mark is not in its
    // directory's order ("PKTS" in a little-endian file; "STKP" is).
    const QByteArray nested = leafBlock(3 * 52) + leafBlock(0).repeated(3);
    const struct {
        const char* name;
        QByteArray bytes;
        bool refused;
    } cases[] = {
        {"Phase One, a calibration of 3 entries", phaseOneOf(calibrationOf(3, 3)), false},
        {"Phase One, a calibration of 20,001 entries", phaseOneOf(calibrationOf(20001, 20001)), true},
        {"Phase One, the count past the file's end", phaseOneOf(calibrationOf(3, 3, 0x10000000)), true},
        {"Leaf, a block holding three and two after it", leafOf(nested + leafBlock(0) + leafBlock(0)), false},
        {"Leaf, a run of 14 blocks", leafOf(leafBlock(0).repeated(14)), false},
        {"Leaf, a run of 15 blocks", leafOf(leafBlock(0).repeated(15)), true},
        {"Leaf, little-endian marks of 15", leafOf(leafBlock(0, "STKP").repeated(15), false), true},
        {"Leaf, big-endian marks in a little-endian file", leafOf(leafBlock(0).repeated(40), false), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeFile(file, c.bytes));
        EXPECT_EQ(CameraHeaderUnreadable(QFile::encodeName(file).constData()), c.refused);
    }
    QFile::remove(file);
}

// Private data entries (0xC634): the camera library reads the camera's
// notes a raw converter keeps in one ("Adobe", "MakN", ...) at each such
// entry, under the maker it holds (Olympus' sub-directories too), and,
// outside a DNG file, a directory where the entry's four bytes point (a
// Sony file's private directory of its enciphered block's offset, length
// and key), one of its ten. A private directory of 511 EXIF pointers to one
// of 65,535 entries held the load for minutes (refused here in a child held
// to a time); kept notes of 1000 entries at 21 entries, or kept Olympus
// notes of 999 entries naming one of 1000, for seconds. Their entries are
// counted with the EXIF entries, to the same bound; a camera's private
// directory and notes open as the library opens them. The library takes
// Nikon's table from kept notes too: a curve of fewer than two points there
// ended the program.
TEST_F(LoaderTest, PrivateDataEntriesAreCountedAsTheCameraLibraryReadsThem)
{
    const QString file = path("private.arw");
    const auto kept = [](unsigned entries) {
        return [=](quint32 at) { return keptNotesAt(at, le(entries, 2) + unusedEntries(entries) + le(0, 4)); };
    };
    const auto keptOlympus = [](quint32 at) {
        return keptNotesAt(at, olympusNotesOf(QByteArray("OLYMPUS\0II\3\0", 12), 12, 999, 13, 1000));
    };
    const struct {
        const char* name;
        QByteArray bytes;
    } hostile[] = {
        {"a private directory of 511 pointers to one of 65,535 entries",
         namingEntriesOf(0xC634, "SONY", 1, false, pointersToOne(65535))},
    };
    for (const auto& c : hostile) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeFile(file, c.bytes));
        EXPECT_TRUE(refusedInAChild(file, std::chrono::seconds(15)))
            << "the load took past its time or opened a picture";
    }

    const auto sonyPrivate = [](quint32 at) {
        return le(3, 2) + le(0x7200, 2) + le(4, 2) + le(1, 4) + le(at + 2 + 3 * 12 + 4, 4) + le(0x7201, 2) + le(4, 2) +
               le(1, 4) + le(64, 4) + le(0x7221, 2) + le(4, 2) + le(1, 4) + le(0x12345678, 4) + le(0, 4) +
               QByteArray(64, '\x5A');
    };
    const struct {
        const char* name;
        QByteArray bytes;
        bool refused;
    } cases[] = {
        {"Sony's private directory", namingEntriesOf(0xC634, "SONY", 1, false, sonyPrivate), false},
        {"511 pointers to one of 40 entries", namingEntriesOf(0xC634, "SONY", 1, false, pointersToOne(40)), true},
        {"511 pointers to one of 39 entries", namingEntriesOf(0xC634, "SONY", 1, false, pointersToOne(39)), false},
        {"511 pointers to one of 40 entries in a DNG file",
         namingEntriesOf(0xC634, "SONY", 1, false, pointersToOne(40), true), false},
        {"kept notes of 1000 entries at 21 entries", namingEntriesOf(0xC634, "SONY", 21, true, kept(1000)), true},
        {"kept notes of 1000 entries at 20 entries", namingEntriesOf(0xC634, "SONY", 20, true, kept(1000)), false},
        {"kept notes of 1000 entries at 21 entries in a DNG file",
         namingEntriesOf(0xC634, "SONY", 21, true, kept(1000), true), true},
        {"kept notes of 1001 entries at 511 entries", namingEntriesOf(0xC634, "SONY", 511, true, kept(1001)), false},
        {"kept notes named by their offset", namingEntriesOf(0xC634, "SONY", 21, false, kept(1000)), false},
        {"kept Olympus notes naming one of 1000", namingEntriesOf(0xC634, "OLYMPUS", 1, true, keptOlympus), true},
        {"the same under another maker", namingEntriesOf(0xC634, "SONY", 1, true, keptOlympus), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeFile(file, c.bytes));
        EXPECT_EQ(CameraHeaderUnreadable(QFile::encodeName(file).constData()), c.refused);
    }

    // A curve of fewer than two points in kept notes ends the program at
    // the library's first look; of two the file opens as the library opens
    // it.
    constexpr unsigned w = 700, h = 500;
    const QByteArray data = filler(w * h * 3 + 2);
    for (const unsigned points : {0u, 2u}) {
        SCOPED_TRACE(testing::Message() << "a Nikon curve of " << points << " points in kept notes");
        const auto curve = [&](quint32 at) { return keptNotesAt(at, nikonNotes(nikonTable("\x44\x20", 0, points))); };
        ASSERT_TRUE(writeFile(file, sensorWithPrivateDataOf("NIKON CORPORATION", "NIKON D800",
                                                            nikonSensor(w, h, data.size()), data, true, curve)));
        if (points < 2) {
            EXPECT_TRUE(refusedInAChild(file, std::chrono::seconds(15))) << "the load ended the process";
            continue;
        }
        ASSERT_EQ(CLoadThread::ReadableFormat(QFile::encodeName(file)), FIF_RAW);
        expectOpensAsTheLibraryOpensIt(file, FIF_RAW);
    }

    // A camera's 64 x 48 sensor with its private directory, or with kept
    // notes of 20 entries, opens as the library opens it.
    QByteArray sensor;
    for (unsigned i = 0; i < 64 * 48; ++i)
        sensor += le(400 + (i * 37) % 3000, 2);
    const std::vector<STiffEntry> entries = {{256, 4, 1, 64}, {257, 4, 1, 48}, {258, 3, 1, 16}, {259, 3, 1, 1},
                                             {262, 3, 1, 32803}, {277, 3, 1, 1}, {279, 4, 1, quint32(sensor.size())}};
    for (const bool notes : {false, true}) {
        SCOPED_TRACE(notes ? "kept notes" : "private directory");
        const auto block = [&](quint32 at) { return notes ? kept(20)(at) : sonyPrivate(at); };
        ASSERT_TRUE(writeFile(file, sensorWithPrivateDataOf("SONY", "DSC-R1", entries, sensor, notes, block)));
        ASSERT_EQ(CLoadThread::ReadableFormat(QFile::encodeName(file)), FIF_RAW);
        EXPECT_FALSE(CameraHeaderUnreadable(QFile::encodeName(file).constData()));
        expectOpensAsTheLibraryOpensIt(file, FIF_RAW);
    }
    QFile::remove(file);
}

// Nikon's notes as Nikon writes them, big-endian, under a TIFF header of
// their own marked `order` (the camera library reads any mark but "II" as
// big-endian): their table (0x96) of the coding's version 0x44 0x20 and a
// curve of `points` points.
QByteArray bigEndianNikonNotes(const QByteArray& order, unsigned points)
{
    QByteArray table = QByteArray("\x44\x20", 2) + QByteArray(8, '\0') + be(points, 2);
    for (unsigned i = 0; i < points; ++i)
        table += be(4095 * i / std::max(points - 1, 1u), 2);
    table = table.leftJustified(580, '\0');
    return QByteArray("Nikon\0\2\x10\0\0", 10) + order + be(42, 2) + be(8, 4) + be(1, 2) + be(0x96, 2) + be(7, 2) +
           be(table.size(), 4) + be(8 + 2 + 12 + 4, 4) + be(0, 4) + table;
}

// A DNG file (little-endian, as a raw converter writes it) of a w x h
// 16-bit colour-filter sensor, uncompressed, whose private data entry keeps
// a Nikon camera's notes as the converter keeps them: big-endian, as Nikon
// writes them, their table (0x96) of its coding's version 0x44 0x20 and a
// curve of `points` points.
QByteArray dngKeepingNikonNotesOf(unsigned w, unsigned h, unsigned points)
{
    const QByteArray notes = bigEndianNikonNotes("MM", points);
    const QByteArray make("NIKON CORPORATION\0", 18), model("NIKON D800\0\0", 12), unique("Nikon D800\0\0", 12);
    constexpr unsigned entries = 18;
    const quint32 makeAt = 8 + 2 + 12 * entries + 4, modelAt = makeAt + 18, uniqueAt = modelAt + 12,
                  keptAt = uniqueAt + 12;
    const QByteArray kept = QByteArray("Adobe\0MakN", 10) + be(notes.size() + 6, 4) + "MM" + be(keptAt + 20, 4) + notes;
    const quint32 sensorAt = keptAt + quint32(kept.size() + (kept.size() & 1));
    QByteArray sensor;
    for (unsigned i = 0; i < w * h; ++i)
        sensor += le(400 + (i * 37) % 3000, 2);
    const std::vector<STiffEntry> e = {
        {254, 4, 1, 0},          {256, 4, 1, w},
        {257, 4, 1, h},          {258, 3, 1, 16},
        {259, 3, 1, 1},          {262, 3, 1, 32803},
        {271, 2, 18, makeAt},    {272, 2, 11, modelAt},
        {273, 4, 1, sensorAt},   {277, 3, 1, 1},
        {278, 4, 1, h},          {279, 4, 1, quint32(sensor.size())},
        {284, 3, 1, 1},          {0x828D, 3, 2, 2 | 2u << 16},
        {0x828E, 1, 4, 0x02010100}, {0xC612, 1, 4, 0x0401},
        {0xC614, 2, 11, uniqueAt}, {0xC634, 1, unsigned(kept.size()), keptAt}};
    QByteArray f = tiffOf(e, 0, make + model + unique + kept);
    return f.leftJustified(sensorAt, '\0') + sensor;
}

// A DNG file keeps the camera's notes a raw converter copied; the camera
// library decodes its sensor by the DNG's own coding and never by Nikon's,
// whatever table the kept notes hold (a DNG of a sensor in Nikon's coding
// is no camera file to it), and the image library opens the file. The
// table's curve size read in the file's byte order, as the library reads it
// where it decodes by it, is 1 for Nikon's big-endian curve of 256 points
// (0x0100), and 0 where the curve has none: both files opened on the build
// before the kept notes were read, and are refused since ("not an image").
TEST_F(LoaderTest, DngFilesKeepingNikonNotesOpenAsTheImageLibraryOpensThem)
{
    const QString file = path("kept_nikon_notes.dng");
    for (const unsigned points : {256u, 0u}) {
        SCOPED_TRACE(testing::Message() << "a Nikon curve of " << points << " points in the kept notes");
        ASSERT_TRUE(writeFile(file, dngKeepingNikonNotesOf(640, 600, points)));
        const QByteArray name = QFile::encodeName(file);
        EXPECT_FALSE(CameraHeaderUnreadable(name.constData()));
        EXPECT_EQ(CLoadThread::ReadableFormat(name), FIF_RAW);
        expectOpensAsTheLibraryOpensIt(file, FIF_RAW);
    }
    QFile::remove(file);
}

// A camera file whose first directory's `tag` entry (a LONG) names
// `block(entries)`, which holds, where the camera library reads it, a
// directory of 511 EXIF pointers to one of `entries` entries: with 65,535
// entries it is refused in a child held to a time, and the entries are
// counted to the bound (511 x 40 pass it, 511 x 39 do not).
void expectPointersToOneCounted(const QString& file, unsigned tag, const QByteArray& make,
                                const std::function<std::function<QByteArray(quint32)>(unsigned)>& block)
{
    ASSERT_TRUE(writeFile(file, namingEntriesOf(tag, make, 1, false, block(65535))));
    EXPECT_TRUE(refusedInAChild(file, std::chrono::seconds(15))) << "the load took past its time or opened a picture";
    for (const unsigned entries : {40u, 39u}) {
        SCOPED_TRACE(testing::Message() << "511 pointers to one of " << entries << " entries");
        ASSERT_TRUE(writeFile(file, namingEntriesOf(tag, make, 1, false, block(entries))));
        EXPECT_EQ(CameraHeaderUnreadable(QFile::encodeName(file).constData()), entries == 40);
    }
}

// Fujifilm's raw directory entry (0xF000) names a directory the camera
// library reads as one of its ten, whatever the maker, as it reads a
// sub-directory: one of 511 EXIF pointers to a directory of 65,535 entries
// held the load for good (refused here in a child held to a time). Its
// entries are counted to the same bound.
TEST_F(LoaderTest, FujifilmRawDirectoriesAreReadAsTheCameraLibraryReadsThem)
{
    const QString file = path("raw.raf");
    expectPointersToOneCounted(file, 0xF000, "FUJIFILM", pointersToOne);
    ASSERT_TRUE(writeFile(file, namingEntriesOf(0xF000, "SONY", 1, false, pointersToOne(40))));
    EXPECT_TRUE(CameraHeaderUnreadable(QFile::encodeName(file).constData())) << "under another maker's name";
    QFile::remove(file);
}

// A camera file of the maker `make` whose first directory holds `pointers`
// EXIF pointers to one EXIF directory of `notes` maker notes, each naming
// the same notes `blob` after it (as `count` values of `type`, its bytes by
// default); or plain notes of `entries` entries.
QByteArray makerNotesOf(const QByteArray& make, unsigned pointers, unsigned notes, const QByteArray& blob,
                        unsigned type = 7, quint32 count = 0)
{
    const QByteArray name = make + '\0';
    const quint32 makeAt = 8 + 2 + 12 * (1 + pointers) + 4, exifAt = quint32(makeAt + name.size() + 3) / 4 * 4;
    const quint32 notesAt = exifAt + 2 + 12 * notes + 4;
    QByteArray f = QByteArray("II*\0", 4) + le(8, 4) + le(1 + pointers, 2) + le(0x010F, 2) + le(2, 2) +
                   le(name.size(), 4) + le(makeAt, 4);
    f += (le(0x8769, 2) + le(4, 2) + le(1, 4) + le(exifAt, 4)).repeated(int(pointers)) + le(0, 4) + name;
    f = f.leftJustified(exifAt, '\0') + le(notes, 2) +
        (le(0x927C, 2) + le(type, 2) + le(count ? count : quint32(blob.size()), 4) + le(notesAt, 4))
            .repeated(int(notes)) +
        le(0, 4);
    return f + blob;
}

QByteArray manyMakerNotesOf(const QByteArray& make, unsigned pointers, unsigned notes, unsigned entries)
{
    return makerNotesOf(make, pointers, notes, le(entries, 2) + unusedEntries(entries) + le(0, 4));
}

// The camera library reads every maker note of an EXIF directory, in turn,
// at each pointer to the directory: 13 pointers to a directory of 511 notes
// of 1000 entries (6,643,000 entries) held the load for 15 CPU seconds (the
// walk counted the last notes alone, 19,643 entries). Refused in a child
// held to a time; every note's entries are counted, to the same bound.
TEST_F(LoaderTest, EveryMakerNoteOfAnExifDirectoryIsCountedAsTheCameraLibraryReadsIt)
{
    const QString file = path("notes.srw");
    ASSERT_TRUE(writeFile(file, manyMakerNotesOf("SAMSUNG", 13, 511, 1000).replace(0, 4, "IIRO")));
    EXPECT_TRUE(refusedInAChild(file, std::chrono::seconds(15))) << "the load took past its time or opened a picture";

    const struct {
        const char* name;
        unsigned notes, entries;
        bool refused;
    } cases[] = {
        {"21 notes of 1000 entries", 21, 1000, true},
        {"19 notes of 1000 entries", 19, 1000, false},
        {"511 notes of 1001 entries (passed over)", 511, 1001, false},
        {"a camera's notes", 1, 200, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeFile(file, manyMakerNotesOf("SAMSUNG", 1, c.notes, c.entries)));
        EXPECT_EQ(CameraHeaderUnreadable(QFile::encodeName(file).constData()), c.refused);
    }
    QFile::remove(file);
}

namespace {

// A camera file ("IIRO") of Sony's `model` whose EXIF directory holds one
// maker note of `bytes` bytes (an SRF's first directory of no entries
// naming the next 16 bytes in, then filler), pointed to by every other
// entry of `directories` directories of 512 entries.
QByteArray srfNotesOf(const QByteArray& model, unsigned directories, quint32 bytes)
{
    const QByteArray names = (QByteArray("SONY\0", 5) + model + '\0').leftJustified(32, '\0');
    const quint32 exifAt = 8 + 32, notesAt = exifAt + 18, first = notesAt + bytes, size = 2 + 512 * 12 + 4;
    QByteArray f = QByteArray("IIRO") + le(first, 4) + names + le(1, 2) + le(0x927C, 2) + le(7, 2) + le(bytes, 4) +
                   le(notesAt, 4) + le(0, 4);
    f += (le(0, 2) + le(notesAt + 16, 4) + filler(bytes)).left(bytes);
    for (unsigned d = 0; d < directories; ++d) {
        f += le(512, 2);
        for (unsigned i = 0; i < 512; ++i)
            f += d == 0 && i == 0   ? le(0x010F, 2) + le(2, 2) + le(5, 4) + le(8, 4)
                 : d == 0 && i == 1 ? le(0x0110, 2) + le(2, 2) + le(model.size() + 1, 4) + le(13, 4)
                                    : le(0x8769, 2) + le(4, 2) + le(1, 4) + le(exifAt, 4);
        f += le(d + 1 < directories ? first + (d + 1) * size : 0, 4);
    }
    return f;
}

} // namespace

// Under Sony's name and the models of its SRF cameras ("DSC-F828...",
// "DSC-V3..."), the camera library reads each maker note of up to 0xFFFFF
// bytes whole and deciphers up to 200,896 bytes of it, at every EXIF
// pointer: 5,118 pointers to notes of 1 MB held the load for 2.5 CPU
// seconds (the library's reading alone 0.6 s) before it was refused. The
// notes' bytes are counted with the EXIF entries, to the same bound; 510
// pointers, another model's notes and notes of 0x100000 bytes (which the
// library does not read) are left to it.
TEST_F(LoaderTest, SonySrfNotesAreCountedAsTheCameraLibraryReadsThem)
{
    expectCounted(path("notes.srf"),
                  {
                      {"DSC-F828, 5,118 pointers to notes of 0xFFFFF bytes", srfNotesOf("DSC-F828", 10, 0xFFFFF), true},
                      {"DSC-V3, the same", srfNotesOf("DSC-V3", 10, 0xFFFFF), true},
                      {"DSC-F828, 510 pointers", srfNotesOf("DSC-F828", 1, 0xFFFFF), false},
                      {"DSC-R1, 5,118 pointers", srfNotesOf("DSC-R1", 10, 0xFFFFF), false},
                      {"DSC-F828, 5,118 pointers to notes of 0x100000 bytes", srfNotesOf("DSC-F828", 10, 0x100000),
                       false},
                  });
}

namespace {

// A file of `head` ("IIRO" or a TIFF's) whose first directory names Canon and
// one EXIF directory of `pointers` interoperability entries (0xA005), each
// naming one directory of `entries` entries.
QByteArray interoperabilityOf(const QByteArray& head, unsigned pointers, unsigned entries)
{
    const quint32 makeAt = 8 + 2 + 2 * 12 + 4, exifAt = makeAt + 6, named = exifAt + 2 + 12 * pointers + 4;
    QByteArray f = head.left(4) + le(8, 4) + le(2, 2) + le(0x010F, 2) + le(2, 2) + le(6, 4) + le(makeAt, 4) +
                   le(0x8769, 2) + le(4, 2) + le(1, 4) + le(exifAt, 4) + le(0, 4) + QByteArray("Canon\0", 6);
    f += le(pointers, 2) + (le(0xA005, 2) + le(4, 2) + le(1, 4) + le(named, 4)).repeated(pointers) + le(0, 4);
    return f + le(entries, 2) + unusedEntries(entries) + le(0, 4);
}

} // namespace

// The camera library reads an EXIF directory's interoperability directory
// at each entry naming it, whatever its size: 10,000 entries naming one of
// 65,535 (a file of 900 KB) hold it for many minutes (500 of them, 60 CPU
// seconds and on). Such files are refused, in a child held to a time, as
// an ORF file and as a TIFF (whose file-type check the library is asked
// too); the reads are counted with the EXIF entries, to the same bound (400
// entries naming one of 60 pass it), and a camera's one entry naming a
// directory of two passes.
TEST_F(LoaderTest, InteroperabilityDirectoriesAreCountedAsTheCameraLibraryReadsThem)
{
    const QString file = path("interoperability.raw");
    for (const QByteArray& head : {QByteArray("IIRO"), QByteArray("II*\0", 4)}) {
        SCOPED_TRACE(head.left(3).constData());
        ASSERT_TRUE(writeFile(file, interoperabilityOf(head, 10000, 65535)));
        EXPECT_TRUE(refusedInAChild(file, std::chrono::seconds(15)))
            << "the load took past its time or opened a picture";
        ASSERT_TRUE(writeFile(file, interoperabilityOf(head, 400, 60)));
        EXPECT_TRUE(CameraHeaderUnreadable(QFile::encodeName(file).constData()));
        ASSERT_TRUE(writeFile(file, interoperabilityOf(head, 1, 2)));
        EXPECT_FALSE(CameraHeaderUnreadable(QFile::encodeName(file).constData()));
    }
    QFile::remove(file);
}

namespace {

// An ORF file whose first directory names Canon and one EXIF directory of
// `pointers` interoperability entries (0xA005) of `type` and `count`, each
// holding `value(at)`; the bytes `laid(at)` follow the EXIF directory, at
// `at`.
QByteArray interoperabilityEntriesOf(unsigned pointers, unsigned type, unsigned count,
                                     const std::function<quint32(quint32)>& value,
                                     const std::function<QByteArray(quint32)>& laid)
{
    const quint32 makeAt = 8 + 2 + 2 * 12 + 4, exifAt = makeAt + 6, at = exifAt + 2 + 12 * pointers + 4;
    QByteArray f = QByteArray("IIRO") + le(8, 4) + le(2, 2) + le(0x010F, 2) + le(2, 2) + le(6, 4) + le(makeAt, 4) +
                   le(0x8769, 2) + le(4, 2) + le(1, 4) + le(exifAt, 4) + le(0, 4) + QByteArray("Canon\0", 6);
    f += le(pointers, 2) + (le(0xA005, 2) + le(type, 2) + le(count, 4) + le(value(at), 4)).repeated(pointers) +
         le(0, 4);
    return f + laid(at);
}

} // namespace

// The camera library takes an interoperability directory's offset from
// where the entry's values lie: from the entry where they fit its 4 bytes,
// else from the place its 4 bytes name (two LONGs, a RATIONAL), and reads
// the directory's entries up to the file's end. Each entry below names a
// place holding the offset of a directory (laid past 64 KB) and itself
// reads, as a directory, as one of a count the offset's low bytes give:
// where that directory is of 65,535 entries and the place's count of 2,
// 10,000 entries held the library past 30 s (refused, in a child held to
// a time, and counted past the bound with 5,000); where the directory is
// of 2 entries and the place's count 65,535, the library reads 5,000 of
// them in a few tenths of a second and the file is left to it. So are
// directories of 65,535 entries of which the file holds one or none, and
// one past the file's end (0.12-0.17 s for 10,000 entries naming them).
TEST_F(LoaderTest, InteroperabilityDirectoriesAreReadWhereTheCameraLibraryFindsTheirOffset)
{
    // The place at `at` holding the offset `named` (past the EXIF
    // directory), the directory of `entries` there and, where `pad`, room
    // after it for 65,535 entries from the place.
    const auto offsetAt = [](quint32 named, unsigned entries, bool pad) {
        return [=](quint32 at) {
            QByteArray b = (le(named, 4) + unusedEntries(1)).leftJustified(named - at, '\0') + le(entries, 2) +
                           unusedEntries(entries) + le(0, 4);
            return pad ? b.leftJustified(2 + 12 * 65535 + 16, '\0') : b;
        };
    };
    const auto itself = [](quint32 at) { return at; };
    const auto directory = [](unsigned entries, unsigned held) {
        return [=](quint32) { return le(entries, 2) + unusedEntries(held); };
    };
    const QString file = path("interoperability.orf");
    ASSERT_TRUE(writeFile(file, interoperabilityEntriesOf(10000, 4, 2, itself, offsetAt(0x20002, 65535, false))));
    EXPECT_TRUE(refusedInAChild(file, std::chrono::seconds(15))) << "the load took past its time or opened a picture";

    expectCounted(file, {
        {"two LONGs, the offset among them naming one of 65,535",
         interoperabilityEntriesOf(5000, 4, 2, itself, offsetAt(0x20002, 65535, false)), true},
        {"a RATIONAL, the offset in it naming one of 65,535",
         interoperabilityEntriesOf(5000, 5, 1, itself, offsetAt(0x20002, 65535, false)), true},
        {"a SHORT naming one of 65,535 past 64 KB by its entry's 4 bytes",
         interoperabilityEntriesOf(
             5000, 3, 1, [](quint32 at) { return at + 0x10000; },
             [](quint32) { return QByteArray(0x10000, '\0') + le(65535, 2) + unusedEntries(65535); }),
         true},
        {"two LONGs, the offset among them naming one of 2",
         interoperabilityEntriesOf(5000, 4, 2, itself, offsetAt(0x2FFFF, 2, true)), false},
        {"one of 65,535 entries, one of them in the file",
         interoperabilityEntriesOf(5000, 4, 1, itself, directory(65535, 1)), false},
        {"one of 65,535 entries, none of them in the file",
         interoperabilityEntriesOf(5000, 4, 1, itself, directory(65535, 0)), false},
        {"one past the file's end",
         interoperabilityEntriesOf(5000, 4, 1, [](quint32 at) { return at + 1000000; }, directory(2, 2)), false},
    });
}

// Camera containers the camera library takes by their own headers, each
// holding ten directories of pointers to one EXIF directory of 65,535
// entries where a TIFF structure would lie, or a Canon heap whose 100
// sub-heaps are the heap itself: the library passes over them within a
// tenth of a second, and the load refuses them as quickly (in a child held
// to a time).
TEST_F(LoaderTest, CameraContainersOfRepeatedStructuresAreRefusedQuickly)
{
    const QByteArray pointers = tenDirectoriesOfPointersToOne(0x8769, 65535);
    QByteArray fujifilm = QByteArray("FUJIFILMCCD-RAW 0201FF383501FinePix S2Pro").leftJustified(120, '\0');
    putBe(fujifilm, 0x100, 4);
    putBe(fujifilm, quint64(pointers.size()), 4);
    fujifilm = fujifilm.leftJustified(0x100, '\0') + pointers;

    const QByteArray names = QByteArray(1000000, '\0') + QByteArray("Canon\0Canon EOS D30\0", 20);
    const quint32 heap = quint32(names.size()) + 2 + 10 * 101 + 4;
    QByteArray canon = QByteArray("II", 2) + le(26, 4) + QByteArray("HEAPCCDR", 8) + le(1, 2) + le(2, 2) +
                       QByteArray(8, '\0') + names + le(101, 2) + le(0x080A, 2) + le(20, 4) + le(1000000, 4);
    canon += (le(0x300A, 2) + le(heap, 4) + le(0, 4)).repeated(100) + le(names.size(), 4);

    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"Fujifilm, the structure at byte 120's offset", fujifilm},
        {"Foveon", QByteArray("FOVb", 4) + pointers},
        {"Nokia", QByteArray("NOKIARAW", 8) + QByteArray(8, '\0') + pointers},
        {"Phase One's mark", QByteArray("IIII\0\0\0\0", 8) + pointers},
        {"Canon's heaps", canon},
    };
    const QString file = path("container.raw");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeFile(file, c.bytes));
        EXPECT_TRUE(inChildWithin(std::chrono::seconds(15), [&] {
            const SLoadResult r = loadWithin(file, std::chrono::seconds(14));
            return r.done && !r.bitmap;
        })) << "the load took past its time or opened a picture";
    }
    QFile::remove(file);
}

namespace {

// Big-endian plain notes of `entries` entries of no use, after `head`.
QByteArray bigEndianNotes(const QByteArray& head, unsigned entries)
{
    return head + be(entries, 2) + (be(1, 2) + be(3, 2) + be(1, 4) + be(0, 4)).repeated(int(entries)) + be(0, 4);
}

// Nikon's notes of `entries` entries of no use, big-endian under a TIFF
// header of their own marked `order`.
QByteArray bigEndianNikonNotesOf(const QByteArray& order, unsigned entries)
{
    return bigEndianNotes(QByteArray("Nikon\0\2\x10\0\0", 10) + order + be(42, 2) + be(8, 4), entries);
}

// A Nikon file (NEF) of a 700 x 500 sensor in Nikon's coding whose EXIF
// directory's maker note is `notes`.
QByteArray nikonSensorNotedBy(const QByteArray& notes)
{
    return nikonFileOf("NIKON CORPORATION", notes, 700, 500, filler(700 * 500 * 3 + 2));
}

} // namespace

// Notes that carry a byte order of their own (Nikon's TIFF header, Olympus'
// and Pentax's after their names, and the order of notes a raw converter
// kept) are read by the camera library as little-endian where marked "II"
// and as big-endian under any other mark. Read as little-endian under a
// mark other than "MM", a big-endian count of 1000 entries became 59,395
// (passed over, nothing counted) and Nikon's table was not found: 13
// pointers to 511 Olympus notes marked "XX" held the load for 13 CPU
// seconds, and a Nikon curve of no points under a header marked "IM" ended
// the program. Refused (the curve in a child); the entries counted to the
// same bound as under "MM"; a curve of two points under "IM" opens as the
// library opens it.
TEST_F(LoaderTest, CameraNotesUnderAnyByteOrderMarkButIntelsAreReadBigEndian)
{
    const QString nef = path("order.nef");
    ASSERT_TRUE(writeFile(nef, nikonSensorNotedBy(bigEndianNikonNotes("IM", 0))));
    EXPECT_TRUE(refusedInAChild(nef, std::chrono::seconds(15))) << "the load ended the process";
    ASSERT_TRUE(writeFile(nef, nikonSensorNotedBy(bigEndianNikonNotes("IM", 2))));
    ASSERT_EQ(CLoadThread::ReadableFormat(QFile::encodeName(nef)), FIF_RAW);
    expectOpensAsTheLibraryOpensIt(nef, FIF_RAW);

    const auto kept = [](const QByteArray& order) {
        return [=](quint32 at) { return keptNotesAt(at, bigEndianNotes({}, 1000), order); };
    };
    expectCounted(path("order.orf"), {
        {"21 Olympus notes of 1000 entries marked \"XM\"",
         makerNotesOf("OLYMPUS", 1, 21, bigEndianNotes(QByteArray("OLYMPUS\0XM\3\0", 12), 1000)), true},
        {"19 of them", makerNotesOf("OLYMPUS", 1, 19, bigEndianNotes(QByteArray("OLYMPUS\0XM\3\0", 12), 1000)), false},
        {"21 Olympus notes of 1000 entries marked \"MM\"",
         makerNotesOf("OLYMPUS", 1, 21, bigEndianNotes(QByteArray("OLYMPUS\0MM\3\0", 12), 1000)), true},
        {"21 Pentax notes of 1000 entries marked \"IM\"",
         makerNotesOf("PENTAX Corporation", 1, 21, bigEndianNotes(QByteArray("PENTAX \0IM", 10), 1000)), true},
        {"21 Nikon notes of 1000 entries under a header marked \"XX\"",
         makerNotesOf("NIKON CORPORATION", 1, 21, bigEndianNikonNotesOf("XX", 1000)), true},
        {"kept notes of 1000 entries marked \"XM\" at 21 entries",
         namingEntriesOf(0xC634, "SONY", 21, true, kept("XM")), true},
        {"kept notes of 1000 entries marked \"XM\" at 20 entries",
         namingEntriesOf(0xC634, "SONY", 20, true, kept("XM")), false},
    });
    QFile::remove(nef);
}

// A raw converter's private data ("Adobe") is a run of blocks, each a mark
// and its length; the camera library reads kept notes ("MakN") after other
// blocks too, whatever their marks ("SR2 ", or any other). A Nikon curve of
// no points in notes kept after a block ended the program (the check read
// only notes right after "Adobe"). Refused in a child; such kept notes are
// counted as the first ones are; a curve of two points opens as the library
// opens it.
TEST_F(LoaderTest, KeptNotesAfterOtherBlocksOfPrivateDataAreReadAsTheCameraLibraryReadsThem)
{
    constexpr unsigned w = 700, h = 500;
    const QByteArray data = filler(w * h * 3 + 2);
    const QString file = path("kept.nef");
    for (const QByteArray& mark : {QByteArray("SR2 "), QByteArray("ABCD")}) {
        SCOPED_TRACE(mark.constData());
        const QByteArray before = mark + be(8, 4) + QByteArray(8, '\0');
        for (const unsigned points : {0u, 2u}) {
            const auto curve = [&](quint32 at) {
                return keptNotesAt(at, nikonNotes(nikonTable("\x44\x20", 0, points)), "II", before);
            };
            ASSERT_TRUE(writeFile(file, sensorWithPrivateDataOf("NIKON CORPORATION", "NIKON D800",
                                                                nikonSensor(w, h, data.size()), data, true, curve)));
            if (points == 0) {
                EXPECT_TRUE(refusedInAChild(file, std::chrono::seconds(15))) << "the load ended the process";
                continue;
            }
            ASSERT_EQ(CLoadThread::ReadableFormat(QFile::encodeName(file)), FIF_RAW);
            expectOpensAsTheLibraryOpensIt(file, FIF_RAW);
        }
        const auto plain = [&](unsigned entries) {
            return [=](quint32 at) {
                return keptNotesAt(at, le(entries, 2) + unusedEntries(entries) + le(0, 4), "II", before);
            };
        };
        ASSERT_TRUE(writeFile(file, namingEntriesOf(0xC634, "SONY", 21, true, plain(1000))));
        EXPECT_TRUE(CameraHeaderUnreadable(QFile::encodeName(file).constData())) << "21 kept notes of 1000 entries";
        ASSERT_TRUE(writeFile(file, namingEntriesOf(0xC634, "SONY", 20, true, plain(1000))));
        EXPECT_FALSE(CameraHeaderUnreadable(QFile::encodeName(file).constData())) << "20 kept notes of 1000 entries";
    }
    QFile::remove(file);
}

// A maker note's values lie at its offset where their bytes (its count
// times its type's size) pass the entry's four, as the camera library
// reads every entry: notes of two LONGs are read at their offset, not in
// the entry. Read in the entry, a Nikon curve of no points there ended the
// program, and 13 pointers to 511 such notes of 1000 entries held the load
// for 16 CPU seconds. Refused (the curve in a child); counted to the same
// bound; a curve of two points opens as the library opens it.
TEST_F(LoaderTest, MakerNotesWhoseValuesPassTheirEntryAreReadAtTheirOffset)
{
    const auto asLongs = [](QByteArray f, qsizetype notes) {
        const QByteArray undefined = le(0x927C, 2) + le(7, 2) + le(notes, 4);
        const qsizetype at = f.indexOf(undefined);
        return at < 0 ? QByteArray() : f.replace(at, undefined.size(), le(0x927C, 2) + le(4, 2) + le(2, 4));
    };
    const QString nef = path("longs.nef");
    for (const unsigned points : {0u, 2u}) {
        SCOPED_TRACE(testing::Message() << "a Nikon curve of " << points << " points");
        const QByteArray notes = nikonNotes(nikonTable("\x44\x20", 0, points));
        const QByteArray bytes = asLongs(nikonSensorNotedBy(notes), notes.size());
        ASSERT_FALSE(bytes.isEmpty());
        ASSERT_TRUE(writeFile(nef, bytes));
        if (points == 0) {
            EXPECT_TRUE(refusedInAChild(nef, std::chrono::seconds(15))) << "the load ended the process";
            continue;
        }
        ASSERT_EQ(CLoadThread::ReadableFormat(QFile::encodeName(nef)), FIF_RAW);
        expectOpensAsTheLibraryOpensIt(nef, FIF_RAW);
    }

    const QByteArray plain = le(1000, 2) + unusedEntries(1000) + le(0, 4);
    const struct {
        const char* name;
        unsigned notes, type;
        quint32 count;
        bool refused;
    } cases[] = {
        {"21 notes of two LONGs", 21, 4, 2, true},
        {"21 notes of three SHORTs", 21, 3, 3, true},
        {"19 notes of two LONGs", 19, 4, 2, false},
        {"21 notes of their bytes", 21, 7, 0, true},
    };
    const QString file = path("longs.srw");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeFile(file, makerNotesOf("SAMSUNG", 1, c.notes, plain, c.type, c.count)));
        EXPECT_EQ(CameraHeaderUnreadable(QFile::encodeName(file).constData()), c.refused);
    }
    QFile::remove(file);
    QFile::remove(nef);
}

namespace {

// A Nikon file (NEF) of a 700 x 500 sensor in Nikon's coding whose EXIF
// directory holds two maker notes: `first`, then `last` of `lastCount`
// values (UNDEFINED, as their bytes for 0).
QByteArray nikonSensorNotedTwice(const QByteArray& first, const QByteArray& last, quint32 lastCount)
{
    // The EXIF directory's maker name (its first entry, naming the place
    // after the notes) becomes the first note.
    const QByteArray notes = last + first;
    QByteArray f = nikonFileOf("NIKON CORPORATION", notes, 700, 500, filler(700 * 500 * 3 + 2), "N");
    const QByteArray name = le(271, 2) + le(2, 2) + le(2, 4), note = le(0x927C, 2) + le(7, 2) + le(notes.size(), 4);
    const qsizetype at = f.indexOf(name), lastAt = f.indexOf(note);
    if (at < 0 || lastAt < 0)
        return {};
    const quint32 notesAt = qFromLittleEndian<quint32>(f.constData() + at + 8) - quint32(notes.size());
    f.replace(at, 12, le(0x927C, 2) + le(7, 2) + le(first.size(), 4) + le(notesAt + last.size(), 4));
    return f.replace(lastAt + 4, 4, le(lastCount ? lastCount : quint32(last.size()), 4));
}

} // namespace

// A maker note of one value lies where that value's first four bytes
// point (from wherever its type puts them: in the entry, or at its offset
// for an 8-byte type); a note of more than 8 values reaching past twice
// the file's size the camera library passes over, taking the tables of the
// note before it. Read in the entry, a Nikon curve of no points in notes
// named by one UNDEFINED value ended the program; taken from a last note
// the library passes over, the curve of no points in the note before it
// ended the program, and a curve of two points there was refused. Refused
// where the library would end the program (in a child), opened as the
// library opens them otherwise.
TEST_F(LoaderTest, MakerNotesOfOneValueOrPassedOverAreReadAsTheCameraLibraryReadsThem)
{
    const auto curve = [](unsigned points) { return nikonNotes(nikonTable("\x44\x20", 0, points)); };
    // The file's maker note given `count` values of `type`.
    const auto oneNote = [&](unsigned points, unsigned type, quint32 count) {
        const QByteArray notes = curve(points), undefined = le(0x927C, 2) + le(7, 2) + le(notes.size(), 4);
        QByteArray f = nikonSensorNotedBy(notes);
        const qsizetype at = f.indexOf(undefined);
        return at < 0 ? QByteArray() : f.replace(at, undefined.size(), le(0x927C, 2) + le(type, 2) + le(count, 4));
    };
    const qsizetype bytes = nikonSensorNotedTwice(curve(2), curve(2), 0).size();
    const struct {
        const char* name;
        QByteArray file;
        bool ends;
    } cases[] = {
        {"one UNDEFINED value naming notes of a curve of no points", oneNote(0, 7, 1), true},
        {"one UNDEFINED value naming notes of a curve of two points", oneNote(2, 7, 1), false},
        // The notes' own first bytes taken for their offset: outside the
        // file, no notes read.
        {"one DOUBLE at notes of a curve of no points", oneNote(0, 12, 1), false},
        {"a curve of no points before a last note passed over", nikonSensorNotedTwice(curve(0), curve(2), 3 * bytes),
         true},
        {"a curve of two points before a last note passed over of no points",
         nikonSensorNotedTwice(curve(2), curve(0), 3 * bytes), false},
        {"a curve of two points before a last note of no points", nikonSensorNotedTwice(curve(2), curve(0), 0), true},
    };
    const QString file = path("one.nef");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.file.isEmpty());
        ASSERT_TRUE(writeFile(file, c.file));
        if (c.ends) {
            EXPECT_TRUE(refusedInAChild(file, std::chrono::seconds(15))) << "the load ended the process";
            continue;
        }
        ASSERT_EQ(CLoadThread::ReadableFormat(QFile::encodeName(file)), FIF_RAW);
        expectOpensAsTheLibraryOpensIt(file, FIF_RAW);
    }
    QFile::remove(file);
}

// Makers' notes under headers of their own ("FUJIFILM" and the offset of
// its directory, "SONY DSC ", "Panasonic", "LEICA", "Ricoh", "EPSON",
// "QVC") are read by the camera library at their directory past the
// header; read at the header itself, their text was taken for a count of
// more than 1000 entries and passed over: 13 pointers to 511 such notes of
// 1000 entries held the load for 5 to 19 CPU seconds. Counted as the
// library reads them, to the same bound.
TEST_F(LoaderTest, CameraNotesUnderTheirMakersHeadersAreCountedAsTheCameraLibraryReadsThem)
{
    const QByteArray plain = le(1000, 2) + unusedEntries(1000) + le(0, 4);
    const struct {
        const char* make;
        QByteArray head;
    } cases[] = {
        {"FUJIFILM", QByteArray("FUJIFILM") + le(12, 4)},
        {"FUJIFILM", QByteArray("FUJIFILM") + le(1600, 4)},
        {"SONY", QByteArray("SONY DSC \0\0\0", 12)},
        {"Panasonic", QByteArray("Panasonic\0\0\0", 12)},
        {"LEICA", QByteArray("LEICA\0\0\0", 8)},
        {"SAMSUNG", QByteArray("LEICAxyz", 8)},
        {"RICOH", QByteArray("Ricoh\0\0\0", 8)},
        {"SEIKO EPSON", QByteArray("EPSON\0\0\0", 8)},
        {"CASIO", QByteArray("QVC\0\0\0", 6)},
    };
    const QString file = path("headed.orf");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.head.left(9).constData());
        ASSERT_TRUE(writeFile(file, makerNotesOf(c.make, 1, 21, c.head + plain)));
        EXPECT_TRUE(CameraHeaderUnreadable(QFile::encodeName(file).constData())) << "21 notes of 1000 entries";
        ASSERT_TRUE(writeFile(file, makerNotesOf(c.make, 1, 19, c.head + plain)));
        EXPECT_FALSE(CameraHeaderUnreadable(QFile::encodeName(file).constData())) << "19 notes of 1000 entries";
    }
    QFile::remove(file);
}

// The camera library reads an EXIF or GPS pointer's offset as four bytes
// whatever the entry's type: a SHORT pointer's two bytes after its value
// count too. Read as the SHORT alone, 13 EXIF pointers naming an empty
// directory while the library read one of 511 maker notes of 1000 entries
// 64 KB further held the load for 16 CPU seconds (5,099 GPS pointers so
// read to a GPS directory of 40 entries: 2.1 CPU-s). Counted where the
// library reads them, to the same bound.
TEST_F(LoaderTest, ExifAndGpsPointersOfShortValuesAreReadAsTheCameraLibraryReadsTheirOffset)
{
    // A file of `pointers` SHORT pointers of `tag` whose value names an
    // empty directory, the two bytes after it (1) one `far` 64 KB further.
    const auto file = [](unsigned tag, unsigned pointers, const std::function<QByteArray(quint32)>& far) {
        const QByteArray name("SAMSUNG\0", 8);
        const quint32 makeAt = 8 + 2 + 12 * (1 + pointers) + 4, emptyAt = makeAt + 8, farAt = 0x10000 + emptyAt;
        QByteArray f = QByteArray("II*\0", 4) + le(8, 4) + le(1 + pointers, 2) + le(0x010F, 2) + le(2, 2) + le(8, 4) +
                       le(makeAt, 4);
        f += (le(tag, 2) + le(3, 2) + le(1, 4) + le(emptyAt, 2) + le(1, 2)).repeated(int(pointers)) + le(0, 4) + name +
             le(0, 2) + le(0, 4);
        return f.leftJustified(farAt, '\0') + far(farAt);
    };
    const auto exifOfNotes = [](unsigned notes) {
        return [=](quint32 at) {
            const QByteArray plain = le(1000, 2) + unusedEntries(1000) + le(0, 4);
            const quint32 notesAt = at + 2 + 12 * notes + 4;
            return le(notes, 2) +
                   (le(0x927C, 2) + le(7, 2) + le(plain.size(), 4) + le(notesAt, 4)).repeated(int(notes)) + le(0, 4) +
                   plain;
        };
    };
    const auto gps = [](quint32) { return le(40, 2) + unusedEntries(40) + le(0, 4); };
    expectCounted(path("short.srw"), {
        {"an EXIF pointer to 21 notes of 1000 entries", file(0x8769, 1, exifOfNotes(21)), true},
        {"an EXIF pointer to 19 notes of 1000 entries", file(0x8769, 1, exifOfNotes(19)), false},
        {"501 GPS pointers to 40 entries", file(0x8825, 501, gps), true},
        {"499 GPS pointers to 40 entries", file(0x8825, 499, gps), false},
    });
}

// The camera library reads Olympus' sub-directories under the maker's name
// in any case ("Olympus", "olympus imaging"), as under "OLYMPUS": notes of
// 999 entries naming one directory of 1000 held the load for 14 CPU
// seconds under "Olympus" (nothing counted). Counted to the same bound;
// a name that only holds the word later (" OLYMPUS") is not Olympus' to it.
TEST_F(LoaderTest, OlympusNotesSubDirectoriesAreCountedUnderTheMakersNameInAnyCase)
{
    const auto named = [](const QByteArray& make) { return olympusSubDirectoriesOf(make, 999, 13, 1000, false); };
    expectCounted(path("case.orf"), {{"Olympus", named("Olympus"), true},
                                     {"olympus imaging", named("olympus imaging"), true},
                                     {"OLYMPUS", named("OLYMPUS"), true},
                                     {" OLYMPUS", named(" OLYMPUS"), false}});
}

// Outside a DNG file the camera library reads a Minolta header ("\0MRM")
// where a private data entry's four bytes point, as it reads one at a
// Minolta file's start: a TIFF in its "TTW" block is read, its directories
// among the ten. One of 511 EXIF pointers to a directory of 65,535 entries
// held the load until it was killed at 30 CPU seconds (the check read only
// a directory at the entry's offset). Refused in a child held to a time;
// its entries counted to the same bound as a private directory's.
TEST_F(LoaderTest, MinoltaHeadersAtPrivateDataEntriesAreReadAsTheCameraLibraryReadsThem)
{
    const QString file = path("minolta.arw");
    expectPointersToOneCounted(file, 0xC634, "SONY", [](unsigned entries) {
        return [=](quint32) { return minoltaOf(QByteArray("II*\0", 4) + le(8, 4) + pointersToOne(entries)(8)); };
    });
    QFile::remove(file);
}

// The camera library looks for kept notes in a raw converter's private data
// at every fourth byte after "Adobe", whatever the blocks' marks and lengths
// say, while eight bytes a look stay within the entry's count, and reads
// the first "MakN" only; an entry of more than 8 values reaching past twice
// the file's size it passes over. Told apart by a Nikon curve of no points
// in the notes, which ends the program where the library reads them: each
// file below ended it, or opened, under the image library alone as the
// table says, and is refused, or left to the library, by the check.
TEST_F(LoaderTest, KeptNotesAreLookedForAtEveryFourthByteOfPrivateData)
{
    constexpr unsigned w = 700, h = 500;
    const QByteArray data = filler(w * h * 3 + 2);
    const QByteArray curve = nikonNotes(nikonTable("\x44\x20", 0, 0));
    // A Nikon file whose private data keep `notes` after `before`, then
    // `after`; the entry's count `count(at, size)` (the block's size where
    // none is given), for the block at `at` of a file of `size` bytes.
    const auto nef = [&](const QByteArray& before, const QByteArray& notes, const QByteArray& after = {},
                         const std::function<qint64(qint64, qint64)>& count = {}) {
        const auto block = [&](quint32 at) { return keptNotesAt(at, notes, "II", before) + after; };
        QByteArray f = sensorWithPrivateDataOf("NIKON CORPORATION", "NIKON D800", nikonSensor(w, h, data.size()),
                                               data, true, block);
        if (count) {
            const qsizetype at = f.indexOf(QByteArray("Adobe\0", 6));
            const QByteArray entry = le(0xC634, 2) + le(1, 2) + le(quint64(block(at).size()), 4) + le(at, 4);
            const qsizetype e = f.indexOf(entry);
            if (at < 0 || e < 0)
                return QByteArray();
            f.replace(e + 4, 4, le(quint64(count(at, f.size())), 4));
        }
        return f;
    };
    const auto block = [](unsigned length, int held) { return QByteArray("ABCD") + be(length, 4) + QByteArray(held, '\0'); };
    const auto counted = [](qint64 n) { return [=](qint64, qint64) { return n; }; };
    const QByteArray second = QByteArray("MakN") + be(quint64(curve.size()) + 6, 4) + "II" + be(0, 4) + curve;
    const struct {
        const char* name;
        QByteArray bytes;
        bool read;
    } cases[] = {
        {"right after \"Adobe\"", nef({}, curve), true},
        {"after a block of 7 bytes and one of padding", nef(block(7, 8), curve), true},
        {"after a block of 7 bytes", nef(block(7, 7), curve), false},
        {"after a block of 9 bytes and one of padding", nef(block(9, 10), curve), false},
        {"inside a block's length", nef(block(100, 4), curve), true},
        {"after 50 blocks of no length", nef(block(0, 0).repeated(50), curve), true},
        {"after 24 bytes of 0xFF", nef(QByteArray(24, '\xFF'), curve), true},
        {"at the last look the entry's count allows", nef(QByteArray(4, '\0'), curve, {}, counted(22)), true},
        {"a look past the entry's count", nef(QByteArray(4, '\0'), curve, {}, counted(21)), false},
        {"second, after notes of two points", nef({}, nikonNotes(nikonTable("\x44\x20", 0, 2)), second), false},
        {"the entry reaching twice the file's size", nef({}, curve, {}, [](qint64 at, qint64 size) { return 2 * size - at; }),
         true},
        {"the entry reaching past twice the file's size",
         nef({}, curve, {}, [](qint64 at, qint64 size) { return 2 * size - at + 1; }), false},
    };
    const QString file = path("looked.nef");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.isEmpty());
        ASSERT_TRUE(writeFile(file, c.bytes));
        EXPECT_EQ(CameraHeaderUnreadable(QFile::encodeName(file).constData()), c.read);
    }
    QFile::remove(file);
}

// Each look for kept notes costs the camera library a read: 511 entries
// looking through 1 MB of private data without notes held it for 1.6 CPU
// seconds (2 MB: 3.1). A Sony block ("SR2 ") right after kept notes it
// reads at each entry, every entry of its directory (511 entries reading
// 2,000: 2 CPU seconds; 20 reading 65,535: 2.8), and the enciphered block
// its 0x7201 entry gives the length of, read and deciphered whole where
// under 10,240,000 bytes (a length the library finds in the entry, its
// count times 4 bytes passing 2^32, was not counted: 511 entries of 9 MB,
// 1.9 CPU seconds). Counted with the EXIF entries, to the same bound: a
// look as 1/32 of an entry, an enciphered block as Sony's enciphered
// notes are.
TEST_F(LoaderTest, PrivateDataIsCountedAsTheCameraLibraryLooksThroughIt)
{
    const auto looked = [](quint32) { return QByteArray("Adobe\0", 6) + QByteArray(1000000, '\0'); };
    const QByteArray notes = le(1, 2) + unusedEntries(1) + le(0, 4);
    // Kept notes, then a block marked `mark` of a directory of `entries`
    // entries and the three of an enciphered block of `length` bytes (its
    // entry of `values` LONGs, the length in the entry's four bytes).
    const auto sony = [=](const QByteArray& mark, unsigned entries, quint32 length, quint32 values = 1) {
        return [=](quint32 at) {
            const QByteArray kept = keptNotesAt(at, notes);
            QByteArray d = le(entries + (length ? 3 : 0), 2) + unusedEntries(entries);
            if (length)
                d += le(0x7200, 2) + le(4, 2) + le(1, 4) + le(0, 4) + le(0x7201, 2) + le(4, 2) + le(values, 4) +
                     le(length, 4) + le(0x7221, 2) + le(4, 2) + le(1, 4) + le(0x12345678, 4);
            d += le(0, 4);
            return kept + mark + be(quint64(d.size()) + 6, 4) + "II" + be(at + kept.size() + 14, 4) + d;
        };
    };
    expectCounted(path("looks.arw"),
                  {
                      {"511 entries looking through 1 MB", namingEntriesOf(0xC634, "SONY", 511, true, looked), true},
                      {"5 entries looking through 1 MB", namingEntriesOf(0xC634, "SONY", 5, true, looked), false},
                      {"a Sony block of 2,000 entries at 10 entries",
                       namingEntriesOf(0xC634, "SONY", 10, true, sony("SR2 ", 2000, 0)), true},
                      {"the same at 9 entries", namingEntriesOf(0xC634, "SONY", 9, true, sony("SR2 ", 2000, 0)), false},
                      {"the same block marked otherwise at 511 entries",
                       namingEntriesOf(0xC634, "SONY", 511, true, sony("SR3 ", 2000, 0)), false},
                      {"an enciphered block of 10,239,999 bytes at 100 entries",
                       namingEntriesOf(0xC634, "SONY", 100, true, sony("SR2 ", 0, 10239999)), true},
                      {"the same at 60 entries", namingEntriesOf(0xC634, "SONY", 60, true, sony("SR2 ", 0, 10239999)),
                       false},
                      {"one of 10,240,000 bytes at 100 entries",
                       namingEntriesOf(0xC634, "SONY", 100, true, sony("SR2 ", 0, 10240000)), false},
                      // 1,073,741,825 LONGs take 4 bytes in four-byte arithmetic:
                      // the length lies in the entry, where the library reads it.
                      {"a length of 1,073,741,825 LONGs at 100 entries",
                       namingEntriesOf(0xC634, "SONY", 100, true, sony("SR2 ", 0, 10239999, 0x40000001)), true},
                      {"the same at 60 entries",
                       namingEntriesOf(0xC634, "SONY", 60, true, sony("SR2 ", 0, 10239999, 0x40000001)), false},
                  });
}

namespace {

// A block of a Minolta header: its mark, contents and the length written
// (its contents' where negative).
struct SMinoltaBlock {
    QByteArray mark, contents;
    qint64 length = -1;
};

// A Minolta header marked `mark` of `blocks`, its lengths big-endian where
// `motorola`, its own length `length` (its blocks' where negative).
QByteArray minoltaHeaderOf(const QByteArray& mark, bool motorola, const std::vector<SMinoltaBlock>& blocks,
                           qint64 length = -1)
{
    const auto n = [&](quint64 v) { return motorola ? be(v, 4) : le(v, 4); };
    QByteArray body;
    for (const SMinoltaBlock& b : blocks)
        body += b.mark + n(quint64(b.length < 0 ? b.contents.size() : b.length)) + b.contents;
    return mark + n(quint64(length < 0 ? body.size() : length)) + body;
}

} // namespace

// The camera library walks a Minolta header, at a Minolta file's start or
// where a private data entry points, in the byte order its mark's last
// byte gives ('I' little-endian, any other big): every block that starts
// within the header's length (one whose mark alone starts within it too),
// none from one reaching past the file's end; the TIFF of each "TTW" block
// read. A Minolta file whose header's length ended a byte into its "TTW"
// block, of 511 EXIF pointers to one directory of 65,535 entries, held the
// load until killed at 40 seconds (the check walked only the blocks lying
// whole within the length); refused in a child held to a time. Counted to
// the same bound as a TIFF file's directories (511 pointers to one of 40
// entries past it, of 20 in two blocks too). Each block costs the library a
// seek: 511 private data entries naming a header of 100,000 empty blocks
// held it past 20 CPU seconds (refused in a child); a block is counted as
// an entry.
TEST_F(LoaderTest, MinoltaHeadersAreWalkedAsTheCameraLibraryWalksThem)
{
    const auto tiff = [](unsigned entries) { return QByteArray("II*\0", 4) + le(8, 4) + pointersToOne(entries)(8); };
    const SMinoltaBlock picture{QByteArray("\0PRD", 4), QByteArray("21810002") + QByteArray(16, '\0')};
    const SMinoltaBlock held{QByteArray("\0TTW", 4), tiff(40)};
    const auto start = [&](unsigned entries, qint64 length) {
        return minoltaHeaderOf(QByteArray("\0MRM", 4), true,
                               {picture, {QByteArray("\0TTW", 4), tiff(entries)}}, length);
    };
    const QString file = path("walked.mrw");
    ASSERT_TRUE(writeFile(file, start(65535, 8 + 24 + 1)));
    EXPECT_TRUE(refusedInAChild(file, std::chrono::seconds(15))) << "the load took past its time or opened a picture";

    const auto at = [](const QByteArray& header, bool dng = false, unsigned entries = 1) {
        return namingEntriesOf(0xC634, "SONY", entries, false, [=](quint32) { return header; }, dng);
    };
    const auto empty = [](unsigned blocks) {
        return minoltaHeaderOf(QByteArray("\0MRM", 4), true,
                               std::vector<SMinoltaBlock>(blocks, SMinoltaBlock{QByteArray("\0XXX", 4), {}}));
    };
    ASSERT_TRUE(writeFile(file, at(empty(100000), false, 511)));
    EXPECT_TRUE(refusedInAChild(file, std::chrono::seconds(15))) << "the load took past its time or opened a picture";
    const SMinoltaBlock past{held.mark, held.contents, held.contents.size() + 1};
    const SMinoltaBlock odd{picture.mark, picture.contents + 'x'};
    const SMinoltaBlock half{held.mark, tiff(20)};
    expectCounted(file, {
        {"at the start, the header's length a byte into the TTW block", start(40, 8 + 24 + 1), true},
        {"at the start, the header's length ending at the TTW block", start(40, 8 + 24), false},
        {"\"\\0MRI\", little-endian", at(minoltaHeaderOf(QByteArray("\0MRI", 4), false, {held})), true},
        {"\"\\0MRI\", big-endian", at(minoltaHeaderOf(QByteArray("\0MRI", 4), true, {held})), false},
        {"\"\\0MRX\", big-endian", at(minoltaHeaderOf(QByteArray("\0MRX", 4), true, {held})), true},
        {"the header's length a byte into the TTW block",
         at(minoltaHeaderOf(QByteArray("\0MRM", 4), true, {picture, held}, 8 + 24 + 1)), true},
        {"the header's length ending at the TTW block",
         at(minoltaHeaderOf(QByteArray("\0MRM", 4), true, {picture, held}, 8 + 24)), false},
        {"the header's length past the file's end",
         at(minoltaHeaderOf(QByteArray("\0MRM", 4), true, {held}, 1000000)), true},
        {"the TTW block a byte past the file's end", at(minoltaHeaderOf(QByteArray("\0MRM", 4), true, {past})), false},
        {"after a block of odd length", at(minoltaHeaderOf(QByteArray("\0MRM", 4), true, {odd, held})), true},
        {"two TTW blocks of one of 20 entries",
         at(minoltaHeaderOf(QByteArray("\0MRM", 4), true, {half, half})), true},
        {"one of them", at(minoltaHeaderOf(QByteArray("\0MRM", 4), true, {half})), false},
        {"in a DNG file", at(minoltaHeaderOf(QByteArray("\0MRM", 4), true, {held}), true), false},
        {"511 entries naming a header of 40 empty blocks", at(empty(40), false, 511), true},
        {"511 entries naming a header of 39 empty blocks", at(empty(39), false, 511), false},
    });
}

namespace {

// The file with the notes' entry of `tag` (UNDEFINED values holding
// `table`) pointing `to` the given place instead, in four bytes from the
// notes' `base` as the entry's offset is read.
QByteArray withNotesTableAt(QByteArray f, unsigned tag, const QByteArray& table, quint32 base, quint32 to)
{
    const qsizetype e = f.indexOf(le(tag, 2) + le(7, 2) + le(table.size(), 4));
    f.replace(e + 8, 4, le(quint32(to - base), 4));
    return f;
}

} // namespace

// The camera library adds the offset of a notes' entry to the base the
// notes count from in four bytes: an offset whose sum with the base passes
// 2^32 points that far before the base. Nikon's table so given (in the
// model's 63 bytes, after its name's NUL), of a curve of no points, ends
// the program at the library's first look: refused, in a child; of two
// points the file opens as the library opens it. A Pentax table so given
// (notes of their own offsets) is the one the library decodes by.
TEST_F(LoaderTest, CameraNotesOffsetsAreAddedToTheirBaseInFourBytesAsTheCameraLibraryAddsThem)
{
    constexpr unsigned w = 700, h = 500;
    const QByteArray data = filler(w * h * 3 + 2), head("Nikon\0\2\x10\0\0II*\0\x08\0\0\0", 18);
    const QByteArray table = nikonTable("\x44\x20");
    const QString file = path("wrapped.nef");
    for (const unsigned points : {0u, 2u}) {
        SCOPED_TRACE(testing::Message() << points << " points");
        const QByteArray model = QByteArray("NIKON D800\0", 11) + nikonTable("\x44\x20", 0, points);
        const QByteArray f = notedSensorOf("NIKON CORPORATION", model, 12, 34713, w, h, head, 10, 0x96, table, data);
        const quint32 modelTable = quint32(f.indexOf(model) + 11), base = quint32(f.indexOf(head) + 10);
        ASSERT_TRUE(writeFile(file, withNotesTableAt(f, 0x96, table, base, modelTable)));
        {
            const CMappedFile mapped(QFile::encodeName(file).constData(), false);
            EXPECT_EQ(CCameraDirectories(mapped).nikonTable(), modelTable) << "where the check reads the table";
        }
        if (points < 2) {
            EXPECT_TRUE(refusedInAChild(file, std::chrono::seconds(15))) << "the load ended the process";
            continue;
        }
        EXPECT_EQ(CLoadThread::ReadableFormat(QFile::encodeName(file)), FIF_RAW);
        expectOpensAsTheLibraryOpensIt(file, FIF_RAW);
    }

    constexpr unsigned pw = 64, ph = 64;
    const QByteArray unary = pentaxTable(unaryCodes()), ramp = pentaxRamp(pw, ph), pentax("PENTAX \0II", 10);
    const QByteArray model = QByteArray("PENTAX K10D\0", 12) + unary;
    const auto sensor = [&](unsigned tag) {
        const QByteArray f = notedSensorOf("PENTAX Corporation", model, 12, 65535, pw, ph, pentax, 0, tag, unary, ramp);
        return withNotesTableAt(f, tag, unary, quint32(f.indexOf(pentax)), quint32(f.indexOf(model) + 12));
    };
    const QString pef = path("wrapped.pef"), other = path("untabled.pef");
    expectPentaxTableTakenAsTheLibraryTakesIt(pef, sensor(0x220), other, sensor(0x221), true);
    {
        const CMappedFile mapped(QFile::encodeName(pef).constData(), false);
        EXPECT_EQ(CCameraDirectories(mapped).pentaxTable(), quint64(sensor(0x220).indexOf(model) + 12))
            << "the check's table";
    }
    expectOpensAsTheLibraryOpensIt(pef, FIF_RAW);
    QFile::remove(pef);
    QFile::remove(other);
}

namespace {

// A directory of a picture in a Nikon file: its sides, bits a sample,
// compression, samples a pixel and strip's bytes.
struct SNikonDirectory {
    unsigned w, h, bits, compression;
    qsizetype bytes;
    unsigned samples = 1;
};

// A Nikon file whose notes give a curve of `points` points: its first
// directory `first` (with the maker's and model's names and the EXIF
// directory), the next in the chain `second`, each with a strip of filler.
QByteArray nikonOfTwoDirectories(unsigned points, const SNikonDirectory& first, const SNikonDirectory& second)
{
    const QByteArray head("Nikon\0\2\x10\0\0II*\0\x08\0\0\0", 18);
    QByteArray f = notedSensorOf("NIKON CORPORATION", "NIKON D800", first.bits, first.compression, first.w, first.h,
                                 head, 10, 0x96, nikonTable("\x44\x20", 0, points), filler(first.bytes));
    if (first.samples != 1)
        f.replace(le(277, 2) + le(3, 2) + le(1, 4) + le(1, 4), le(277, 2) + le(3, 2) + le(1, 4) + le(first.samples, 4));
    if (f.size() % 2)
        f += '\0';
    const quint32 at = quint32(f.size());
    const std::vector<STiffEntry> entries = {{256, 4, 1, second.w},
                                             {257, 4, 1, second.h},
                                             {258, 3, 1, second.bits},
                                             {259, 3, 1, second.compression},
                                             {262, 3, 1, 32803},
                                             {273, 4, 1, quint32(at + 2 + 12 * 8 + 4)},
                                             {277, 3, 1, second.samples},
                                             {279, 4, 1, quint32(second.bytes)}};
    f += le(entries.size(), 2);
    for (const STiffEntry& e : entries)
        f += le(e.tag, 2) + le(e.type, 2) + le(e.count, 4) + le(e.value, 4);
    f += le(0, 4) + filler(second.bytes, 7);
    const unsigned count = unsigned(uchar(f[8]) | uchar(f[9]) << 8);
    f.replace(10 + 12 * count, 4, le(at, 4));
    return f;
}

} // namespace

// The camera library reads Nikon's curve only when it decodes the sensor
// it takes (the picture of the most samples' bits) by Nikon's Huffman
// coding. A small directory of Nikon's compression at a Huffman size beside an
// uncompressed sensor (a thumbnail in the chain after it) is never
// decoded: a curve of fewer than two points is left unread, and the file
// opens as the image library opens it.
TEST_F(LoaderTest, NikonCurvesAreReadOnlyWhereTheSensorTheCameraLibraryTakesIsInNikonsHuffmanCoding)
{
    const QString file = path("thumbnail.nef");
    for (const unsigned points : {0u, 1u, 2u}) {
        SCOPED_TRACE(testing::Message() << points << " points");
        ASSERT_TRUE(writeFile(file, nikonOfTwoDirectories(points, {700, 500, 16, 1, 700 * 500 * 2},
                                                          {160, 120, 12, 34713, 1000})));
        EXPECT_EQ(CLoadThread::ReadableFormat(QFile::encodeName(file)), FIF_RAW);
        expectOpensAsTheLibraryOpensIt(file, FIF_RAW);
    }
    QFile::remove(file);
}

// The camera library takes as its sensor the first directory of the most
// samples' bits (width x height x bits a sample), passing over sides of
// 65,536 or more, more than 32 bits a sample and JPEG pictures of three
// samples. Where that is a directory of Nikon's Huffman size, a curve of
// no points ends the program (the library alone ends with SIGSEGV on each
// refused row); where it is the uncompressed one, the file opens.
TEST_F(LoaderTest, NikonSensorsAreTheDirectoriesTheCameraLibraryTakesAsItsSensor)
{
    const SNikonDirectory plain{700, 500, 16, 1, 700 * 500 * 2};
    const auto nikon = [&](const SNikonDirectory& first, const SNikonDirectory& second) {
        return nikonOfTwoDirectories(0, first, second);
    };
    expectCounted(path("sensor.nef"),
                  {
                      {"Huffman of as many bits first", nikon({800, 500, 14, 34713, 1000}, plain), true},
                      {"Huffman of as many bits second", nikon(plain, {800, 500, 14, 34713, 1000}), false},
                      {"Huffman of more bits second", nikon(plain, {801, 500, 14, 34713, 1000}), true},
                      {"Huffman of more pixels, fewer bits", nikon({800, 500, 12, 34713, 1000}, plain), false},
                      {"Huffman of 33 bits a sample", nikon({800, 500, 33, 34713, 1000}, plain), false},
                      {"Huffman 65,536 wide", nikon({65536, 8, 12, 34713, 1000}, plain), false},
                      {"Huffman beside a larger JPEG of three samples",
                       nikon({2000, 2000, 8, 6, 1000, 3}, {801, 500, 14, 34713, 1000}), true},
                      {"Huffman beside a larger JPEG of one sample",
                       nikon({2000, 2000, 8, 6, 1000}, {801, 500, 14, 34713, 1000}), false},
                  });
}

namespace {

// The file with the notes' entry of `tag` (UNDEFINED values holding
// `table`) made of as many values as reach twice the file's size from the
// table's place (or one more, `past`).
QByteArray withNotesValuesReaching(QByteArray f, unsigned tag, const QByteArray& table, bool past)
{
    const qsizetype e = f.indexOf(le(tag, 2) + le(7, 2) + le(table.size(), 4)), at = f.indexOf(table);
    f.replace(e + 4, 4, le(quint32(2 * f.size() - at + (past ? 1 : 0)), 4));
    return f;
}

} // namespace

// The camera library passes over an entry of the camera's notes of more
// than 8 values reaching past twice the file's size, as it passes over one
// of a directory: it takes no table from it. Nikon's table so passed over,
// of a curve of no points, is never read and the file opens as the image
// library opens it; reaching twice the file's size exactly, it is read and
// ends the program (refused, in a child). A Pentax table so passed over
// leaves the library decoding by the file's start: 6000 x 4000 samples of
// zeros, a bit each under the notes' unary codes, opened after 13.7 CPU
// seconds and 424 MB; they are refused without the picture's memory.
TEST_F(LoaderTest, NotesEntriesOfValuesReachingPastTwiceTheFilesSizeArePassedOverAsTheCameraLibraryPassesThemOver)
{
    constexpr unsigned w = 700, h = 500;
    const QByteArray data = filler(w * h * 3 + 2), table = nikonTable("\x44\x20", 0, 0);
    const QString file = path("passed.nef");
    const QByteArray nikon = notedNikonOf(w, h, "\x44\x20", data, 0, 0);
    ASSERT_TRUE(writeFile(file, withNotesValuesReaching(nikon, 0x96, table, true)));
    EXPECT_EQ(CLoadThread::ReadableFormat(QFile::encodeName(file)), FIF_RAW);
    expectOpensAsTheLibraryOpensIt(file, FIF_RAW);
    ASSERT_TRUE(writeFile(file, withNotesValuesReaching(nikon, 0x96, table, false)));
    EXPECT_TRUE(refusedInAChild(file, std::chrono::seconds(15))) << "the load ended the process";
    QFile::remove(file);

    constexpr unsigned pw = 64, ph = 64;
    const QByteArray unary = pentaxTable(unaryCodes()), ramp = pentaxRamp(pw, ph), aoc("AOC\0II", 6);
    const auto sensor = [&](unsigned tag, bool past) {
        return withNotesValuesReaching(
            notedSensorOf("SAMSUNG", "PENTAX K10D", 12, 65535, pw, ph, aoc, -1, tag, unary, ramp), tag, unary, past);
    };
    const QString pef = path("sensor.pef"), other = path("untabled.pef");
    for (const bool past : {false, true}) {
        SCOPED_TRACE(past ? "past twice the file's size" : "to twice the file's size");
        expectPentaxTableTakenAsTheLibraryTakesIt(pef, sensor(0x220, past), other, sensor(0x221, past), !past);
    }
    QFile::remove(pef);
    QFile::remove(other);
    expectRefusedWithoutThePicture(
        path("zeros.pef"), withNotesValuesReaching(notedSensorOf("SAMSUNG", "PENTAX K10D", 12, 65535, 6000, 4000, aoc,
                                                                 -1, 0x220, unary, QByteArray(6000 * 4000 / 8, '\0')),
                                                   0x220, unary, true));
}

namespace {

// A TIFF (little-endian, offsets from its own start) of an Olympus camera
// whose EXIF directory's maker note is Olympus' notes under `head`: 999
// entries naming one sub-directory of `sub` entries, its offset from the
// TIFF's start or, `fromNotes`, from the notes' start.
QByteArray olympusSubDirectoriesTiffOf(const QByteArray& head, unsigned sub, bool fromNotes = false)
{
    constexpr unsigned n = 999;
    const QByteArray name("OLYMPUS\0", 8);
    const quint32 makeAt = 8 + 2 + 2 * 12 + 4, exifAt = makeAt + quint32(name.size()), notesAt = exifAt + 2 + 12 + 4;
    const quint32 named = (fromNotes ? 0 : notesAt) + quint32(head.size()) + 2 + 12 * n + 4;
    const QByteArray notes = head + le(n, 2) + (le(0x2010, 2) + le(13, 2) + le(1, 4) + le(named, 4)).repeated(n) +
                             le(0, 4) + le(sub, 2) + unusedEntries(sub) + le(0, 4);
    return QByteArray("II*\0", 4) + le(8, 4) + le(2, 2) + le(0x10F, 2) + le(2, 2) + le(name.size(), 4) + le(makeAt, 4) +
           le(0x8769, 2) + le(4, 2) + le(1, 4) + le(exifAt, 4) + le(0, 4) + name + le(1, 2) + le(0x927C, 2) +
           le(7, 2) + le(notes.size(), 4) + le(notesAt, 4) + le(0, 4) + notes;
}

} // namespace

// Notes without a header of their own, or under a header that keeps the
// offsets of their TIFF ("OLYMP", "SONY", ...), count their offsets from
// the base of the TIFF they lie in, as the camera library counts them: in
// a Minolta file's "TTW" block, from the block's TIFF; under Fujifilm's
// header, from the notes' start. 999 entries naming one Olympus
// sub-directory of 1000 entries so cost the library some 5 CPU seconds a
// look (15.5 CPU seconds before the program refused either file); in an
// ORF (its TIFF at the file's start) they are refused at once.
TEST_F(LoaderTest, CameraNotesWithoutAHeaderOfTheirOwnCountFromTheirTiffsBaseAsTheCameraLibraryCountsThem)
{
    const SMinoltaBlock picture{QByteArray("\0PRD", 4), QByteArray("21810002") + QByteArray(16, '\0')};
    const QByteArray none, olymp("OLYMP\0\1\0", 8), sony("SONY DSC \0\0\0", 12), fujifilm = "FUJIFILM" + le(12, 4);
    const auto orf = [](const QByteArray& tiff) { return QByteArray("IIRO") + tiff.mid(4); };
    const auto mrw = [&](const QByteArray& tiff) {
        return minoltaHeaderOf(QByteArray("\0MRM", 4), true, {picture, {QByteArray("\0TTW", 4), tiff}});
    };
    expectCounted(path("notes.raw"),
                  {
                      {"an ORF, notes without a header", orf(olympusSubDirectoriesTiffOf(none, 1000)), true},
                      {"an ORF, notes under \"OLYMP\"", orf(olympusSubDirectoriesTiffOf(olymp, 1000)), true},
                      {"a Minolta file, notes without a header", mrw(olympusSubDirectoriesTiffOf(none, 1000)), true},
                      {"a Minolta file, notes under \"OLYMP\"", mrw(olympusSubDirectoriesTiffOf(olymp, 1000)), true},
                      {"a Minolta file, sub-directories of 10 entries", mrw(olympusSubDirectoriesTiffOf(none, 10)),
                       false},
                      {"an ORF, notes under \"SONY\"", orf(olympusSubDirectoriesTiffOf(sony, 1000)), true},
                      {"an ORF, notes under \"FUJIFILM\", offsets from the notes",
                       orf(olympusSubDirectoriesTiffOf(fujifilm, 1000, true)), true},
                      {"an ORF, notes under \"FUJIFILM\", offsets from the file",
                       orf(olympusSubDirectoriesTiffOf(fujifilm, 1000)), false},
                      {"a Fujifilm file, notes without a header at the sensor's offset",
                       fujifilmOf(olympusSubDirectoriesTiffOf(none, 1000), {}), true},
                      {"a Fujifilm file, notes without a header in the preview",
                       fujifilmOf({}, olympusSubDirectoriesTiffOf(none, 1000)), true},
                      {"a Fujifilm file, sub-directories of 10 entries",
                       fujifilmOf(olympusSubDirectoriesTiffOf(none, 10), {}), false},
                  });

    // Under a maker's name beginning with "SAMSUNG" notes without a header
    // count from their own start: the Pentax table so given is the one the
    // library decodes by, and the check's.
    constexpr unsigned pw = 64, ph = 64;
    const QByteArray unary = pentaxTable(unaryCodes()), ramp = pentaxRamp(pw, ph);
    const QString pef = path("headerless.pef"), other = path("untabled.pef");
    for (const char* make : {"SAMSUNG", "SAMSUNG TECHWIN", "PENTAX Corporation", "Samsung"}) {
        SCOPED_TRACE(make);
        const int base = QByteArray(make).startsWith("SAMSUNG") ? 0 : -1;
        const auto sensor = [&](unsigned tag) {
            return notedSensorOf(make, "PENTAX K10D", 12, 65535, pw, ph, {}, base, tag, unary, ramp);
        };
        expectPentaxTableTakenAsTheLibraryTakesIt(pef, sensor(0x220), other, sensor(0x221), true);
        const CMappedFile mapped(QFile::encodeName(pef).constData(), false);
        EXPECT_EQ(CCameraDirectories(mapped).pentaxTable(), quint64(sensor(0x220).indexOf(unary))) << "the check's table";
    }
    QFile::remove(pef);
    QFile::remove(other);
}

namespace {

// A Phase One file of 1 KB whose mark lies 28 bytes in: its directory of the
// sensor calibration's entry alone at `directory` bytes from the mark, the
// calibration's block at `calibration` bytes from the mark, and the block's
// count of entries, `count`, at `countAt` bytes from the block. Each place
// is laid where a sum in four bytes finds it.
QByteArray phaseOneMarkedAt28(quint32 directory, quint32 calibration, quint32 countAt, quint32 count)
{
    QByteArray f(1024, '\0');
    const auto lay = [&](quint32 at, const QByteArray& b) {
        if (quint64(at) + quint64(b.size()) <= quint64(f.size()))
            f.replace(qsizetype(at), b.size(), b);
    };
    lay(28, QByteArray("IIII\0waR", 8) + le(directory, 4));
    const quint32 d = 28 + directory, c = 28 + calibration;
    lay(d, le(1, 4));
    lay(d + 8, le(0x110, 4));
    lay(d + 20, le(calibration, 4));
    lay(c, "II");
    lay(c + 8, le(countAt, 4));
    lay(c + countAt, le(count, 4));
    return f;
}

// A little-endian 8 x 8 grey TIFF the image library opens, its directory
// holding the entries `more(at)` too, the bytes `laid(at)` after its
// pixels, at `at`.
QByteArray greyTiffWith(const std::function<std::vector<STiffEntry>(quint32)>& more,
                        const std::function<QByteArray(quint32)>& laid)
{
    std::vector<STiffEntry> entries = {{256, 3, 1, 8}, {257, 3, 1, 8}, {258, 3, 1, 8}, {259, 3, 1, 1},
                                       {262, 3, 1, 1}, {273, 4, 1, 0},  {277, 3, 1, 1}, {279, 4, 1, 64}};
    const quint32 at = quint32(8 + 2 + 12 * (entries.size() + more(0).size()) + 4 + 64);
    for (const STiffEntry& e : more(at))
        entries.push_back(e);
    QByteArray pixels;
    for (int i = 0; i < 64; ++i)
        pixels += char(i * 4);
    return tiffOf(entries, 273, pixels + laid(at));
}

} // namespace

// The camera library adds the offsets of a Phase One file's directory and
// of its sensor calibration to their mark in four bytes: a sum past 2^32
// wraps round to the file's start. The calibration's count it reads at its
// offset from the block without a wrap (past the file's end: no bound). A
// directory so wrapped naming a calibration of 4,294,967,295 entries held
// the load for good (the check found no directory there; the library alone
// as long): refused, in a child held to a time. Counted to the bound as
// the unwrapped calibrations are.
TEST_F(LoaderTest, PhaseOneOffsetsAreAddedToTheirMarkInFourBytesAsTheCameraLibraryAddsThem)
{
    constexpr quint32 kToStart = quint32(0x100000000 - 28);
    const QString file = path("wrapped.iiq");
    ASSERT_TRUE(writeFile(file, phaseOneMarkedAt28(kToStart, 100, 64, 0xFFFFFFFF)));
    EXPECT_TRUE(refusedInAChild(file, std::chrono::seconds(15))) << "the load took past its time or opened a picture";
    expectCounted(file, {
                            {"the directory at the file's start, a calibration of 3 entries",
                             phaseOneMarkedAt28(kToStart, 100, 64, 3), false},
                            {"the directory at the file's start, a calibration of 20,001 entries",
                             phaseOneMarkedAt28(kToStart, 100, 64, 20001), true},
                            {"the calibration at the file's start, of 3 entries",
                             phaseOneMarkedAt28(272, kToStart, 64, 3), false},
                            {"the calibration at the file's start, of 20,001 entries",
                             phaseOneMarkedAt28(272, kToStart, 64, 20001), true},
                            {"the count's offset passing 2^32 from the block",
                             phaseOneMarkedAt28(272, 100, quint32(0x100000000 - 128 + 24), 3), true},
                        });
}

// The camera library adds a Minolta header's length to its place in four
// bytes: a length whose sum passes 2^32 ends the header before its first
// block, and the library walks none of them (a block it stops at past the
// file's end is found without a wrap). A TIFF whose private data entry
// names such a header of 25,000 empty blocks was refused though the image
// library opens it (0.04 CPU seconds alone): it opens as the image library
// opens it; of its length whole, the blocks are counted and the file
// refused (a block a seek), at a Minolta file's start too.
TEST_F(LoaderTest, MinoltaHeadersLengthsAreAddedInFourBytesAsTheCameraLibraryAddsThem)
{
    constexpr unsigned kBlocks = 25000;
    const QByteArray blocks = (QByteArray("\0XXX", 4) + be(0, 4)).repeated(kBlocks);
    const auto header = [&](quint32 length) { return QByteArray("\0MRM", 4) + be(length, 4) + blocks; };
    const auto named = [&](quint32 length) {
        return greyTiffWith([](quint32 at) { return std::vector<STiffEntry>{{0xC634, 4, 1, at}}; },
                            [&](quint32) { return header(length); });
    };
    const QString file = path("minolta.tif");
    ASSERT_TRUE(writeFile(file, named(0xFFFFFFFF)));
    EXPECT_EQ(CLoadThread::ReadableFormat(QFile::encodeName(file)), FIF_TIFF);
    expectOpensAsTheLibraryOpensIt(file, FIF_TIFF);
    expectCounted(file, {
                            {"named by private data, its length passing 2^32", named(0xFFFFFFFF), false},
                            {"named by private data, its length whole", named(8 * kBlocks), true},
                            {"at the file's start, its length passing 2^32", header(0xFFFFFFFF), false},
                            {"at the file's start, its length whole", header(8 * kBlocks), true},
                        });
}

// The camera library passes over an interoperability entry (0xA005) of more
// than 8 values reaching past twice the file's size, as it passes over any
// entry: it reads no directory for it. A TIFF of 250 KB whose EXIF
// directory holds two such entries was refused (the check read the file's
// header as a directory of 18,761 entries at each), though the image
// library opens it: it opens as the image library opens it. 5,000 such
// entries in an ORF pass; 5,000 of 9 LONGs in the file, the first naming a
// directory of 65,535 entries, are read and refused.
TEST_F(LoaderTest, InteroperabilityEntriesTheCameraLibraryPassesOverAreNotRead)
{
    const QByteArray passed = le(0xA005, 2) + le(4, 2) + le(9, 4) + le(0x7FFFFFF0, 4);
    const QString file = path("interoperability.tif");
    ASSERT_TRUE(writeFile(file, greyTiffWith([](quint32 at) { return std::vector<STiffEntry>{{0x8769, 4, 1, at}}; },
                                             [&](quint32) {
                                                 return le(2, 2) + passed + passed + le(0, 4) +
                                                        QByteArray(250000, '\0');
                                             })));
    EXPECT_EQ(CLoadThread::ReadableFormat(QFile::encodeName(file)), FIF_TIFF);
    expectOpensAsTheLibraryOpensIt(file, FIF_TIFF);

    const auto nothing = [](quint32) { return QByteArray(); };
    const auto named = [](quint32 at) {
        return le(at + 40, 4) + QByteArray(36, '\0') + le(65535, 2) + unusedEntries(65535) + le(0, 4);
    };
    expectCounted(path("interoperability.orf"),
                  {
                      {"9 LONGs past twice the file's size",
                       interoperabilityEntriesOf(5000, 4, 9, [](quint32) { return 0x7FFFFFF0u; }, nothing), false},
                      {"9 LONGs in the file naming one of 65,535",
                       interoperabilityEntriesOf(5000, 4, 9, [](quint32 at) { return at; }, named), true},
                  });
    QFile::remove(file);
}

namespace {

// The file with its LONG entry of `tag` holding `value` made of 268,435,456
// LONGs, the first of them at the file's end (where `value` is put): an
// entry the camera library passes over, whose first value reads as before.
QByteArray withEntryPassedOver(QByteArray f, unsigned tag, quint32 value)
{
    const qsizetype e = f.indexOf(le(tag, 2) + le(4, 2) + le(1, 4) + le(value, 4));
    f.replace(e, 12, le(tag, 2) + le(4, 2) + le(0x10000000, 4) + le(f.size(), 4));
    return f + le(value, 4);
}

} // namespace

// A directory's entry the camera library passes over (more than 8 values
// reaching past twice the file's size) gives it no value: a sensor whose
// width is so given has none, and the library takes another directory as
// its sensor. An uncompressed sensor's width so given beside a smaller
// picture in Nikon's Huffman coding, of a curve of no points, ended the
// program (the check took the uncompressed one as the sensor; the image
// library alone ends with SIGSEGV): refused. A larger Huffman picture's
// width so given leaves the uncompressed one the sensor, and the file
// opens as the image library opens it (it was refused).
TEST_F(LoaderTest, SensorsSidesTheCameraLibraryPassesOverAreNotRead)
{
    const SNikonDirectory plain{700, 500, 16, 1, 700 * 500 * 2}, smaller{600, 500, 14, 34713, 1000},
        larger{800, 500, 14, 34713, 1000};
    const QByteArray plainPassed = withEntryPassedOver(nikonOfTwoDirectories(0, smaller, plain), 256, 700);
    const QByteArray largerPassed = withEntryPassedOver(nikonOfTwoDirectories(0, larger, plain), 256, 800);
    const QString file = path("passed.nef");
    expectCounted(file, {
                            {"the uncompressed sensor's width passed over", plainPassed, true},
                            {"the larger Huffman picture's width passed over", largerPassed, false},
                        });
    ASSERT_TRUE(writeFile(file, plainPassed));
    EXPECT_TRUE(refusedInAChild(file, std::chrono::seconds(15))) << "the load ended the process";
    ASSERT_TRUE(writeFile(file, largerPassed));
    EXPECT_EQ(CLoadThread::ReadableFormat(QFile::encodeName(file)), FIF_RAW);
    expectOpensAsTheLibraryOpensIt(file, FIF_RAW);
    QFile::remove(file);
}
