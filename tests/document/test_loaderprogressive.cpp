// Progressive JPEG pieces of TIFF files in the loader's walk: their scans
// decoded within a few megabytes, whatever size their coefficient arrays
// (the whole picture in blocks, which libjpeg keeps until the last scan)
// declare, and without writing them anywhere.

#include "documentfixture.h"
#include "loaderfixture.h"

#include "document/loader/imageloader.h"
#include "document/loader/jpegfailure.h"
#include "document/loader/piecestreams.h"
#include "document/loader/progressivescans.h"
#include "document/loader/tiffdecode.h"

#include <QFile>

#include <tiffio.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

using namespace loadertest;

namespace {

// The stream with its scans from the `scan`th (counted from 0) on filler
// (0x80) after that scan's header, as long as it was; `end` written last.
QByteArray scansFilled(const QByteArray& coded, int scan, const QByteArray& end)
{
    qsizetype at = 0;
    for (int i = 0; i <= scan && at >= 0; ++i)
        at = coded.indexOf(QByteArray("\xFF\xDA", 2), at + 2);
    if (at < 0)
        return QByteArray();
    const qsizetype data = at + 2 + (uchar(coded[at + 2]) << 8 | uchar(coded[at + 3]));
    QByteArray filled = coded.left(data) + QByteArray(coded.size() - data, char(0x80));
    filled.replace(filled.size() - end.size(), end.size(), end);
    return filled;
}

// The fields of a TIFF of one JPEG piece.
struct SJpegTiffFields {
    unsigned samples = 1;
    uint16_t photometric = PHOTOMETRIC_MINISBLACK;
    uint16_t bits = 8;
    uint16_t hSubsampling = 0, vSubsampling = 0; // YCbCrSubsampling, written where not 0
    bool tiled = true;
};

// A TIFF of one tile or one strip of w x h pixels holding `coded` as its
// JPEG piece, of the fields `f`.
bool writeJpegTiff(const QString& file, unsigned w, unsigned h, const SJpegTiffFields& f, const QByteArray& coded)
{
    TIFF* tif = TIFFOpen(QFile::encodeName(file).constData(), "w");
    if (!tif)
        return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, f.bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, f.samples);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, f.photometric);
    if (f.hSubsampling)
        TIFFSetField(tif, TIFFTAG_YCBCRSUBSAMPLING, f.hSubsampling, f.vSubsampling);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
    bool ok;
    if (f.tiled) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, w);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, h);
        ok = TIFFWriteRawTile(tif, 0, const_cast<char*>(coded.constData()), coded.size()) == coded.size();
    } else {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, h);
        ok = TIFFWriteRawStrip(tif, 0, const_cast<char*>(coded.constData()), coded.size()) == coded.size();
    }
    TIFFClose(tif);
    return ok;
}

// The same, grey, or YCbCr halved both ways.
bool writeJpegTiff(const QString& file, unsigned w, unsigned h, bool colour, bool tiled, const QByteArray& coded)
{
    SJpegTiffFields f;
    if (colour) {
        f.samples = 3;
        f.photometric = PHOTOMETRIC_YCBCR;
        f.hSubsampling = f.vSubsampling = 2;
    }
    f.tiled = tiled;
    return writeJpegTiff(file, w, h, f, coded);
}

// Bytes the process has written through its write calls so far (files,
// pipes), from /proc/self/io.
long long bytesWritten()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value)
        if (key == "wchar:")
            return value;
    return -1;
}

struct SProgressiveCase {
    const char* name;
    unsigned w, h;
    bool colour, tiled;
    int filledFrom; // the first scan of filler; -1: the stream whole
    const char* end; // written at the filler's end
    bool loads;
};

// Whether the loader takes `file`, where a test expects that it `loads` it
// or not: its check (the picture's load left out where it loads), then its
// load where it does not (a page the one pass reads is proven as the pass
// decodes it, each JPEG piece judged by its coded bytes first as the check
// judges it).
bool loaderTakes(const QString& file, bool loads)
{
    const QByteArray name = QFile::encodeName(file);
    if (!CLoadThread::SafeToLoad(name, FIF_TIFF))
        return false;
    if (loads)
        return true;
    FIBITMAP* b = CLoadThread::LoadFile(FIF_TIFF, name.constData(), 0);
    if (b)
        UnloadBitmap(b);
    return b != nullptr;
}

} // namespace

// The check's verdict on TIFF files of one progressive JPEG piece, the
// memory it takes and what it writes. The piece's coefficient arrays exceed
// half the walk's scratch (8224 x 8224 grey: 135 MB; 4000 x 4000 YCbCr
// halved both ways: 48 MB; 4200 x 4200 grey in a strip: 35 MB). A tile
// larger than the scratch had its arrays beyond a 32 MiB window swapped to a
// temporary file: 40 MB held and, scan by scan, all of them written and
// read back (2 GB for a hostile 16384 x 16384 file whose early scans are
// valid and a later one filler, about 9 CPU seconds). A piece within the
// scratch went to the TIFF library's codec, in which libjpeg holds the whole
// arrays (169 MB for a 6000 x 6000 tile). Now the arrays take a few
// megabytes either way and nothing is written; a filler scan, to the end or
// ended by a marker, is refused, the whole files open.
TEST_F(LoaderTest, ProgressiveJpegPiecesAreDecodedWithinAFewMegabytes)
{
    const std::vector<SProgressiveCase> cases = {
        {"grey_tile", 8224, 8224, false, true, -1, "", true},
        {"grey_tile_filler_refine_scan", 8224, 8224, false, true, 4, "", false},
        {"grey_tile_filler_ac_scan_then_end", 8224, 8224, false, true, 2, "\xFF\xD9", false},
        {"ycbcr_tile_within_scratch", 4000, 4000, true, true, -1, "", true},
        {"ycbcr_tile_within_scratch_filler", 4000, 4000, true, true, 5, "\xFF\xD9", false},
        {"grey_strip_within_scratch", 4200, 4200, false, false, -1, "", true},
        {"grey_strip_within_scratch_filler", 4200, 4200, false, false, 3, "", false},
    };
    QByteArray coded;
    unsigned codedW = 0;
    for (const SProgressiveCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (codedW != c.w) {
            coded = progressiveJpeg(c.w, c.h, c.colour);
            codedW = c.w;
        }
        const QByteArray piece = c.filledFrom < 0 ? coded : scansFilled(coded, c.filledFrom, QByteArray(c.end));
        ASSERT_FALSE(piece.isEmpty());
        const QString file = path(QString(c.name) + ".tif");
        ASSERT_TRUE(writeJpegTiff(file, c.w, c.h, c.colour, c.tiled, piece));
        CPeakMemory memory;
        const long long written = bytesWritten();
        EXPECT_EQ(loaderTakes(file, c.loads), c.loads);
        EXPECT_LT(memory.GrowthMB(), 25);
        EXPECT_LT(bytesWritten() - written, 1 << 20);
    }
}

namespace {

// A progressive JPEG stream of w x h flat grey pixels of `scans` scans: its
// DC, then its AC coefficients coded at full precision `scans - 1` times
// over (libjpeg takes a scan again of coefficients at full precision; each
// is a few bytes of runs of empty blocks).
QByteArray jpegOfScans(unsigned w, unsigned h, int scans)
{
    jpeg_scan_info script[2] = {};
    for (jpeg_scan_info& s : script)
        s.comps_in_scan = 1;
    script[1].Ss = 1;
    script[1].Se = 63;
    const QByteArray coded = libjpegStream(
        w, h, false,
        [&script](jpeg_compress_struct& c) {
            c.scan_info = script;
            c.num_scans = 2;
        },
        [](unsigned, unsigned, int) { return (unsigned char)100; });
    const qsizetype ac = coded.lastIndexOf(QByteArray("\xFF\xDA", 2));
    if (ac < 0 || !coded.endsWith(QByteArray("\xFF\xD9", 2)))
        return QByteArray();
    const QByteArray acScan = coded.mid(ac, coded.size() - 2 - ac);
    return coded.left(coded.size() - 2) + acScan.repeated(scans - 2) + QByteArray("\xFF\xD9", 2);
}

} // namespace

// The TIFF library's codec, the image library's reader of such pieces,
// stops a JPEG stream at its 100th scan; the walk decoded a stream of any
// number of scans, so a tile of 100 passed it (5.4 CPU seconds for 8224 x
// 8224 pixels) and the image library failed it after taking the picture's
// memory. Now the walk stops there too; 99 scans open.
TEST_F(LoaderTest, JpegPiecesOfAHundredScansAreRefusedAsByTheTiffLibrary)
{
    const unsigned side = 8224;
    for (const auto& [scans, loads] : {std::pair{99, true}, std::pair{100, false}}) {
        SCOPED_TRACE(scans);
        const QByteArray coded = jpegOfScans(side, side, scans);
        ASSERT_FALSE(coded.isEmpty());
        ASSERT_EQ(coded.count(QByteArray("\xFF\xDA", 2)), scans);
        const QString file = path(QString("scans_%1.tif").arg(scans));
        ASSERT_TRUE(writeJpegTiff(file, side, side, false, true, coded));
        EXPECT_EQ(loaderTakes(file, loads), loads);
        FIBITMAP* picture = FreeImage_Load(FIF_TIFF, QFile::encodeName(file).constData());
        EXPECT_EQ(picture != nullptr, loads) << "the image library";
        if (picture)
            FreeImage_Unload(picture);
    }
}

namespace {

// A JPEG frame's size, components and sampling factors (the first
// component's; the others' `chromaH` x 1).
struct SJpegFrame {
    unsigned w, h;
    int components;
    int lumaH, lumaV, chromaH;
    bool progressive;
};

QByteArray jpegOfFrame(const SJpegFrame& frame)
{
    return libjpegStream(
        frame.w, frame.h, frame.components == 3,
        [&frame](jpeg_compress_struct& c) {
            c.comp_info[0].h_samp_factor = frame.lumaH;
            c.comp_info[0].v_samp_factor = frame.lumaV;
            for (int k = 1; k < c.num_components; ++k) {
                c.comp_info[k].h_samp_factor = frame.chromaH;
                c.comp_info[k].v_samp_factor = 1;
            }
            if (frame.progressive)
                jpeg_simple_progression(&c);
        },
        [](unsigned x, unsigned y, int k) { return (unsigned char)((x + y) / 64 + 40 * k); });
}

struct SFrameCase {
    const char* name;
    unsigned w, h; // the tile's (the strip's)
    SJpegTiffFields fields;
    SJpegFrame frame;
    bool loads;
};

} // namespace

