// Writes the hostile and valid files the loader's whole-process table opens
// (bench/hostile_table.sh builds and runs it): files crafted against each of
// the loader's checks, at their coding's floor, and valid files of every
// coding the earlier checks were measured on. Built apart from the
// benchmarks (a program of its own): hostile_files OUTDIR [valid]
//
// Crafted files:
//   exr_parts_next_header_past_end.exr  two parts, the first header whole, the next one cut
//   exr_dwab_filler_23000.exr           23000^2 DWAB, every chunk filler, at the floor
//   exr_zip_filler_23000.exr            23000^2 ZIP, first and last chunk valid, filler between
//   exr_deep_first_cut_23000.exr        a deep first part of 23000^2 lines, cut halfway
//   exr_deep_first_last_filler_23000.exr the same whole, filler ending its last chunk's samples
//   tiff_deflate_strip_filler_23000.tif one deflate strip: 24 MB of valid rows, then filler
//   tiff_strips_filler_23000.tif        1,438 deflate strips, first and last valid, filler between
//   tiff16_one_strip_14000.tif          16-bit RGB 14000^2 in one deflate strip of 1.18 GB rows
//   tiff_webp_last_strip_filler.tif     two WebP strips of 16000 x 4000, the last filler
//   tiff_jbig_lines_23000.tif           JBIG 23000^2 of lines (valid)
//   gif_code_size_{0,8,12,13}_23000.gif 23000^2, 8-bit (256 colours), 130 KB of 0x55 as codes
//                                       at that code size (8: the control, a size decoders take)
//   ppm_bang_23000.ppm                  "P6\n23000!23000\n65535\n" and 1 KB
// Valid files ("valid"): TIFF flat 8000^2 in every coding, strips and
// tiles, and of three pages; OpenEXR in every compression, lines and tiles,
// and luminance-chroma; a flat 23000^2 GIF and an interlaced one.

#include <FreeImage.h>
#include <ImfArray.h>
#include <ImfChannelList.h>
#include <ImfCompression.h>
#include <ImfDeepFrameBuffer.h>
#include <ImfDeepScanLineOutputPart.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfMultiPartOutputFile.h>
#include <ImfOutputFile.h>
#include <ImfOutputPart.h>
#include <ImfPartType.h>
#include <ImfRgbaFile.h>
#include <ImfTiledOutputFile.h>
#include <tiffio.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::string;
std::string g_dir;

std::string at(const std::string& name) { return g_dir + "/" + name; }

void put(Bytes& b, uint64_t v, int n)
{
    for (int i = 0; i < n; ++i)
        b += char(v >> (8 * i) & 0xff);
}

uint32_t le32(const Bytes& b, size_t o)
{
    uint32_t v = 0;
    std::memcpy(&v, b.data() + o, 4);
    return v;
}

void save(const std::string& name, const Bytes& b)
{
    std::ofstream(at(name), std::ios::binary).write(b.data(), std::streamsize(b.size()));
}

