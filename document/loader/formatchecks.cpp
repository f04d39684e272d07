#include "document/loader/formatchecks.h"

#include "document/loader/camerawalks.h"
#include "document/loader/declaredpicture.h"
#include "document/loader/fujicompressed.h"
#include "document/loader/losslesswebp.h"
#include "document/loader/mappedfile.h"
#include "document/loader/piecestreams.h"
#include "document/loader/tiffdecode.h"
#include "document/loader/tiffpass.h"
#include "document/loader/tiffstructure.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <zlib.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Whether the bytes at offset, length long (cut at the end of the file), are
// no JPEG file or one FreeImage's JPEG reader may be given.
bool embeddedJpegSafe(const CMappedFile& f, uint64_t offset, uint64_t length, unsigned long long maxPixels)
{
    if (offset >= f.size() || length < 2 || f.at(offset) != 0xFF || f.at(offset + 1) != 0xD8)
        return true;
    const size_t n = size_t(std::min<uint64_t>(length, f.size() - offset));
    return JpegBytesSafeForFreeImage(f.data() + offset, n, maxPixels);
}

// Walks the TIFF structure of a RAW file and checks every JPEG it points to.
class CTiffPreviewWalk {
public:
    CTiffPreviewWalk(const CMappedFile& f, bool motorola, unsigned long long maxPixels)
        : m_f(f), m_motorola(motorola), m_maxPixels(maxPixels)
    {
    }

    // Whether the directory at offset and every directory it leads to point
    // to safe JPEGs only.
    bool directory(uint64_t offset, int depth)
    {
        // Directories are followed a bounded number of times: a loop or a
        // deep nesting ends the walk (FreeImage's reader stops there too or
        // never gets that far).
        while (offset >= 8 && offset + 2 <= m_f.size() && depth < kMaxDepth && m_visited.size() < kMaxDirectories) {
            if (std::find(m_visited.begin(), m_visited.end(), offset) != m_visited.end())
                return true;
            m_visited.push_back(offset);
            const uint64_t count = std::min<uint64_t>(m_f.u16(offset, m_motorola), (m_f.size() - offset - 2) / 12);
            std::vector<uint32_t> stripOffsets, stripLengths, tileOffsets, tileLengths, children;
            uint64_t thumbOffset = 0, thumbLength = 0, width = 0, height = 0, samples = 1;
            bool compression = false;
            for (uint64_t i = 0; i < count; ++i) {
                const uint64_t e = offset + 2 + 12 * i;
                const uint32_t tag = m_f.u16(e, m_motorola);
                const uint32_t type = m_f.u16(e + 2, m_motorola);
                const uint64_t n = m_f.u32(e + 4, m_motorola);
                const uint64_t bytes = n * typeSize(type);
                const uint64_t at = bytes <= 4 ? e + 8 : m_f.u32(e + 8, m_motorola);
                // A JPEG stored as a tag's value (a camera's full-size preview).
                if (bytes > 4 && !embeddedJpegSafe(m_f, at, bytes, m_maxPixels))
                    return false;
                switch (tag) {
                case 0x0111: stripOffsets = numbers(type, n, at); break;
                case 0x0117: stripLengths = numbers(type, n, at); break;
                case 0x0144: tileOffsets = numbers(type, n, at); break;
                case 0x0145: tileLengths = numbers(type, n, at); break;
                case 0x0100: width = m_f.u32(e + 8, m_motorola) & (type == 3 ? 0xFFFF : ~0u); break;
                case 0x0101: height = m_f.u32(e + 8, m_motorola) & (type == 3 ? 0xFFFF : ~0u); break;
                case 0x0103: compression = true; break;
                case 0x0115: samples = m_f.u16(e + 8, m_motorola); break;
                case 0x0201: thumbOffset = m_f.u32(e + 8, m_motorola); break;
                case 0x0202: thumbLength = m_f.u32(e + 8, m_motorola); break;
                case 0x014A: // sub-directories
                case 0x8769: // the EXIF directory
                    for (uint32_t child : numbers(type, n, at))
                        children.push_back(child);
                    break;
                default: break;
                }
            }
            if (!regionsSafe(stripOffsets, stripLengths) || !regionsSafe(tileOffsets, tileLengths) ||
                !embeddedJpegSafe(m_f, thumbOffset, thumbLength, m_maxPixels))
                return false;
            // A thumbnail (offset and length) in a directory of an image
            // without a compression tag is read as a bitmap thumbnail into a
            // buffer of that image's size, its whole length: one longer than
            // the image's samples overruns the buffer.
            if (thumbLength > 0 && !compression && width > 0 && height > 0 &&
                thumbLength > width * height * std::max<uint64_t>(samples, 1))
                return false;
            for (uint32_t child : children)
                if (!directory(child, depth + 1))
                    return false;
            offset = m_f.u32(offset + 2 + 12 * count, m_motorola);
        }
        return true;
    }

private:
    static constexpr int kMaxDepth = 8;
    static constexpr size_t kMaxDirectories = 256;
    static constexpr uint64_t kMaxNumbers = 1u << 16;

    static uint64_t typeSize(uint32_t type)
    {
        switch (type) {
        case 3: case 8: return 2;
        case 4: case 9: case 11: case 13: return 4;
        case 5: case 10: case 12: return 8;
        default: return 1;
        }
    }

    // The SHORT or LONG numbers of a tag (at most kMaxNumbers of them).
    std::vector<uint32_t> numbers(uint32_t type, uint64_t n, uint64_t at) const
    {
        std::vector<uint32_t> v;
        if (type != 3 && type != 4 && type != 13)
            return v;
        const uint64_t width = type == 3 ? 2 : 4;
        n = std::min(n, kMaxNumbers);
        for (uint64_t i = 0; i < n && at + width * i < m_f.size(); ++i)
            v.push_back(type == 3 ? m_f.u16(at + 2 * i, m_motorola) : m_f.u32(at + 4 * i, m_motorola));
        return v;
    }

    bool regionsSafe(const std::vector<uint32_t>& offsets, const std::vector<uint32_t>& lengths) const
    {
        for (size_t i = 0; i < offsets.size() && i < lengths.size(); ++i)
            if (!embeddedJpegSafe(m_f, offsets[i], lengths[i], m_maxPixels))
                return false;
        return true;
    }

    const CMappedFile& m_f;
    const bool m_motorola;
    const unsigned long long m_maxPixels;
    std::vector<uint64_t> m_visited;
};

// The camera library's own reading of a camera file's header: the decoder
// it picks for the sensor and the rows and columns that decoder reads.
struct SCameraReading {
    std::string decoder;
    uint64_t rawWidth = 0, rawHeight = 0, height = 0;
};

// The camera library's C interface, found among the libraries the program
// has loaded (the image library brings it): no other camera library is
// consulted than the one that decodes the file.
struct SCameraLibrary {
    void* (*init)(unsigned) = nullptr;
    int (*openFile)(void*, const char*) = nullptr;
    const char* (*decoder)(void*) = nullptr;
    int (*rawWidth)(void*) = nullptr;
    int (*rawHeight)(void*) = nullptr;
    int (*height)(void*) = nullptr;
    void (*close)(void*) = nullptr;

    SCameraLibrary()
    {
        const auto find = [](auto& function, const char* name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(RTLD_DEFAULT, name));
        };
        find(init, "libraw_init");
        find(openFile, "libraw_open_file");
        find(decoder, "libraw_unpack_function_name");
        find(rawWidth, "libraw_get_raw_width");
        find(rawHeight, "libraw_get_raw_height");
        find(height, "libraw_get_iheight");
        find(close, "libraw_close");
    }
    bool Present() const { return init && openFile && decoder && rawWidth && rawHeight && height && close; }
};

bool cameraLibraryReading(const char* path, SCameraReading& r)
{
    static const SCameraLibrary library;
    if (!library.Present())
        return false;
    void* raw = library.init(0);
    if (!raw)
        return false;
    bool read = false;
    if (library.openFile(raw, path) == 0) {
        const char* name = library.decoder(raw);
        r.decoder = name ? name : "";
        r.rawWidth = uint64_t(std::max(library.rawWidth(raw), 0));
        r.rawHeight = uint64_t(std::max(library.rawHeight(raw), 0));
        r.height = uint64_t(std::max(library.height(raw), 0));
        read = true;
    }
    library.close(raw);
    return read;
}

// Camera codings that the camera library reads on past the end of the file
// without a failure (from the bytes it read last, or zeros), each with the
// fewest bits any sample of it takes: a file shorter than its sensor's
// samples at that floor cannot hold them.
struct SCameraCodingFloor {
    std::string_view decoder;
    unsigned leastBitsPerSample;
    bool rawRows; // the sensor's rows read, or the picture's alone
};

constexpr SCameraCodingFloor kCameraCodingFloors[] = {
    // Panasonic: 14 samples in 16 bytes, or 9 or 10 in 16 (the newer
    // coding); each sample at least 8 bits of its group.
    {"panasonic_load_raw()", 8, true},
    // Nikon's Huffman coding: a code of its fixed trees and the difference's
    // bits; the shortest pair of any tree is 5 bits (a 4-bit code of a 1-bit
    // difference, a 5-bit code of none).
    {"nikon_load_raw()", 5, false},
    // Olympus: a sample's sign and low bits (3), a unary code of its high
    // bits (1 at the least) and at least 2 bits more.
    {"olympus_load_raw()", 6, false},
    // Kodak's 262 coding: the samples of a chequer's two colours take two
    // fixed trees by turns, a difference's code and its bits; the one's
    // shortest is 2 bits (a 2-bit code of none), the other's 6 (a 2-bit code
    // of a 4-bit difference, or a 3-bit code of a 3-bit one): 8 bits a pair.
    {"kodak_262_load_raw()", 4, true},
    // Sony's first coding (ARW): a difference's code of a fixed table and
    // its bits; the shortest pairs are 3 bits (a 3-bit code of none, a
    // 2-bit code of a 1-bit difference).
    {"sony_arw_load_raw()", 3, true},
    // Pentax: a code of the table in the camera's notes and the
    // difference's bits; a code takes a bit at the least (the walk refuses
    // a table whose codes can take none).
    {"pentax_load_raw()", 1, true},
    // Sony's enciphered sensor (SRF): two bytes a sample of the sensor's
    // width as the library knows it for the camera, whatever the directory
    // says.
    {"sony_load_raw()", 16, true},
};

} // namespace

bool RawFileHoldsSensor(const char* path, unsigned width, unsigned height)
{
    const CMappedFile f(path);
    SDeclaredPicture p;
    // A DNG file's main image is checked by its own coding (FrameHeaderLoadable;
    // so is the sensor stream of another camera file, walked there once).
    const CTiffLayout t(f);
    if (t.Valid() && !t.Big() && t.DirectoryInFile(t.First()) && t.Find(t.First(), 0xC612) &&
        ReadDeclaredPicture(f, FIF_RAW, p) == EDeclared::Declared)
        return true;
    SCameraReading reading;
    if (cameraLibraryReading(path, reading)) {
        if (reading.decoder == "fuji_compressed_load_raw()" && !FujiCompressedStripsHold(f))
            return false;
        if (reading.decoder == "lossless_jpeg_load_raw()" &&
            LosslessJpegSensorUnstarted(f, reading.rawWidth, reading.rawHeight))
            return false;
        for (const SCameraCodingFloor& c : kCameraCodingFloors)
            if (reading.decoder == c.decoder)
                return double(f.size()) * 8.0 >= double(c.leastBitsPerSample) * double(reading.rawWidth) *
                                                      double(c.rawRows ? reading.rawHeight : reading.height) &&
                       WalkCameraSensor(f, reading.decoder, reading.rawWidth, reading.rawHeight, reading.height) !=
                           ESensorWalk::Short;
    }
    return CodingHoldsPicture(FIF_RAW, kUnclassifiedRawCoding, 0, double(width) * double(height) / 8.0,
                              double(f.size()));
}

bool RawPreviewsSafeForFreeImage(const char* path, unsigned long long maxPixels)
{
    const CMappedFile f(path);
    if (f.size() < 8)
        return true;
    // A RAF file: its header gives the JPEG's offset and length (big-endian).
    static const char kRaf[] = "FUJIFILM";
    if (std::equal(kRaf, kRaf + 8, f.data()))
        return embeddedJpegSafe(f, f.u32(84, true), f.u32(88, true), maxPixels);
    // A TIFF structure: "II" or "MM", a 16-bit mark (42, or a camera's own),
    // the first directory's offset.
    const bool motorola = f.at(0) == 'M' && f.at(1) == 'M';
    if (!motorola && !(f.at(0) == 'I' && f.at(1) == 'I'))
        return true;
    CTiffPreviewWalk walk(f, motorola, maxPixels);
    return walk.directory(f.u32(4, motorola), 0);
}