// The TIFF library's JPEG codec refuses a piece whose frame disagrees with
// the TIFF's fields: its components with SamplesPerPixel, its precision
// with BitsPerSample, its sampling factors with YCbCrSubsampling (1 x 1
// for other colour models), a frame larger than the piece (but for a last
// strip's taller one, which it reads to the strip's end). The walk's own
// decode of progressive pieces whose coefficient arrays pass half its
// scratch (and of every JPEG tile larger than the scratch) checked only the
// frame's size, and that exactly: such mismatching files passed it and the
// image library's read then failed after it took the picture's memory,
// while a frame smaller than its tile, which the codec reads, was refused.
// Now the walk refuses what the codec refuses, and the image library fails
// each of those too; the files that agree open.
TEST_F(LoaderTest, JpegPiecesWhoseFrameDisagreesWithTheirFieldsAreRefusedAsByTheTiffLibrary)
{
    const SJpegTiffFields grey, rgb{3, PHOTOMETRIC_RGB}, ycbcr22{3, PHOTOMETRIC_YCBCR, 8, 2, 2},
        ycbcr11{3, PHOTOMETRIC_YCBCR, 8, 1, 1}, grey16{1, PHOTOMETRIC_MINISBLACK, 16},
        greyStrip{1, PHOTOMETRIC_MINISBLACK, 8, 0, 0, false};
    // 4224 x 4224 progressive: 36 MB of coefficient arrays a component;
    // 4800 x 4800 RGB: a tile larger than the scratch (its one-scan frame
    // decoded by the walk too).
    const unsigned s = 4224, big = 4800;
    const std::vector<SFrameCase> cases = {
        {"grey", s, s, grey, {s, s, 1, 1, 1, 1, true}, true},
        {"ycbcr_halved_both_ways", s, s, ycbcr22, {s, s, 3, 2, 2, 1, true}, true},
        {"frame_narrower_and_shorter", s, s, grey, {s - 64, s - 16, 1, 1, 1, 1, true}, true},
        {"last_strip_frame_taller", s, s - 16, greyStrip, {s, s, 1, 1, 1, 1, true}, true},
        {"three_components_for_grey", s, s, grey, {s, s, 3, 1, 1, 1, true}, false},
        {"one_component_for_rgb", s, s, rgb, {s, s, 1, 1, 1, 1, true}, false},
        {"eight_bits_for_sixteen", s, s, grey16, {s, s, 1, 1, 1, 1, true}, false},
        {"full_chroma_for_halved", s, s, ycbcr22, {s, s, 3, 1, 1, 1, true}, false},
        {"halved_chroma_for_full", s, s, ycbcr11, {s, s, 3, 2, 2, 1, true}, false},
        {"halved_chroma_for_rgb", s, s, rgb, {s, s, 3, 2, 2, 1, true}, false},
        {"chroma_sampled_for_rgb", s, s, rgb, {s, s, 3, 1, 1, 2, true}, false},
        {"frame_wider", s, s, grey, {s + 16, s, 1, 1, 1, 1, true}, false},
        {"frame_taller", s, s, grey, {s, s + 16, 1, 1, 1, 1, true}, false},
        {"large_tile_one_component_for_rgb", big, big, rgb, {big, big, 1, 1, 1, 1, true}, false},
        {"large_tile_one_scan_for_rgb", big, big, rgb, {big, big, 1, 1, 1, 1, false}, false},
        {"large_tile_one_scan_rgb", big, big, rgb, {big, big, 3, 1, 1, 1, false}, true},
    };
    for (const SFrameCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(QString(c.name) + ".tif");
        ASSERT_TRUE(writeJpegTiff(file, c.w, c.h, c.fields, jpegOfFrame(c.frame)));
        EXPECT_EQ(loaderTakes(file, c.loads), c.loads);
        FIBITMAP* picture = FreeImage_Load(FIF_TIFF, QFile::encodeName(file).constData());
        EXPECT_EQ(picture != nullptr, c.loads) << "the image library";
        if (picture)
            FreeImage_Unload(picture);
    }
}

namespace {

// libjpeg's verdict on a stream of many scans: every scan decoded to its
// end marker, a warning of corrupt data a failure.
bool libjpegDecodesScans(const QByteArray& coded)
{
    jpeg_decompress_struct d{};
    SJpegFailure failure{};
    FailOnJpegWarnings(d, failure);
    if (setjmp(failure.jump)) {
        jpeg_destroy_decompress(&d);
        return false;
    }
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, reinterpret_cast<const unsigned char*>(coded.constData()), (unsigned long)coded.size());
    bool held = jpeg_read_header(&d, TRUE) == JPEG_HEADER_OK;
    if (held) {
        d.buffered_image = TRUE;
        jpeg_start_decompress(&d);
        int state = JPEG_SUSPENDED;
        do
            state = jpeg_consume_input(&d);
        while (state != JPEG_REACHED_EOI && state != JPEG_SUSPENDED);
        held = state == JPEG_REACHED_EOI;
        if (held)
            jpeg_finish_decompress(&d);
    }
    jpeg_destroy_decompress(&d);
    return held;
}

struct SScanStream {
    const char* name;
    unsigned w, h;
    int components, lumaSampling; // YCbCr: the luminance's sampling both ways
    int quality;
    unsigned restartInterval; // MCUs
    int restartRows;
    bool ownScript; // bands split, refined bit by bit (else libjpeg's simple script)
    bool arithmetic = false;
    int dcL = 0, dcU = 1, acK = 5; // arithmetic coding's conditioning (its DAC segment)
};

// A script's scan of `comps` components from `component` on.
jpeg_scan_info scanOf(int comps, int component, int ss, int se, int ah, int al)
{
    jpeg_scan_info i{};
    i.comps_in_scan = comps;
    for (int k = 0; k < comps; ++k)
        i.component_index[k] = component + k;
    i.Ss = ss, i.Se = se, i.Ah = ah, i.Al = al;
    return i;
}

// The samples of scanStream's pictures: a ramp with some texture.
unsigned char textureSample(unsigned x, unsigned y, int k)
{
    return (unsigned char)(k == 0 ? (x * 5 + y * 3) % 256 + (x * y) % 13 : 128 + int((x / 7 ^ y / 5) % 23) - 11);
}

QByteArray scanStream(const SScanStream& s)
{
    static jpeg_scan_info script[16];
    return libjpegStream(
        s.w, s.h, s.components == 3,
        [&s](jpeg_compress_struct& c) {
            c.comp_info[0].h_samp_factor = c.comp_info[0].v_samp_factor = s.lumaSampling;
            for (int k = 1; k < c.num_components; ++k)
                c.comp_info[k].h_samp_factor = c.comp_info[k].v_samp_factor = 1;
            jpeg_set_quality(&c, s.quality, TRUE);
            c.restart_interval = s.restartInterval;
            c.restart_in_rows = s.restartRows;
            c.arith_code = s.arithmetic;
            for (int t = 0; t < NUM_ARITH_TBLS; ++t) {
                c.arith_dc_L[t] = UINT8(s.dcL);
                c.arith_dc_U[t] = UINT8(s.dcU);
                c.arith_ac_K[t] = UINT8(s.acK);
            }
            if (!s.ownScript) {
                jpeg_simple_progression(&c);
                return;
            }
            // DC at half precision, a low and a high band of each
            // component, the low band refined twice (the second time with
            // the high band), the DC refined.
            int n = 0;
            auto scan = [&n](int comps, int component, int ss, int se, int ah, int al) {
                script[n++] = scanOf(comps, component, ss, se, ah, al);
            };
            scan(c.num_components, 0, 0, 0, 0, 1);
            for (int k = 0; k < c.num_components; ++k) {
                scan(1, k, 1, 5, 0, 2);
                scan(1, k, 6, 63, 0, 1);
            }
            scan(1, 0, 1, 5, 2, 1);
            scan(1, 0, 1, 63, 1, 0);
            scan(c.num_components, 0, 0, 0, 1, 0);
            for (int k = 1; k < c.num_components; ++k) {
                scan(1, k, 1, 5, 2, 1);
                scan(1, k, 1, 63, 1, 0);
            }
            c.scan_info = script;
            c.num_scans = n;
        },
        textureSample);
}

// The stream's entropy-coded bytes from the first scan on changed as
// `damage` says.
QByteArray damaged(const QByteArray& coded, const char* damage)
{
    const qsizetype first = coded.indexOf(QByteArray("\xFF\xDA", 2));
    const qsizetype data = first + 2 + (uchar(coded[first + 2]) << 8 | uchar(coded[first + 3]));
    const qsizetype span = coded.size() - 2 - data;
    auto at = [&](int percent) { return data + span * percent / 100; };
    QByteArray d = coded;
    const QByteArray kind(damage);
    if (kind == "whole") {
    } else if (kind == "cut_at_40") {
        d.truncate(at(40));
    } else if (kind == "cut_at_70_then_end") {
        d = d.left(at(70)) + QByteArray("\xFF\xD9", 2);
    } else if (kind.startsWith("bit_at_")) {
        d[at(kind.mid(7).toInt())] = char(d[at(kind.mid(7).toInt())] ^ 0x10);
    } else if (kind == "filler_from_50") {
        for (qsizetype i = at(50); i < d.size() - 2; ++i)
            d[i] = char(0x80);
    } else if (kind == "bytes_before_a_marker") {
        // Before the first marker after the middle (a restart, a table,
        // the next scan or the end).
        qsizetype m = at(50);
        while (m + 1 < d.size() && !(uchar(d[m]) == 0xFF && uchar(d[m + 1]) != 0 && uchar(d[m + 1]) != 0xFF))
            ++m;
        d.insert(m, QByteArray("\x12\x34\x56", 3));
    } else if (kind == "byte_before_the_end") {
        d.insert(d.size() - 2, '\x00');
    } else if (kind == "restart_renumbered") {
        qsizetype m = at(30);
        while (m + 1 < d.size() && !(uchar(d[m]) == 0xFF && (uchar(d[m + 1]) & 0xF8) == 0xD0))
            ++m;
        if (m + 1 < d.size())
            d[m + 1] = char(0xD0 | ((uchar(d[m + 1]) + 3) & 7));
    } else if (kind == "byte_removed_at_60") {
        d.remove(at(60), 1);
    } else if (kind == "noise_at_45") {
        for (int i = 0; i < 16; ++i)
            d[at(45) + i] = char((i * 97 + 13) & 0xFF);
    }
    return d;
}

// The walk's verdict on a stream, with its scratch and memory.
bool walkHolds(const QByteArray& coded, const SJpegPieceTags& tags)
{
    static std::vector<unsigned char> scratch(1 << 16);
    return JpegGives(nullptr, 0, reinterpret_cast<const unsigned char*>(coded.constData()), uint64_t(coded.size()), tags,
                     scratch.data(), scratch.size(), kTiffWalkScratch) == EJpegScans::Hold;
}

SJpegPieceTags tagsOf(unsigned w, unsigned h, int components, int lumaSampling)
{
    SJpegPieceTags tags;
    tags.w = w;
    tags.h = h;
    tags.components = components;
    tags.hSampling = tags.vSampling = lumaSampling;
    return tags;
}

// Each stream whole and damaged in each way: the walk holds or fails it
// as libjpeg's decode does, and holds it whole.
void expectWalksAsLibjpeg(const std::vector<SScanStream>& streams)
{
    const char* damages[] = {"whole",         "cut_at_40",          "cut_at_70_then_end", "bit_at_30",
                             "bit_at_55",     "bit_at_80",          "filler_from_50",     "bytes_before_a_marker",
                             "byte_before_the_end", "restart_renumbered", "byte_removed_at_60", "noise_at_45"};
    for (const SScanStream& s : streams) {
        const QByteArray coded = scanStream(s);
        for (const char* damage : damages) {
            SCOPED_TRACE(std::string(s.name) + " " + damage);
            const QByteArray d = damaged(coded, damage);
            const bool walked = walkHolds(d, tagsOf(s.w, s.h, s.components, s.lumaSampling));
            EXPECT_EQ(walked, libjpegDecodesScans(d));
            if (QByteArray(damage) == "whole") {
                EXPECT_TRUE(walked);
            }
        }
    }
}

} // namespace