Bytes load(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

Bytes filler(size_t n, uint32_t seed)
{
    Bytes b(n, '\0');
    for (char& c : b) {
        seed = seed * 1664525u + 1013904223u;
        c = char(seed >> 24);
    }
    return b;
}

// n zero bytes in a zlib stream (finished, or flushed and left open).
Bytes zlibZeros(size_t n, bool finish = true)
{
    z_stream z{};
    deflateInit(&z, 9);
    const Bytes zeros(1 << 20, '\0');
    Bytes out;
    std::vector<unsigned char> buf(1 << 20);
    size_t left = n;
    do {
        const size_t take = std::min(left, zeros.size());
        left -= take;
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
        z.avail_in = uInt(take);
        const int flush = left ? Z_NO_FLUSH : finish ? Z_FINISH : Z_SYNC_FLUSH;
        do {
            z.next_out = buf.data();
            z.avail_out = uInt(buf.size());
            deflate(&z, flush);
            out.append(reinterpret_cast<char*>(buf.data()), buf.size() - z.avail_out);
        } while (z.avail_out == 0);
    } while (left);
    deflateEnd(&z);
    return out;
}

// ---- OpenEXR, crafted -------------------------------------------------------

Bytes exrAttribute(const char* name, const char* type, const Bytes& value)
{
    Bytes a = Bytes(name) + '\0' + type + '\0';
    put(a, value.size(), 4);
    return a + value;
}

// The header of a w x h file of half B, G, R in `compression`, in lines.
Bytes exrHeader(uint32_t w, uint32_t h, unsigned compression)
{
    Bytes channels;
    for (const char* c : {"B", "G", "R"}) {
        channels += Bytes(c) + '\0';
        put(channels, 1, 4);
        put(channels, 0, 4);
        put(channels, 1, 4);
        put(channels, 1, 4);
    }
    channels += '\0';
    Bytes window;
    for (uint32_t v : {0u, 0u, w - 1, h - 1})
        put(window, v, 4);
    Bytes f("\x76\x2F\x31\x01", 4);
    put(f, 2, 4);
    f += exrAttribute("channels", "chlist", channels);
    f += exrAttribute("compression", "compression", Bytes(1, char(compression)));
    f += exrAttribute("dataWindow", "box2i", window) + exrAttribute("displayWindow", "box2i", window);
    f += exrAttribute("lineOrder", "lineOrder", Bytes(1, '\0'));
    f += exrAttribute("pixelAspectRatio", "float", Bytes("\x00\x00\x80\x3F", 4));
    f += exrAttribute("screenWindowCenter", "v2f", Bytes(8, '\0'));
    f += exrAttribute("screenWindowWidth", "float", Bytes("\x00\x00\x80\x3F", 4));
    return f + '\0';
}

// A w x h file in chunks of `lines` lines, chunk c's data chunk(c, its bytes).
template <class Chunk>
Bytes exrOfChunks(uint32_t w, uint32_t h, unsigned compression, uint32_t lines, Chunk chunk)
{
    Bytes f = exrHeader(w, h, compression), data;
    const uint32_t chunks = (h + lines - 1) / lines;
    const uint64_t start = f.size() + 8ull * chunks;
    for (uint32_t c = 0; c < chunks; ++c) {
        put(f, start + data.size(), 8);
        const Bytes bytes = chunk(c, size_t(std::min(lines, h - c * lines)) * w * 6);
        put(data, c * lines, 4);
        put(data, bytes.size(), 4);
        data += bytes;
    }
    return f + data;
}

void exrPartsHeaderPastEnd()
{
    std::vector<Imf::Header> headers(2, Imf::Header(8, 8));
    for (int p = 0; p < 2; ++p) {
        for (const char* c : {"B", "G", "R"})
            headers[size_t(p)].channels().insert(c, Imf::Channel(Imf::HALF));
        headers[size_t(p)].setName(p ? "second" : "first");
        headers[size_t(p)].setType(Imf::SCANLINEIMAGE);
    }
    const std::string tmp = at("parts.tmp");
    {
        Imf::MultiPartOutputFile out(tmp.c_str(), headers.data(), 2);
        std::vector<half> px(8 * 8 * 3, half(0.5f));
        for (int p = 0; p < 2; ++p) {
            Imf::FrameBuffer frame;
            const char* names[] = {"B", "G", "R"};
            for (int c = 0; c < 3; ++c)
                frame.insert(names[c], Imf::Slice(Imf::HALF, reinterpret_cast<char*>(px.data() + c), 6, 48));
            Imf::OutputPart part(out, p);
            part.setFrameBuffer(frame);
            part.writePixels(8);
        }
    }
    const Bytes f = load(tmp);
    std::remove(tmp.c_str());
    // The end of the first header: its attributes up to an empty name.
    size_t o = 8;
    while (f[o] != '\0') {
        const size_t name = f.find('\0', o), type = f.find('\0', name + 1);
        o = type + 5 + le32(f, type + 1);
    }
    save("exr_parts_next_header_past_end.exr", f.substr(0, o + 1 + 60));
}

void exrFiller()
{
    // DWAB, 256 lines a chunk: 90 chunks of filler, 50 KB (the floor 48 KB).
    save("exr_dwab_filler_23000.exr",
         exrOfChunks(23000, 23000, Imf::DWAB_COMPRESSION, 256, [](uint32_t c, size_t) { return filler(560, c + 1); }));
    // ZIP, 16 lines a chunk: the first and last valid, filler of the same
    // size between (3.3 MB, the floor 3.1 MB).
    const uint32_t chunks = (23000 + 15) / 16;
    save("exr_zip_filler_23000.exr",
         exrOfChunks(23000, 23000, Imf::ZIP_COMPRESSION, 16, [&](uint32_t c, size_t bytes) {
             const Bytes valid = zlibZeros(bytes);
             return c == 0 || c + 1 == chunks ? valid : filler(valid.size() + 200, c + 7);
         }));
}

// A first part of deep lines, 23000 x 23000 (half R, G, B, A and a float
// Z, one sample a pixel, ZIPS), before a flat part of one line; its chunks
// copies of one line's as OpenEXR writes it: the file cut halfway through
// them, and the file whole but for 12 bytes of filler ending its last
// chunk's samples.
void exrDeepFirstCut()
{
    const int w = 23000;
    std::vector<Imf::Header> headers(2, Imf::Header(w, 1));
    headers[0].compression() = Imf::ZIPS_COMPRESSION;
    for (const char* c : {"R", "G", "B", "A", "Z"})
        headers[0].channels().insert(c, Imf::Channel(c[0] == 'Z' ? Imf::FLOAT : Imf::HALF));
    for (const char* c : {"B", "G", "R"})
        headers[1].channels().insert(c, Imf::Channel(Imf::HALF));
    headers[0].setName("deep");
    headers[1].setName("flat");
    headers[0].setType(Imf::DEEPSCANLINE);
    headers[1].setType(Imf::SCANLINEIMAGE);
    const std::string tmp = at("deep.tmp");
    {
        Imf::MultiPartOutputFile out(tmp.c_str(), headers.data(), 2);
        std::vector<unsigned> counts(w, 1);
        std::vector<half> hs(w, half(0.5f));
        std::vector<float> z(w, 1.0f);
        std::vector<char*> hp(w), zp(w);
        for (int x = 0; x < w; ++x) {
            hp[size_t(x)] = reinterpret_cast<char*>(hs.data() + x);
            zp[size_t(x)] = reinterpret_cast<char*>(z.data() + x);
        }
        Imf::DeepFrameBuffer deep;
        deep.insertSampleCountSlice(Imf::Slice(Imf::UINT, reinterpret_cast<char*>(counts.data()), 4, 4 * size_t(w)));
        for (const char* c : {"R", "G", "B", "A", "Z"}) {
            const bool isZ = c[0] == 'Z';
            deep.insert(c, Imf::DeepSlice(isZ ? Imf::FLOAT : Imf::HALF,
                                          reinterpret_cast<char*>(isZ ? zp.data() : hp.data()), sizeof(char*),
                                          sizeof(char*) * size_t(w), isZ ? 4 : 2));
        }
        Imf::DeepScanLineOutputPart part(out, 0);
        part.setFrameBuffer(deep);
        part.writePixels(1);
        std::vector<half> px(size_t(w) * 3, half(0.25f));
        Imf::FrameBuffer frame;
        const char* names[] = {"B", "G", "R"};
        for (int c = 0; c < 3; ++c)
            frame.insert(names[c], Imf::Slice(Imf::HALF, reinterpret_cast<char*>(px.data() + c), 6, 6 * size_t(w)));
        Imf::OutputPart flat(out, 1);
        flat.setFrameBuffer(frame);
        flat.writePixels(1);
    }
    const Bytes line = load(tmp);
    std::remove(tmp.c_str());
    // Headers: both parts' display window 23000^2, the first's data window
    // too, its chunk count 23000.
    size_t o = 8;
    Bytes head = line.substr(0, 8);
    for (int p = 0; p < 2; ++p) {
        while (line[o] != '\0') {
            const size_t name = line.find('\0', o), type = line.find('\0', name + 1);
            const size_t end = type + 5 + le32(line, type + 1);
            const std::string n = line.substr(o, name - o);
            Bytes window;
            for (uint32_t v : {0u, 0u, uint32_t(w - 1), uint32_t(w - 1)})
                put(window, v, 4);
            if (n == "displayWindow" || (p == 0 && n == "dataWindow"))
                head += exrAttribute(n.c_str(), "box2i", window);
            else if (p == 0 && n == "chunkCount") {
                Bytes count;
                put(count, uint64_t(w), 4);
                head += exrAttribute("chunkCount", "int", count);
            } else
                head += line.substr(o, end - o);
            o = end;
        }
        head += '\0';
        ++o;
    }
    head += '\0';
    ++o;
    const size_t chunk = le32(line, o), flatAt = le32(line, o + 8);
    const Bytes lineChunk = line.substr(chunk + 8, flatAt - chunk - 8);
    const uint64_t start = head.size() + 8ull * (w + 1), bytes = 8 + lineChunk.size();
    Bytes f = head;
    for (int y = 0; y <= w; ++y)
        put(f, start + bytes * uint64_t(y), 8);
    for (int y = 0; y < w; ++y) {
        if (y == w / 2)
            save("exr_deep_first_cut_23000.exr", f);
        put(f, 0, 4);
        put(f, uint64_t(y), 4);
        f += lineChunk;
    }
    for (size_t i = f.size() - 12; i < f.size(); ++i)
        f[i] = char(0x5a);
    save("exr_deep_first_last_filler_23000.exr", f + line.substr(flatAt));
}

// ---- TIFF -------------------------------------------------------------------

TIFF* openTiff(const std::string& name, uint32_t w, uint32_t h, int bits, int samples, int coding, uint32_t rows)
{
    TIFF* t = TIFFOpen(at(name).c_str(), "w8");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, coding);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rows);
    return t;
}