namespace {

bool tooManyPixels(uint64_t width, uint64_t height, unsigned long long maxPixels)
{
    // Sides of up to 32 bits: the product fits 64 bits.
    return width * height > maxPixels;
}

bool ddsLoadable(const CMappedFile& f, unsigned long long maxPixels)
{
    // FreeImage takes a file of the name's format even with a damaged mark.
    if (f.size() < 20)
        return true;
    const uint64_t width = f.u32(16, false), height = f.u32(12, false);
    if (tooManyPixels(width, height, maxPixels))
        return false;
    // The data after the 128-byte header, by the coding's floor for the
    // 32-bit bitmap FreeImage decodes into (DXT1 the most packed).
    const double coded = f.size() > 128 ? double(f.size() - 128) : 0.0;
    return CodingHoldsPicture(FIF_DDS, 0, double(height), 4.0 * double(width) * double(height), coded);
}

bool rasterLoadable(const CMappedFile& f, unsigned long long maxPixels)
{
    if (f.size() < 12 || f.u32(0, true) != 0x59A66A95u)
        return true;
    const uint64_t width = f.u32(4, true), height = f.u32(8, true);
    // An RGB colour map beside true-colour pixels: FreeImage's reader
    // crashes on it (in its header load too).
    const bool trueColourMap = f.u32(12, true) > 8 && f.u32(24, true) == 1 && f.u32(28, true) > 0;
    if (width > 0xFFFF || height > 0xFFFF || trueColourMap || tooManyPixels(width, height, maxPixels))
        return false;
    // The rows (of 16-bit multiples) after the header and the colour map,
    // by the coding of the file's type (2: run-length coded).
    const uint64_t depth = f.u32(12, true), type = f.u32(20, true), data = 32 + uint64_t(f.u32(28, true));
    const double rows = double((width * depth + 15) / 16 * 2) * double(height);
    const double coded = double(f.size() - std::min<uint64_t>(data, f.size()));
    return CodingHoldsPicture(FIF_RAS, unsigned(type), double(height), rows, coded);
}

bool iffLoadable(const CMappedFile& f, unsigned long long maxPixels)
{
    if (f.size() < 12 || !std::equal(f.data(), f.data() + 4, "FORM"))
        return true;
    const uint64_t end = 8 + uint64_t(f.u32(4, true));
    for (uint64_t at = 12; at != end;) {
        // FreeImage's reader goes on until it meets the end of the FORM (a
        // chunk reaching across it takes it past): a chunk header or a chunk
        // before the image data that the file does not hold keeps it reading
        // forever.
        if (at + 8 > f.size())
            return false;
        const uint32_t id = f.u32(at, true);
        const uint64_t length = f.u32(at + 4, true);
        if (id == 0x424F4459u) // BODY
            return true;
        if (id == 0x424D4844u && tooManyPixels(f.u16(at + 8, true), f.u16(at + 10, true), maxPixels)) // BMHD
            return false;
        if (at + 8 + length > f.size())
            return false;
        at += 8 + length + (length & 1);
    }
    return true;
}

bool pngImageHeld(const CMappedFile& f, uint64_t ihdr);

bool mngLoadable(const CMappedFile& f, unsigned long long maxPixels)
{
    static const unsigned char kMng[] = {0x8A, 'M', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    static const unsigned char kJng[] = {0x8B, 'J', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (f.size() < 8 || (!std::equal(kMng, kMng + 8, f.data()) && !std::equal(kJng, kJng + 8, f.data())))
        return true;
    // The JPEG data of the file (JDAT, JDAA), each kind joined up as the
    // reader joins it.
    std::vector<unsigned char> jpeg, alpha;
    // A file that ends before its first chunk header or inside one leaves
    // FreeImage's reader with a chunk length it never read.
    if (f.size() < 16)
        return false;
    bool pngSeen = false;
    for (uint64_t at = 8; at < f.size();) {
        if (at + 8 > f.size())
            return false;
        const uint64_t length = f.u32(at, true);
        const uint32_t type = f.u32(at + 4, true);
        if (length > f.size())
            return false;
        const uint64_t data = at + 8;
        const uint64_t inFile = std::min<uint64_t>(length, f.size() - data);
        if ((type == 0x49484452u || type == 0x4A484452u) && // IHDR, JHDR
            tooManyPixels(f.u32(data, true), f.u32(data + 4, true), maxPixels))
            return false;
        // The first PNG image, which FreeImage decodes: its data by the
        // PNG floor.
        if (type == 0x49484452u && !pngSeen) {
            pngSeen = true;
            if (!pngImageHeld(f, at))
                return false;
        }
        if (type == 0x4A444154u) // JDAT
            jpeg.insert(jpeg.end(), f.data() + data, f.data() + data + inFile);
        else if (type == 0x4A444141u) // JDAA
            alpha.insert(alpha.end(), f.data() + data, f.data() + data + inFile);
        else if (type == 0x4D454E44u) // MEND
            break;
        at = data + length + 4;
    }
    return JpegBytesSafeForFreeImage(jpeg.data(), jpeg.size(), maxPixels) &&
           JpegBytesSafeForFreeImage(alpha.data(), alpha.size(), maxPixels);
}

// A WBMP multi-byte number at `at` (7 bits a byte, the high bit set on all
// but the last), kept to 16 bits as FreeImage keeps it; false when the file
// ends inside it.
bool wbmpNumber(const CMappedFile& f, uint64_t& at, uint64_t& value)
{
    value = 0;
    for (; at < f.size(); ++at) {
        value = (value << 7 | (f.at(at) & 0x7F)) & 0xFFFF;
        if (!(f.at(at) & 0x80)) {
            ++at;
            return true;
        }
    }
    return false;
}

bool wbmpLoadable(const CMappedFile& f, unsigned long long maxPixels)
{
    uint64_t at = 0, type = 0, width = 0, height = 0;
    if (!wbmpNumber(f, at, type) || at >= f.size())
        return true;
    // Extension headers (no type-0 WBMP has them): FreeImage's reader of
    // them reads on past the end of the file forever.
    if (f.at(at++) & 0x80)
        return false;
    if (!wbmpNumber(f, at, width) || !wbmpNumber(f, at, height))
        return true;
    // Rows of a bit a pixel, whole bytes each.
    const double coded = double(f.size() - std::min<uint64_t>(at, f.size()));
    return !tooManyPixels(width, height, maxPixels) &&
           CodingHoldsPicture(FIF_WBMP, 0, double(height), double((width + 7) / 8) * double(height), coded);
}

bool xbmLoadable(const CMappedFile& f, unsigned long long maxPixels)
{
    const char* text = reinterpret_cast<const char*>(f.data());
    const std::string_view all(text, f.size());
    // "#define <name>_width N" and "_height N" before the array.
    // The defines stand before the array: before its brace, or before the
    // first value where the brace is missing.
    const size_t brace = std::min(all.find('{'), all.find("0x"));
    const std::string_view head = all.substr(0, brace);
    auto defined = [&](std::string_view suffix, uint64_t& value) {
        for (size_t at = head.find("#define"); at != std::string_view::npos; at = head.find("#define", at + 1)) {
            size_t p = at + 7;
            while (p < head.size() && (head[p] == ' ' || head[p] == '\t'))
                ++p;
            size_t nameEnd = p;
            while (nameEnd < head.size() && !std::isspace(static_cast<unsigned char>(head[nameEnd])))
                ++nameEnd;
            const std::string_view name = head.substr(p, nameEnd - p);
            if (name.size() < suffix.size() || name.substr(name.size() - suffix.size()) != suffix)
                continue;
            p = nameEnd;
            while (p < head.size() && (head[p] == ' ' || head[p] == '\t'))
                ++p;
            if (p >= head.size() || !std::isdigit(static_cast<unsigned char>(head[p])))
                return false;
            value = 0;
            for (; p < head.size() && std::isdigit(static_cast<unsigned char>(head[p])) && value < (1ull << 32); ++p)
                value = value * 10 + uint64_t(head[p] - '0');
            return true;
        }
        return false;
    };
    uint64_t width = 0, height = 0;
    if (!defined("_width", width) || !defined("_height", height) || width == 0 || height == 0)
        return true;
    if (tooManyPixels(width, height, maxPixels))
        return false;
    // FreeImage reads a value ("0x..") for every 8 pixels of a row (16 for
    // an array of shorts) from the lines after the array's declaration (the
    // first line after the last "#define" that is not empty; values on it
    // are skipped), and waits for the next forever when the array holds
    // fewer.
    const bool shorts = head.find("short") != std::string_view::npos;
    const uint64_t needed = (width + (shorts ? 15 : 7)) / (shorts ? 16 : 8) * height;
    size_t from = all.find('\n', all.rfind("#define", brace));
    while (from != std::string_view::npos && from + 1 < all.size() &&
           std::isspace(static_cast<unsigned char>(all[from + 1])))
        ++from;
    if (from != std::string_view::npos)
        from = all.find('\n', from + 1);
    if (from == std::string_view::npos)
        return false;
    // A value: a word (between commas, braces and spaces) starting with
    // "0x"; two run together count as one, as FreeImage reads them (it
    // waits forever for the one it misses).
    auto separator = [](char c) {
        return c == ',' || c == '{' || c == '}' || std::isspace(static_cast<unsigned char>(c));
    };
    uint64_t values = 0;
    for (size_t p = from + 1; p < all.size() && all[p] != '}' && values < needed;) {
        if (separator(all[p])) {
            ++p;
            continue;
        }
        const bool value = all[p] == '0' && p + 1 < all.size() && (all[p + 1] == 'x' || all[p + 1] == 'X');
        while (p < all.size() && !separator(all[p]))
            ++p;
        // One the file ends in is never finished.
        if (value && p < all.size())
            ++values;
    }
    return values >= needed;
}

// A lossy picture's bitstream (the VP8 chunk at `vp8`) and its alpha chunk
// (ALPH at `alpha`; 0 for none), of the bytes from `from` to `end` that
// libwebp is given: decoded by libwebp into its last rows (in RGBA where
// `rgba`), or, where libwebp would decode an alpha plane larger than the
// scratch whole, its colour decoded alone so and its alpha walked
// (WebpAlphaHolds).
bool webpLossyDecodes(const CMappedFile& f, uint64_t from, uint64_t end, uint64_t vp8, uint64_t alpha, bool rgba,
                      const SDeclaredPicture& p)
{
    const uint32_t w = uint32_t(p.width), h = uint32_t(p.height);
    const EWebpRows rows = WebpRows(f.data() + from, end - from, w, h, rgba, kTiffWalkScratch);
    if (rows != EWebpRows::Unread || alpha == 0)
        return rows != EWebpRows::Fail;
    const auto chunkEnd = [&](uint64_t at) { return std::min<uint64_t>(at + 8 + f.u32(at + 4, false), f.size()); };
    return WebpRows(f.data() + vp8, chunkEnd(vp8) - vp8, w, h, false, kTiffWalkScratch) != EWebpRows::Fail &&
           WebpAlphaHolds(f.data() + alpha + 8, chunkEnd(alpha) - (alpha + 8), kTiffWalkScratch, w, h) !=
               ELosslessWebp::Fail;
}

// An animation's first frame (the ANMF chunk at `at`, ending at `end`), as
// the image library decodes it: a picture of its own of the frame's alpha
// chunk (ALPH, where one stands before its bitstream) and bitstream, which
// libwebp reads as they stand, without a container (it decodes no
// animation). A lossy bitstream is decoded by libwebp into its last rows
// (its alpha plane too), a lossless one followed code by code
// (LosslessWebpHolds). 140 KB of filler declaring a frame of 16383 x 16383
// pixels took 3.5 CPU seconds and 800 MB before the image library's decode
// failed, a lossless one 8 CPU seconds and 790 MB.
bool webpFrameDecodes(const CMappedFile& f, uint64_t at, uint64_t end, const SDeclaredPicture& p)
{
    uint64_t alpha = 0;
    for (uint64_t in = at + 24; in + 8 <= end;) {
        const uint64_t size = f.u32(in + 4, false);
        const uint32_t fourcc = f.u32(in, true);
        const uint64_t chunkEnd = std::min<uint64_t>(in + 8 + size, f.size());
        if (fourcc == kWebpLossyCoding)
            return webpLossyDecodes(f, alpha ? alpha : in, chunkEnd, in, alpha, alpha != 0, p);
        if (fourcc == kWebpLosslessCoding)
            return LosslessWebpHolds(f.data() + in, chunkEnd - in, kTiffWalkScratch, uint32_t(p.width),
                                     uint32_t(p.height)) != ELosslessWebp::Fail;
        if (fourcc == 0x414C5048u && !alpha) // ALPH
            alpha = in;
        in += 8 + size + (size & 1);
    }
    return true;
}

// A WebP file of one picture (its bitstream a chunk of the file's own, or
// an animation's first frame: webpFrameDecodes), of the picture `p` its
// header declares, walked through its whole bitstream before the image
// library decodes it into the picture: a lossy one decoded by libwebp into
// its last rows (its alpha plane too: webpLossyDecodes), a lossless one
// followed code by code without its pixels
// (LosslessWebpHolds). False where libwebp's decode fails: 140 KB of
// filler declaring 16383 x 16383 pixels, at the lossy coding's floor, took
// 12.7 CPU seconds and 790 MB before it failed. A lossless picture whose
// walk would take more than the scratch is left to the memory check.
bool webpPictureDecodes(const CMappedFile& f, const SDeclaredPicture& p)
{
    uint64_t alpha = 0;
    for (uint64_t at = 12; at + 8 <= f.size();) {
        const uint32_t fourcc = f.u32(at, true);
        const uint64_t size = f.u32(at + 4, false);
        if (fourcc == kWebpLossyCoding)
            return webpLossyDecodes(f, 0, f.size(), at, alpha, true, p);
        if (fourcc == 0x414C5048u && !alpha) // ALPH
            alpha = at;
        if (fourcc == kWebpLosslessCoding)
            return LosslessWebpHolds(f.data(), f.size(), kTiffWalkScratch, uint32_t(p.width), uint32_t(p.height)) !=
                   ELosslessWebp::Fail;
        if (fourcc == 0x414E4D46u) // ANMF: an animation's frame, its first the one the image library decodes
            return webpFrameDecodes(f, at, std::min<uint64_t>(f.size(), at + 8 + size), p);
        at += 8 + size + (size & 1);
    }
    return true;
}

// A JPEG 2000, WebP, OpenEXR or DNG file by the picture its header
// declares (ReadDeclaredPicture): within the loader's limit and its
// coding's floor, its structure whole; an OpenEXR file's chunks all
// decoded (ExrChunksDecode), a WebP file's picture decoded
// (webpPictureDecodes), a JPEG 2000 code stream's packets read by OpenJPEG
// (Jpeg2000PacketsRead). `deepSamples`: an OpenEXR file's (ExrChunksDecode).
bool declaredPictureHeld(const CMappedFile& f, FREE_IMAGE_FORMAT fif, unsigned long long maxPixels,
                         uint64_t* deepSamples = nullptr)
{
    SDeclaredPicture p;
    switch (ReadDeclaredPicture(f, fif, p)) {
    case EDeclared::Unread: return true;
    case EDeclared::Damaged: return false;
    case EDeclared::Declared: break;
    }
    return !tooManyPixels(p.width, p.height, maxPixels) &&
           CodingHoldsPicture(p.fif, p.coding, p.units, p.pictureBytes, p.codedBytes) &&
           (fif != FIF_EXR || ExrChunksDecode(f, nullptr, deepSamples)) && (fif != FIF_WEBP || webpPictureDecodes(f, p)) &&
           Jpeg2000PacketsRead(f, p);
}

// The packets of a run-length coded TGA as FreeImage's reader takes them.
// It reads them through a cache of (data bytes / height) bytes, which must
// hold a packet's pixel value; it stops before a packet that would run past
// its bitmap's last row counted in whole rows, but not before one that runs
// past the image's last pixel into the row padding (it writes past its
// bitmap); it reads on after the end of the file, from whatever its cache
// held, for as long as the image wants pixels (seconds for a large image).
// A sound file's packets hold the image's pixels exactly.
bool targaRunsLoadable(const CMappedFile& f)
{
    const unsigned depth = f.at(16);
    if (depth != 8 && depth != 15 && depth != 16 && depth != 24 && depth != 32)
        return true;
    const uint64_t pixelBytes = depth == 15 ? 2 : depth / 8;
    const uint64_t width = f.u16(12, false), height = f.u16(14, false);
    if (width == 0 || height == 0)
        return true;
    // Where FreeImage takes the pixels to start: after the identification
    // field and the colour map, sized as its reader of each depth sizes it.
    uint64_t at = 18 + uint64_t(f.at(0));
    if (f.at(1) != 0)
        at += depth == 8 ? uint64_t(f.u16(5, false)) * f.at(7) / 8 : uint64_t(f.u16(5, false)) * ((f.at(7) + 7) / 8);
    if (at > f.size() || (f.size() - at) / height <= pixelBytes)
        return false;
    const uint64_t pitch = (width * pixelBytes * 8 + 31) / 32 * 4;
    const uint64_t pixels = width * height;
    for (uint64_t done = 0; done < pixels;) {
        if (at >= f.size())
            return false;
        const unsigned packet = f.at(at++);
        const uint64_t count = (packet & 0x7F) + 1;
        // FreeImage's own guard: it stops here and keeps what it read.
        if ((done / width) * pitch + (done % width) * pixelBytes + count * pixelBytes > height * pitch)
            return true;
        if (done + count > pixels)
            return false;
        at += packet & 0x80 ? pixelBytes : count * pixelBytes;
        if (at > f.size())
            return false;
        done += count;
    }
    return true;
}

bool targaLoadable(const CMappedFile& f)
{
    if (f.size() < 18)
        return true;
    // A run-length coded image (types 9, 10, 11) whose identification field
    // and colour map end past the end of the file: FreeImage's reader
    // crashes on it.
    const unsigned type = f.at(2);
    const uint64_t colourMap = f.at(1) == 1 ? uint64_t(f.u16(5, false)) * ((f.at(7) + 7) / 8) : 0;
    if (type == 1 || type == 2 || type == 3) {
        // Stored (colour-mapped, true-colour, grey): its pixels as they are.
        const uint64_t data = 18 + uint64_t(f.at(0)) + colourMap;
        const double pixels = double(f.u16(12, false)) * double(f.u16(14, false));
        return CodingHoldsPicture(FIF_TARGA, type, double(f.u16(14, false)), pixels * double((f.at(16) + 7) / 8),
                                  double(f.size() - std::min<uint64_t>(data, f.size())));
    }
    if (type != 9 && type != 10 && type != 11)
        return true;
    return 18 + uint64_t(f.at(0)) + colourMap <= f.size() && targaRunsLoadable(f);
}

// PBM, PGM, PPM: the header's numbers (width, height, largest value) must
// fit FreeImage's int; it wraps a larger one and writes past the rows it
// allocated. The binary kinds (P4, P5, P6) must hold the raster their header
// declares: FreeImage reads a file cut short without a word, and the image
// would open with its missing rows black (the export plug-in's hand-off file
// of an export killed part-way, or one still being written). The header is
// read as FreeImage reads it: before a number it skips whatever is no digit
// (comments from '#' to the end of the line) and after one it takes the
// character that ends it whatever it is. A header other readers read
// otherwise is damaged: a character between the numbers that is neither
// white space nor in a comment, a number ended by anything but white space
// (FreeImage read "23000!23000" as a width and a height; the check read the
// height as missing), a comment line ended by a lone carriage return.
bool anymapLoadable(const CMappedFile& f)
{
    if (f.size() < 2 || f.at(0) != 'P' || f.at(1) < '1' || f.at(1) > '6')
        return true;
    const unsigned kind = f.at(1);
    const int numbers = kind == '1' || kind == '4' ? 2 : 3;
    uint64_t value[3] = {0, 0, 0};
    uint64_t at = 2;
    for (int n = 0; n < numbers; ++n) {
        for (;;) {
            if (at >= f.size())
                return true; // FreeImage refuses it itself
            const unsigned c = f.at(at);
            if (std::isdigit(int(c)))
                break;
            if (c == '#') {
                for (++at; at < f.size() && f.at(at) != '\n'; ++at)
                    if (f.at(at) == '\r' && f.at(at + 1) != '\n')
                        return false;
                continue;
            }
            if (!std::isspace(int(c)))
                return false;
            ++at;
        }
        for (; at < f.size() && std::isdigit(int(f.at(at))); ++at) {
            value[n] = value[n] * 10 + (f.at(at) - '0');
            if (value[n] > 0x7FFFFFFFu)
                return false;
        }
        if (at >= f.size())
            return true; // FreeImage refuses a number the file ends in
        if (!std::isspace(int(f.at(at++))))
            return false;
    }
    if (value[0] == 0 || value[1] == 0 || (kind != '1' && kind != '4' && (value[2] == 0 || value[2] > 65535)))
        return true; // a header FreeImage refuses itself
    if (kind < '4') {
        // Text samples: their count against the coding's floor.
        const FREE_IMAGE_FORMAT fif = kind == '1' ? FIF_PBM : kind == '2' ? FIF_PGM : FIF_PPM;
        const double samples = double(value[0]) * double(value[1]) * (kind == '3' ? 3 : 1);
        return CodingHoldsPicture(fif, 0, double(value[1]), samples, double(f.size() - std::min<uint64_t>(at, f.size())));
    }
    // The raster follows the one white-space character after the last number.
    const uint64_t start = at;
    const uint64_t sampleBytes = kind != '4' && value[2] > 255 ? 2 : 1;
    const uint64_t rowBytes = kind == '4' ? (value[0] + 7) / 8 : value[0] * (kind == '6' ? 3 : 1) * sampleBytes;
    return start <= f.size() && value[1] <= (f.size() - start) / rowBytes;
}

// PFM: FreeImage reads the width and height as the digits it finds (a sign
// is skipped, a number beyond 31 bits wraps: a file of one size is read as
// another) and a file cut short only after it took the whole bitmap. The
// numbers must be plain and within 31 bits, and the file must hold the
// raster they declare (three floats a pixel for "PF", one for "Pf"), which
// follows the one white-space character after the scale.
bool floatmapLoadable(const CMappedFile& f)
{
    if (f.size() < 3 || f.at(0) != 'P' || (f.at(1) != 'F' && f.at(1) != 'f') || !std::isspace(int(f.at(2))))
        return true;
    uint64_t value[2] = {0, 0};
    uint64_t at = 3;
    for (uint64_t& v : value) {
        while (at < f.size() && !std::isdigit(int(f.at(at)))) {
            if (f.at(at) == '-' || f.at(at) == '+')
                return false;
            if (!std::isspace(int(f.at(at))))
                return true; // FreeImage's own parsing error
            ++at;
        }
        if (at >= f.size())
            return true;
        for (; at < f.size() && std::isdigit(int(f.at(at))); ++at) {
            v = v * 10 + (f.at(at) - '0');
            if (v > 0x7FFFFFFFu)
                return false;
        }
        ++at;
    }
    if (value[0] == 0 || value[1] == 0)
        return true;
    while (at < f.size() && std::isspace(int(f.at(at))))
        ++at;
    while (at < f.size() && !std::isspace(int(f.at(at))))
        ++at;
    const uint64_t start = at + 1;
    const uint64_t rowBytes = value[0] * (f.at(1) == 'F' ? 3 : 1) * 4;
    return start <= f.size() && value[1] <= (f.size() - start) / rowBytes;
}

// How FreeImage's reader ends on the codes of a run-length coded BMP.
enum class ERleBitmapEnd {
    Opens,          // on its end-of-bitmap code, or (RLE4) its picture's end
    LastRowEndCode, // RLE8: an end-of-line code after the last row, then the end-of-bitmap code
    Fails,          // the reader refuses the file, after it took the picture
};

// The codes of a run-length coded BMP from `at`, walked without their
// pixels as FreeImage's reader reads them. `endCode` receives the offset of
// the end-of-line code that a LastRowEndCode file's last row ends with.
// - RLE8: every code is read until the end-of-bitmap code; the reader fails
//   where the file ends first, an end-of-line or a move (delta) goes below
//   the last row, a run starts right of the row's end (a run from inside
//   the row is cut at it), or pixels as they are run past the row's end.
//   A move right is not bounded: only a run after it is.
// - RLE4: the pixels fill the picture as one line of width x height (a run
//   or pixels as they are run on into the next row, cut at the picture's
//   end); the reader reads until the end-of-bitmap code, the picture's end,
//   a row below the last (an end-of-line or move) or a move past the end,
//   and fails only where the file ends first.
ERleBitmapEnd rleBitmapWalk(const CMappedFile& f, uint64_t at, uint64_t width, uint64_t height, bool fourBits,
                            uint64_t* endCode = nullptr)
{
    const uint64_t size = f.size(), pixels = width * height;
    uint64_t row = 0, x = 0, filled = 0; // filled: RLE4's pixels up to where it writes next
    while (!fourBits || (row < height && filled < pixels)) {
        if (at + 2 > size)
            return ERleBitmapEnd::Fails;
        const unsigned count = f.at(at), code = f.at(at + 1);
        at += 2;
        if (count > 0) { // a run of one value
            const uint64_t room = fourBits ? pixels - filled : width - std::min(x, width);
            if (!fourBits && x > width)
                return ERleBitmapEnd::Fails;
            x += std::min<uint64_t>(count, room);
            filled += std::min<uint64_t>(count, room);
        } else if (code == 0) { // end of the row
            if (++row >= height && !fourBits) {
                if (at + 2 > size || f.at(at) != 0 || f.at(at + 1) != 1)
                    return ERleBitmapEnd::Fails;
                if (endCode)
                    *endCode = at - 2;
                return ERleBitmapEnd::LastRowEndCode;
            }
            x = 0;
            filled = row * width;
        } else if (code == 1) { // end of the bitmap
            return ERleBitmapEnd::Opens;
        } else if (code == 2) { // a move right and down
            if (at + 2 > size)
                return ERleBitmapEnd::Fails;
            x += f.at(at);
            row += f.at(at + 1);
            at += 2;
            if (row >= height && !fourBits)
                return ERleBitmapEnd::Fails;
            filled = row * width + x;
        } else { // pixels as they are, padded to a 16-bit word
            uint64_t n = code;
            if (fourBits)
                n = std::min(n, pixels - filled);
            else if (x > width || n > width - x)
                return ERleBitmapEnd::Fails;
            const uint64_t bytes = fourBits ? (n + 1) / 2 : n;
            at += (bytes + 1) & ~uint64_t(1);
            if (at > size)
                return ERleBitmapEnd::Fails;
            x += n;
            filled += n;
        }
    }
    return ERleBitmapEnd::Opens;
}

// A run-length coded BMP (RLE8, RLE4) whose data start at `at`: its codes
// must be read by FreeImage's reader to its end (rleBitmapWalk): it refuses
// every other file only after it took the picture (23000 x 23000 pixels of
// moves past the last row, at the floor: 8.5 CPU seconds and 527 MB). An
// end-of-bitmap code may leave the rest of the picture empty on purpose;
// the file must meet the coding's floor (CodingHoldsPicture).
bool rleBitmapHoldsRows(const CMappedFile& f, uint64_t at, uint64_t width, uint64_t height, bool fourBits)
{
    const double picture = double(width) * double(height) * (fourBits ? 0.5 : 1.0);
    return CodingHoldsPicture(FIF_BMP, fourBits ? 2 : 1, double(height), picture, double(f.size())) &&
           rleBitmapWalk(f, at, width, height, fourBits) != ERleBitmapEnd::Fails;
}

} // namespace

namespace {

// The bytes of a GIF file beside its first image (the header and global
// colour table aside) that the image library may walk itself.
constexpr uint64_t kGifRest = 64u << 10;

// The runs of clear codes in a GIF image's data sub-blocks (from `from`, up
// to `end`) that only repeat the clear before them, as ranges of the data's
// bytes (its sub-blocks joined) that can be left out. The image library's
// decoder resets its table of strings at every clear code: a run of
// millions of them (a byte and a bit each) cost it seconds for nothing. The
// codes are walked as it reads them (their width growing with its table,
// up to the end code or a code past the table); of a run of clears at the
// least width, whole bytes are left out (8 clears of w bits: w bytes, the
// run's bits repeating so), and every other bit stays as it was.
std::vector<std::pair<uint64_t, uint64_t>> gifRepeatedClears(const CMappedFile& f, uint64_t from, uint64_t end,
                                                              unsigned codeSize)
{
    std::vector<std::pair<uint64_t, uint64_t>> cut;
    if (codeSize < 2 || codeSize > 11)
        return cut;
    const unsigned clear = 1u << codeSize, least = codeSize + 1;
    // The bits [first, last) of repeated clears.
    const auto leaveOut = [&](uint64_t first, uint64_t last) {
        const uint64_t begin = (first + 7) / 8, stop = last / 8;
        const uint64_t n = stop > begin ? (stop - begin) / least * least : 0;
        if (n > 0)
            cut.emplace_back(begin, begin + n);
    };
    unsigned width = least, next = clear + 2;
    bool first = true, afterClear = false; // first: no code since the last clear
    uint64_t at = from, left = 0, index = 0, runStart = 0; // index: data bytes read
    uint32_t buffer = 0;
    unsigned held = 0;
    for (;;) {
        while (held < width) {
            if (left == 0 && (at >= end || (left = f.at(at++)) == 0))
                break;
            buffer |= uint32_t(f.at(at++)) << held;
            held += 8;
            --left;
            ++index;
        }
        if (held < width)
            break;
        const unsigned code = buffer & ((1u << width) - 1);
        const uint64_t start = index * 8 - held; // the code's first bit
        if (afterClear && code == clear) {
            buffer >>= width;
            held -= width;
            continue;
        }
        if (afterClear)
            leaveOut(runStart, start);
        afterClear = false;
        if (code > next || code == clear + 1)
            return cut;
        buffer >>= width;
        held -= width;
        if (code == clear) {
            width = least;
            next = clear + 2;
            first = afterClear = true;
            runStart = start + least;
            continue;
        }
        if (!first && next < 4096 && ++next < 4096 && (next & ((1u << width) - 1)) == 0)
            ++width;
        first = false;
    }
    if (afterClear)
        leaveOut(runStart, index * 8 - held);
    return cut;
}

// The data sub-blocks from `from` to `end` appended to `out` as they are,
// without the data's bytes in `cut` (ranges of the sub-blocks' bytes
// joined, in order); a sub-block left empty so is left out.
void appendSubBlocksWithout(const CMappedFile& f, uint64_t from, uint64_t end,
                            const std::vector<std::pair<uint64_t, uint64_t>>& cut, std::vector<unsigned char>& out)
{
    size_t c = 0;
    uint64_t index = 0;
    for (uint64_t at = from; at < end && f.at(at) != 0; at += 1 + f.at(at)) {
        const size_t length = out.size();
        out.push_back(0);
        for (unsigned i = 0, n = f.at(at); i < n; ++i, ++index) {
            while (c < cut.size() && index >= cut[c].second)
                ++c;
            if (c >= cut.size() || index < cut[c].first)
                out.push_back(static_cast<unsigned char>(f.at(at + 1 + i)));
        }
        if (out.size() == length + 1)
            out.pop_back();
        else
            out[length] = static_cast<unsigned char>(out.size() - length - 1);
    }
    out.push_back(0);
}

} // namespace

EGifRead GifFirstImageAlone(const char* path, std::vector<unsigned char>& bytes)
{
    const CMappedFile f(path);
    if (f.size() < 6 || (!std::equal(f.data(), f.data() + 6, "GIF87a") && !std::equal(f.data(), f.data() + 6, "GIF89a")))
        return EGifRead::AsItIs;
    // The reader's walk of the file as it opens it: the screen's flags and
    // background (the file must hold them), the global colour table, then
    // every block up to the trailer, which the file must hold, each with its
    // sub-blocks, which the file must hold whole.
    if (f.size() < 12)
        return EGifRead::Refused;
    uint64_t at = 13;
    if (f.at(10) & 0x80)
        at += 3ull << ((f.at(10) & 7) + 1);
    const uint64_t screenEnd = at;
    const auto subBlocks = [&f](uint64_t& from) {
        for (;;) {
            if (from >= f.size())
                return false;
            const unsigned n = f.at(from++);
            if (n == 0)
                return true;
            from += n;
        }
    };
    uint64_t control = 0, firstControl = 0, image = 0, imageData = 0, imageEnd = 0;
    for (;;) {
        if (at >= f.size())
            return EGifRead::Refused; // no trailer
        const unsigned block = f.at(at++);
        if (block == 0x3B)
            break;
        if (block == 0x2C) {
            const uint64_t descriptor = at;
            at += 8;
            if (at >= f.size())
                return EGifRead::Refused;
            const unsigned flags = f.at(at++);
            if (flags & 0x80)
                at += 3ull << ((flags & 7) + 1);
            ++at; // the code size
            if (!image) {
                image = descriptor;
                firstControl = control;
                imageData = at;
            }
            control = 0;
        } else if (block == 0x21) {
            if (at >= f.size())
                return EGifRead::Refused;
            if (f.at(at++) == 0xF9)
                control = at;
        } else {
            return EGifRead::Refused;
        }
        if (!subBlocks(at))
            return EGifRead::Refused;
        if (image && !imageEnd)
            imageEnd = at;
    }
    if (!image)
        return EGifRead::Refused;
    // A file of little more than its first image, without runs of clear
    // codes, is read as it is.
    const std::vector<std::pair<uint64_t, uint64_t>> cut = gifRepeatedClears(f, imageData, imageEnd, f.at(imageData - 1));
    if (cut.empty() && f.size() - (imageEnd - image) <= screenEnd + kGifRest)
        return EGifRead::AsItIs;
    // The first image alone: the header and the global colour table; the
    // graphic control that stands last before the image, its four values
    // where the reader takes them (after its first length byte, whatever
    // that says); the image's descriptor, local colour table, code size and
    // data sub-blocks; the trailer.
    bytes.assign(f.data(), f.data() + screenEnd);
    if (firstControl) {
        const unsigned char control4[] = {0x21, 0xF9, 4, 0, 0, 0, 0, 0};
        bytes.insert(bytes.end(), control4, control4 + sizeof control4);
        for (unsigned i = 0; i < 4; ++i)
            bytes[bytes.size() - 5 + i] = static_cast<unsigned char>(f.at(firstControl + 1 + i));
    }
    bytes.push_back(0x2C);
    bytes.insert(bytes.end(), f.data() + image, f.data() + imageData);
    if (cut.empty())
        bytes.insert(bytes.end(), f.data() + imageData, f.data() + imageEnd);
    else
        appendSubBlocksWithout(f, imageData, imageEnd, cut, bytes);
    bytes.push_back(0x3B);
    return EGifRead::FirstImage;
}

bool RleBitmapLastRowEndAsOtherReaders(const char* path, std::vector<unsigned char>& bytes)
{
    const CMappedFile f(path);
    if (f.size() < 54 || f.at(0) != 'B' || f.at(1) != 'M' || f.u32(14, false) < 40)
        return false;
    const int32_t w = int32_t(f.u32(18, false)), h = int32_t(f.u32(22, false));
    const unsigned bits = f.u16(28, false), compression = f.u32(30, false);
    if (w <= 0 || h <= 0 || !((compression == 1 && bits == 8) || (compression == 2 && bits == 4)))
        return false;
    // The codes walked as rleBitmapWalk walks them, up to the end-of-line
    // code that ends the last row (FreeImage's RLE4 reader stops there).
    uint64_t endCode = 0;
    if (bits != 8 || rleBitmapWalk(f, f.u32(10, false), uint64_t(w), uint64_t(h), false, &endCode) !=
                         ERleBitmapEnd::LastRowEndCode)
        return false;
    bytes.assign(f.data(), f.data() + f.size());
    bytes[endCode + 1] = 1; // the end of the bitmap, where the last row ends
    return true;
}

namespace {

// BMP: an uncompressed bitmap (no compression, or bit fields) must hold its
// rows after the headers (or from the offset its file header gives, when
// that lies further on), the last one without the padding to four bytes:
// FreeImage takes the whole bitmap first and leaves empty what the file
// lacks. Run-length coded bitmaps may end early by design, on their
// end-of-bitmap code (see rleBitmapHoldsRows).
bool bitmapLoadable(const CMappedFile& f)
{
    if (f.size() < 26 || f.at(0) != 'B' || f.at(1) != 'M')
        return true;
    const uint64_t header = f.u32(14, false);
    uint64_t width = 0, height = 0, bits = 0, compression = 0;
    if (header == 12) { // OS/2 1.x: 16-bit sides
        width = f.u16(18, false);
        height = f.u16(20, false);
        bits = f.u16(24, false);
    } else if (header >= 40 && f.size() >= 34) {
        const int32_t w = int32_t(f.u32(18, false)), h = int32_t(f.u32(22, false));
        if (w <= 0 || h == 0 || h == INT32_MIN)
            return true; // FreeImage refuses it itself
        width = uint64_t(w);
        height = uint64_t(h < 0 ? -int64_t(h) : int64_t(h));
        bits = f.u16(28, false);
        compression = f.u32(30, false);
    } else {
        return true;
    }
    if (width == 0 || height == 0)
        return true;
    if ((compression == 1 && bits == 8) || (compression == 2 && bits == 4))
        return rleBitmapHoldsRows(f, f.u32(10, false), width, height, bits == 4);
    if (compression != 0 && compression != 3 && compression != 6)
        return true;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return true;
    const uint64_t start = std::max<uint64_t>(14 + header, f.u32(10, false));
    const uint64_t rowBytes = (width * bits + 7) / 8;
    const uint64_t pitch = (rowBytes + 3) & ~uint64_t(3);
    return start <= f.size() && rowBytes <= f.size() - start && height - 1 <= (f.size() - start - rowBytes) / pitch;
}

// The scan lines of `line` bytes (every plane's) that a run-length coded
// PCX file's data after its header fill, of `height`, read as FreeImage
// reads them: a byte with its two high bits set repeats the next byte by
// its low six bits (none of them: 256 times), any other byte is itself; a
// run is cut at the end of its scan line (the rest of it is lost), and the
// next line starts with the next byte.
uint64_t pcxLinesFilled(const CMappedFile& f, uint64_t line, uint64_t height)
{
    const unsigned char* d = f.data();
    const uint64_t size = f.size();
    uint64_t at = 128;
    for (uint64_t y = 0; y < height; ++y)
        for (uint64_t left = line; left > 0;) {
            // Eight bytes at a time while none of them starts a run.
            for (uint64_t word = 0; left >= 8 && size - at >= 8; at += 8, left -= 8) {
                std::memcpy(&word, d + at, 8);
                if ((word & word << 1 & 0x8080808080808080ull) != 0)
                    break;
            }
            if (left == 0)
                break;
            if (at >= size)
                return y;
            const unsigned value = d[at++];
            uint64_t count = 1;
            if ((value & 0xC0) == 0xC0) {
                if (at++ >= size)
                    return y;
                count = (value & 0x3F) == 0 ? 256 : value & 0x3F;
            }
            left -= std::min(left, count);
        }
    return height;
}

// PCX: a scan line's bytes (per plane) must hold the image's width at its
// bits per pixel; FreeImage reads the width's pixels from a line of the
// declared bytes. The data after the 128-byte header must meet its coding's
// floor for the scan lines of every plane (FreeImage takes the picture
// first: a 144-byte file of 23000 x 23000 pixels took 47 CPU seconds and
// 5 GB), and, run-length coded, fill most of them (three quarters):
// FreeImage reads a file that ends early without a word and opens it with
// the lines it lacks black (16 MB of single bytes declaring 23000 x 23000
// pixels opened so, after 2.7 CPU seconds and 527 MB).
bool pcxLoadable(const CMappedFile& f)
{
    if (f.size() < 68 || f.at(0) != 0x0A)
        return true;
    const unsigned bits = f.at(3);
    const uint64_t left = f.u16(4, false), right = f.u16(8, false);
    const uint64_t top = f.u16(6, false), bottom = f.u16(10, false);
    if (right < left || bottom < top)
        return true;
    const uint64_t width = right - left + 1, height = bottom - top + 1;
    const uint64_t line = f.u16(66, false), planes = std::max<unsigned>(f.at(65), 1);
    if (line * 8 < width * bits)
        return false;
    const double coded = f.size() > 128 ? double(f.size() - 128) : 0.0;
    const unsigned coding = f.at(2) == 1 ? kRunLengthCoding : 0;
    return CodingHoldsPicture(FIF_PCX, coding, double(height), double(line * planes) * double(height), coded) &&
           (coding != kRunLengthCoding || 4 * pcxLinesFilled(f, line * planes, height) >= 3 * height);
}

// ICO: FreeImage reads the first icon of the directory. One stored as a
// bitmap (not PNG) is read into a bitmap of its declared size, of 8 bits a
// pixel for a bit count FreeImage has none for, with rows of its declared
// bit count and height; a negative width or height is made positive for the
// bitmap but not for the rows read (a read of gigabytes). The directory
// entry and the bitmap's header must be in the file (FreeImage goes on from
// memory it never wrote), and so must the image (its colour table and rows:
// FreeImage allocates the declared size first, up to gigabytes for a file
// of a few bytes, and leaves what the file lacks empty).
bool iconLoadable(const CMappedFile& f)
{
    // A file too short for the header and one directory entry (an empty one
    // too): FreeImage reads what it lacks from memory it never wrote.
    if (f.size() < 6 + 16)
        return false;
    if (f.u16(0, false) != 0 || f.u16(2, false) != 1 || f.u16(4, false) == 0)
        return true;
    const uint64_t at = f.u32(6 + 12, false);
    // A PNG icon: its image data by the PNG floor.
    if (at + 8 <= f.size() && f.u32(at, true) == 0x89504E47u && f.u32(at + 4, true) == 0x0D0A1A0Au)
        return f.u32(at + 12, true) != 0x49484452u || pngImageHeld(f, at + 8);
    if (at + 40 > f.size())
        return false;
    const int32_t width = int32_t(f.u32(at + 4, false)), height = int32_t(f.u32(at + 8, false));
    const unsigned bits = f.u16(at + 14, false);
    const bool ownDepth = bits <= 8 || bits == 16 || bits == 24 || bits == 32;
    if (width < 0 || height < 0 || !ownDepth)
        return false;
    // The header as FreeImage reads it (40 bytes, whatever its own size), the
    // colour table below 9 bits, the rows of half the height (the other half
    // is the mask, which FreeImage reads only to make an alpha channel).
    const uint64_t colours = bits >= 1 && bits <= 8 ? 4ull << bits : 0;
    const uint64_t pitch = ((uint64_t(width) * bits + 7) / 8 + 3) & ~uint64_t(3);
    return at + 40 + colours + pitch * uint64_t(height / 2) <= f.size();
}

// Commodore 64 Koala: FreeImage reads the picture's 10,001 bytes (after the
// load address 0x6000, when the file starts with it) into a structure on its
// stack that it never cleared: a shorter file gives pixels of whatever the
// stack held.
bool koalaLoadable(const CMappedFile& f)
{
    const bool address = f.size() >= 2 && f.at(0) == 0x00 && f.at(1) == 0x60;
    return f.size() >= (address ? 10003u : 10001u);
}

// Whether FreeImage reads every scanline of a Radiance picture of
// width x height pixels whose data start at `at`, walked as its reader
// reads them without their pixels: scanlines of 8 to 32,767 pixels each
// start with a mark (2, 2, the width) and hold each of the four channels
// in runs (a count above 128, a byte) and copies (a count of 1 to 128, its
// bytes), none of which may pass the channel's end; a scanline without the
// mark starts the rest of the picture flat, four bytes a pixel, as does a
// picture of other widths. FreeImage fails a file that ends before its
// last scanline, a run of a wrong width or count, but only once it took
// the picture (4 MB of runs of filler declaring 8000 x 8000 pixels, at the
// coding's floor, took 3.7 CPU seconds and 755 MB).
bool radianceScanlinesRead(const CMappedFile& f, uint64_t at, uint64_t width, uint64_t height)
{
    const unsigned char* d = f.data();
    const uint64_t size = f.size();
    const auto flat = [&](uint64_t pixels) { return at <= size && pixels <= (size - at) / 4; };
    if (width < 8 || width > 0x7FFF)
        return flat(width * height);
    for (uint64_t y = 0; y < height; ++y) {
        if (at + 4 > size)
            return false;
        if (d[at] != 2 || d[at + 1] != 2 || (d[at + 2] & 0x80))
            return flat(width * (height - y));
        if ((uint64_t(d[at + 2]) << 8 | d[at + 3]) != width)
            return false;
        at += 4;
        for (int channel = 0; channel < 4; ++channel)
            for (uint64_t left = width; left > 0;) {
                if (at + 2 > size)
                    return false;
                const unsigned count = d[at] > 128 ? d[at] - 128 : d[at];
                if (count == 0 || count > left)
                    return false;
                at += d[at] > 128 ? 2 : 1 + count;
                left -= count;
            }
        if (at > size)
            return false;
    }
    return true;
}

// Radiance HDR: FreeImage takes the image size from the line after the
// header's empty line as signed numbers, makes the width positive for its
// bitmap but reads rows of the signed width (a negative one: a read of
// gigabytes into a row). Lines are read as FreeImage reads them, up to 256
// bytes each. A file below its coding's floor is refused (FreeImage takes
// the whole picture first and fails only at its end).
bool radianceLoadable(const CMappedFile& f)
{
    constexpr uint64_t kMaxLine = 256;
    uint64_t at = 0;
    std::array<char, kMaxLine + 1> line{};
    const auto nextLine = [&]() {
        line.fill('\0');
        for (uint64_t i = 0; i < kMaxLine; ++i) {
            if (at >= f.size())
                return false;
            line[i] = char(f.at(at++));
            if (line[i] == '\n')
                return true;
        }
        return false;
    };
    if (!nextLine() || line[0] != '#' || line[1] != '?')
        return true;
    do {
        if (!nextLine())
            return true;
    } while (line[0] != '\0' && line[0] != '\n');
    if (!nextLine())
        return true;
    int height = 0, width = 0;
    if (std::sscanf(line.data(), "-Y %d +X %d", &height, &width) < 2 &&
        std::sscanf(line.data(), "+X %d +Y %d", &height, &width) < 2)
        return true;
    if (width < 0)
        return false;
    if (width == 0 || height <= 0)
        return true; // FreeImage refuses it itself
    // The pixels take at least what their coding needs: FreeImage reads
    // scanlines of 8 to 32,767 pixels run-length coded (a 4-byte mark, then
    // each of the four channels in runs of at most 127 bytes, two bytes a
    // run) when the first one starts with the mark, else the whole picture
    // flat, four bytes a pixel.
    const double w = double(width), h = double(height), coded = double(f.size() - at);
    const bool runs = width >= 8 && width <= 0x7FFF;
    return (CodingHoldsPicture(FIF_HDR, 0, h, 4 * w * h, coded) ||
            (runs && CodingHoldsPicture(FIF_HDR, kRunLengthCoding, h, 4 * w * h, coded))) &&
           radianceScanlinesRead(f, at, uint64_t(width), uint64_t(height));
}

// The entries of a TIFF directory that the checks below look at (the
// TIFF defaults where one is missing), read as the TIFF library reads them:
// the first of a tag given twice (it ignores the others), a value of any
// integer type, signed ones too.
struct STiffEntries {
    uint64_t width = 0, height = 0, bits = 1, samples = 1, planar = 1, compression = 1, photometric = 0xFFFF;
    uint64_t rowsPerStrip = 0xFFFFFFFFu, tileWidth = 0, tileHeight = 0;
    uint64_t stripOffsets = 0, stripCounts = 0, tileOffsets = 0, tileCounts = 0; // their entries
    bool tiled = false;                                                         // a tile side is given
    bool bitsGiven = false, samplesGiven = false;
};

// An integer entry's first value; `fallback` for another type, none, or a
// negative one.
uint64_t tiffNumber(const CTiffLayout& t, uint64_t e, uint64_t fallback)
{
    const CTiffLayout::SValue v = t.Value(e);
    switch (v.type) {
    case 6: return v.count == 0 || !t.Holds(v.at, 1) || int8_t(t.File().at(v.at)) < 0 ? fallback : t.File().at(v.at);
    case 8: case 9: case 17: return t.NumberAt(v, 0, fallback);
    default: return t.FirstNumber(e, fallback);
    }
}

STiffEntries tiffEntries(const CTiffLayout& t, uint64_t dir)
{
    STiffEntries d;
    uint64_t seen = 0; // the tags below met, a bit each
    for (uint64_t i = 0, n = t.Entries(dir); i < n; ++i) {
        const uint64_t e = t.Entry(dir, i);
        const unsigned tag = t.U16(e);
        const int bit = tag >= 256 && tag <= 284 ? int(tag - 256) : tag >= 322 && tag <= 325 ? int(tag - 322 + 29) : -1;
        if (bit < 0 || (seen >> bit & 1))
            continue;
        seen |= uint64_t(1) << bit;
        switch (tag) {
        case 256: d.width = tiffNumber(t, e, d.width); break;
        case 257: d.height = tiffNumber(t, e, d.height); break;
        case 258: d.bits = tiffNumber(t, e, d.bits); d.bitsGiven = true; break;
        case 259: d.compression = tiffNumber(t, e, d.compression); break;
        case 262: d.photometric = tiffNumber(t, e, d.photometric); break;
        case 273: d.stripOffsets = e; break;
        case 277: d.samples = tiffNumber(t, e, d.samples); d.samplesGiven = true; break;
        case 278: d.rowsPerStrip = tiffNumber(t, e, d.rowsPerStrip); break;
        case 279: d.stripCounts = e; break;
        case 284: d.planar = tiffNumber(t, e, d.planar); break;
        case 322: d.tileWidth = tiffNumber(t, e, d.tileWidth); d.tiled = true; break;
        case 323: d.tileHeight = tiffNumber(t, e, d.tileHeight); d.tiled = true; break;
        case 324: d.tileOffsets = e; break;
        case 325: d.tileCounts = e; break;
        default: break;
        }
    }
    return d;
}

// Whether the TIFF library (and so FreeImage) reads the directory's fields
// as the checks below do; a directory it does not open passes (FreeImage
// reads it no more). A file whose fields the two read apart (a side given
// twice, the checks keeping the last of 1 x 1 pixels where the library
// keeps the first of 23000 x 23000; a Compression of a signed type the
// checks took for none) would be judged as another picture than the one
// FreeImage takes: such a file opened as 23000 x 23000 pixels of filler
// after 14 CPU seconds and a gigabyte, and a palette of 4-bit samples, four
// a pixel, its Photometric a signed type, crashed the program. The library
// corrects old-style JPEG files' colour model (RGB read as YCbCr): there,
// the model is its own.
bool tiffReadAlike(const CMappedFile& f, const CTiffLayout& t, uint64_t dir, uint64_t libraryDir)
{
    STiffLibraryFields l;
    if (!TiffLibraryFields(f, libraryDir, l))
        return true;
    const STiffEntries d = tiffEntries(t, dir);
    return d.width == l.width && d.height == l.height && d.compression == l.compression && d.planar == l.planar &&
           (!d.bitsGiven || d.bits == l.bits) && (!d.samplesGiven || d.samples == l.samples) &&
           (d.photometric == 0xFFFF || d.photometric == l.photometric || l.compression == 6) && d.tiled == l.tiled &&
           (!l.tiled || (d.tileWidth == l.tileWidth && d.tileHeight == l.tileHeight));
}

// TIFF: the directories FreeImage decodes (the first page's, and its
// thumbnail's: the next one or the first sub-directory, decoded whole even
// for a load without pixels), as its reader picks a way to read each. Its
// readers of strips (the generic one, the CMYK one) copy planes of samples
// of less than a byte sample by sample, a step of no bytes: they stop on an
// assertion (a crash). The generic one keeps four samples a pixel: 1-bit
// samples, more than four of them, are copied pixel by pixel into a bitmap
// of 4 bits a pixel (the same crash); 4-bit palette indices, four or more a
// pixel, make a bitmap of 16 bits, without the palette it then writes (a
// crash). Its LogLuv reader writes three floats a pixel into a bitmap sized
// by the samples per pixel (fewer than three: written past it). A thumbnail
// is allocated at its declared size without a look at its header first: it
// must not be larger than the program's limit.
bool tiffDirectoryLoadable(const CTiffLayout& t, uint64_t dir, bool thumbnail, unsigned long long maxPixels)
{
    const STiffEntries d = tiffEntries(t, dir);
    const uint64_t bits = d.bits, samples = d.samples, photometric = d.photometric, planar = d.planar;
    const uint64_t width = d.width, height = d.height;
    const bool tiled = d.tiled;
    if (thumbnail && tooManyPixels(width & 0xFFFFFFFFu, height & 0xFFFFFFFFu, maxPixels))
        return false;
    if (photometric == 32845) // LogLuv
        return samples == 3;
    const bool rgba = photometric == 6 || photometric == 8 || photometric == 9 || photometric == 10;
    if (rgba || tiled || bits >= 8)
        return true;
    if (planar == 2)
        return false;
    if (photometric == 3 && bits == 4 && samples >= 4)
        return false;
    return photometric == 5 || bits != 1 || samples <= 4;
}

// A piece of a file: its bytes from `begin` up to `end`.
struct SByteRange {
    uint64_t begin, end;
};

// The bytes of the file that the pieces cover, each byte once (pieces that
// share bytes: 8100 tiles of 64 KB whose offsets all point at the same
// bytes make a 130 KB file of 23000 x 23000 pixels).
uint64_t coveredBytes(std::vector<SByteRange>& pieces)
{
    const auto before = [](const SByteRange& a, const SByteRange& b) { return a.begin < b.begin; };
    if (!std::is_sorted(pieces.begin(), pieces.end(), before))
        std::sort(pieces.begin(), pieces.end(), before);
    uint64_t covered = 0, reached = 0;
    for (const SByteRange& r : pieces) {
        const uint64_t from = std::max(r.begin, reached);
        if (r.end > from)
            covered += r.end - from;
        reached = std::max(reached, r.end);
    }
    return covered;
}

// TIFF: the byte ranges of a directory's strips or tiles, as far as the
// file holds them (a piece of no byte count taken as its first byte).
std::vector<SByteRange> tiffPieceRanges(const CTiffLayout& t, uint64_t dir)
{
    const STiffEntries d = tiffEntries(t, dir);
    const bool tiled = d.tileOffsets != 0;
    const uint64_t offsetsEntry = tiled ? d.tileOffsets : d.stripOffsets;
    const uint64_t countsEntry = tiled ? d.tileCounts : d.stripCounts;
    std::vector<SByteRange> ranges;
    if (offsetsEntry == 0)
        return ranges;
    const CTiffLayout::SValue offsets = t.Value(offsetsEntry);
    const CTiffLayout::SValue counts = countsEntry ? t.Value(countsEntry) : CTiffLayout::SValue();
    if (!t.Holds(offsets.at, offsets.bytes) || (countsEntry && !t.Holds(counts.at, counts.bytes)))
        return ranges;
    const uint64_t size = t.File().size();
    ranges.reserve(size_t(offsets.count));
    for (uint64_t i = 0; i < offsets.count; ++i) {
        const uint64_t at = t.NumberAt(offsets, i, 0);
        const uint64_t bytes = countsEntry && i < counts.count ? t.NumberAt(counts, i, 0) : 0;
        if (at > 0 && at < size)
            ranges.push_back({at, at + std::clamp<uint64_t>(bytes, 1, size - at)});
    }
    return ranges;
}

// TIFF: the strips or tiles of a directory FreeImage decodes. The TIFF
// library and FreeImage take the whole picture first and leave empty what
// the file lacks (a strip of 120 bytes declaring 23000 x 23000 pixels: half
// a gigabyte, and minutes of error messages). The arrays of the pieces'
// offsets and byte counts must lie inside the file (the library reads them
// only once the picture is taken: an array raised from 1 to 595 offsets in
// a 186-byte file took 113 CPU seconds and 7.3 GB), and every strip and
// tile inside the file with the byte count the directory declares;
// uncompressed ones must hold their rows (each strip its rows of the
// image's width, the last one the rows that are left; each tile its whole
// size), and there must be one for every part of the picture, and no two
// may share their bytes; compressed ones must hold it by their coding's
// floor (CodingHoldsPicture), bytes that pieces share counted once (a
// 23000 x 23000 LZW strip of a few bytes would decode into half a gigabyte
// of nothing).
// Uncompressed YCbCr data, whose rows are subsampled, is left to its byte
// counts; compressed, its picture is counted at its least subsampling.
bool tiffPiecesInFile(const CTiffLayout& t, uint64_t dir)
{
    const STiffEntries d = tiffEntries(t, dir);
    const uint64_t width = d.width, height = d.height, bits = d.bits, samples = d.samples, planar = d.planar;
    const uint64_t tileWidth = d.tileWidth, tileHeight = d.tileHeight;
    const bool tiled = d.tileOffsets != 0;
    const uint64_t offsetsEntry = tiled ? d.tileOffsets : d.stripOffsets;
    const uint64_t countsEntry = tiled ? d.tileCounts : d.stripCounts;
    // What the TIFF library refuses itself.
    if (width == 0 || height == 0 || offsetsEntry == 0 || bits == 0 || bits > 64 || samples == 0 || samples > 64 ||
        (tiled && (tileWidth == 0 || tileHeight == 0)))
        return true;
    const CTiffLayout::SValue offsets = t.Value(offsetsEntry);
    const CTiffLayout::SValue counts = countsEntry ? t.Value(countsEntry) : CTiffLayout::SValue();
    if (!t.Holds(offsets.at, offsets.bytes) || (countsEntry && !t.Holds(counts.at, counts.bytes)))
        return false; // the directory points outside the file
    const uint64_t size = t.File().size();
    const uint64_t declared = countsEntry ? std::min(offsets.count, counts.count) : 0;
    for (uint64_t i = 0; i < declared; ++i) {
        const uint64_t at = t.NumberAt(offsets, i, 0), bytes = t.NumberAt(counts, i, 0);
        if (bytes > 0 && (at > size || bytes > size - at))
            return false;
    }
    const bool ycbcr = d.photometric == 6;
    if (ycbcr && d.compression == 1)
        return true;
    // The bytes a row of a piece takes, and the pieces of one plane.
    const uint64_t planes = planar == 2 ? samples : 1;
    const uint64_t pixelBits = bits * (planar == 2 ? 1 : samples);
    const uint64_t pieceWidth = tiled ? tileWidth : width;
    const uint64_t rowBytes = (pieceWidth * pixelBits + 7) / 8;
    const uint64_t rows = tiled ? tileHeight : std::clamp<uint64_t>(d.rowsPerStrip, 1, height);
    const uint64_t across = tiled ? (width + tileWidth - 1) / tileWidth : 1;
    const uint64_t down = (height + rows - 1) / rows;
    if (d.compression != 1) {
        // Compressed pieces: together they must hold the picture by their
        // coding's floor (the bytes the directory declares, or the whole
        // file where it declares none).
        std::vector<SByteRange> pieces;
        pieces.reserve(size_t(declared));
        for (uint64_t i = 0; i < declared; ++i) {
            const uint64_t at = t.NumberAt(offsets, i, 0);
            if (at < size)
                pieces.push_back({at, at + std::min(t.NumberAt(counts, i, 0), size - at)});
        }
        const double packed = declared == 0 ? double(size) : double(coveredBytes(pieces));
        const double pieceRows = double(planes) * double(tiled ? down * rows * across : height);
        // YCbCr at its least subsampling (4 x 4: a sixteenth of the two
        // chroma samples).
        const double least = ycbcr && samples == 3 && planar != 2 ? 0.375 : 1.0;
        const double picture = pieceRows * double(rowBytes) * least;
        return d.compression <= 0xFFFF &&
               CodingHoldsPicture(FIF_TIFF, unsigned(d.compression), pieceRows, picture, packed);
    }
    if (offsets.count / planes / across < down)
        return false; // not a piece for every part of the picture
    std::vector<SByteRange> pieces;
    pieces.reserve(size_t(planes * down * across));
    uint64_t needed = 0;
    for (uint64_t p = 0; p < planes; ++p)
        for (uint64_t y = 0; y < down; ++y)
            for (uint64_t x = 0; x < across; ++x) {
                const uint64_t at = t.NumberAt(offsets, (p * down + y) * across + x, 0);
                const uint64_t pieceRows = tiled ? rows : std::min(rows, height - y * rows);
                if (at > size || pieceRows > (size - at) / rowBytes)
                    return false;
                pieces.push_back({at, at + pieceRows * rowBytes});
                needed += pieceRows * rowBytes;
            }
    // Pieces that share their bytes: each byte of the file holds one pixel's
    // samples.
    return coveredBytes(pieces) >= needed;
}

// TIFF: whether a directory's tiles decode to little more than its picture.
// The TIFF library decodes a tile only whole, the part outside the picture
// too, and FreeImage's readers take a buffer of a whole tile for it: a
// 600 x 600 picture in one 16384 x 16384 tile cost 268 MB and seconds of
// decoding for 360 KB of pixels. Tiles no larger than the picture's sides
// cover less than four times its area, and so does one tile of the whole
// picture (its sides rounded up to multiples of 16) unless it is tiny: the
// tiles' decoded bytes, together, must not pass four times the picture's
// (samples counted at full resolution), unless they stay within the
// walk's scratch (large tiles on a small picture), or the picture is in one
// row of tiles taller than itself, together passing that bound by at most
// four times the scratch (the rows past the picture cost a walk of a few
// tenths of a second where they are zeros at deflate's floor): tiles of
// any height, no wider than the picture, where the first page is read in
// one pass, which decodes only the tiles' rows that hold the picture after
// the walk (an 8192 x 600 RGB picture of 16-bit samples in two 4096 x 4096
// deflate, Zstandard or JPEG tiles; a picture of 1000 rows in one 8192 x
// 8192 tile), but LZMA tiles, whose walk fills the stream's dictionary up
// to the tile; else tiles of at most twice the scratch (a writer's largest
// tile, 4096 x 4096 pixels of four 16-bit samples, 128 MiB): one tile of
// the first page (a 64 x 48 RGB picture of 16-bit samples in one 4096 x
// 4096 deflate tile of 120 KB opens in the image library), which the walk
// decodes through its scratch and the image library in one buffer of the
// tile, or several across where their bytes are the file's (uncompressed:
// the image library reads them a tile at a time). A thumbnail's tiles (of
// at most twice the scratch) get that room only as far as their bytes in
// the file go: their decode may pass those bytes by at most 100 MB, the
// most a load may take beyond what it reads (a file cannot claim more
// bytes than it has). The image library decodes a thumbnail whole beside
// the page on every load, the header's too: a picture of 64 x 48 in one
// 4096 x 4096 deflate tile of 16-bit RGBA (128 MiB decoded, 145 KB in the
// file) cost 150 MB and three CPU seconds to open; 4000 x 600 RGB pixels
// of 16-bit noise in one 4096 x 4096 tile (96 MiB decoded, 14.5 MB in the
// file) open. Strips need no such bound: the library decodes a strip no
// longer than the rows the picture has left, whatever its RowsPerStrip.
bool tiffTilesWithinPicture(const CMappedFile& f, const CTiffLayout& t, uint64_t dir, bool firstPage)
{
    const STiffEntries d = tiffEntries(t, dir);
    if (!d.tiled || d.tileWidth == 0 || d.tileHeight == 0 || d.width == 0 || d.height == 0)
        return true;
    const bool planes = d.planar == 2;
    const double pixelBits = double(d.bits) * double(planes ? 1 : d.samples);
    const auto bytes = [&](uint64_t w, uint64_t h) { return std::ceil(double(w) * pixelBits / 8) * double(h); };
    const double across = std::ceil(double(d.width) / double(d.tileWidth));
    const double down = std::ceil(double(d.height) / double(d.tileHeight));
    const double planeCount = planes ? double(d.samples) : 1;
    const double tiles = planeCount * across * down * bytes(d.tileWidth, d.tileHeight);
    const double scratch = double(kTiffWalkScratch), fourPictures = 4 * planeCount * bytes(d.width, d.height);
    if (tiles <= scratch || tiles <= fourPictures)
        return true;
    if (down != 1 || tiles > fourPictures + 4 * scratch)
        return false;
    const bool withinTwoScratches = bytes(d.tileWidth, d.tileHeight) <= 2 * scratch;
    if (!firstPage) {
        constexpr double kBeyondTheBytesRead = 100e6;
        std::vector<SByteRange> held = tiffPieceRanges(t, dir);
        return withinTwoScratches && (d.compression == 1 || tiles <= kBeyondTheBytesRead + double(coveredBytes(held)));
    }
    // The pass decodes only the tiles' rows that hold the picture (after
    // the walk), whatever a tile's height; but an LZMA tile's walk fills
    // the stream's dictionary, up to the tile, as the bytes come, and a
    // tile wider than the picture too (a 600 x 600 picture in one 16384 x
    // 16384 tile) keeps the bound of twice the scratch.
    constexpr unsigned kLzmaCoding = 34925;
    const bool onePass = TiffReadInOnePass(f);
    if (onePass && d.compression != kLzmaCoding && d.tileWidth <= d.width)
        return true;
    return withinTwoScratches && (d.compression == 1 || planeCount * across == 1 || onePass);
}

// TIFF: whether a directory's values, and those of its EXIF and GPS
// directories, lie in bytes of their own, as a writer puts them: together
// no more than the file holds. The TIFF library and FreeImage take every
// value into memory (the walk's decoders each their directory's): 200
// values of unknown tags, each pointing at the same 8 MB, made an 8 MB file
// of a 256 x 256 picture cost 14-33 CPU seconds and 1.7 GB to open.
bool tiffValuesInBytesOfTheirOwn(const CTiffLayout& t, uint64_t dir)
{
    const uint64_t size = t.File().size();
    if (TiffValueBytes(t, dir) > size)
        return false;
    for (const unsigned tag : {34665u, 34853u})
        if (const uint64_t e = t.Find(dir, tag)) {
            const uint64_t sub = t.FirstNumber(e, 0);
            if (sub != dir && t.DirectoryRead(sub) && TiffValueBytes(t, sub) > size)
                return false;
        }
    return true;
}

// TIFF: whether the thumbnail FreeImage decodes with the first page lies in
// bytes of its own. A first sub-directory that is the first directory
// itself, or a thumbnail whose pieces are the first page's bytes, is the
// picture decoded a second time whole, its memory twice over for the data
// of one (a 100 MP RGB page whose sub-directory pointed at itself took
// 886 MB and 16 CPU seconds to open, the page alone 313 MB and 4).
bool tiffThumbnailInBytesOfItsOwn(const CTiffLayout& t, const STiffDecoded& decoded)
{
    if (decoded.count == 0)
        return true;
    const uint64_t first = decoded.dirs[0];
    if (const uint64_t e = t.Find(first, 330); e && t.FirstNumber(e, 0) == first)
        return false;
    if (decoded.count == 1)
        return true;
    std::vector<SByteRange> page = tiffPieceRanges(t, first);
    const uint64_t pageBytes = coveredBytes(page);
    for (int i = 1; i < decoded.count; ++i) {
        std::vector<SByteRange> thumbnail = tiffPieceRanges(t, decoded.dirs[i]);
        const uint64_t thumbnailBytes = coveredBytes(thumbnail);
        thumbnail.insert(thumbnail.end(), page.begin(), page.end());
        if (coveredBytes(thumbnail) < pageBytes + thumbnailBytes)
            return false;
    }
    return true;
}

// `walkPieces`: the first page's pieces are decoded (TiffPiecesDecode);
// `walkThumbnails`: the thumbnail's, which FreeImage decodes on every load,
// a header load too (a 600 x 600 page whose sub-directory declared
// 23000 x 23000 pixels in a strip of filler at its coding's floor took
// seconds and a gigabyte).
bool tiffLoadable(const CMappedFile& f, unsigned long long maxPixels, bool walkPieces, bool walkThumbnails)
{
    const CTiffLayout t(f);
    // A first directory the TIFF library refuses for its count: refused
    // here, before any entry is looked at.
    if (t.FirstRefused())
        return false;
    const STiffDecoded decoded = TiffDecodedDirectories(t);
    for (int i = 0; i < decoded.count; ++i)
        if (!tiffValuesInBytesOfTheirOwn(t, decoded.dirs[i]) ||
            !tiffReadAlike(f, t, decoded.dirs[i], i == 0 ? 0 : decoded.dirs[i]) ||
            !tiffDirectoryLoadable(t, decoded.dirs[i], i > 0, maxPixels) ||
            !tiffTilesWithinPicture(f, t, decoded.dirs[i], i == 0) ||
            !tiffPiecesInFile(t, decoded.dirs[i]))
            return false;
    if (!tiffThumbnailInBytesOfItsOwn(t, decoded))
        return false;
    // Compressed pieces that meet their floor with filler, or end early. A
    // first page the load reads in one pass (TiffReadInOnePass) is proven
    // by that pass, piece by piece as it fills the picture.
    for (int i = 0; i < decoded.count; ++i)
        if ((i == 0 ? walkPieces : walkThumbnails) && tiffEntries(t, decoded.dirs[i]).compression != 1 &&
            !(i == 0 && TiffReadInOnePass(f)) && !TiffPiecesDecode(f, i == 0 ? 0 : decoded.dirs[i]))
            return false;
    return true;
}

// Dr. Halo CUT: FreeImage's reader goes down a row of its bitmap at each
// line end, without a bound: a file of more line ends than rows before its
// pixels are all there has it write below the bitmap. Packets are walked as
// it reads them (from the 8 bytes of its header on) until it has the
// image's pixels or stops. A file that ends first must hold three quarters
// of its pixels: the reader fails it only after it took the picture (8.5 MB
// of line ends declaring 23000 x 23000 pixels, at the coding's floor: 3
// CPU seconds and 527 MB).
bool cutLoadable(const CMappedFile& f)
{
    if (f.size() < 8)
        return true;
    const uint64_t width = f.u16(0, false), height = f.u16(2, false);
    const uint64_t pixels = width * height;
    // Its lines (a length, runs, an end) after the 6-byte header by the
    // coding's floor.
    if (!CodingHoldsPicture(FIF_CUT, kRunLengthCoding, double(height), double(pixels), double(f.size() - 6)))
        return false;
    uint64_t at = 8, row = 0, x = 0;
    for (uint64_t done = 0; done < pixels;) {
        if (at >= f.size())
            return 4 * done >= 3 * pixels;
        const unsigned packet = f.at(at++);
        if (packet == 0) { // line end, and two bytes FreeImage skips
            ++row;
            x = 0;
            at += 2;
            continue;
        }
        const uint64_t count = packet & 0x7F;
        if (packet & 0x80) {
            if (at++ >= f.size() || x + count > width)
                return true;
        } else if (x + count > width) {
            return true;
        }
        if (count > 0 && row >= height)
            return false;
        if (!(packet & 0x80)) {
            if (at + count > f.size())
                return true;
            at += count;
        }
        x += count;
        done += count;
    }
    return true;
}

// IFF: FreeImage's reader unpacks each row's run-length packets until it
// has the row's bytes and goes on after the end of the file, a packet a
// byte, with what it read last (a no-op count there: it never ends; for a
// large image, seconds): a packed image must hold its rows. For a PBM
// (chunky pixels) it writes a packet whole even where it runs past the row
// (past the bitmap, for the rows at its end). Rows are walked as it reads
// them, with the header (BMHD) last seen before the image data.
bool iffBodyLoadable(const CMappedFile& f)
{
    if (f.size() < 12 || !std::equal(f.data(), f.data() + 4, "FORM"))
        return true;
    const bool chunky = std::equal(f.data() + 8, f.data() + 12, "PBM ");
    if (!chunky && !std::equal(f.data() + 8, f.data() + 12, "ILBM"))
        return true;
    uint64_t width = 0, height = 0, planes = 0;
    unsigned compression = 0;
    const uint64_t end = 8 + uint64_t(f.u32(4, true));
    for (uint64_t at = 12; at != end && at + 8 <= f.size();) {
        const uint32_t id = f.u32(at, true);
        const uint64_t length = f.u32(at + 4, true);
        if (id == 0x424D4844u) { // BMHD
            width = f.u16(at + 8, true);
            height = f.u16(at + 10, true);
            planes = f.at(at + 16) + (f.at(at + 17) & 1);
            if (planes > 8 && planes != 24)
                return true;
            compression = f.at(at + 18);
        } else if (id == 0x424F4459u) { // BODY
            // Stored rows: as they are.
            if (compression == 0 && width > 0 && height > 0 && planes > 0) {
                const uint64_t line = chunky ? (width * (planes > 8 ? 3 : 1) + 1) & ~uint64_t(1)
                                             : (width + 15) / 16 * 2 * planes;
                const double body = double(std::min<uint64_t>(length, f.size() - std::min<uint64_t>(at + 8, f.size())));
                return CodingHoldsPicture(FIF_IFF, 0, double(height), double(line) * double(height), body);
            }
            // FreeImage unpacks a PBM of compression 1 only, an ILBM of any.
            if (width == 0 || height == 0 || (chunky ? compression != 1 : compression == 0))
                return true;
            const uint64_t depth = planes > 8 ? 24 : 8;
            const uint64_t pitch = (width * depth / 8 + 3) & ~uint64_t(3);
            // A PBM row: the bitmap's row rounded to even; an ILBM row: every
            // plane's bits, 16-pixel words.
            const uint64_t line = chunky ? (width * depth / 8 + 1) & ~uint64_t(1) : (width + 15) / 16 * 2 * planes;
            uint64_t from = at + 8;
            for (uint64_t y = 0; y < height; ++y) {
                const uint64_t room = (y + 1) * pitch; // bytes from the row's start to the bitmap's end
                for (uint64_t written = 0; written < line;) {
                    if (from >= f.size())
                        return false;
                    const unsigned count = f.at(from++);
                    uint64_t n = 0;
                    if (count < 128) {
                        // An ILBM copy is cut at the row's end (and the rest
                        // read as the next packet).
                        n = count + 1;
                        from += chunky ? n : std::min(n, line - written);
                    } else if (count > 128) {
                        n = 257 - count;
                        from += 1;
                    }
                    written += n;
                    if (from > f.size() || (chunky && written > room))
                        return false;
                }
            }
            return true;
        }
        at += 8 + length + (length & 1);
    }
    return true;
}

// SGI: FreeImage reads uncompressed channel data a byte at a time and
// takes a read past the end of the file for a zero: a file that ends before
// the data its header declares has it read on, for seconds or minutes,
// nothing.
bool sgiLoadable(const CMappedFile& f)
{
    if (f.size() < 512 || f.u16(0, true) != 474 || f.at(2) != 0 || f.at(3) != 1 || f.u32(104, true) != 0)
        return true;
    const unsigned dimension = f.u16(4, true);
    const uint64_t width = f.u16(6, true);
    const uint64_t height = dimension < 2 ? 1 : f.u16(8, true);
    const uint64_t channels = dimension < 3 ? 1 : f.u16(10, true);
    if (channels < 1 || channels > 4)
        return true;
    return f.size() >= 512 + width * height * channels;
}

// Whether FreeImage reads every row of an SGI file of a byte a sample, run
// length coded, `rows` of them (every channel's) of `width` samples, as its
// reader reads them: from the row's offset in the table after the header,
// packets of a count byte (a byte of 0 skipped, whatever row it ends)
// and one value repeated (below 128) or the count's bytes copied (128 and
// above; 128 alone copies on to the row's end), until the row has its
// samples. FreeImage fails a file whose table or rows run past its end,
// but only once it took the picture.
bool sgiRowsRead(const CMappedFile& f, uint64_t width, uint64_t rows)
{
    const unsigned char* d = f.data();
    const uint64_t size = f.size();
    if (size < 512 || rows > (size - 512) / 4)
        return false;
    for (uint64_t r = 0; r < rows; ++r) {
        uint64_t at = f.u32(512 + 4 * r, true);
        for (uint64_t left = width; left > 0;) {
            if (at >= size)
                return false;
            const unsigned packet = d[at++];
            if (packet == 0)
                continue;
            const uint64_t count = packet == 0x80 ? left : std::min<uint64_t>(left, packet & 0x7F);
            const uint64_t read = packet & 0x80 ? count : 1;
            if (read > size - at)
                return false;
            at += read;
            left -= count;
        }
    }
    return true;
}

// SGI, run-length coded: the file after its header must meet the coding's
// floor for every channel's rows (FreeImage takes the picture first), and
// a file of a byte a sample hold its rows as FreeImage reads them
// (sgiRowsRead: 3.1 MB of zeros declaring 8000 x 8000 pixels of three
// channels, at the coding's floor, took 1.1 CPU seconds and 206 MB).
bool sgiRunsLoadable(const CMappedFile& f)
{
    if (f.size() < 512 || f.u16(0, true) != 474 || f.at(2) != 1 || f.u32(104, true) != 0)
        return true;
    const unsigned dimension = f.u16(4, true), bytes = std::max<unsigned>(f.at(3), 1);
    const double width = f.u16(6, true);
    const double height = dimension < 2 ? 1 : f.u16(8, true);
    const double channels = dimension < 3 ? 1 : std::max<unsigned>(f.u16(10, true), 1);
    return CodingHoldsPicture(FIF_SGI, kRunLengthCoding, height * channels, width * height * channels * bytes,
                              double(f.size() - 512)) &&
           (bytes != 1 || channels > 4 || sgiRowsRead(f, uint64_t(width), uint64_t(height * channels)));
}

// The pixels the LZW codes in the sub-blocks from `at` give (of code size
// `codeSize`, 2..8), counted without writing them: the length of every string
// of the table, up to the end-of-information code, a code the table does
// not hold yet (a decoder stops there), the end of the sub-blocks or the
// picture's pixels, whichever comes first. Whether they give three
// quarters of the picture's pixels at the least: a file whose codes end
// long before its picture does (a stream of zeros of the floor's length:
// the clear code over and over) is damaged; one that ends later opens with
// what it holds, as a truncated GIF does in every reader.
bool gifCodesHoldPicture(const CMappedFile& f, uint64_t at, unsigned codeSize, uint64_t pixels)
{
    const unsigned clear = 1u << codeSize, end = clear + 1;
    std::array<uint32_t, 4096> length{};
    for (unsigned c = 0; c < clear; ++c)
        length[c] = 1;
    unsigned next = clear + 2, bits = codeSize + 1, previous = 4096;
    uint64_t given = 0, left = 0; // left: the bytes left of the sub-block
    uint32_t buffer = 0;
    unsigned held = 0;
    while (given < pixels) {
        while (held < bits) {
            if (left == 0) {
                if (at >= f.size() || (left = f.at(at++)) == 0)
                    return given * 4 >= pixels * 3;
            }
            if (at >= f.size())
                return given * 4 >= pixels * 3;
            buffer |= uint32_t(f.at(at++)) << held;
            held += 8;
            --left;
        }
        const unsigned code = buffer & ((1u << bits) - 1);
        buffer >>= bits;
        held -= bits;
        if (code == clear) {
            next = clear + 2;
            bits = codeSize + 1;
            previous = 4096;
            continue;
        }
        if (code == end || code > next || (code == next && previous == 4096))
            break;
        const uint32_t n = code == next ? length[previous] + 1 : length[code];
        given += n;
        if (previous != 4096 && next < 4096) {
            length[next] = length[previous] + 1;
            if (++next == (1u << bits) && bits < 12)
                ++bits;
        }
        previous = code;
    }
    return given * 4 >= pixels * 3;
}

// GIF: the LZW data of the first image (its sub-blocks, as far as the file
// holds them) must meet the coding's floor for the image's pixels, a byte
// each in FreeImage's bitmap (which it takes first: a 35-byte file of
// 23000 x 23000 pixels whose data ended at once took 60 CPU seconds and
// 7.3 GB). The image is found as FreeImage finds it: after the header and
// the global colour table, extension blocks skipped.
bool gifLoadable(const CMappedFile& f)
{
    if (f.size() < 13 || !std::equal(f.data(), f.data() + 3, "GIF"))
        return true;
    uint64_t at = 13;
    if (f.at(10) & 0x80)
        at += 3ull << ((f.at(10) & 7) + 1);
    // The sub-blocks from `at`: a length byte and its bytes, up to a
    // length of 0; their bytes in the file.
    const auto subBlocks = [&f](uint64_t& from) {
        uint64_t bytes = 0;
        while (from < f.size()) {
            const unsigned n = f.at(from++);
            if (n == 0)
                break;
            bytes += std::min<uint64_t>(n, f.size() - from);
            from += n;
        }
        return bytes;
    };
    while (at < f.size()) {
        const unsigned block = f.at(at++);
        if (block == 0x21) { // an extension: its label, its sub-blocks
            ++at;
            subBlocks(at);
        } else if (block == 0x2C) {
            if (at + 9 > f.size())
                return true;
            const double width = f.u16(at + 4, false), height = f.u16(at + 6, false);
            const unsigned flags = f.at(at + 8);
            at += 9;
            if (flags & 0x80)
                at += 3ull << ((flags & 7) + 1);
            // A code size outside 2..8 is no GIF's (the image library's
            // decoder reads on with it, taking the picture first).
            const unsigned codeSize = f.at(at++);
            if (codeSize < 2 || codeSize > 8)
                return false;
            const uint64_t data = at;
            const double coded = double(subBlocks(at));
            return CodingHoldsPicture(FIF_GIF, 0, height, width * height, coded) &&
                   gifCodesHoldPicture(f, data, codeSize, uint64_t(width) * uint64_t(height));
        } else {
            return true; // the trailer, or what FreeImage refuses itself
        }
    }
    return true;
}

// XPM: FreeImage's reader takes the strings between double quotes after
// the first brace: the values (width, height, colours, characters a
// pixel), a string for each colour and one for each row of pixels. It reads
// a colour's key (its first characters) and a row's pixels at the lengths
// the values declare, past the end of a shorter string (into its heap:
// pixels of whatever lies there), and takes the picture before its rows.
// Every colour string and every row must be there, at least that long.
bool xpmLoadable(const CMappedFile& f)
{
    const std::string_view all(reinterpret_cast<const char*>(f.data()), f.size());
    size_t at = all.find('{');
    if (at == std::string_view::npos)
        return true;
    // The next string; false when the file holds no more.
    const auto next = [&](std::string_view& out) {
        const size_t open = all.find('"', at);
        if (open == std::string_view::npos)
            return false;
        const size_t close = all.find('"', open + 1);
        if (close == std::string_view::npos)
            return false;
        out = all.substr(open + 1, close - open - 1);
        at = close + 1;
        return true;
    };
    std::string_view values;
    if (!next(values))
        return true;
    long long number[4] = {0, 0, 0, 0};
    size_t p = 0;
    for (long long& n : number) {
        while (p < values.size() && std::isspace(static_cast<unsigned char>(values[p])))
            ++p;
        if (p >= values.size() || !std::isdigit(static_cast<unsigned char>(values[p])))
            return true; // FreeImage refuses it itself
        for (; p < values.size() && std::isdigit(static_cast<unsigned char>(values[p])) && n < (1ll << 32); ++p)
            n = n * 10 + (values[p] - '0');
    }
    const long long width = number[0], height = number[1], colours = number[2], cpp = number[3];
    if (width <= 0 || height <= 0 || colours <= 0 || cpp <= 0)
        return true;
    std::string_view row;
    for (long long i = 0; i < colours; ++i)
        if (!next(row) || row.size() < size_t(cpp))
            return false;
    const uint64_t rowLength = uint64_t(width) * uint64_t(cpp);
    for (long long y = 0; y < height; ++y)
        if (!next(row) || row.size() < rowLength)
            return false;
    return true;
}

// The bytes of a PNG image's filtered rows (a filter byte and the samples
// of each), w x h pixels of `pixelBits` bits, as libpng reads them: the
// rows of each of the seven passes of an interlaced image (a pass without
// pixels has no rows).
uint64_t pngFilteredBytes(uint64_t width, uint64_t height, uint64_t pixelBits, bool interlaced)
{
    const auto rows = [&](uint64_t w, uint64_t h) { return w == 0 ? 0 : h * (1 + (w * pixelBits + 7) / 8); };
    if (!interlaced)
        return rows(width, height);
    static constexpr unsigned kPass[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                             {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}}; // x, y, step across, down
    uint64_t bytes = 0;
    for (const auto& p : kPass)
        bytes += rows(width > p[0] ? (width - p[0] + p[2] - 1) / p[2] : 0,
                      height > p[1] ? (height - p[1] + p[3] - 1) / p[3] : 0);
    return bytes;
}

// Whether a PNG image's data (its IDAT chunks from `at`, one after the
// other) give its `needed` bytes of filtered rows as libpng reads them, the
// rows inflated into a window and dropped: every chunk's CRC right, the
// zlib stream (of the window its header declares) without error, not ended
// and not cut short by the end of the chunks or the file before those
// bytes. libpng fails every other file, but only once the image library
// took the picture: 500 KB of filler declaring 23000 x 23000 grey pixels,
// at deflate's floor, cost 3 CPU seconds and 527 MB before they failed.
bool pngDataInflate(const CMappedFile& f, uint64_t at, uint64_t needed)
{
    z_stream z{};
    if (inflateInit2(&z, 0) != Z_OK)
        return true; // no walk without zlib: the memory check decides
    constexpr size_t kWindow = 64u << 10;
    std::unique_ptr<unsigned char[]> window(new (std::nothrow) unsigned char[kWindow]);
    uint64_t given = 0;
    int status = Z_OK;
    bool first = true;
    while (window && status == Z_OK && given < needed && at + 8 <= f.size()) {
        const uint64_t length = f.u32(at, true);
        if (f.u32(at + 4, true) != 0x49444154u) { // IDAT
            if (!first)
                break;
            at += 12 + length;
            continue;
        }
        first = false;
        if (length > f.size() - at - 8 || f.size() - at - 8 - length < 4)
            break;
        const unsigned long crc = crc32_z(crc32_z(0, f.data() + at + 4, 4), f.data() + at + 8, size_t(length));
        if (crc != f.u32(at + 8 + length, true))
            break;
        z.next_in = const_cast<unsigned char*>(f.data() + at + 8);
        for (uint64_t left = length;;) {
            if (z.avail_in == 0) {
                z.avail_in = uInt(std::min<uint64_t>(left, 1u << 30));
                left -= z.avail_in;
            }
            z.next_out = window.get();
            z.avail_out = uInt(std::min<uint64_t>(kWindow, needed - given));
            const uInt before = z.avail_out;
            status = inflate(&z, Z_NO_FLUSH);
            given += before - z.avail_out;
            if (status == Z_BUF_ERROR && z.avail_in == 0)
                status = Z_OK; // no input left: more from the next chunk
            // The chunk's data taken, the window not filled: on to the next.
            if (status != Z_OK || given >= needed || (z.avail_in == 0 && left == 0 && z.avail_out > 0))
                break;
        }
        at += 12 + length;
    }
    inflateEnd(&z);
    return !window || given >= needed;
}

// PNG: the image data (every IDAT chunk's bytes in the file) must hold the
// picture's filtered rows by deflate's floor (CodingHoldsPicture), and
// inflate to them (pngDataInflate). Interlaced pictures take more than the
// rows counted for the floor.
// The PNG image whose header chunk (IHDR) starts at `ihdr`: its image data
// (IDAT) up to its end chunk (IEND) by deflate's floor.
bool pngImageHeld(const CMappedFile& f, uint64_t ihdr)
{
    const uint64_t width = f.u32(ihdr + 8, true), height = f.u32(ihdr + 12, true), depth = f.at(ihdr + 16);
    uint64_t channels = 0;
    switch (f.at(ihdr + 17)) {
    case 0: case 3: channels = 1; break;
    case 2: channels = 3; break;
    case 4: channels = 2; break;
    case 6: channels = 4; break;
    default: return true; // FreeImage refuses it itself
    }
    if (width == 0 || height == 0 || depth == 0 || depth > 16)
        return true;
    double packed = 0.0;
    for (uint64_t at = ihdr; at + 8 <= f.size();) {
        const uint64_t length = f.u32(at, true);
        const uint32_t type = f.u32(at + 4, true);
        if (type == 0x49444154u) // IDAT
            packed += double(std::min<uint64_t>(length, f.size() - at - 8));
        else if (type == 0x49454E44u) // IEND
            break;
        at += 12 + length;
    }
    const double rows = double(height) * double(1 + (width * channels * depth + 7) / 8);
    return CodingHoldsPicture(FIF_PNG, 0, double(height), rows, packed) &&
           pngDataInflate(f, ihdr + 25, pngFilteredBytes(width, height, channels * depth, f.at(ihdr + 20) != 0));
}

bool pngLoadable(const CMappedFile& f)
{
    static const unsigned char kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (f.size() < 33 || !std::equal(kSignature, kSignature + 8, f.data()) || f.u32(12, true) != 0x49484452u)
        return true;
    return pngImageHeld(f, 8);
}

} // namespace

bool TiffStructureLoadable(const char* path, unsigned long long maxPixels, bool walkThumbnails)
{
    // (Directories and thumbnails read: the file's pages as they are read.)
    const CMappedFile f(path, false);
    return f.size() == 0 || tiffLoadable(f, maxPixels, false, walkThumbnails);
}

bool FrameHeaderLoadable(const char* path, FREE_IMAGE_FORMAT fif, unsigned long long maxPixels)
{
    switch (fif) {
    case FIF_DDS: case FIF_RAS: case FIF_IFF: case FIF_MNG: case FIF_JNG: case FIF_WBMP: case FIF_XBM:
    case FIF_J2K: case FIF_JP2: case FIF_TARGA: case FIF_PBM: case FIF_PBMRAW: case FIF_PGM: case FIF_PGMRAW:
    case FIF_PPM: case FIF_PPMRAW: case FIF_PCX: case FIF_PICT: break;
    case FIF_ICO: case FIF_HDR: case FIF_TIFF: case FIF_CUT: case FIF_SGI: case FIF_PFM: case FIF_KOALA: break;
    case FIF_BMP: case FIF_PNG: case FIF_GIF: case FIF_XPM: break;
    case FIF_WEBP: case FIF_EXR: case FIF_RAW: break;
    default: return true;
    }
    // A TIFF file's pages as they are read: its first page's pieces are
    // walked only where the one pass does not read them, and the file may
    // hold many pages beside it.
    const CMappedFile f(path, fif != FIF_TIFF);
    // An empty PICT file too: the reader reads zeros forever.
    if (fif == FIF_PICT)
        return PictBytesLoadable(f.data(), f.size(), maxPixels);
    // Empty ICO and Koala files too: FreeImage reads their headers from
    // memory it never wrote.
    if (fif == FIF_ICO)
        return iconLoadable(f);
    if (fif == FIF_KOALA)
        return koalaLoadable(f);
    if (f.size() == 0)
        return true;
    switch (fif) {
    case FIF_DDS: return ddsLoadable(f, maxPixels);
    case FIF_RAS: return rasterLoadable(f, maxPixels);
    case FIF_IFF: return iffLoadable(f, maxPixels) && iffBodyLoadable(f);
    case FIF_MNG: case FIF_JNG: return mngLoadable(f, maxPixels);
    case FIF_WBMP: return wbmpLoadable(f, maxPixels);
    case FIF_XBM: return xbmLoadable(f, maxPixels);
    case FIF_TARGA: return targaLoadable(f);
    case FIF_PCX: return pcxLoadable(f);
    case FIF_HDR: return radianceLoadable(f);
    case FIF_TIFF: return tiffLoadable(f, maxPixels, true, true);
    case FIF_CUT: return cutLoadable(f);
    case FIF_SGI: return sgiLoadable(f) && sgiRunsLoadable(f);
    case FIF_PBM: case FIF_PBMRAW: case FIF_PGM: case FIF_PGMRAW: case FIF_PPM: case FIF_PPMRAW:
        return anymapLoadable(f);
    case FIF_PFM: return floatmapLoadable(f);
    case FIF_BMP: return bitmapLoadable(f);
    case FIF_PNG: return pngLoadable(f);
    case FIF_GIF: return gifLoadable(f);
    case FIF_XPM: return xpmLoadable(f);
    default: return declaredPictureHeld(f, fif, maxPixels);
    }
}

bool ExrFrameLoadable(const char* path, unsigned long long maxPixels, uint64_t& deepSamples)
{
    deepSamples = 0;
    const CMappedFile f(path);
    return f.size() == 0 || declaredPictureHeld(f, FIF_EXR, maxPixels, &deepSamples);
}