// The walk decodes the Huffman-coded scans of a progressive piece with its
// own decoder (libjpeg decoded every block of the picture each scan,
// whatever the scan held), and must hold or fail each stream exactly where
// libjpeg's decode does with its warnings taken for failures: pieces of
// many layouts (restart intervals too), whole and damaged in each way
// libjpeg reports (codes of no table, data cut or ending at a marker,
// bytes between the data and a marker, a restart out of turn), and a DC
// scan whose values pass an int's range.
TEST(ProgressiveScanWalk, HoldsAndFailsExactlyWhereLibjpegsDecodeDoes)
{
    const std::vector<SScanStream> streams = {
        {"grey_simple_script", 203, 157, 1, 1, 30, 0, 0, false},
        {"ycbcr_halved_restarts_every_5_mcus", 240, 130, 3, 2, 60, 5, 0, false},
        {"ycbcr_full_own_script_restarts_each_row", 181, 97, 3, 1, 85, 0, 1, true},
        {"grey_own_script_restarts_every_3_mcus", 256, 64, 1, 1, 95, 3, 0, true},
    };
    expectWalksAsLibjpeg(streams);
    // One DC scan, a code of one bit for a difference of 15 bits: each
    // block adds 32767 (its last value past an int after 65538 blocks) or,
    // alternately, takes it away again.
    for (const bool alternating : {false, true}) {
        SCOPED_TRACE(alternating ? "dc_values_within_an_int" : "dc_values_past_an_int");
        const unsigned w = 2048, h = 2056;
        QByteArray f("\xFF\xD8\xFF\xDB\x00\x43\x00", 7);
        f += QByteArray(64, '\x01');
        f += QByteArray("\xFF\xC2\x00\x0B\x08", 5);
        putBe(f, h, 2);
        putBe(f, w, 2);
        f += QByteArray("\x01\x01\x11\x00", 4);
        f += QByteArray("\xFF\xC4\x00\x14\x00\x01", 6) + QByteArray(15, '\x00') + QByteArray("\x0F", 1);
        f += QByteArray("\xFF\xDA\x00\x08\x01\x01\x00\x00\x00\x00", 10);
        for (unsigned b = 0; b < w / 8 * (h / 8); ++b)
            f += alternating && b % 2 ? QByteArray(2, '\x00') : QByteArray("\x7F\xFF\x00", 3);
        f += QByteArray("\xFF\xD9", 2);
        const bool walked = walkHolds(f, tagsOf(w, h, 1, 1));
        EXPECT_EQ(walked, alternating);
        EXPECT_EQ(libjpegDecodesScans(f), alternating);
    }
}

namespace {

// The script of `c`: the DC of all components, then each component's AC
// band 1..63 at a precision of `al` bits less (`script` holds a scan for
// each and one more).
void dcThenEachBand(jpeg_compress_struct& c, jpeg_scan_info* script, int al)
{
    script[0] = {};
    script[0].comps_in_scan = c.num_components;
    for (int k = 0; k < c.num_components; ++k) {
        script[0].component_index[k] = k;
        script[k + 1] = {};
        script[k + 1].comps_in_scan = 1;
        script[k + 1].component_index[0] = k;
        script[k + 1].Ss = 1;
        script[k + 1].Se = 63;
        script[k + 1].Al = al;
    }
    c.scan_info = script;
    c.num_scans = c.num_components + 1;
}

// A stream of w x h flat pixels (grey, or YCbCr with the luminance sampled
// `lumaSampling` times both ways), arithmetic-coded in `scans` scans: the
// DC of all components, an AC scan of each component's band 1..63, and
// the last of those taken again (libjpeg takes a first scan again of
// coefficients at full precision): every block's band ends at once, a scan
// of a few bytes. `last` changes the last scan's data: "whole", "filler"
// (4 KB of 0x80), "filler_cut" (the same, the stream ending in it), "noise"
// (64 bytes), "cut" (the stream ends 2 bytes before the scan's),
// "byte_before_the_end", "empty" (the end marker right after its header).
QByteArray arithmeticScans(unsigned w, unsigned h, int components, int lumaSampling, unsigned restartInterval,
                           int scans, const QByteArray& last)
{
    static jpeg_scan_info script[4];
    const QByteArray coded = libjpegStream(
        w, h, components == 3,
        [&](jpeg_compress_struct& c) {
            c.arith_code = TRUE;
            c.restart_interval = restartInterval;
            c.comp_info[0].h_samp_factor = c.comp_info[0].v_samp_factor = lumaSampling;
            for (int k = 1; k < c.num_components; ++k)
                c.comp_info[k].h_samp_factor = c.comp_info[k].v_samp_factor = 1;
            dcThenEachBand(c, script, 0);
        },
        [](unsigned, unsigned, int k) { return (unsigned char)(100 + 20 * k); });
    const qsizetype at = coded.lastIndexOf(QByteArray("\xFF\xDA", 2));
    if (at < 0 || !coded.endsWith(QByteArray("\xFF\xD9", 2)))
        return QByteArray();
    const QByteArray scan = coded.mid(at, coded.size() - 2 - at);
    const int header = 2 + (uchar(scan[2]) << 8 | uchar(scan[3]));
    QByteArray f = coded.left(coded.size() - 2) + scan.repeated(scans - components - 2);
    QByteArray data = scan.mid(header);
    if (last.startsWith("filler")) {
        data = QByteArray(4096, char(0x80));
    } else if (last == "noise") {
        data.clear();
        for (int i = 0; i < 64; ++i)
            data += char((i * 151 + 7) % 251);
    } else if (last == "cut") {
        data.chop(std::min<qsizetype>(data.size(), 2));
    } else if (last == "byte_before_the_end") {
        data += '\0';
    } else if (last == "empty") {
        data.clear();
    }
    f += scan.left(header) + data;
    if (!last.endsWith("cut"))
        f += QByteArray("\xFF\xD9", 2);
    return f;
}

// A stream of w x h pixels (grey, or YCbCr of full chroma) of a
// checkerboard (every block's last AC coefficient not zero; where
// `alternating`, every other column of blocks a ramp too), arithmetic-
// coded: its DC, each component's AC band 1..63 at half precision, then
// refining scans of no data at all (its decoder reads zeros: every block
// takes a decision for each place of the band, each known coefficient's
// correction among them), cycled through first scans at a precision of 10
// bits, component by component, of a few bytes each (every block's band
// ending at once) or, where `emptyFirst`, of none (past a marker, which
// keeps making coefficients): `scans` scans in all, the last cut short
// where `cut`.
struct SNoDataScans {
    unsigned w, h;
    int components;
    bool alternating, emptyFirst;
    int scans;
    bool cut;
};

QByteArray refinedWithoutData(const SNoDataScans& s)
{
    static jpeg_scan_info script[1 + MAX_COMPS_IN_SCAN];
    auto stream = [&s](int al, bool checkered) {
        return libjpegStream(
            s.w, s.h, s.components == 3,
            [al](jpeg_compress_struct& c) {
                c.arith_code = TRUE;
                for (int k = 0; k < c.num_components; ++k)
                    c.comp_info[k].h_samp_factor = c.comp_info[k].v_samp_factor = 1;
                dcThenEachBand(c, script, al);
            },
            [checkered, &s](unsigned x, unsigned y, int) {
                if (!checkered)
                    return (unsigned char)90;
                return (unsigned char)(((x + y) % 2 ? 160 : 90) + (s.alternating && x / 8 % 2 ? x % 8 * 8 : 0));
            });
    };
    const QByteArray checkerboard = stream(1, true), flat = stream(10, false);
    // Each component's AC scan header, and its first scan at 10 bits.
    QByteArray header[3], first[3];
    qsizetype at = checkerboard.size(), flatAt = flat.size() - 2;
    for (int k = s.components - 1; k >= 0; --k) {
        at = checkerboard.lastIndexOf(QByteArray("\xFF\xDA", 2), at - 1);
        header[k] = checkerboard.mid(at, 10);
        const qsizetype from = flat.lastIndexOf(QByteArray("\xFF\xDA", 2), flatAt - 1);
        first[k] = s.emptyFirst ? flat.mid(from, 10) : flat.mid(from, flatAt - from);
        flatAt = from;
    }
    QByteArray f = checkerboard.left(checkerboard.size() - 2);
    auto refine = [&f, &header](int k, int ah, int al) {
        QByteArray h = header[k];
        h[9] = char(ah << 4 | al);
        f += h;
    };
    int n = 1 + s.components;
    for (int k = 0; k < s.components; ++k, ++n)
        refine(k, 1, 0);
    for (int k = 0; n < s.scans; k = (k + 1) % s.components) {
        f += first[k];
        ++n;
        for (int a = 10; a > 0 && n < s.scans; --a, ++n)
            refine(k, a, a - 1);
    }
    if (s.cut)
        f += first[0].left(first[0].size() - 2);
    else
        f += QByteArray("\xFF\xD9", 2);
    return f;
}

// A stream of w x h pixels (grey, or YCbCr of full chroma), arithmetic-
// coded: its DC and each component's AC band 1..63, then first DC scans of
// all components of no data at all (the DC at full precision, taken again;
// its decoder reads zeros, every MCU decoded for nothing): `scans` scans
// in all, the last one's header cut short where `cut`.
QByteArray dcScansWithoutData(unsigned w, unsigned h, int components, int scans, bool cut)
{
    static jpeg_scan_info script[1 + MAX_COMPS_IN_SCAN];
    const QByteArray coded = libjpegStream(
        w, h, components == 3,
        [](jpeg_compress_struct& c) {
            c.arith_code = TRUE;
            for (int k = 0; k < c.num_components; ++k)
                c.comp_info[k].h_samp_factor = c.comp_info[k].v_samp_factor = 1;
            dcThenEachBand(c, script, 0);
        },
        [](unsigned x, unsigned y, int k) { return (unsigned char)((x + 2 * y) / 64 + 40 * k); });
    const qsizetype at = coded.indexOf(QByteArray("\xFF\xDA", 2));
    const QByteArray header = coded.mid(at, 2 + (uchar(coded[at + 2]) << 8 | uchar(coded[at + 3])));
    QByteArray f = coded.left(coded.size() - 2);
    for (int n = 1 + components; n < scans; ++n)
        f += header;
    return cut ? f + header.left(header.size() - 2) : f + QByteArray("\xFF\xD9", 2);
}

// The scans of `d` (its header read) walked by the walk's own decoder
// `scans` (a stream of `scanLimit` scans or more refused, where not 0):
// whether they reach the end marker.
bool walkedToTheEnd(jpeg_decompress_struct& d, CProgressiveScans& scans, int scanLimit = 0)
{
    d.buffered_image = TRUE;
    jpeg_start_decompress(&d);
    scans.TakeOver(d, scanLimit);
    int state = JPEG_SUSPENDED;
    do
        state = jpeg_consume_input(&d);
    while (state != JPEG_REACHED_EOI && state != JPEG_SUSPENDED);
    return state == JPEG_REACHED_EOI;
}

// Each block's non-zero AC coefficients (bit k for coefficient k, natural
// order), component by component in rows of blocks: where libjpeg's decode
// of `coded` leaves them, or where the walk's progressive decoder does
// (`walk`); none where the decode fails.
std::vector<std::vector<uint64_t>> nonZeroCoefficients(const QByteArray& coded, bool walk)
{
    jpeg_decompress_struct d{};
    SJpegFailure failure{};
    FailOnJpegWarnings(d, failure);
    CProgressiveScans scans;
    if (setjmp(failure.jump)) {
        jpeg_destroy_decompress(&d);
        return {};
    }
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, reinterpret_cast<const unsigned char*>(coded.constData()), (unsigned long)coded.size());
    std::vector<std::vector<uint64_t>> masks;
    if (jpeg_read_header(&d, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&d);
        return {};
    }
    jvirt_barray_ptr* arrays = nullptr;
    if (walk) {
        if (!walkedToTheEnd(d, scans)) {
            jpeg_destroy_decompress(&d);
            return {};
        }
    } else {
        arrays = jpeg_read_coefficients(&d);
    }
    for (int c = 0; c < d.num_components; ++c) {
        const jpeg_component_info& k = d.comp_info[c];
        std::vector<uint64_t>& m = masks.emplace_back(size_t(k.width_in_blocks) * k.height_in_blocks);
        for (JDIMENSION row = 0; row < k.height_in_blocks; ++row) {
            JBLOCKARRAY blocks =
                walk ? nullptr
                     : (*d.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&d), arrays[c], row, 1, FALSE);
            for (JDIMENSION col = 0; col < k.width_in_blocks; ++col) {
                uint64_t& mask = m[size_t(row) * k.width_in_blocks + col];
                if (walk) {
                    mask = scans.NonZero(c, row, col);
                    continue;
                }
                for (int i = 1; i < DCTSIZE2; ++i)
                    if (blocks[0][col][i] != 0)
                        mask |= uint64_t(1) << i;
            }
        }
    }
    jpeg_destroy_decompress(&d);
    return masks;
}