void tiffCrafted()
{
    // One deflate strip of grey 23000^2: 24 MB of zero rows, flushed, then
    // filler up to 513 KB.
    {
        TIFF* t = openTiff("tiff_deflate_strip_filler_23000.tif", 23000, 23000, 8, 1, COMPRESSION_ADOBE_DEFLATE, 23000);
        Bytes s = zlibZeros(24u << 20, false);
        s += filler(513 * 1024 - s.size(), 3);
        TIFFWriteRawStrip(t, 0, s.data(), tmsize_t(s.size()));
        TIFFClose(t);
    }
    // 1,438 strips of 16 rows of RGB, the first and last valid, filler of
    // 1.1 KB between.
    {
        TIFF* t = openTiff("tiff_strips_filler_23000.tif", 23000, 23000, 8, 3, COMPRESSION_ADOBE_DEFLATE, 16);
        const uint32_t strips = (23000 + 15) / 16;
        for (uint32_t s = 0; s < strips; ++s) {
            const size_t rows = std::min<size_t>(16, 23000 - 16 * size_t(s));
            const Bytes b = s == 0 || s + 1 == strips ? zlibZeros(rows * 23000 * 3) : filler(1100, s);
            TIFFWriteRawStrip(t, s, const_cast<char*>(b.data()), tmsize_t(b.size()));
        }
        TIFFClose(t);
    }
    // 16-bit RGB 14000^2 in one deflate strip of zeros (1.18 GB of rows).
    {
        TIFF* t = openTiff("tiff16_one_strip_14000.tif", 14000, 14000, 16, 3, COMPRESSION_ADOBE_DEFLATE, 14000);
        const Bytes s = zlibZeros(size_t(14000) * 14000 * 6);
        TIFFWriteRawStrip(t, 0, const_cast<char*>(s.data()), tmsize_t(s.size()));
        TIFFClose(t);
    }
    // Two lossy WebP strips of 16000 x 4000 (WebP's sides end at 16383),
    // the second filler the first's size.
    if (TIFFIsCODECConfigured(COMPRESSION_WEBP)) {
        const std::string tmp = "webp.tmp.tif";
        TIFF* t = openTiff(tmp, 16000, 4000, 8, 3, COMPRESSION_WEBP, 4000);
        std::vector<unsigned char> rows(size_t(16000) * 4000 * 3);
        for (size_t i = 0; i < rows.size(); ++i)
            rows[i] = (unsigned char)((i / 3 % 16000) / 100 + (i / 48000) / 40 + i % 3 * 50);
        TIFFWriteEncodedStrip(t, 0, rows.data(), tmsize_t(rows.size()));
        TIFFClose(t);
        t = TIFFOpen(at(tmp).c_str(), "r");
        uint64_t* sizes = nullptr;
        TIFFGetField(t, TIFFTAG_STRIPBYTECOUNTS, &sizes);
        Bytes first(size_t(sizes[0]), '\0');
        TIFFReadRawStrip(t, 0, first.data(), tmsize_t(first.size()));
        TIFFClose(t);
        std::remove(at(tmp).c_str());
        t = openTiff("tiff_webp_last_strip_filler.tif", 16000, 8000, 8, 3, COMPRESSION_WEBP, 4000);
        TIFFWriteRawStrip(t, 0, first.data(), tmsize_t(first.size()));
        Bytes second = filler(first.size(), 9);
        TIFFWriteRawStrip(t, 1, second.data(), tmsize_t(second.size()));
        TIFFClose(t);
    }
    // JBIG 23000^2 of lines: every 50th row white.
    if (TIFFIsCODECConfigured(COMPRESSION_JBIG)) {
        TIFF* t = openTiff("tiff_jbig_lines_23000.tif", 23000, 23000, 1, 1, COMPRESSION_JBIG, 23000);
        const size_t rowBytes = (23000 + 7) / 8;
        std::vector<unsigned char> rows(rowBytes * 23000, 0);
        for (size_t y = 0; y < 23000; y += 50)
            std::memset(rows.data() + y * rowBytes, 0xff, rowBytes);
        TIFFWriteEncodedStrip(t, 0, rows.data(), tmsize_t(rows.size()));
        TIFFClose(t);
    }
}

// ---- GIF, PNM ---------------------------------------------------------------

// A GIF of one frame with a global table of 256 colours (an 8-bit
// picture), its LZW codes at the code size given, in blocks of 255 bytes.
Bytes gifOf(uint16_t w, uint16_t h, const Bytes& lzw, unsigned codeSize, bool interlaced = false)
{
    Bytes f("GIF89a");
    put(f, w, 2);
    put(f, h, 2);
    f += Bytes("\xF7\x00\x00", 3);
    for (int i = 0; i < 256; ++i)
        f += Bytes{char(i), char(i * 3), char(255 - i)};
    f += Bytes("\x2C\x00\x00\x00\x00", 5);
    put(f, w, 2);
    put(f, h, 2);
    f += char(interlaced ? 0x40 : 0);
    f += char(codeSize);
    for (size_t o = 0; o < lzw.size(); o += 255) {
        const Bytes block = lzw.substr(o, 255);
        f += char(block.size()) + block;
    }
    return f + Bytes("\x00\x3B", 2);
}

void gifAndPnm()
{
    // 130 KB of 0x55 read as 9-bit codes are 341 and 170 in turn: at code
    // size 8 the first one is past the table, so the control at 8 does not
    // hold its picture either (a decoder ends at once).
    for (unsigned size : {0u, 8u, 12u, 13u})
        save("gif_code_size_" + std::to_string(size) + "_23000.gif", gifOf(23000, 23000, Bytes(130 * 1024, 0x55), size));
    save("ppm_bang_23000.ppm", Bytes("P6\n23000!23000\n65535\n") + Bytes(1024, '\x40'));
}