// Where the walk's decode of `coded` ended: whether it held, and the scans
// libjpeg had begun by then.
struct SWalkEnd {
    bool held;
    int scans;
};

SWalkEnd walkEnd(const QByteArray& coded, int scanLimit = 0)
{
    jpeg_decompress_struct d{};
    SJpegFailure failure{};
    FailOnJpegWarnings(d, failure);
    CProgressiveScans scans;
    if (setjmp(failure.jump)) {
        const int begun = d.input_scan_number;
        jpeg_destroy_decompress(&d);
        return {false, begun};
    }
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, reinterpret_cast<const unsigned char*>(coded.constData()), (unsigned long)coded.size());
    const bool held = jpeg_read_header(&d, TRUE) == JPEG_HEADER_OK && walkedToTheEnd(d, scans, scanLimit);
    const SWalkEnd end{held, d.input_scan_number};
    jpeg_destroy_decompress(&d);
    return end;
}

// A stream, and whether the walk must refuse it at its first scan (else
// walk on past its fifth).
struct SWalkCase {
    const char* name;
    QByteArray coded;
    bool refusedAtOnce;
};

// Each stream walked to libjpeg's verdict, refused at its first scan or
// walked on as `cases` say.
void expectWalkEnds(const std::vector<SWalkCase>& cases)
{
    for (const SWalkCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_GT(c.coded.count(QByteArray("\xFF\xDA", 2)), 1);
        const SWalkEnd walked = walkEnd(c.coded);
        EXPECT_EQ(walked.held, libjpegDecodesScans(c.coded));
        if (c.refusedAtOnce) {
            EXPECT_FALSE(walked.held);
            EXPECT_EQ(walked.scans, 1);
        } else {
            EXPECT_GT(walked.scans, 5);
        }
    }
}

} // namespace

// The walk decodes arithmetic-coded progressive scans with its own decoder
// too (libjpeg's decoded every block of the picture each scan, so a scan of
// a few bytes cost as much as a full one), and must hold or fail each
// stream exactly where libjpeg's decode does: layouts, scripts (refining
// scans too), restarts, conditioning values of the DAC segment, whole and
// damaged in each way; and streams of scans of a few bytes each (every
// block's band ending at once) whose last scan is filler, noise, cut
// short, followed by a stray byte, or empty (an arithmetic decoder reads
// zeros past a marker without a warning); and refining scans of no data
// over blocks of known coefficients.
TEST(ProgressiveScanWalk, ArithmeticCodedScansHoldAndFailExactlyWhereLibjpegsDecodeDoes)
{
    const std::vector<SScanStream> streams = {
        {"grey_simple_script", 203, 157, 1, 1, 30, 0, 0, false, true},
        {"ycbcr_halved_restarts_every_5_mcus", 240, 130, 3, 2, 60, 5, 0, false, true},
        {"ycbcr_full_own_script_restarts_each_row", 181, 97, 3, 1, 85, 0, 1, true, true},
        {"grey_own_script_restarts_every_3_mcus", 256, 64, 1, 1, 95, 3, 0, true, true},
        {"ycbcr_halved_own_script_conditioned", 160, 120, 3, 2, 75, 0, 0, true, true, 2, 5, 20},
        {"grey_simple_script_conditioned_wide", 199, 80, 1, 1, 50, 7, 0, false, true, 0, 0, 1},
        {"ycbcr_full_simple_script_conditioned_high", 144, 96, 3, 1, 98, 0, 0, false, true, 5, 12, 63},
    };
    expectWalksAsLibjpeg(streams);
    struct SCheap {
        const char* layout;
        unsigned w, h;
        int components, lumaSampling;
        unsigned restartInterval;
    };
    for (const SCheap& c : {SCheap{"grey", 1024, 520, 1, 1, 0}, SCheap{"ycbcr_halved", 512, 384, 3, 2, 0},
                            SCheap{"ycbcr_full_restarts_every_1000_mcus", 512, 256, 3, 1, 1000}}) {
        for (const char* last : {"whole", "filler", "filler_cut", "noise", "cut", "byte_before_the_end", "empty"}) {
            SCOPED_TRACE(std::string(c.layout) + " cheap scans, last " + last);
            const QByteArray d =
                arithmeticScans(c.w, c.h, c.components, c.lumaSampling, c.restartInterval, 40, QByteArray(last));
            ASSERT_FALSE(d.isEmpty());
            const bool walked = walkHolds(d, tagsOf(c.w, c.h, c.components, c.lumaSampling));
            EXPECT_EQ(walked, libjpegDecodesScans(d));
            if (QByteArray(last) == "whole") {
                EXPECT_TRUE(walked);
            }
        }
    }
    // Refining scans of no data over blocks of known coefficients, whole
    // and ending in a cut scan.
    for (const bool cut : {false, true}) {
        SCOPED_TRACE(cut ? "refined without data, cut" : "refined without data");
        const QByteArray d = refinedWithoutData({512, 264, 1, false, false, 60, cut});
        const bool walked = walkHolds(d, tagsOf(512, 264, 1, 1));
        EXPECT_EQ(walked, libjpegDecodesScans(d));
        EXPECT_EQ(walked, !cut);
    }
}

// Past a marker an arithmetic decoder reads zeros, so a scan of no data
// decodes every block of its band for nothing: refining scans while the
// masks still grow, first scans that keep making coefficients. The walk
// takes such blocks by the period its decoder falls into rather than one by
// one, and the masks it leaves must be those of libjpeg's coefficients
// exactly: blocks all alike, blocks alternating (whose masks the period
// must match, else it is sought again), first scans of no data, grey and
// YCbCr.
TEST(ProgressiveScanWalk, ScansOfNoDataLeaveTheCoefficientsLibjpegsDecodeDoes)
{
    const std::vector<std::pair<const char*, SNoDataScans>> cases = {
        {"grey_checkerboard", {2048, 1024, 1, false, false, 60, false}},
        {"grey_alternating", {2048, 1024, 1, true, false, 60, false}},
        {"grey_empty_first_scans", {2048, 1024, 1, false, true, 60, false}},
        {"ycbcr_alternating", {1000, 1000, 3, true, false, 60, false}},
        {"ycbcr_alternating_empty_first_scans", {1000, 1000, 3, true, true, 60, false}},
    };
    for (const auto& [name, s] : cases) {
        SCOPED_TRACE(name);
        const QByteArray coded = refinedWithoutData(s);
        const auto expected = nonZeroCoefficients(coded, false), walked = nonZeroCoefficients(coded, true);
        ASSERT_EQ(expected.size(), size_t(s.components));
        ASSERT_EQ(walked.size(), expected.size());
        for (size_t c = 0; c < expected.size(); ++c) {
            ASSERT_EQ(walked[c].size(), expected[c].size());
            const auto [at, _] = std::mismatch(expected[c].begin(), expected[c].end(), walked[c].begin());
            EXPECT_EQ(at, expected[c].end()) << "component " << c << ", first at block " << (at - expected[c].begin())
                                             << " of " << expected[c].size();
        }
        EXPECT_TRUE(walkHolds(coded, tagsOf(s.w, s.h, s.components, 1)));
    }
}

// First DC scans of no data decode every MCU on zeros too, keep nothing
// and are taken by the decoder's period as well: the walk holds or fails
// such streams exactly where libjpeg's decode does (enough MCUs that the
// period turns up: about 72,000 for a grey one).
TEST(ProgressiveScanWalk, FirstDcScansOfNoDataHoldAndFailExactlyWhereLibjpegsDecodeDoes)
{
    struct SCase {
        const char* name;
        unsigned w, h;
        int components;
        bool cut;
    };
    for (const SCase& c : {SCase{"grey", 2048, 2560, 1, false}, SCase{"grey_cut", 2048, 2560, 1, true},
                           SCase{"ycbcr", 1024, 1280, 3, false}, SCase{"ycbcr_cut", 1024, 1280, 3, true}}) {
        SCOPED_TRACE(c.name);
        const QByteArray coded = dcScansWithoutData(c.w, c.h, c.components, 60, c.cut);
        const bool walked = walkHolds(coded, tagsOf(c.w, c.h, c.components, 1));
        EXPECT_EQ(walked, libjpegDecodesScans(coded));
        EXPECT_EQ(walked, !c.cut);
    }
}

// A TIFF tile of 99 arithmetic-coded scans of a few bytes each (their
// coefficient arrays, 36 MB, past what is left to the TIFF library) opens;
// its twins whose last scan is cut short, or filler to the stream's end,
// are refused.
TEST_F(LoaderTest, ArithmeticCodedPiecesOfCheapScansAreProvenToTheirLastScan)
{
    const unsigned side = 4224;
    for (const auto& [last, loads] :
         {std::pair{"whole", true}, std::pair{"cut", false}, std::pair{"filler_cut", false}}) {
        SCOPED_TRACE(last);
        QByteArray coded = arithmeticScans(side, side, 1, 1, 0, 99, QByteArray(last));
        ASSERT_EQ(coded.count(QByteArray("\xFF\xDA", 2)), 99);
        // A comment segment after the start marker: the TIFF's JPEG pieces'
        // floor of a byte for 2048 of the picture met.
        coded.insert(2, QByteArray("\xFF\xFE\x80\x00", 4) + QByteArray(0x7FFE, ' '));
        const QString file = path(QString("arithmetic_%1.tif").arg(last));
        ASSERT_TRUE(writeJpegTiff(file, side, side, false, true, coded));
        EXPECT_EQ(loaderTakes(file, loads), loads);
    }
}