// ---- Valid files ------------------------------------------------------------

// A flat 8000^2 RGB picture (bands of colour) in every coding the TIFF
// library writes here, in strips of 64 rows and in tiles of 256 x 256;
// three pages of deflate.
void tiffValid()
{
    const uint32_t side = 8000;
    std::vector<unsigned char> rows(size_t(side) * side * 3);
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i] = (unsigned char)(i / 3 / side / 500 * 16 + i / 3 % side / 500 * 8 + i % 3 * 40);
    const struct {
        const char* name;
        int coding;
    } codings[] = {{"none", COMPRESSION_NONE},       {"lzw", COMPRESSION_LZW},   {"deflate", COMPRESSION_ADOBE_DEFLATE},
                   {"packbits", COMPRESSION_PACKBITS}, {"jpeg", COMPRESSION_JPEG}, {"zstd", COMPRESSION_ZSTD},
                   {"lzma", COMPRESSION_LZMA},         {"webp", COMPRESSION_WEBP}, {"lerc", COMPRESSION_LERC}};
    for (const auto& c : codings) {
        if (!TIFFIsCODECConfigured(uint16_t(c.coding)))
            continue;
        for (const bool tiles : {false, true}) {
            const std::string name = std::string("valid_flat_8000_") + c.name + (tiles ? "_tiles.tif" : ".tif");
            TIFF* t = openTiff(name, side, side, 8, 3, c.coding, 64);
            if (tiles) {
                TIFFSetField(t, TIFFTAG_TILEWIDTH, 256);
                TIFFSetField(t, TIFFTAG_TILELENGTH, 256);
                std::vector<unsigned char> tile(256 * 256 * 3);
                for (uint32_t ty = 0; ty < side; ty += 256)
                    for (uint32_t tx = 0; tx < side; tx += 256) {
                        for (uint32_t y = 0; y < 256; ++y)
                            for (uint32_t x = 0; x < 256 * 3; ++x)
                                tile[(size_t(y) * 256 * 3) + x] =
                                    ty + y < side && tx + x / 3 < side
                                        ? rows[(size_t(ty + y) * side + tx) * 3 + x]
                                        : 0;
                        TIFFWriteTile(t, tile.data(), tx, ty, 0, 0);
                    }
            } else {
                for (uint32_t s = 0; s < side / 64; ++s)
                    TIFFWriteEncodedStrip(t, s, rows.data() + size_t(s) * 64 * side * 3, tmsize_t(64 * side * 3));
            }
            TIFFClose(t);
        }
    }
    TIFF* t = TIFFOpen(at("valid_pages.tif").c_str(), "w");
    for (int p = 0; p < 3; ++p) {
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 600 + 100 * p);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, 400);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 16);
        TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        TIFFSetField(t, TIFFTAG_PAGENUMBER, p, 3);
        std::vector<unsigned char> r(size_t(600 + 100 * p) * 3);
        for (uint32_t y = 0; y < 400; ++y) {
            for (size_t i = 0; i < r.size(); ++i)
                r[i] = (unsigned char)(i * 7 + y * 3 + p * 50);
            TIFFWriteScanline(t, r.data(), y, 0);
        }
        TIFFWriteDirectory(t);
    }
    TIFFClose(t);
}