// A stream that ends before its end marker fails in libjpeg's decode at
// its end (or earlier), whatever its scans hold: the walk refuses it at its
// first scan rather than after decoding every scan before the last (each of
// which, past a marker, may decode every block of the picture on zeros).
// Streams cut in their last scan: arithmetic-coded refining scans of no
// data, first DC scans of no data, cheap scans ending in filler, a
// Huffman-coded stream, one whose end marker's bytes stand only in a
// comment between its scans. Their twins whole, with an end marker after
// the cut (or after noise), or with one in a scan's data and more scans
// after it, are walked on as libjpeg decodes them.
TEST(ProgressiveScanWalk, StreamsEndingBeforeTheirEndMarkerAreRefusedAtTheirFirstScan)
{
    const QByteArray end("\xFF\xD9", 2);
    const QByteArray refinedCut = refinedWithoutData({512, 264, 1, false, false, 60, true});
    const qsizetype thirtiethScan = [&] {
        qsizetype at = 0;
        for (int n = 0; n < 30; ++n)
            at = refinedCut.indexOf(QByteArray("\xFF\xDA", 2), at + 1);
        return at;
    }();
    QByteArray endInAComment = refinedCut;
    endInAComment.insert(thirtiethScan, QByteArray("\xFF\xFE\x00\x06\xFF\xD9\xFF\xD9", 8));
    QByteArray endInTheData = refinedCut;
    endInTheData.insert(thirtiethScan, end);
    expectWalkEnds({
        {"refined_without_data_cut", refinedCut, true},
        {"first_dc_scans_without_data_cut", dcScansWithoutData(512, 512, 1, 60, true), true},
        {"cheap_scans_ending_in_filler", arithmeticScans(1024, 520, 1, 1, 0, 40, "filler_cut"), true},
        {"huffman_cut",
         damaged(scanStream({"grey_own_script", 256, 64, 1, 1, 95, 3, 0, true}), "cut_at_40"), true},
        {"end_marker_only_in_a_comment", endInAComment, true},
        {"refined_without_data_whole", refinedWithoutData({512, 264, 1, false, false, 60, false}), false},
        {"cheap_scans_cut_then_end", arithmeticScans(1024, 520, 1, 1, 0, 40, "cut") + end, false},
        {"end_marker_in_the_data_then_more_scans", endInTheData, false},
        {"cheap_scans_cut", arithmeticScans(1024, 520, 1, 1, 0, 40, "cut"), true},
        {"cheap_scans_ending_in_noise_then_end", arithmeticScans(1024, 520, 1, 1, 0, 40, "noise"), false},
    });
}

namespace {

// `coded` with its last scan's data (up to its end marker) replaced by
// `data`.
QByteArray withLastScanData(const QByteArray& coded, const QByteArray& data)
{
    const qsizetype at = coded.lastIndexOf(QByteArray("\xFF\xDA", 2));
    const qsizetype from = at + 2 + (uchar(coded[at + 2]) << 8 | uchar(coded[at + 3]));
    return coded.left(from) + data + QByteArray("\xFF\xD9", 2);
}

// The last scan of `coded` with the Huffman tables' segment before it (if
// any), up to its end marker.
QByteArray lastScanWithItsTables(const QByteArray& coded)
{
    const qsizetype at = coded.lastIndexOf(QByteArray("\xFF\xDA", 2));
    const qsizetype tables = coded.lastIndexOf(QByteArray("\xFF\xC4", 2), at);
    const qsizetype previous = coded.lastIndexOf(QByteArray("\xFF\xDA", 2), at - 1);
    const qsizetype from = tables > previous ? tables : at;
    return coded.mid(from, coded.size() - 2 - from);
}

// `coded`'s entropy-coded data of its last scan cut to half, then its end
// marker.
QByteArray lastScanCut(const QByteArray& coded)
{
    const qsizetype at = coded.lastIndexOf(QByteArray("\xFF\xDA", 2));
    const qsizetype from = at + 2 + (uchar(coded[at + 2]) << 8 | uchar(coded[at + 3]));
    return withLastScanData(coded, coded.mid(from, (coded.size() - 2 - from) / 2));
}

// A stream of w x h pixels (grey, or YCbCr of full chroma), coded (in
// arithmetic where `arithmetic`, its AC conditioning `acK`) as its DC, then
// each component's AC band 1..63 at full precision: a first scan each,
// which no scan refines.
QByteArray eachBandOnce(unsigned w, unsigned h, bool colour, bool arithmetic, unsigned restartInterval = 0,
                        int acK = 5)
{
    static jpeg_scan_info script[1 + MAX_COMPS_IN_SCAN];
    return libjpegStream(
        w, h, colour,
        [arithmetic, restartInterval, acK](jpeg_compress_struct& c) {
            c.arith_code = arithmetic;
            c.restart_interval = restartInterval;
            for (int t = 0; t < NUM_ARITH_TBLS; ++t)
                c.arith_ac_K[t] = UINT8(acK);
            for (int k = 0; k < c.num_components; ++k)
                c.comp_info[k].h_samp_factor = c.comp_info[k].v_samp_factor = 1;
            dcThenEachBand(c, script, 0);
        },
        [](unsigned x, unsigned y, int k) { return (unsigned char)((x * 3 + y * 7) % 200 + (x * y) % 11 + 9 * k); });
}

// Where the `nth` scan (counted from 0) of `coded` begins; -1 past its
// scans.
qsizetype scanAt(const QByteArray& coded, int nth)
{
    qsizetype at = -1;
    for (int n = 0; n <= nth && (at = coded.indexOf(QByteArray("\xFF\xDA", 2), at + 1)) >= 0; ++n) {
    }
    return at;
}

// Where the `nth` scan's entropy-coded data begin and end (at the first
// marker other than a restart).
std::pair<qsizetype, qsizetype> scanData(const QByteArray& coded, int nth)
{
    const qsizetype at = scanAt(coded, nth);
    const qsizetype from = at + 2 + (uchar(coded[at + 2]) << 8 | uchar(coded[at + 3]));
    qsizetype to = from;
    while (to + 1 < coded.size() && !(uchar(coded[to]) == 0xFF && uchar(coded[to + 1]) != 0 &&
                                      uchar(coded[to + 1]) != 0xFF && (uchar(coded[to + 1]) & 0xF8) != 0xD0))
        ++to;
    return {from, to};
}

// `coded` with its `nth` scan's entropy-coded data replaced by `data`.
QByteArray withScanData(const QByteArray& coded, int nth, const QByteArray& data)
{
    const auto [from, to] = scanData(coded, nth);
    return QByteArray(coded).replace(from, to - from, data);
}

// `coded` with its `nth` scan's entropy-coded data cut to their first half.
QByteArray withScanCut(const QByteArray& coded, int nth)
{
    const auto [from, to] = scanData(coded, nth);
    return withScanData(coded, nth, coded.mid(from, (to - from) / 2));
}

// A stream of w x h pixels of scanStream's picture (grey, or YCbCr of full
// chroma), Huffman-coded: its DC at a bit less, each component's AC band
// 1..20 at two bits less, refined to full precision, the DC refined, then
// each component's band 21..63 at a bit less and refined: its last first
// scan one that a later scan refines.
QByteArray highBandLast(unsigned w, unsigned h, bool colour)
{
    static jpeg_scan_info script[1 + 3 * 5 + 1]; // the DC twice, five a component
    return libjpegStream(
        w, h, colour,
        [](jpeg_compress_struct& c) {
            for (int k = 0; k < c.num_components; ++k)
                c.comp_info[k].h_samp_factor = c.comp_info[k].v_samp_factor = 1;
            jpeg_set_quality(&c, 95, TRUE);
            const int comps = c.num_components;
            std::vector<jpeg_scan_info> scans{scanOf(comps, 0, 0, 0, 0, 1)};
            for (int k = 0; k < comps; ++k)
                for (const auto& [ah, al] : {std::pair{0, 2}, std::pair{2, 1}, std::pair{1, 0}})
                    scans.push_back(scanOf(1, k, 1, 20, ah, al));
            scans.push_back(scanOf(comps, 0, 0, 0, 1, 0));
            for (const auto& [ah, al] : {std::pair{0, 1}, std::pair{1, 0}})
                for (int k = 0; k < comps; ++k)
                    scans.push_back(scanOf(1, k, 21, 63, ah, al));
            std::copy(scans.begin(), scans.end(), script);
            c.scan_info = script;
            c.num_scans = int(scans.size());
        },
        textureSample);
}

// A scan's header: its components (identifier, tables), band and
// precisions; `length` its length field where another than its own.
QByteArray scanHeader(std::initializer_list<std::pair<int, int>> components, int ss, int se, int ah, int al,
                      int length = 0)
{
    QByteArray h("\xFF\xDA", 2);
    putBe(h, length ? length : 6 + 2 * int(components.size()), 2);
    h += char(components.size());
    for (const auto& [id, tables] : components)
        h += QByteArray(1, char(id)) + char(tables);
    h += QByteArray(1, char(ss)) + char(se) + char(ah << 4 | al);
    return h + QByteArray(std::max(0, length - 6 - 2 * int(components.size())), '\0');
}

// `coded` with `inserted` before its `nth` scan (counted from 0), or before
// its end marker where `nth` is past its scans.
QByteArray insertedBeforeScan(const QByteArray& coded, int nth, const QByteArray& inserted)
{
    const qsizetype at = scanAt(coded, nth);
    QByteArray d = coded;
    return d.insert(at < 0 ? coded.size() - 2 : at, inserted);
}

// A Huffman table's segment: table `index` (0x10 on: AC) of `counts` codes
// of each length from 1 bit on, and `values`.
QByteArray huffmanSegment(int index, std::initializer_list<int> counts, const QByteArray& values)
{
    QByteArray h("\xFF\xC4", 2);
    putBe(h, 2 + 1 + 16 + values.size(), 2);
    h += char(index);
    QByteArray c(16, '\0');
    int l = 0;
    for (int n : counts)
        c[l++] = char(n);
    return h + c + values;
}

// A quantisation table's segment: table `index` (its byte whole), all ones.
QByteArray quantSegment(int index, int length = 67)
{
    QByteArray q("\xFF\xDB", 2);
    putBe(q, length, 2);
    return q + char(index) + QByteArray(length - 3, '\1');
}

// `coded` with its `nth` scan's table selectors of its first component set
// to `tables`.
QByteArray withScanTables(const QByteArray& coded, int nth, int tables)
{
    const qsizetype at = scanAt(coded, nth);
    QByteArray d = coded;
    d[at + 6] = char(tables);
    return d;
}

// A YCbCr stream, Huffman-coded, of a luminance sampled 3 x 3 times the
// chroma: each component in turn its DC at half precision and its AC
// bands (scans 0-3 the luminance, 4-7 Cb, 8-11 Cr), then the DC of the
// luminance and Cb refined in one scan of ten blocks an MCU; the frame's
// Cr quantisation table set to `crQuant`.
QByteArray componentsInTurn(int crQuant = 1)
{
    static jpeg_scan_info script[13];
    QByteArray coded = libjpegStream(
        96, 72, true,
        [](jpeg_compress_struct& c) {
            c.comp_info[0].h_samp_factor = c.comp_info[0].v_samp_factor = 3;
            for (int k = 1; k < 3; ++k)
                c.comp_info[k].h_samp_factor = c.comp_info[k].v_samp_factor = 1;
            int n = 0;
            auto scan = [&n](int comps, int component, int ss, int se, int ah, int al) {
                script[n++] = scanOf(comps, component, ss, se, ah, al);
            };
            for (int k = 0; k < 3; ++k) {
                scan(1, k, 0, 0, 0, 1);
                scan(1, k, 1, 5, 0, 1);
                scan(1, k, 6, 63, 0, 0);
                scan(1, k, 1, 5, 1, 0);
            }
            scan(2, 0, 0, 0, 1, 0);
            c.scan_info = script;
            c.num_scans = n;
        },
        [](unsigned x, unsigned y, int k) { return (unsigned char)(k == 0 ? (x * 7 + y * 3) % 256 : 100 + (x ^ y) % 40); });
    const qsizetype frame = coded.indexOf(QByteArray("\xFF\xC2", 2));
    coded[frame + 10 + 2 * 3 + 2] = char(crQuant);
    return coded;
}

} // namespace

// libjpeg refuses a scan whose header it finds wrong (its length, a
// component the frame lacks, a band or precision no scan may have) or out
// of its component's progression (a scan's earlier precision other than the
// coefficient's last one: a warning, which fails the walk's decode); the
// walk decoded every scan before such a header, each of which, past a
// marker, may decode every block of the picture on zeros (arithmetic-coded
// refining scans of no data over a 16384 x 16384 picture, then a first scan
// of a band still being refined: 1.7-5.5 CPU seconds). Now the walk checks
// every scan header up to the end marker at the first scan, as libjpeg
// will, and refuses such a stream there. Streams whose bad header stands
// after the end marker or inside a comment, and whose last scan is the
// progression's next, are walked as libjpeg decodes them. So too a scan
// libjpeg cannot set up: an MCU of more than ten blocks, a component's
// quantisation table not defined at its first scan (libjpeg keeps a copy
// of it then), a Huffman table the scan decodes by not defined or not
// derivable when it begins, and a tables' segment libjpeg refuses; where
// the tables come in time (defined or redefined between scans, a table a
// DC refining scan names, which it does not decode by), the walk goes on.
TEST(ProgressiveScanWalk, ScanHeadersLibjpegRefusesEndTheWalkAtTheFirstScan)
{
    // Grey refining scans of no data: every AC coefficient left at a
    // precision of 9 bits less, the DC at full precision.
    const QByteArray grey = refinedWithoutData({512, 264, 1, false, false, 60, false});
    // YCbCr: the luminance's AC at 6 bits less, its DC and the chroma full.
    const QByteArray ycbcr = refinedWithoutData({256, 136, 3, false, false, 45, false});
    const QByteArray huffman = scanStream({"grey_own_script", 256, 64, 1, 1, 95, 3, 0, true});
    const QByteArray end("\xFF\xD9", 2);
    const QByteArray outOfTurn = scanHeader({{1, 0}}, 1, 63, 0, 10);
    constexpr int kLast = 1000;
    expectWalkEnds({
        {"first_scan_of_a_band_being_refined", insertedBeforeScan(grey, kLast, outOfTurn), true},
        {"refinement_of_another_bit", insertedBeforeScan(grey, kLast, scanHeader({{1, 0}}, 1, 63, 2, 1)), true},
        {"part_of_the_band_refined_of_another_bit",
         insertedBeforeScan(grey, kLast, scanHeader({{1, 0}}, 40, 41, 8, 7)), true},
        {"dc_refined_past_full_precision", insertedBeforeScan(grey, kLast, scanHeader({{1, 0}}, 0, 0, 1, 0)), true},
        {"precision_of_14_bits", insertedBeforeScan(grey, kLast, scanHeader({{1, 0}}, 1, 63, 0, 14)), true},
        {"refinement_of_two_bits", insertedBeforeScan(grey, kLast, scanHeader({{1, 0}}, 1, 63, 9, 7)), true},
        {"band_past_63", insertedBeforeScan(grey, kLast, scanHeader({{1, 0}}, 1, 64, 9, 8)), true},
        {"band_reversed", insertedBeforeScan(grey, kLast, scanHeader({{1, 0}}, 5, 3, 9, 8)), true},
        {"dc_band_with_ac", insertedBeforeScan(grey, kLast, scanHeader({{1, 0}}, 0, 5, 0, 0)), true},
        {"component_not_in_the_frame", insertedBeforeScan(grey, kLast, scanHeader({{7, 0}}, 1, 63, 9, 8)), true},
        {"length_past_its_components", insertedBeforeScan(grey, kLast, scanHeader({{1, 0}}, 1, 63, 9, 8, 10)), true},
        {"no_components", insertedBeforeScan(grey, kLast, scanHeader({}, 1, 63, 9, 8)), true},
        {"bad_header_amid_the_scans", insertedBeforeScan(grey, 30, outOfTurn), true},
        {"ycbcr_ac_scan_of_two_components",
         insertedBeforeScan(ycbcr, kLast, scanHeader({{2, 0}, {3, 0}}, 1, 63, 0, 10)), true},
        {"ycbcr_luminance_first_scan_out_of_turn", insertedBeforeScan(ycbcr, kLast, outOfTurn), true},
        {"huffman_refinement_past_full_precision",
         insertedBeforeScan(huffman, kLast, scanHeader({{1, 0}}, 1, 63, 1, 0)), true},
        {"whole", grey, false},
        {"next_refinement", insertedBeforeScan(grey, kLast, scanHeader({{1, 0}}, 1, 63, 9, 8)), false},
        {"ycbcr_chroma_first_scan_in_turn", insertedBeforeScan(ycbcr, kLast, scanHeader({{2, 0}}, 1, 63, 0, 10)),
         false},
        {"bad_header_after_the_end", grey + outOfTurn + end, false},
        {"bad_header_in_a_comment", insertedBeforeScan(grey, kLast, QByteArray("\xFF\xFE\x00\x0C", 4) + outOfTurn),
         false},
        // (Its data, none, fail: a first scan no later scan reads is
        // decoded at the first.)
        {"huffman_first_scan_in_turn_of_no_data",
         insertedBeforeScan(huffman, kLast, scanHeader({{1, 0}}, 1, 63, 0, 0)), true},
    });

    // Set-up: the walk ended at the bad scan (or segment) before: scan 7
    // of the Huffman-coded stream (6 at a segment before its end marker),
    // 9 of the YCbCr one at Cr's first scan, 13 at its end or its last scan.
    // A first AC scan of the whole band with its table's segment (table 0,
    // or the same numbered 1), of data coded without restarts.
    const QByteArray noRestarts("\xFF\xDD\x00\x04\x00\x00", 6);
    const QByteArray acScanOfTable0 = lastScanWithItsTables(eachBandOnce(256, 64, false, false));
    ASSERT_EQ(acScanOfTable0[4], '\x10');
    QByteArray acScanOfTable1 = acScanOfTable0;
    acScanOfTable1[4] = '\x11';
    acScanOfTable1[acScanOfTable1.indexOf(QByteArray("\xFF\xDA", 2)) + 6] = '\x01';
    const QByteArray acFirst = scanHeader({{1, 0}}, 1, 63, 0, 0), dcFirst = scanHeader({{1, 0x10}}, 0, 0, 0, 0);
    const QByteArray allOnes = huffmanSegment(0x10, {2}, QByteArray("\0\1", 2));
    const QByteArray magnitude16 = huffmanSegment(0x01, {1}, QByteArray(1, '\x10'));
    const QByteArray turns = componentsInTurn(), crOfTable2 = componentsInTurn(2);
    constexpr int kCrFirst = 8;
    const qsizetype mcuOf10 = turns.lastIndexOf(QByteArray("\xFF\xDA\x00\x0A\x02", 5)); // its last scan
    ASSERT_GT(mcuOf10, 0);
    expectWalkEnds({
        {"huffman_ac_table_not_defined", insertedBeforeScan(huffman, kLast, scanHeader({{1, 0x01}}, 1, 63, 0, 0)),
         true},
        {"huffman_dc_table_not_defined", insertedBeforeScan(huffman, kLast, dcFirst), true},
        {"huffman_table_numbered_past_3", insertedBeforeScan(huffman, kLast, scanHeader({{1, 0x04}}, 1, 63, 0, 0)),
         true},
        {"huffman_table_redefined_with_a_code_of_all_ones", insertedBeforeScan(huffman, kLast, allOnes + acFirst),
         true},
        {"huffman_dc_table_of_a_magnitude_past_15", insertedBeforeScan(huffman, kLast, magnitude16 + dcFirst), true},
        {"huffman_tables_segment_numbering_a_table_past_3",
         insertedBeforeScan(huffman, kLast, huffmanSegment(0x14, {1}, QByteArray(1, '\0'))), true},
        {"huffman_tables_segment_past_its_tables",
         insertedBeforeScan(huffman, kLast, huffmanSegment(0x11, {1}, QByteArray(2, '\0'))), true},
        {"huffman_ac_table_defined_between_scans", insertedBeforeScan(huffman, kLast, noRestarts + acScanOfTable1),
         false},
        {"huffman_ac_table_redefined", insertedBeforeScan(huffman, kLast, noRestarts + acScanOfTable0), false},
        {"huffman_dc_refinement_names_a_table_not_defined", withScanTables(huffman, 5, 0x33), false},
        {"huffman_bad_dc_table_no_first_dc_scan_decodes_by", insertedBeforeScan(huffman, 5, magnitude16), false},
        {"quantisation_table_not_defined_at_a_components_first_scan", crOfTable2, true},
        {"quantisation_table_defined_after_a_components_first_scan",
         insertedBeforeScan(crOfTable2, kCrFirst + 1, quantSegment(2)), true},
        {"quantisation_table_numbered_past_3", componentsInTurn(7), true},
        {"quantisation_tables_segment_numbering_a_table_past_3", insertedBeforeScan(turns, kLast, quantSegment(4)),
         true},
        {"quantisation_tables_segment_past_its_table", insertedBeforeScan(turns, kLast, quantSegment(1, 68)), true},
        {"mcu_of_11_blocks", QByteArray(turns).replace(mcuOf10, 12, scanHeader({{1, 0}, {2, 0x11}, {3, 0x11}}, 0, 0, 1, 0)),
         true},
        {"restart_interval_segment_of_a_bad_length",
         insertedBeforeScan(turns, kLast, QByteArray("\xFF\xDD\x00\x05\x00\x01\x00", 7)), true},
        {"whole_mcu_of_10_blocks", turns, false},
        {"quantisation_table_defined_before_a_components_first_scan",
         insertedBeforeScan(crOfTable2, kCrFirst, quantSegment(2)), false},
        {"quantisation_table_redefined_after_its_components_first_scans",
         insertedBeforeScan(turns, kLast, quantSegment(0x10, 131)), false},
    });
}