// 1200 x 900 OpenEXR of half R, G, B in every compression, in lines and
// in tiles of 64 x 64, and luminance-chroma (with and without alpha)
// through OpenEXR's RGBA interface.
void exrValid()
{
    const int w = 1200, h = 900;
    std::vector<half> px(size_t(w) * h * 3);
    uint32_t seed = 11;
    for (size_t i = 0; i < px.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        const size_t x = i / 3 % size_t(w), y = i / 3 / size_t(w);
        px[i] = half(float(x + (i % 3) * y) / float(w + h) + float(seed >> 24) / 1024.0f);
    }
    const char* names[] = {"R", "G", "B"};
    for (int c = 0; c <= int(Imf::DWAB_COMPRESSION); ++c) {
        for (const bool tiles : {false, true}) {
            Imf::Header header(w, h);
            header.compression() = Imf::Compression(c);
            for (const char* n : names)
                header.channels().insert(n, Imf::Channel(Imf::HALF));
            Imf::FrameBuffer frame;
            for (int k = 0; k < 3; ++k)
                frame.insert(names[k], Imf::Slice(Imf::HALF, reinterpret_cast<char*>(px.data() + k), 6, 6 * size_t(w)));
            const std::string file = at("valid_exr_" + std::to_string(c) + (tiles ? "_tiles.exr" : "_lines.exr"));
            if (tiles) {
                header.setTileDescription(Imf::TileDescription(64, 64, Imf::ONE_LEVEL));
                Imf::TiledOutputFile out(file.c_str(), header);
                out.setFrameBuffer(frame);
                out.writeTiles(0, out.numXTiles() - 1, 0, out.numYTiles() - 1);
            } else {
                Imf::OutputFile out(file.c_str(), header);
                out.setFrameBuffer(frame);
                out.writePixels(h);
            }
        }
    }
    Imf::Array2D<Imf::Rgba> rgba(h, w);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float v = float(x + y) / float(w + h);
            rgba[y][x] = Imf::Rgba(v, v * 0.5f, 1.0f - v, 1.0f);
        }
    for (const bool alpha : {false, true})
        for (const Imf::Compression c : {Imf::ZIP_COMPRESSION, Imf::PIZ_COMPRESSION, Imf::B44_COMPRESSION}) {
            const std::string file =
                at("valid_exr_luminance_chroma_" + std::to_string(int(c)) + (alpha ? "_alpha.exr" : ".exr"));
            Imf::RgbaOutputFile out(file.c_str(), Imf::Header(w, h, 1, Imath::V2f(0, 0), 1, Imf::INCREASING_Y, c),
                                    alpha ? Imf::WRITE_YCA : Imf::WRITE_YC);
            out.setFrameBuffer(&rgba[0][0], 1, size_t(w));
            out.writePixels(h);
        }
}