// A first scan's decode depends on nothing an earlier scan leaves (its
// decoder starts afresh; its tables, restart interval and conditioning
// come from the segments before it), so a first scan no later scan refines
// is decoded at the first scan, from its own data, and its failure fails
// the stream there; in its turn it is passed over. The walk decoded every
// scan before it first: arithmetic-coded refining scans of no data over a
// 16384 x 16384 picture, then a last first scan of damaged data, cost the
// whole walk (2 CPU seconds). Streams whose last scan is such a scan,
// arithmetic- or Huffman-coded (of tables defined just before it), its
// data damaged in each way, are refused at their first scan; whole, they
// are walked on. A first scan that a later one refines keeps its turn.
TEST(ProgressiveScanWalk, FirstScansNoLaterScanReadsAreDecodedAtTheFirstScan)
{
    // Arithmetic: the grey refining scans of no data, ending in a first
    // scan of the band at 10 bits less (of a few bytes).
    const QByteArray arithmetic = refinedWithoutData({512, 264, 1, false, false, 59, false});
    ASSERT_EQ(uchar(arithmetic[arithmetic.lastIndexOf(QByteArray("\xFF\xDA", 2)) + 9]), 0x0A);
    QByteArray noise;
    for (int i = 0; i < 64; ++i)
        noise += char((i * 151 + 7) % 251);
    // The DC taken again in a first scan (no scan refines DC here) of a
    // grey picture's own data, after the refining scans.
    const QByteArray greyArithmetic = refinedWithoutData({512, 264, 1, false, false, 60, false});
    const QByteArray dcFirst = [] {
        const QByteArray s = eachBandOnce(512, 264, false, true);
        const qsizetype at = s.indexOf(QByteArray("\xFF\xDA", 2));
        return s.mid(at, s.indexOf(QByteArray("\xFF\xDA", 2), at + 1) - at);
    }();
    const QByteArray withDcFirst = insertedBeforeScan(greyArithmetic, 1000, dcFirst);
    // Huffman: the grey stream of its own script (every coefficient at full
    // precision after it), then a first scan of the whole AC band and the
    // AC table it decodes by.
    const QByteArray huffman =
        insertedBeforeScan(scanStream({"grey_own_script", 256, 64, 1, 1, 95, 3, 0, true}), 1000,
                           QByteArray("\xFF\xDD\x00\x04\x00\x00", 6) +
                               lastScanWithItsTables(eachBandOnce(256, 64, false, false)));
    QByteArray huffmanBadCode = huffman;
    {
        const qsizetype at = huffman.lastIndexOf(QByteArray("\xFF\xDA", 2)) + 10;
        huffmanBadCode.replace(at + 20, 8, QByteArray("\xFF\x00\xFF\x00\xFF\x00\xFF\x00", 8));
    }
    // YCbCr, Huffman-coded, each band once: the last three scans first
    // scans, the middle one (Cb) of damaged data.
    const QByteArray ycbcr = eachBandOnce(96, 64, true, false);
    QByteArray ycbcrMiddleCut = ycbcr;
    {
        const qsizetype last = ycbcr.lastIndexOf(QByteArray("\xFF\xDA", 2));
        const qsizetype cb = ycbcr.lastIndexOf(QByteArray("\xFF\xDA", 2), last - 1);
        ycbcrMiddleCut.replace(cb + 10 + 8, 6, QByteArray("\xFF\x00\xFF\x00\xFF\x00", 6));
    }
    expectWalkEnds({
        {"arithmetic_last_first_scan_of_filler", withLastScanData(arithmetic, QByteArray(4096, char(0x80))), true},
        {"arithmetic_last_first_scan_of_noise_it_decodes", withLastScanData(arithmetic, noise), false},
        {"arithmetic_last_first_scan_whole", arithmetic, false},
        {"arithmetic_last_first_scan_of_no_data", withLastScanData(arithmetic, QByteArray()), false},
        {"arithmetic_first_dc_scan_after_the_refining_ones", withDcFirst, false},
        {"huffman_last_first_scan_cut", lastScanCut(huffman), true},
        {"huffman_last_first_scan_of_a_code_of_no_table", huffmanBadCode, true},
        {"huffman_last_first_scan_of_no_data", withLastScanData(huffman, QByteArray()), true},
        {"huffman_last_first_scan_whole", huffman, false},
    });
    // Fewer than six scans: each walked to its verdict.
    for (const auto& [name, coded, refused] : {std::tuple{"ycbcr_each_band_once", ycbcr, false},
                                                std::tuple{"ycbcr_cb_band_damaged", ycbcrMiddleCut, true},
                                                std::tuple{"ycbcr_last_band_cut", lastScanCut(ycbcr), true}}) {
        SCOPED_TRACE(name);
        const SWalkEnd walked = walkEnd(coded);
        EXPECT_EQ(walked.held, libjpegDecodesScans(coded));
        EXPECT_EQ(walked.held, !refused);
        EXPECT_EQ(walked.scans, refused ? 1 : 4);
    }
    // Arithmetic-coded, of restart intervals, the AC bands' conditioning
    // defined between the scans (libjpeg's writer defines each scan's
    // conditioning before it): whole, and damaged in each way, decoded ahead
    // exactly as libjpeg decodes them in their turn.
    for (const unsigned restartInterval : {0u, 7u}) {
        const QByteArray conditioned = eachBandOnce(200, 120, true, true, restartInterval, 2);
        for (const char* damage : {"whole", "cut_at_70_then_end", "bit_at_55", "bit_at_80", "filler_from_50",
                                   "bytes_before_a_marker", "restart_renumbered", "byte_removed_at_60",
                                   "noise_at_45"}) {
            SCOPED_TRACE(std::string("conditioned, restarts every ") + std::to_string(restartInterval) + ", " + damage);
            const QByteArray d = damaged(conditioned, damage);
            const SWalkEnd walked = walkEnd(d);
            EXPECT_EQ(walked.held, libjpegDecodesScans(d));
            EXPECT_EQ(walked.scans, walked.held ? 4 : 1);
        }
    }
}

namespace {

// A YCbCr stream, arithmetic-coded, of full chroma: the DC of all three
// components, the AC band of the luminance and of Cb (none of Cr), Cb's
// taken again four times; Cr's identifier made Cb's (the frame names two
// components 2).
QByteArray crNamedAsCb(unsigned w = 64, unsigned h = 48)
{
    static jpeg_scan_info script[3];
    QByteArray coded = libjpegStream(
        w, h, true,
        [](jpeg_compress_struct& c) {
            c.arith_code = TRUE;
            for (int k = 0; k < 3; ++k)
                c.comp_info[k].h_samp_factor = c.comp_info[k].v_samp_factor = 1;
            script[0] = scanOf(3, 0, 0, 0, 0, 0);
            script[1] = scanOf(1, 0, 1, 63, 0, 0);
            script[2] = scanOf(1, 1, 1, 63, 0, 0);
            c.scan_info = script;
            c.num_scans = 3;
        },
        [](unsigned x, unsigned y, int k) { return (unsigned char)((x * 5 + y * 3) % 256 + 20 * k); });
    const qsizetype frame = coded.indexOf(QByteArray("\xFF\xCA", 2));
    const qsizetype dc = coded.indexOf(QByteArray("\xFF\xDA", 2));
    if (frame < 0 || coded[frame + 10 + 6] != '\x03' || coded[dc + 9] != '\x03')
        return QByteArray();
    coded[frame + 10 + 6] = '\x02';
    coded[dc + 9] = '\x02';
    const qsizetype last = coded.lastIndexOf(QByteArray("\xFF\xDA", 2));
    return coded.left(coded.size() - 2) + coded.mid(last, coded.size() - 2 - last).repeated(4) +
           QByteArray("\xFF\xD9", 2);
}

} // namespace

// libjpeg's marker reader finds a scan's i-th component among the frame's
// components from the i-th on (those before it count as taken), among the
// first four: a scan naming its components out of the frame's order is
// refused, and a frame may name two components alike (a scan naming that
// identifier once means the first of them). The walk took the first
// component of the identifier, and left frames of two alike to the full
// walk: both walked every scan up to such a header. libjpeg also warns of
// a JFIF segment of a major version other than 1 and of bytes between a
// segment and the next marker (warnings fail the walk's decode), and fails
// at a second frame or start of image and at a marker it knows no segment
// of: the walk went up to their place. Each refused at its first scan now;
// the twins libjpeg takes (a segment of the number of lines, which it
// passes over, a marker of no length) are walked on.
TEST(ProgressiveScanWalk, ComponentsAndSegmentsAreReadAsLibjpegsMarkerReaderReadsThem)
{
    // YCbCr refining scans of no data (the DC and the chroma at full
    // precision at its end), and the grey ones.
    const QByteArray ycbcr = refinedWithoutData({256, 136, 3, false, false, 45, false});
    const QByteArray grey = refinedWithoutData({512, 264, 1, false, false, 60, false});
    constexpr int kLast = 1000;
    const QByteArray twoAlike = crNamedAsCb();
    ASSERT_FALSE(twoAlike.isEmpty());
    auto jfif = [](int major, int length) {
        QByteArray a("\xFF\xE0", 2);
        putBe(a, length, 2);
        a += QByteArray("JFIF\0", 5) + char(major) + QByteArray("\x02\x00\x00\x01\x00\x01\x00\x00", 8);
        return (a + QByteArray(std::max<qsizetype>(0, 2 + length - a.size()), '\0')).left(2 + length);
    };
    const QByteArray comment("\xFF\xFE\x00\x04\x01\x02", 6);
    const qsizetype frame = grey.indexOf(QByteArray("\xFF\xCA", 2));
    ASSERT_GT(frame, 0);
    expectWalkEnds({
        {"dc_scan_of_cb_then_y", insertedBeforeScan(ycbcr, kLast, scanHeader({{2, 0}, {1, 0}}, 0, 0, 0, 0)), true},
        {"dc_scan_of_y_cr_cb", insertedBeforeScan(ycbcr, kLast, scanHeader({{1, 0}, {3, 0}, {2, 0}}, 0, 0, 0, 0)),
         true},
        {"dc_scan_of_y_then_cr", insertedBeforeScan(ycbcr, kLast, scanHeader({{1, 0}, {3, 0}}, 0, 0, 0, 0)), false},
        {"dc_scan_of_cb_then_cr", insertedBeforeScan(ycbcr, kLast, scanHeader({{2, 0}, {3, 0}}, 0, 0, 0, 0)), false},
        {"two_alike_whole", twoAlike, false},
        {"two_alike_refinement_of_cb_at_full_precision",
         insertedBeforeScan(twoAlike, kLast, scanHeader({{2, 0}}, 1, 63, 1, 0)), true},
        {"two_alike_first_ac_scan_of_cb", insertedBeforeScan(twoAlike, kLast, scanHeader({{2, 0}}, 1, 63, 0, 0)),
         false},
        {"two_alike_dc_scan_of_both",
         insertedBeforeScan(twoAlike, kLast, scanHeader({{1, 0}, {2, 0}, {2, 0}}, 0, 0, 0, 0)), false},
        {"two_alike_dc_scan_naming_one_twice_first",
         insertedBeforeScan(twoAlike, kLast, scanHeader({{2, 0}, {2, 0}, {1, 0}}, 0, 0, 0, 0)), true},
        {"jfif_of_version_2", insertedBeforeScan(grey, 30, jfif(2, 16)), true},
        {"jfif_of_version_0_after_the_last_scan", insertedBeforeScan(grey, kLast, jfif(0, 40)), true},
        {"jfif_of_version_1", insertedBeforeScan(grey, 30, jfif(1, 16)), false},
        {"jfif_of_version_2_too_short_to_read", insertedBeforeScan(grey, 30, jfif(2, 15)), false},
        {"byte_after_a_comment", insertedBeforeScan(grey, 30, comment + '\x00'), true},
        {"stuffed_byte_after_a_comment", insertedBeforeScan(grey, 30, comment + QByteArray("\xFF\x00", 2)), true},
        {"fill_bytes_after_a_comment", insertedBeforeScan(grey, 30, comment + QByteArray("\xFF\xFF", 2)), false},
        {"second_frame", insertedBeforeScan(grey, 30, grey.mid(frame, 2 + 11)), true},
        {"second_start_of_image", insertedBeforeScan(grey, 30, QByteArray("\xFF\xD8", 2)), true},
        {"frame_of_a_lossless_process", insertedBeforeScan(grey, 30, QByteArray("\xFF\xC3\x00\x04\x00\x00", 6)),
         true},
        {"marker_of_no_known_segment", insertedBeforeScan(grey, 30, QByteArray("\xFF\xF0\x00\x04\x00\x00", 6)),
         true},
        {"number_of_lines_segment", insertedBeforeScan(grey, 30, QByteArray("\xFF\xDC\x00\x04\x01\x08", 6)),
         false},
        {"marker_of_no_length", insertedBeforeScan(grey, 30, QByteArray("\xFF\x01", 2)), false},
    });
}

namespace {

int scanCount(const QByteArray& coded) { return int(coded.count(QByteArray("\xFF\xDA", 2))); }

// 64 bytes of noise.
QByteArray noise64()
{
    QByteArray noise;
    for (int i = 0; i < 64; ++i)
        noise += char((i * 151 + 7) % 251);
    return noise;
}

} // namespace

// A first scan's decode depends on nothing earlier scans leave, whether or
// not a later scan refines its coefficients (only its result, which
// coefficients it leaves not zero, is read later: by a refining scan's
// decode). The walk decoded at the first scan only the first scans no later
// scan refines, and the others in their turn: grey arithmetic-coded
// refining scans of no data over a 16384 x 16384 picture before a first
// scan of filler that a last scan refines cost their whole walk, as did a
// Huffman-coded first scan cut short after a picture's refined low band
// (1.3-1.7 CPU seconds). Now a first scan that a refining scan comes before
// is decoded at the first scan for its verdict (and again in its turn,
// for its blocks' masks, where a later scan refines it), and such streams
// are refused there; whole, or of data the decode takes, they are walked
// to their end and leave the masks libjpeg's decode leaves. A refining
// scan of damaged data fails in its turn.
TEST(ProgressiveScanWalk, FirstScansALaterScanRefinesAreDecodedAtTheFirstScan)
{
    const QByteArray filler(4096, char(0x80));
    // Arithmetic: the grey refining scans of no data, ending in a first scan
    // of the band at 10 bits less and its refinement by a bit.
    const QByteArray grey = refinedWithoutData({512, 264, 1, false, false, 60, false});
    const int greyFirst = scanCount(grey) - 2;
    ASSERT_EQ(uchar(grey[scanAt(grey, greyFirst) + 9]), 0x0A);
    // YCbCr: the luminance's first scan at 10 bits less (scan 40), refined
    // four times after it.
    const QByteArray ycbcr = refinedWithoutData({256, 136, 3, false, false, 45, false});
    ASSERT_EQ(uchar(ycbcr[scanAt(ycbcr, 40) + 5]), 1);
    ASSERT_EQ(uchar(ycbcr[scanAt(ycbcr, 40) + 9]), 0x0A);
    // The DC taken again at a bit less, then refined.
    const QByteArray dcAgain =
        insertedBeforeScan(grey, 1000, scanHeader({{1, 0}}, 0, 0, 0, 1) + noise64() + scanHeader({{1, 0}}, 0, 0, 1, 0));
    // Huffman: a grey picture's low band coded and refined, then its high
    // band's first scan and refinement.
    const QByteArray huffman = highBandLast(256, 64, false);
    const int huffmanFirst = scanCount(huffman) - 2;
    ASSERT_EQ(huffman[scanAt(huffman, huffmanFirst) + 7], '\x15');
    QByteArray huffmanBadCode = huffman;
    huffmanBadCode.replace(scanData(huffman, huffmanFirst).first + 20, 8, QByteArray("\xFF\x00\xFF\x00\xFF\x00\xFF\x00", 8));
    expectWalkEnds({
        {"arithmetic_first_scan_of_filler", withScanData(grey, greyFirst, filler), true},
        {"arithmetic_first_scan_of_noise_it_decodes", withScanData(grey, greyFirst, noise64()), false},
        {"arithmetic_whole", grey, false},
        {"arithmetic_ycbcr_first_scan_of_filler", withScanData(ycbcr, 40, filler), true},
        {"arithmetic_ycbcr_whole", ycbcr, false},
        {"arithmetic_dc_again_of_noise", dcAgain, false},
        {"arithmetic_dc_again_of_filler", withScanData(dcAgain, greyFirst + 2, filler), true},
        {"huffman_first_scan_cut", withScanCut(huffman, huffmanFirst), true},
        {"huffman_first_scan_of_a_code_of_no_table", huffmanBadCode, true},
        {"huffman_whole", huffman, false},
        {"huffman_refinement_cut", withScanCut(huffman, huffmanFirst + 1), false},
    });
    for (const auto& [name, coded] : {std::pair{"arithmetic", grey}, std::pair{"arithmetic_ycbcr", ycbcr},
                                      std::pair{"huffman", huffman}}) {
        SCOPED_TRACE(name);
        const auto masks = nonZeroCoefficients(coded, true);
        ASSERT_FALSE(masks.empty());
        EXPECT_EQ(masks, nonZeroCoefficients(coded, false));
    }
}

// libjpeg reads a segment's length under two as it reads any other: a
// segment of tables, a restart interval, conditioning or a scan's header it
// refuses (its length), of another (a comment, an application's segment,
// the number of lines) it reads the two bytes of its length and goes on
// from there. The walk's reading of the headers at the first scan stopped at
// such a length and left the rest to each scan's turn: a comment of length
// 0 after the first scan made a damaged last first scan (or a segment of a
// bad length) cost the whole walk before it. Now such segments are read on
// at the first scan as libjpeg reads them.
TEST(ProgressiveScanWalk, SegmentsOfALengthUnderTwoAreReadAsLibjpegReadsThem)
{
    // Grey refining scans of no data, the last scan a first scan no later
    // scan refines.
    const QByteArray grey = refinedWithoutData({512, 264, 1, false, false, 59, false});
    const QByteArray lastFiller = withLastScanData(grey, QByteArray(4096, char(0x80)));
    auto segment = [](int marker, int length) {
        QByteArray s(1, '\xFF');
        s += char(marker);
        putBe(s, quint64(length), 2);
        return s;
    };
    std::vector<std::string> names;
    std::vector<std::tuple<QByteArray, bool>> made;
    auto add = [&](const std::string& name, const QByteArray& coded, bool refusedAtOnce) {
        names.push_back(name);
        made.emplace_back(coded, refusedAtOnce);
    };
    for (const int length : {0, 1}) {
        const std::string of = " of length " + std::to_string(length);
        for (const auto& [marker, name] : {std::pair{0xC4, "huffman_tables"}, std::pair{0xDB, "quantisation_tables"},
                                           std::pair{0xDD, "restart_interval"}, std::pair{0xCC, "conditioning"},
                                           std::pair{0xDA, "scan_header"}})
            add(name + of, insertedBeforeScan(grey, 30, segment(marker, length)), true);
        for (const auto& [marker, name] : {std::pair{0xFE, "comment"}, std::pair{0xE0, "jfif_segment"},
                                           std::pair{0xE1, "application_segment"}, std::pair{0xEE, "adobe_segment"},
                                           std::pair{0xDC, "number_of_lines"}}) {
            add(name + of + ", then a last first scan of filler",
                insertedBeforeScan(lastFiller, 1, segment(marker, length)), true);
            add(name + of, insertedBeforeScan(grey, 1, segment(marker, length)), false);
        }
        add("comment" + of + " then a byte", insertedBeforeScan(grey, 30, segment(0xFE, length) + '\x01'), true);
        add("comment" + of + " then fill bytes", insertedBeforeScan(grey, 30, segment(0xFE, length) + '\xFF'), false);
    }
    std::vector<SWalkCase> cases;
    for (size_t i = 0; i < names.size(); ++i)
        cases.push_back({names[i].c_str(), std::get<0>(made[i]), std::get<1>(made[i])});
    expectWalkEnds(cases);
}

// The loader stops reading a stream at its 100th scan (the TIFF library's
// codec stops there), but the walk first decoded every first scan no later
// scan reads ahead, up to 4,096 of them: 4,200 first DC scans of no data
// over a 16384 x 16384 picture (455 KB) took 28 CPU seconds before the
// stream was refused at its 100th scan. Now the walk, given that limit,
// refuses a stream of as many scans or more at its first scan; one of a
// scan fewer is walked to libjpeg's verdict, and with no limit every
// scan is walked.
TEST(ProgressiveScanWalk, StreamsOfScansUpToTheLimitOrMoreAreRefusedAtTheFirstScan)
{
    for (const int count : {99, 100, 150}) {
        SCOPED_TRACE(count);
        const QByteArray coded = dcScansWithoutData(64, 48, 1, count, false);
        ASSERT_EQ(scanCount(coded), count);
        const SWalkEnd limited = walkEnd(coded, 100);
        EXPECT_EQ(limited.held, count < 100);
        EXPECT_EQ(limited.scans, count < 100 ? count : 1);
        const SWalkEnd unlimited = walkEnd(coded);
        EXPECT_TRUE(unlimited.held);
        EXPECT_EQ(unlimited.scans, count);
    }
    // The scans counted up to the end marker, as libjpeg reads them.
    const QByteArray ninetyNine = dcScansWithoutData(64, 48, 1, 99, false);
    const QByteArray header = ninetyNine.mid(scanAt(ninetyNine, 98), 10);
    EXPECT_TRUE(walkEnd(ninetyNine + header, 100).held);
    EXPECT_EQ(walkEnd(insertedBeforeScan(ninetyNine, 50, QByteArray("\xFF\xFE\x00\x0C", 4) + header), 100).scans, 99);
}