// LZW data at code size 8 of `pixels`, every code a literal, the table
// cleared before its codes pass 9 bits.
Bytes lzwLiterals(const std::vector<unsigned char>& pixels)
{
    Bytes out;
    uint32_t bits = 0, count = 0;
    const auto code = [&](uint32_t c) {
        bits |= c << count;
        for (count += 9; count >= 8; count -= 8, bits >>= 8)
            out += char(bits & 0xff);
    };
    code(256);
    for (size_t i = 0; i < pixels.size(); ++i) {
        if (i && i % 250 == 0)
            code(256);
        code(pixels[i]);
    }
    code(257);
    if (count)
        out += char(bits & 0xff);
    return out;
}

// GIFs: a flat 23000^2 one by the image library's encoder (bands of
// colour), and an interlaced 1000 x 800 one (every code a literal).
void gifValid()
{
    FIBITMAP* b = FreeImage_Allocate(23000, 23000, 8);
    RGBQUAD* pal = FreeImage_GetPalette(b);
    for (int i = 0; i < 256; ++i)
        pal[i] = RGBQUAD{BYTE(i), BYTE(255 - i), BYTE(i / 2), 0};
    for (unsigned y = 0; y < 23000; ++y)
        std::memset(FreeImage_GetScanLine(b, int(y)), int(y / 2000), 23000);
    FreeImage_Save(FIF_GIF, b, at("valid_flat_23000.gif").c_str(), 0);
    FreeImage_Unload(b);
    const uint16_t w = 1000, h = 800;
    std::vector<unsigned char> pixels;
    for (const auto& [first, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}})
        for (int y = first; y < h; y += step)
            for (int x = 0; x < w; ++x)
                pixels.push_back((unsigned char)((x / 7) ^ (y / 5)));
    save("valid_interlaced_1000.gif", gifOf(w, h, lzwLiterals(pixels), 8, true));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: hostile_files OUTDIR [valid]\n");
        return 2;
    }
    g_dir = argv[1];
    FreeImage_Initialise();
    if (argc > 2 && std::string(argv[2]) == "valid") {
        FIBITMAP* small = FreeImage_Allocate(64, 64, 24);
        FreeImage_Save(FIF_PNG, small, at("baseline_small.png").c_str(), 0);
        FreeImage_Unload(small);
        tiffValid();
        exrValid();
        gifValid();
        return 0;
    }
    exrPartsHeaderPastEnd();
    exrFiller();
    exrDeepFirstCut();
    tiffCrafted();
    gifAndPnm();
    return 0;
}
