#include "document/loader/declaredpicture.h"

#include "document/loader/camerawalks.h"
#include "document/loader/exrchunks.h"
#include "document/loader/exrdeep.h"
#include "document/loader/exrdwa.h"
#include "document/loader/exrhuffman.h"
#include "document/loader/loadlimits.h"
#include "document/loader/tiffstructure.h"
#include "document/loader/walkers.h"

#include <Iex.h>
#include <ImfChannelList.h>
#include <ImfChromaticitiesAttribute.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfPartType.h>
#include <ImfInputFile.h>
#include <ImfTiledInputFile.h>
#include <ImfTileDescriptionAttribute.h>
#include <ImfTimeCodeAttribute.h>
#include <ImfVersion.h>

#include <ImathFun.h>

#include <libdeflate.h>

#include <openjpeg.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

uint64_t u32be(const CMappedFile& f, uint64_t at) { return f.u32(at, true); }
unsigned u16be(const CMappedFile& f, uint64_t at) { return f.u16(at, true); }

double ceilDiv(double a, double b) { return b > 0 ? std::ceil(a / b) : 0; }

// OpenJPEG reading a code stream from memory.
struct SOpjSource {
    const unsigned char* data;
    uint64_t size, at;
};

OPJ_SIZE_T opjRead(void* buffer, OPJ_SIZE_T n, void* user)
{
    auto& s = *static_cast<SOpjSource*>(user);
    if (s.at >= s.size)
        return OPJ_SIZE_T(-1);
    n = OPJ_SIZE_T(std::min<uint64_t>(n, s.size - s.at));
    std::memcpy(buffer, s.data + s.at, n);
    s.at += n;
    return n;
}

OPJ_OFF_T opjSkip(OPJ_OFF_T n, void* user)
{
    auto& s = *static_cast<SOpjSource*>(user);
    if (n < 0 && uint64_t(-n) > s.at)
        return -1;
    s.at += uint64_t(n);
    return n;
}

OPJ_BOOL opjSeek(OPJ_OFF_T to, void* user)
{
    if (to < 0)
        return OPJ_FALSE;
    static_cast<SOpjSource*>(user)->at = uint64_t(to);
    return OPJ_TRUE;
}

void opjQuiet(const char*, void*) {}

void opjNoteReduceRefused(const char* message, void* refused)
{
    if (std::strstr(message, "resolutions to remove"))
        *static_cast<bool*>(refused) = true;
}

// Whether OpenJPEG reads every packet of the code stream from `start` to
// `end`: the stream decoded as the image library decodes it (OpenJPEG's
// defaults, strict), but at its lowest resolution. OpenJPEG reads every
// packet header then and passes over the code-blocks of the resolutions it
// drops, refusing junk headers and code-block data that run past their
// tile as the whole decode does, while it takes memory for the lowest
// resolution alone. The whole decode takes the picture's memory at its
// first tile and refuses only at the first tile that fails, which may be
// the last. True where OpenJPEG cannot read the main header (the image
// library refuses the file at once) or where a tile has fewer resolutions
// than the main header declares (no verdict).
bool packetsRead(const CMappedFile& f, uint64_t start, uint64_t end)
{
    SOpjSource source{f.data() + start, end - start, 0};
    opj_stream_t* stream = opj_stream_create(64 * 1024, OPJ_TRUE);
    opj_codec_t* codec = opj_create_decompress(OPJ_CODEC_J2K);
    if (!stream || !codec) {
        if (stream)
            opj_stream_destroy(stream);
        if (codec)
            opj_destroy_codec(codec);
        return true;
    }
    opj_stream_set_user_data(stream, &source, nullptr);
    opj_stream_set_user_data_length(stream, source.size);
    opj_stream_set_read_function(stream, opjRead);
    opj_stream_set_skip_function(stream, opjSkip);
    opj_stream_set_seek_function(stream, opjSeek);
    bool reduceRefused = false;
    opj_set_info_handler(codec, opjQuiet, nullptr);
    opj_set_warning_handler(codec, opjQuiet, nullptr);
    opj_set_error_handler(codec, opjNoteReduceRefused, &reduceRefused);
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    opj_image_t* image = nullptr;
    bool read = true;
    if (opj_setup_decoder(codec, &parameters) && opj_read_header(stream, codec, &image)) {
        OPJ_UINT32 resolutions = 33;
        if (opj_codestream_info_v2_t* info = opj_get_cstr_info(codec)) {
            for (OPJ_UINT32 c = 0; c < info->nbcomps && info->m_default_tile_info.tccp_info; ++c)
                resolutions = std::min(resolutions, info->m_default_tile_info.tccp_info[c].numresolutions);
            opj_destroy_cstr_info(&info);
        }
        if (resolutions >= 1 && resolutions <= 32 &&
            opj_set_decoded_resolution_factor(codec, resolutions - 1))
            read = (opj_decode(codec, stream, image) && opj_end_decompress(codec, stream)) || reduceRefused;
    }
    if (image)
        opj_image_destroy(image);
    opj_destroy_codec(codec);
    opj_stream_destroy(stream);
    return read;
}

// The bit planes OpenJPEG gives the code blocks of a stream's bands, read
// from the marker segments of its main and tile-part headers: a band's
// planes are its exponent and the guard bits less one (QCD, QCC; a derived
// quantization's bands at most the first band's exponent), a region's shift
// (RGN) adds to them, and the decomposition levels (COD, COC) say which
// bands there are. OpenJPEG fails a code block of 31 planes or more only
// where it decodes it, at the full resolution too: its reduced read of the
// packets skips the bands above the lowest resolution, and the whole decode
// meets the block after the picture's memory is taken (the last of 36 tiles
// of 23000 x 23000: 27 CPU seconds and 2.1 GB). A block's planes are its
// band's less the planes its packet header declares missing, so a band of
// 31 planes or more is refused whatever its blocks declare: an encoder of
// samples of up to 16 bits gives a band at most about 24.
class CJpeg2000Planes {
public:
    explicit CJpeg2000Planes(bool wideComponentIndex) : m_componentBytes(wideComponentIndex ? 2 : 1) {}

    // The marker segments from `at` up to `end` (or a start of tile or of
    // its data).
    void Read(const CMappedFile& f, uint64_t at, uint64_t end)
    {
        while (at + 4 <= end && u16be(f, at) != 0xFF90 && u16be(f, at) != 0xFF93 &&
               (u16be(f, at) & 0xFF00) == 0xFF00) {
            const unsigned marker = u16be(f, at);
            const uint64_t length = u16be(f, at + 2), s = at + 4, segmentEnd = std::min(at + 2 + length, end);
            if (length < 2)
                return;
            if (marker == 0xFF52 && s + 5 < segmentEnd) // COD: style, order, layers, transform, levels
                m_levels = std::max<unsigned>(m_levels, f.at(s + 5));
            else if (marker == 0xFF53 && s + m_componentBytes + 1 < segmentEnd) // COC
                m_levels = std::max<unsigned>(m_levels, f.at(s + m_componentBytes + 1));
            else if (marker == 0xFF5C || marker == 0xFF5D)
                quantization(f, s + (marker == 0xFF5D ? m_componentBytes : 0), segmentEnd);
            else if (marker == 0xFF5E && s + m_componentBytes + 1 < segmentEnd) // RGN: style, shift
                m_shift = std::max<unsigned>(m_shift, f.at(s + m_componentBytes + 1));
            at += 2 + length;
        }
    }

    // Whether every band OpenJPEG decodes has fewer than 31 planes.
    bool Decodable() const
    {
        for (unsigned b = 0; b < kBands && b <= 3 * m_levels; ++b)
            if (m_planes[b] + int(m_shift) >= 31)
                return false;
        return true;
    }

private:
    static constexpr unsigned kBands = 97; // 32 levels of three bands and the lowest

    void quantization(const CMappedFile& f, uint64_t s, uint64_t end)
    {
        if (s >= end)
            return;
        const unsigned style = f.at(s) & 0x1F, guard = f.at(s) >> 5;
        const auto planes = [&](unsigned b, unsigned exponent) {
            m_planes[b] = std::max(m_planes[b], int(exponent) + int(guard) - 1);
        };
        if (style == 0) {
            for (unsigned b = 0; b < kBands && s + 1 + b < end; ++b)
                planes(b, f.at(s + 1 + b) >> 3);
        } else if (style == 2) {
            for (unsigned b = 0; b < kBands && s + 3 + 2 * b <= end; ++b)
                planes(b, u16be(f, s + 1 + 2 * b) >> 11);
        } else if (style == 1 && s + 3 <= end) {
            // Derived from the first band: none above its exponent.
            for (unsigned b = 0; b < kBands; ++b)
                planes(b, u16be(f, s + 1) >> 11);
        }
    }

    const unsigned m_componentBytes;
    unsigned m_levels = 0, m_shift = 0;
    int m_planes[kBands] = {};
};

// A JPEG 2000 code stream from `start` to `end`: its size header (SIZ) and
// its tile-parts. Every tile takes a tile-part of its own, at the least its
// start of tile (SOT, 12 bytes) and start of data (SOD, 2); a tile-part that
// runs past the end of the stream, a stream whose last tile-part (of no
// declared length) has no end-of-stream marker, and a tile without a
// tile-part are damaged: the image library would take the whole picture
// first and decode nothing into it. In a picture the loader can take, the
// stream is kept in `p` for the safety check to have its packets read
// (Jpeg2000PacketsRead), once, not at every reading of the header.
EDeclared codeStream(const CMappedFile& f, uint64_t start, uint64_t end, SDeclaredPicture& p)
{
    if (end < start + 42 || u16be(f, start) != 0xFF4F || u16be(f, start + 2) != 0xFF51)
        return EDeclared::Unread;
    const uint64_t lsiz = u16be(f, start + 4), components = u16be(f, start + 40);
    if (components == 0 || components > 16384 || lsiz != 38 + 3 * components || start + 4 + lsiz > end)
        return EDeclared::Unread;
    const uint64_t xsiz = u32be(f, start + 8), ysiz = u32be(f, start + 12);
    const uint64_t xo = u32be(f, start + 16), yo = u32be(f, start + 20);
    const uint64_t tw = u32be(f, start + 24), th = u32be(f, start + 28);
    const uint64_t txo = u32be(f, start + 32), tyo = u32be(f, start + 36);
    if (xsiz <= xo || ysiz <= yo || tw == 0 || th == 0 || txo > xo || tyo > yo)
        return EDeclared::Unread;
    p.width = xsiz - xo;
    p.height = ysiz - yo;
    p.fif = FIF_J2K;
    p.coding = kJpeg2000Coding;
    const double tiles = ceilDiv(double(xsiz - txo), double(tw)) * ceilDiv(double(ysiz - tyo), double(th));
    p.units = tiles;
    p.codedBytes = double(end - start);
    // The image library's bitmap (8 or 16 bits a sample, up to four
    // samples) and the decoder's planes of 32-bit samples beside it.
    const unsigned precision = (f.at(start + 42) & 0x7F) + 1;
    const double pixels = double(p.width) * double(p.height);
    const double bitmap = pixels * double(std::min<uint64_t>(components, 4)) * (precision > 8 ? 2 : 1);
    double planes = 0;
    for (uint64_t c = 0; c < components; ++c) {
        const uint64_t at = start + 42 + 3 * c;
        planes += 4 * ceilDiv(double(p.width), std::max(1u, f.at(at + 1))) *
                  ceilDiv(double(p.height), std::max(1u, f.at(at + 2)));
    }
    p.pictureBytes = bitmap;
    p.decodedBytes = (unsigned long long)std::min(bitmap + planes, 1e19);
    // Too many tiles for the stream's bytes: the floor refuses the file.
    if (tiles * 14 > p.codedBytes)
        return EDeclared::Declared;
    // The main header's marker segments, up to the first tile-part.
    uint64_t at = start + 4 + lsiz;
    CJpeg2000Planes bitPlanes(components > 256);
    bitPlanes.Read(f, at, end);
    while (at + 4 <= end && u16be(f, at) != 0xFF90) {
        if ((u16be(f, at) & 0xFF00) != 0xFF00)
            return EDeclared::Unread;
        at += 2 + u16be(f, at + 2);
    }
    std::vector<bool> seen(size_t(tiles), false);
    uint64_t seenCount = 0;
    while (at + 12 <= end && u16be(f, at) == 0xFF90) {
        const uint64_t tile = u16be(f, at + 4), length = u32be(f, at + 6);
        if (tile >= seen.size())
            return EDeclared::Damaged;
        if (length == 0 && (end < at + 14 || u16be(f, end - 2) != 0xFFD9))
            return EDeclared::Damaged;
        if (length != 0 && (length < 14 || at + length > end))
            return EDeclared::Damaged;
        if (!seen[size_t(tile)]) {
            seen[size_t(tile)] = true;
            ++seenCount;
        }
        bitPlanes.Read(f, at + 12, length == 0 ? end : at + length);
        if (length == 0)
            break;
        at += length;
    }
    if (seenCount != seen.size() || !bitPlanes.Decodable())
        return EDeclared::Damaged;
    if (pixels <= double(SLoadLimits::kMaxPixels)) {
        p.streamStart = start;
        p.streamEnd = end;
    }
    return EDeclared::Declared;
}

EDeclared jpeg2000(const CMappedFile& f, SDeclaredPicture& p)
{
    if (u16be(f, 0) == 0xFF4F)
        return codeStream(f, 0, f.size(), p);
    // A JP2 file: boxes (length, type, an 8-byte length where the first is
    // 1, to the end of the file where it is 0) up to the code stream's.
    for (uint64_t at = 0; at + 8 <= f.size();) {
        uint64_t length = u32be(f, at), header = 8;
        if (length == 1) {
            if (at + 16 > f.size())
                return EDeclared::Unread;
            length = u32be(f, at + 8) << 32 | u32be(f, at + 12);
            header = 16;
        } else if (length == 0) {
            length = f.size() - at;
        }
        if (length < header)
            return EDeclared::Unread;
        if (u32be(f, at + 4) == 0x6A703263u) // jp2c
            return codeStream(f, at + header, std::min<uint64_t>(f.size(), at + std::min(length, f.size())), p);
        if (length > f.size() - at)
            return EDeclared::Unread;
        at += length;
    }
    return EDeclared::Unread;
}

// A WebP bitstream chunk (VP8 or VP8L) at `at`, of `size` bytes declared.
EDeclared webpBitstream(const CMappedFile& f, uint64_t at, SDeclaredPicture& p)
{
    const uint64_t fourcc = u32be(f, at), size = f.u32(at + 4, false), data = at + 8;
    p.fif = FIF_WEBP;
    p.codedBytes = double(std::min<uint64_t>(size, f.size() > data ? f.size() - data : 0));
    if (fourcc == kWebpLossyCoding) {
        // A key frame's tag (3 bytes), start code, 14-bit width and height.
        if (data + 10 > f.size() || (f.at(data) & 1) != 0 || f.at(data + 3) != 0x9D || f.at(data + 4) != 0x01 ||
            f.at(data + 5) != 0x2A)
            return EDeclared::Unread;
        p.width = f.u16(data + 6, false) & 0x3FFF;
        p.height = f.u16(data + 8, false) & 0x3FFF;
        p.units = ceilDiv(double(p.width), 16) * ceilDiv(double(p.height), 16);
    } else if (fourcc == kWebpLosslessCoding) {
        // The signature byte, then 14 bits of width - 1 and of height - 1.
        if (data + 5 > f.size() || f.at(data) != 0x2F)
            return EDeclared::Unread;
        const uint32_t bits = f.u32(data + 1, false);
        p.width = (bits & 0x3FFF) + 1;
        p.height = (bits >> 14 & 0x3FFF) + 1;
        p.units = 0;
    } else {
        return EDeclared::Unread;
    }
    p.coding = unsigned(fourcc);
    p.pictureBytes = 4.0 * double(p.width) * double(p.height);
    return p.width && p.height ? EDeclared::Declared : EDeclared::Unread;
}

// A WebP file: its first image's bitstream, in a simple file the first
// chunk, in an extended one (VP8X) the first VP8 or VP8L chunk, or that of
// its first animation frame (ANMF), the one the image library decodes.
EDeclared webp(const CMappedFile& f, SDeclaredPicture& p)
{
    if (f.size() < 20 || u32be(f, 0) != 0x52494646u || u32be(f, 8) != 0x57454250u)
        return EDeclared::Unread;
    for (uint64_t at = 12; at + 8 <= f.size();) {
        const uint32_t fourcc = u32be(f, at);
        const uint64_t size = f.u32(at + 4, false);
        if (fourcc == kWebpLossyCoding || fourcc == kWebpLosslessCoding)
            return webpBitstream(f, at, p);
        if (fourcc == 0x414E4D46u) { // ANMF: 16 bytes of frame header, then its chunks
            for (uint64_t in = at + 24; in + 8 <= std::min<uint64_t>(f.size(), at + 8 + size);) {
                const uint32_t inner = u32be(f, in);
                if (inner == kWebpLossyCoding || inner == kWebpLosslessCoding)
                    return webpBitstream(f, in, p);
                in += 8 + uint64_t(f.u32(in + 4, false)) + (f.u32(in + 4, false) & 1);
            }
            return EDeclared::Unread;
        }
        at += 8 + size + (size & 1);
    }
    return EDeclared::Unread;
}

// OpenEXR: the first header as OpenEXR reads it (the image library reads
// the file with OpenEXR), from the mapped file. OpenEXR takes an attribute
// of a fixed-size type at its type's size whatever its size field says, and
// takes memory for one of another type by that field (a string, a vector,
// an unknown type) or by its own numbers (a preview's pixels) before it
// reads it: the header is walked first as OpenEXR walks it, and one whose
// values the file does not hold is damaged, before OpenEXR takes memory
// for them.
class CMappedExrStream : public Imf::IStream {
public:
    // `low32`: seeks to the low 32 bits of a place, as the image library's
    // stream does.
    explicit CMappedExrStream(const CMappedFile& f, bool low32 = false)
        : Imf::IStream("mapped file"), m_f(f), m_low32(low32)
    {
    }
    bool read(char c[], int n) override
    {
        if (n < 0 || m_at > m_f.size() || uint64_t(n) > m_f.size() - m_at)
            throw Iex::InputExc("Unexpected end of file.");
        std::memcpy(c, m_f.data() + m_at, size_t(n));
        m_at += uint64_t(n);
        return m_at < m_f.size();
    }
    uint64_t tellg() override { return m_at; }
    void seekg(uint64_t pos) override { m_at = m_low32 ? pos & 0xffffffffu : pos; }

private:
    const CMappedFile& m_f;
    bool m_low32 = false;
    uint64_t m_at = 0;
};

// The bytes OpenEXR reads of a value of a fixed-size type; 0 for another.
uint64_t exrFixedSize(std::string_view type)
{
    static const std::pair<std::string_view, uint64_t> kSizes[] = {
        {"box2i", 16},     {"box2f", 16},   {"chromaticities", 32}, {"compression", 1}, {"double", 8},
        {"envmap", 1},     {"float", 4},    {"int", 4},             {"keycode", 28},    {"lineOrder", 1},
        {"m33f", 36},      {"m33d", 72},    {"m44f", 64},           {"m44d", 128},      {"rational", 8},
        {"tiledesc", 9},   {"timecode", 8}, {"v2i", 8},             {"v2f", 8},         {"v2d", 16},
        {"v3i", 12},       {"v3f", 12},     {"v3d", 24},            {"deepImageState", 1},
    };
    for (const auto& [name, size] : kSizes)
        if (name == type)
            return size;
    return 0;
}

// The end of the string at `at` (its terminating zero) within 255 bytes,
// as OpenEXR reads a name; 0 where there is none in the file.
uint64_t exrNameEnd(const CMappedFile& f, uint64_t at)
{
    for (uint64_t i = at; i < std::min<uint64_t>(at + 255, f.size()); ++i)
        if (f.at(i) == 0)
            return i;
    return 0;
}

// Whether the file holds the values of the attributes of the header at
// `from` as OpenEXR reads them.
bool exrHeaderHeld(const CMappedFile& f, uint64_t from)
{
    for (uint64_t at = from;;) {
        if (at >= f.size())
            return false;
        if (f.at(at) == 0)
            return true;
        const uint64_t nameEnd = exrNameEnd(f, at);
        const uint64_t typeEnd = nameEnd ? exrNameEnd(f, nameEnd + 1) : 0;
        if (!typeEnd || typeEnd + 5 > f.size() || int32_t(f.u32(typeEnd + 1, false)) < 0)
            return false;
        const std::string_view type(reinterpret_cast<const char*>(f.data() + nameEnd + 1), typeEnd - nameEnd - 1);
        const uint64_t value = typeEnd + 5;
        uint64_t bytes = f.u32(typeEnd + 1, false);
        if (type == "chlist") { // names and 16 bytes each, up to an empty name
            uint64_t c = value;
            while (c < f.size() && f.at(c) != 0) {
                const uint64_t end = exrNameEnd(f, c);
                if (!end)
                    return false;
                c = end + 1 + 16;
            }
            bytes = c + 1 - value;
        } else if (type == "preview") { // width, height, four bytes a pixel
            bytes = 8 + 4 * uint64_t(f.u32(value, false)) * f.u32(value + 4, false);
        } else if (const uint64_t fixed = exrFixedSize(type)) {
            bytes = fixed;
        }
        if (value + bytes > f.size())
            return false;
        at = value + bytes;
    }
}

// The channels the image library reads of a file through OpenEXR's
// frame buffer, at one sample a pixel, and the bitmap it makes: a file of
// luminance and chroma (Y, RY, BY) through OpenEXR's RGBA interface, which
// takes subsampled channels; R, G, B (and A) into a bitmap of three (four)
// floats a pixel; a file of one or two channels into one float a pixel.
struct SExrReading {
    bool subsampledRead = false; // a channel it reads subsampled: OpenEXR refuses the frame buffer
    unsigned bytesPerPixel = 16;
};

SExrReading exrReading(const Imf::ChannelList& channels)
{
    SExrReading r;
    unsigned count = 0;
    for (auto c = channels.begin(); c != channels.end(); ++c)
        ++count;
    const bool alpha = channels.findChannel("A") != nullptr;
    const bool chroma = channels.findChannel("Y") && channels.findChannel("RY") && channels.findChannel("BY");
    const bool rgb = channels.findChannel("R") && channels.findChannel("G") && channels.findChannel("B");
    r.bytesPerPixel = count <= 2 ? 4 : alpha ? 16 : 12;
    if (chroma)
        return r;
    for (auto c = channels.begin(); c != channels.end(); ++c) {
        const std::string_view name = c.name();
        const bool read = count <= 2 || (rgb && (name == "R" || name == "G" || name == "B" || name == "A"));
        if (read && (c.channel().xSampling != 1 || c.channel().ySampling != 1))
            r.subsampledRead = true;
    }
    return r;
}

// Lines an OpenEXR chunk holds, by compression.
constexpr unsigned kLines[] = {1, 1, 1, 16, 32, 16, 32, 32, 32, 256};

// The bytes OpenEXR's compositing of deep lines takes a pixel beside the
// flat picture it makes, at the most: some 44 beside its samples (a line of
// 16,777,216 pixels holding none, its counts 16 KB packed, took 700 MB and
// seconds; the part opened alone took 60 MB).
constexpr uint64_t kExrCompositeBytes = 64;

// The channels OpenEXR's compositing reads for the image library, a float
// of each a sample, whatever their type in the file: red, green, blue,
// alpha and the depths (500 x 500 pixels of 32 samples took 20 bytes a
// sample more than of one, of 64 as many again; with a back depth, 24;
// with other channels beside them, 20).
bool exrCompositedChannel(const char* name)
{
    for (const char* c : {"R", "G", "B", "A", "Z", "ZBack"})
        if (std::strcmp(name, c) == 0)
            return true;
    return false;
}

// Whether OpenEXR reads a part as tiles: a file of one part by the tiled
// flag of its version, whatever tile description or type it carries; a part
// of lines of a multi-part file (of flat or deep lines) as lines by its
// type, whatever tile description it carries; another part with a tile
// description.
bool exrTiled(const Imf::Header& h, int version)
{
    if (!Imf::isMultiPart(version))
        return Imf::isTiled(version);
    if (h.hasType() && (h.type() == Imf::SCANLINEIMAGE || h.type() == Imf::DEEPSCANLINE))
        return false;
    return h.hasTileDescription();
}

// An OpenEXR file's first header, read by OpenEXR: its channels,
// compression (ZIP where the header names none, as OpenEXR takes it), data
// window and tiles. The picture as its channels' samples (2 bytes a half, 4
// a float or an unsigned integer); its chunks (of lines or tiles), each of
// which takes at least its offset (8 bytes), its place and its length; the
// memory the image library's bitmap takes. A file of OpenEXR's signature
// whose header OpenEXR does not read, or which has a channel the image
// library reads subsampled (it takes the whole picture before OpenEXR
// refuses its frame buffer), is damaged. The first header itself, and
// where the headers end (the first part's table of chunk offsets), and a
// multi-part file's headers in their order, where asked.
EDeclared openExr(const CMappedFile& f, SDeclaredPicture& p, Imf::Header* first = nullptr,
                  uint64_t* headersEnd = nullptr, std::vector<Imf::Header>* parts = nullptr)
{
    if (f.size() < 8 || f.u32(0, false) != 20000630u)
        return EDeclared::Unread;
    const int version = int(f.u32(4, false));
    const bool multiPart = Imf::isMultiPart(version);
    if (Imf::getVersion(version) != Imf::EXR_VERSION || !Imf::supportsFlags(Imf::getFlags(version)) ||
        !exrHeaderHeld(f, 8))
        return EDeclared::Damaged;
    Imf::Header header;
    uint64_t end = 0;
    try {
        CMappedExrStream stream(f);
        stream.seekg(8);
        int attributesVersion = version;
        header.readFrom(stream, attributesVersion);
        // (The deep flag: a file of one part is deep, and the image library
        // reads it through OpenEXR's compositing where it is of deep lines
        // (refusing deep tiles); a multi-part file holds deep parts, its
        // first part the one the library reads.)
        if (!multiPart && Imf::isNonImage(version) &&
            (Imf::isTiled(version) || !header.hasType() || header.type() != Imf::DEEPSCANLINE))
            return EDeclared::Damaged;
        // (OpenEXR reads a file of one part without the deep flag as an
        // image whatever its type attribute says: a deep type's rules, such
        // as its compressions, do not apply.)
        if (!multiPart && !Imf::isNonImage(version) && header.hasType() && Imf::isDeepData(header.type()))
            header.erase("type");
        header.sanityCheck(Imf::isTiled(version), multiPart);
        end = stream.tellg();
        // A multi-part file: OpenEXR reads every part's header (up to an
        // empty one) before any picture, and every part's table of chunk
        // offsets after them. A header the file does not hold whole is
        // damaged (the image library's reader asked for its bytes past the
        // end of the file forever).
        if (multiPart) {
            // (A first part of deep tiles OpenEXR's reader of flat pictures
            // refuses; one of deep lines it composites into a flat
            // picture, and the walk judges its chunks.)
            if (Imf::isNonImage(version) && header.hasType() && header.type() == Imf::DEEPTILE)
                return EDeclared::Damaged;
            if (parts)
                parts->assign(1, header);
            // The chunk counts of the parts of a type OpenEXR does not know
            // (it sizes another part's table by its lines or tiles, whatever
            // count the part declares; the walk checks those).
            const auto declared = [](const Imf::Header& h) {
                const bool known = h.hasType() && (Imf::isImage(h.type()) || Imf::isDeepData(h.type()));
                return h.hasChunkCount() && !known ? uint64_t(std::max(h.chunkCount(), 0)) : 0;
            };
            uint64_t chunks = declared(header);
            for (;;) {
                if (end >= f.size())
                    return EDeclared::Damaged;
                if (f.at(end) == 0) {
                    ++end;
                    break;
                }
                if (!exrHeaderHeld(f, end))
                    return EDeclared::Damaged;
                Imf::Header part;
                stream.seekg(end);
                part.readFrom(stream, attributesVersion);
                part.sanityCheck(part.hasTileDescription(), true);
                chunks += declared(part);
                end = stream.tellg();
                if (parts)
                    parts->push_back(part);
            }
            if (chunks > (f.size() - end) / 8)
                return EDeclared::Damaged;
        }
    } catch (...) {
        return EDeclared::Damaged;
    }
    const Imath::Box2i& window = header.dataWindow();
    const SExrReading reading = exrReading(header.channels());
    if (reading.subsampledRead)
        return EDeclared::Damaged;
    p.width = uint64_t(int64_t(window.max.x) - window.min.x + 1);
    p.height = uint64_t(int64_t(window.max.y) - window.min.y + 1);
    double samples = 0;
    for (auto c = header.channels().begin(); c != header.channels().end(); ++c)
        samples += (c.channel().type == Imf::HALF ? 2.0 : 4.0) *
                   ceilDiv(double(p.width), c.channel().xSampling) * ceilDiv(double(p.height), c.channel().ySampling);
    const unsigned compression = unsigned(header.compression());
    p.fif = FIF_EXR;
    p.coding = compression;
    p.pictureBytes = samples;
    // (A part of deep lines the image library composites whole: OpenEXR's
    // buffers of the composite come beside the picture.)
    p.composited = Imf::isNonImage(version) && header.hasType() && header.type() == Imf::DEEPSCANLINE;
    const double composite = p.composited ? double(kExrCompositeBytes) : 0.0;
    if (p.composited)
        for (auto c = header.channels().begin(); c != header.channels().end(); ++c)
            if (exrCompositedChannel(c.name()))
                p.compositedSampleBytes += sizeof(float);
    p.decodedBytes =
        (unsigned long long)std::min(double(p.width) * double(p.height) * (reading.bytesPerPixel + composite), 1e19);
    const bool tiled = exrTiled(header, version);
    p.linesPerChunk = tiled ? unsigned(std::max(header.tileDescription().ySize, 1u))
                            : compression < 10 ? kLines[compression] : 1;
    p.units = tiled ? ceilDiv(double(p.width), header.tileDescription().xSize) *
                          ceilDiv(double(p.height), header.tileDescription().ySize)
                    : ceilDiv(double(p.height), compression < 10 ? kLines[compression] : 1);
    p.codedBytes = double(f.size() - std::min<uint64_t>(end, f.size()));
    if (first)
        *first = header;
    if (headersEnd)
        *headersEnd = end;
    return EDeclared::Declared;
}

// A lossless JPEG stream (a DNG file's strip or tile in compression 7),
// walked as the camera library reads it: from its start-of-image marker
// through its frame (SOF3), Huffman tables and scan header to every
// sample's difference code and extra bits. The camera library leaves a
// piece without the marker black and reads past the end of a piece's data
// as zeros, after it took the picture (8 MB of zeros declaring 8000 x 8000
// samples took 25 CPU seconds and 1 GB): a piece whose codes end before its
// samples, or hold a code no table defines, is damaged, as is a file whose
// pieces' frames hold fewer samples than its picture. With restart
// intervals (DRI), the camera library restarts only at the start of a row
// whose first sample begins an interval: it searches on from where its
// reading stopped for the next marker 0xFFD0..0xFFDF, skipping whatever lies
// before it, and reads the row from the bytes after it; an interval's data
// that end before its samples are read as zeros up to the next restart. So
// every interval is walked from its bytes up to its marker, and a piece
// whose marker is missing, or whose interval ends before its samples, is
// damaged (8000 rows of 1 KB of filler, each followed by a marker, took
// 26 CPU seconds and 1 GB). The camera library reads no piece's byte
// count: it reads on from the piece's offset, to a marker past the count
// too, so a piece is walked from its offset to the file's end (`read`: the
// bytes the walk took, marker searches included). A stream of another kind
// (a lossy frame, subsampled components) is left unread, and so are the
// pieces after the file's bytes were walked once (pieces sharing bytes).
enum class ELosslessJpeg { Holds, Damaged, Unread };

ELosslessJpeg losslessJpegPiece(const unsigned char* d, uint64_t n, uint64_t& samples, uint64_t* read = nullptr)
{
    if (n < 4 || d[0] != 0xFF || d[1] != 0xD8)
        return ELosslessJpeg::Damaged;
    // Per table, for every 16-bit window: the code's length (0: no code)
    // and its difference's bit count.
    std::vector<std::pair<uint8_t, uint8_t>> tables[4];
    uint64_t width = 0, height = 0, components = 0;
    unsigned tableOf[4] = {};
    uint64_t restart = 0, at = 2;
    for (;;) {
        if (at + 4 > n || d[at] != 0xFF)
            return ELosslessJpeg::Damaged;
        const unsigned marker = d[at + 1];
        const uint64_t length = (uint64_t(d[at + 2]) << 8) | d[at + 3];
        if (length < 2 || at + 2 + length > n)
            return ELosslessJpeg::Damaged;
        const unsigned char* s = d + at + 4;
        if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2)
            return ELosslessJpeg::Unread;
        if (marker == 0xDD && length >= 4) {
            restart = (uint64_t(s[0]) << 8) | s[1]; // in columns (a sample of each component); 0: none
        } else if (marker == 0xC3) {
            if (length < 8)
                return ELosslessJpeg::Damaged;
            height = (uint64_t(s[1]) << 8) | s[2];
            width = (uint64_t(s[3]) << 8) | s[4];
            components = s[5];
            // Subsampled components: the camera library reads more samples
            // a row than the frame's components (a camera's small RAW).
            for (uint64_t c = 0; c < components && 8 + 3 * c <= length - 2; ++c)
                if (s[7 + 3 * c] != 0x11)
                    return ELosslessJpeg::Unread;
        } else if (marker == 0xC4) {
            for (uint64_t q = 0; q + 17 <= length - 2;) {
                const unsigned id = s[q] & 3;
                unsigned total = 0;
                for (unsigned i = 1; i <= 16; ++i)
                    total += s[q + i];
                if (q + 17 + total > length - 2)
                    return ELosslessJpeg::Damaged;
                auto& t = tables[id];
                t.assign(1u << 16, {0, 0});
                const unsigned char* value = s + q + 17;
                uint32_t code = 0;
                for (unsigned len = 1; len <= 16; ++len, code <<= 1)
                    for (unsigned i = 0; i < s[q + len]; ++i, ++code, ++value) {
                        if (code >= (1u << len))
                            return ELosslessJpeg::Damaged;
                        const uint32_t first = code << (16 - len);
                        for (uint32_t w = 0; w < (1u << (16 - len)); ++w)
                            t[first + w] = {uint8_t(len), *value};
                    }
                q += 17 + total;
            }
        } else if (marker == 0xDA) {
            if (length < 3 || length < 6 + 2u * s[0] || s[0] != components || components == 0 || components > 4)
                return ELosslessJpeg::Damaged;
            for (unsigned c = 0; c < components; ++c)
                tableOf[c] = s[2 + 2 * c] >> 4 & 3;
            at += 2 + length;
            break;
        }
        at += 2 + length;
    }
    if (width == 0 || height == 0)
        return ELosslessJpeg::Damaged;
    for (unsigned c = 0; c < components; ++c)
        if (tables[tableOf[c]].empty())
            return ELosslessJpeg::Damaged;
    // The entropy-coded data, bytes of 0xFF stuffed with a 0, up to the
    // next marker or the piece's end.
    uint64_t bits = 0, used = 0, held = 0;
    unsigned count = 0;
    bool ended = false;
    const auto fill = [&] {
        while (count <= 48) {
            unsigned byte = 0;
            if (!ended && at < n && (d[at] != 0xFF || (at + 1 < n && d[at + 1] == 0))) {
                byte = d[at];
                at += d[at] == 0xFF ? 2 : 1;
                held += 8;
            } else {
                ended = true;
            }
            bits |= uint64_t(byte) << (56 - count);
            count += 8;
        }
    };
    samples = width * height * components;
    for (uint64_t y = 0; y < height; ++y) {
        if (restart != 0 && y > 0 && y * width % restart == 0) {
            while (at + 1 < n && (d[at] != 0xFF || (d[at + 1] & 0xF0) != 0xD0))
                ++at;
            if (at + 1 >= n)
                return ELosslessJpeg::Damaged;
            at += 2;
            bits = used = held = 0;
            count = 0;
            ended = false;
        }
        for (uint64_t i = 0; i < width * components; ++i) {
            fill();
            const auto [len, extra] = tables[tableOf[i % components]][bits >> 48];
            const unsigned take = len + (extra == 16 ? 0 : extra);
            if (len == 0 || extra > 16 || (used += take) > held)
                return ELosslessJpeg::Damaged;
            bits <<= take;
            count -= take;
        }
    }
    if (read)
        *read = at;
    return ELosslessJpeg::Holds;
}

// A DNG file: its main image (NewSubFileType 0, in the first directory or
// one of its sub-directories), its samples and the bytes of its pieces in
// the file. The picture counted as its samples at a bit each; the pieces of a
// sensor in lossless JPEG walked (losslessJpegPiece).
EDeclared dng(const CMappedFile& f, SDeclaredPicture& p)
{
    const CTiffLayout t(f);
    if (!t.Valid() || t.Big() || !t.DirectoryInFile(t.First()) || !t.Find(t.First(), 0xC612)) // DNGVersion
        return EDeclared::Unread;
    std::vector<uint64_t> dirs{t.First()};
    if (const uint64_t e = t.Find(t.First(), 0x014A)) {
        const CTiffLayout::SValue v = t.Value(e);
        for (uint64_t i = 0; i < std::min<uint64_t>(v.count, 64); ++i)
            if (const uint64_t d = t.NumberAt(v, i, 0); t.DirectoryInFile(d))
                dirs.push_back(d);
    }
    for (uint64_t dir : dirs) {
        if (t.Find(dir, 0x00FE) && t.FirstNumber(t.Find(dir, 0x00FE), 1) != 0)
            continue;
        const uint64_t w = t.Find(dir, 0x0100) ? t.FirstNumber(t.Find(dir, 0x0100), 0) : 0;
        const uint64_t h = t.Find(dir, 0x0101) ? t.FirstNumber(t.Find(dir, 0x0101), 0) : 0;
        if (!w || !h)
            continue;
        const uint64_t spp = t.Find(dir, 0x0115) ? t.FirstNumber(t.Find(dir, 0x0115), 1) : 1;
        p.width = w;
        p.height = h;
        p.fif = FIF_RAW;
        p.coding = unsigned(t.Find(dir, 0x0103) ? t.FirstNumber(t.Find(dir, 0x0103), 1) : 1);
        p.units = 0;
        p.pictureBytes = double(w) * double(h) * double(std::max<uint64_t>(spp, 1)) / 8.0;
        // Its strips' or tiles' bytes that lie in the file.
        const bool tiles = t.Find(dir, 0x0144) != 0;
        const uint64_t offsets = t.Find(dir, tiles ? 0x0144 : 0x0111), counts = t.Find(dir, tiles ? 0x0145 : 0x0117);
        double coded = 0;
        uint64_t walked = 0, framed = 0;
        bool lossless = p.coding == 7, every = true;
        if (offsets && counts) {
            const CTiffLayout::SValue o = t.Value(offsets), c = t.Value(counts);
            for (uint64_t i = 0; i < std::min<uint64_t>(o.count, 1u << 20); ++i) {
                const uint64_t at = t.NumberAt(o, i, UINT64_MAX), n = t.NumberAt(c, i, 0);
                if (at < f.size())
                    coded += double(std::min(n, f.size() - at));
                if (!lossless || at >= f.size())
                    continue;
                if (walked > f.size()) {
                    every = false;
                    continue;
                }
                // The camera library reads a piece from its offset on, its
                // byte count unread: to a restart marker past it too.
                uint64_t samples = 0, read = 0;
                const ELosslessJpeg piece = losslessJpegPiece(f.data() + at, f.size() - at, samples, &read);
                if (piece == ELosslessJpeg::Damaged)
                    return EDeclared::Damaged;
                lossless = piece == ELosslessJpeg::Holds;
                framed += samples;
                walked += read;
            }
            if (lossless && every && framed < w * h * std::max<uint64_t>(spp, 1))
                return EDeclared::Damaged;
        }
        p.codedBytes = coded;
        return EDeclared::Declared;
    }
    return EDeclared::Unread;
}

// A camera file of TIFF structure other than DNG (a Canon CR2 file), as
// the camera library reads it: of its directories (CCameraDirectories)
// whose first stream starts a lossless JPEG frame, it takes the one of the
// largest frame for its sensor, of that frame's sides, and decodes the
// directory's last stream on past its byte count, to the end of the file;
// past a marker in its data it reads zeros. 12 MB of zeros after a stream's
// first 23 KB declaring 12000 x 8000 samples opened as a black picture
// after 68 CPU seconds and 1.5 GB. Damaged where that stream's codes end
// before its samples, hold a code no table defines (losslessJpegPiece), or
// frame fewer samples than the sensor's; Unread for every other file (its
// sensor left to the coding's floor).
EDeclared cameraLosslessJpeg(const CMappedFile& f)
{
    const CCameraDirectories t(f);
    // The frame of a directory's first stream: SOF3's lines x columns x
    // components; the sensor's directory the first of the largest.
    uint64_t sensor = 0, largest = 0;
    for (uint64_t d : t.dirs()) {
        const uint64_t e = t.stream(d, true);
        const uint64_t at = e ? t.offset(e) : UINT64_MAX;
        if (at >= f.size() || f.size() - at < 4 || f.at(at) != 0xFF || f.at(at + 1) != 0xD8)
            continue;
        for (uint64_t m = at + 2; m + 10 <= f.size() && f.at(m) == 0xFF && f.at(m + 1) != 0xDA;
             m += 2 + f.u16(m + 2, true)) {
            if (f.at(m + 1) != 0xC3)
                continue;
            const uint64_t samples = uint64_t(f.u16(m + 5, true)) * f.u16(m + 7, true) * f.at(m + 9);
            if (samples > largest) {
                largest = samples;
                sensor = d;
            }
            break;
        }
    }
    if (largest == 0)
        return EDeclared::Unread;
    // The stream decoded: the directory's last, of at least the first's
    // samples (the library leaves the rest of the picture black).
    const uint64_t at = t.offset(t.stream(sensor, false));
    if (at >= f.size())
        return EDeclared::Damaged;
    uint64_t samples = 0;
    const ELosslessJpeg piece = losslessJpegPiece(f.data() + at, f.size() - at, samples);
    return piece == ELosslessJpeg::Damaged || (piece == ELosslessJpeg::Holds && samples < largest)
               ? EDeclared::Damaged
               : EDeclared::Unread;
}

} // namespace

// Whether the directory the camera library took for a sensor in lossless
// JPEG (compression 6, 7 or 99, of the sensor's rows and columns; one of
// CCameraDirectories) has a stream (the last it gives) that starts no JPEG
// stream (its start-of-image marker 0xFFD8). The library leaves such a sensor
// black, after it took the whole picture: 3 MB of filler in a Kodak file
// declaring 6000 x 4000 samples opened black after about 9 CPU seconds
// and 441 MB. A file where no directory is the sensor's is not judged.
bool LosslessJpegSensorUnstarted(const CMappedFile& f, uint64_t rawWidth, uint64_t rawHeight)
{
    const CCameraDirectories t(f);
    if (rawWidth == 0 || rawHeight == 0)
        return false;
    bool found = false;
    for (uint64_t d : t.dirs()) {
        const auto number = [&](unsigned tag) { return t.number(t.find(d, tag), 0); };
        const uint64_t compression = number(0x0103), e = t.stream(d, false);
        if ((compression != 6 && compression != 7 && compression != 99) || number(0x0100) != rawWidth ||
            number(0x0101) != rawHeight || !e)
            continue;
        const uint64_t at = t.offset(e);
        if (at < f.size() && f.size() - at >= 2 && f.at(at) == 0xFF && f.at(at + 1) == 0xD8)
            return false;
        found = true;
    }
    return found;
}

namespace {

// The one row the OpenEXR walk reads every line into: the first channel
// sampled at every pixel (or the first channel), as floats, a step of no
// bytes from line to line. OpenEXR decodes a chunk whole whatever its frame
// buffer holds and skips the channels it does not name, so the walk takes
// no memory of its own beyond a row: a band of every channel's floats was
// as large as a chunk (a tile as tall as the picture: the whole picture).
struct SExrRow {
    std::unique_ptr<float[]> row;
    Imf::FrameBuffer frame;
};

bool exrRowFrame(const Imf::Header& header, SExrRow& r)
{
    const Imf::ChannelList& channels = header.channels();
    auto c = channels.begin();
    for (auto k = channels.begin(); k != channels.end(); ++k)
        if (k.channel().xSampling == 1 && k.channel().ySampling == 1) {
            c = k;
            break;
        }
    if (c == channels.end())
        return false;
    const Imath::Box2i& window = header.dataWindow();
    const int xs = std::max(c.channel().xSampling, 1), ys = std::max(c.channel().ySampling, 1);
    const int64_t first = Imath::divp(window.min.x, xs), last = Imath::divp(window.max.x, xs);
    r.row.reset(new (std::nothrow) float[size_t(last - first + 1)]);
    if (!r.row)
        return false;
    char* base = reinterpret_cast<char*>(r.row.get()) - first * int64_t(sizeof(float));
    r.frame.insert(c.name(), Imf::Slice(Imf::FLOAT, base, sizeof(float), 0, xs, ys));
    return true;
}

// The bands of lines `first`, `first + step`, ... of an OpenEXR file's
// data window (`band` lines each, whole chunks) read by OpenEXR into one
// row, until one fails or another walker found one that did. A tiled file
// is read tile by tile (its rows of tiles `first`, `first + step`, ...):
// read by lines, OpenEXR takes a whole row of tiles first.
bool walkExrBands(const CMappedFile& f, bool tiled, int band, int first, int step, std::atomic<bool>& failed,
                  bool low32 = false)
{
    try {
        CMappedExrStream stream(f, low32);
        SExrRow r;
        if (tiled) {
            Imf::TiledInputFile in(stream, 1);
            if (!exrRowFrame(in.header(), r))
                return false;
            in.setFrameBuffer(r.frame);
            const int across = in.numXTiles(0), down = in.numYTiles(0);
            for (int y = first; y < down; y += step) {
                if (failed.load(std::memory_order_relaxed))
                    return true;
                in.readTiles(0, across - 1, y, y, 0, 0);
            }
            return true;
        }
        Imf::InputFile in(stream, 1);
        if (!exrRowFrame(in.header(), r))
            return false;
        in.setFrameBuffer(r.frame);
        const Imath::Box2i window = in.header().dataWindow();
        for (int64_t y0 = int64_t(window.min.y) + int64_t(first) * band; y0 <= window.max.y;
             y0 += int64_t(step) * band) {
            if (failed.load(std::memory_order_relaxed))
                return true;
            const int64_t y1 = std::min<int64_t>(y0 + band - 1, window.max.y);
            in.readPixels(int(y0), int(y1));
        }
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

namespace {

// The chunks of an OpenEXR file of one part, every channel sampled at
// every pixel: its lines, or the tiles of its first level of a file of one
// level.
struct SExrChunks {
    uint64_t table = 0; // where its offsets begin
    int64_t minX = 0, maxX = 0, minY = 0, maxY = 0;
    bool tiled = false;
    uint64_t across = 1, down = 1; // a chunk's pixels at most (a tile's sides; the width and a chunk's lines)
    uint64_t columns = 1;          // tiles across (1 for lines)
    uint64_t chunks = 0;
    uint64_t pixelBytes = 0; // of every channel, as the file holds a pixel
    uint64_t lineBytes = 0;  // of the longest line (the codec's buffer holds `down` of them)
    std::vector<int> types;  // the channels' types, in the file's order
    std::vector<std::pair<int64_t, int64_t>> sampling; // lines: each channel's x and y sampling
    Imf::Compression compression = Imf::ZIP_COMPRESSION;
    SExrDwaCodec dwa; // DWAA, DWAB: what OpenEXR's codec is made for
    std::vector<uint64_t> found; // the chunks' offsets where OpenEXR looked for them itself
    uint64_t lead = 0;           // a multi-part file's: its chunks' part number before their header

    uint64_t bufferBytes() const { return down * lineBytes; }
    uint64_t head() const { return lead + (tiled ? 20 : 8); } // a chunk's bytes before its data
    uint64_t at(uint64_t c, const CMappedFile& f) const
    {
        if (!found.empty())
            return found[c];
        return f.u32(table + 8 * c, false) | uint64_t(f.u32(table + 8 * c + 4, false)) << 32;
    }
};

// What the walk by coded bytes found of an OpenEXR file's chunks: all of
// them hold, one fails where OpenEXR's codec fails too, or the file is left
// to OpenEXR (not of the walk's kind, or a chunk OpenEXR may read
// otherwise).
enum class EExrChunks { Hold, Fail, Unread };

// The levels of a tiled file as OpenEXR counts them (its offset table
// holds their tiles level by level, the first level first).
struct SExrLevels {
    Imf::TileDescription t;
    uint64_t w = 0, h = 0;
    unsigned xLevels = 1, yLevels = 1;

    SExrLevels(const Imf::TileDescription& d, uint64_t width, uint64_t height) : t(d), w(width), h(height)
    {
        if (t.mode == Imf::MIPMAP_LEVELS)
            xLevels = yLevels = log2(std::max(w, h)) + 1;
        else if (t.mode == Imf::RIPMAP_LEVELS) {
            xLevels = log2(w) + 1;
            yLevels = log2(h) + 1;
        }
    }
    unsigned log2(uint64_t n) const
    {
        const bool up = t.roundingMode == Imf::ROUND_UP;
        unsigned r = 0;
        for (uint64_t v = 1; up ? v < n : v * 2 <= n; v *= 2)
            ++r;
        return r;
    }
    static uint64_t levelSize(uint64_t size, unsigned l, bool up)
    {
        uint64_t s = size >> std::min(l, 63u);
        if (up && l < 64 && (s << l) < size)
            ++s;
        return std::max<uint64_t>(s, 1);
    }
    uint64_t across(unsigned l) const
    {
        return (levelSize(w, l, t.roundingMode == Imf::ROUND_UP) + t.xSize - 1) / t.xSize;
    }
    uint64_t down(unsigned l) const
    {
        return (levelSize(h, l, t.roundingMode == Imf::ROUND_UP) + t.ySize - 1) / t.ySize;
    }
    uint64_t tiles() const
    {
        uint64_t n = 0;
        if (t.mode == Imf::ONE_LEVEL)
            n = across(0) * down(0);
        else if (t.mode == Imf::MIPMAP_LEVELS)
            for (unsigned l = 0; l < xLevels; ++l)
                n += across(l) * down(l);
        else
            for (unsigned ly = 0; ly < yLevels; ++ly)
                for (unsigned lx = 0; lx < xLevels; ++lx)
                    n += across(lx) * down(ly);
        return n;
    }
    // Whether OpenEXR takes a tile of this place and level as one of the
    // file's (a mipmap level is named by its x level alone).
    bool holds(int32_t dx, int32_t dy, int32_t lx, int32_t ly) const
    {
        if (dx < 0 || dy < 0 || lx < 0 || ly < 0)
            return false;
        if (t.mode == Imf::ONE_LEVEL && (lx != 0 || ly != 0))
            return false;
        if (unsigned(lx) >= xLevels || unsigned(ly) >= yLevels)
            return false;
        const unsigned rows = t.mode == Imf::RIPMAP_LEVELS ? unsigned(ly) : unsigned(lx);
        return uint64_t(dx) < across(unsigned(lx)) && uint64_t(dy) < down(rows);
    }
};

// The codings whose chunks are judged by their coded bytes.
bool exrCodingJudged(Imf::Compression c)
{
    return c == Imf::RLE_COMPRESSION || c == Imf::ZIPS_COMPRESSION || c == Imf::ZIP_COMPRESSION ||
           c == Imf::PXR24_COMPRESSION || c == Imf::B44_COMPRESSION || c == Imf::B44A_COMPRESSION ||
           c == Imf::PIZ_COMPRESSION || c == Imf::DWAA_COMPRESSION || c == Imf::DWAB_COMPRESSION;
}

// The samples of a channel of sampling `s` in the pixels a..b (those at a
// multiple of s).
uint64_t exrSamples(int64_t s, int64_t a, int64_t b)
{
    const auto below = [s](int64_t v) { return v >= 0 ? v / s : -((-v + s - 1) / s); };
    return uint64_t(below(b) - below(a - 1));
}

// The pixels of chunk `c` (its first column and line, its pixels across and
// down) and its channels' samples there (each channel's at the multiples of
// its sampling): the bytes OpenEXR's codec decodes it to.
struct SExrChunkPixels {
    int64_t x = 0, y = 0;
    uint64_t across = 0, down = 0;
};

uint64_t exrChunkSamples(const SExrChunks& l, uint64_t c, SExrChunkPixels& px, std::vector<SExrChunkChannel>& channels)
{
    px.x = l.minX + int64_t(c % l.columns * l.across);
    px.y = l.minY + int64_t(c / l.columns * l.down);
    px.across = uint64_t(std::min<int64_t>(int64_t(l.across), l.maxX - px.x + 1));
    px.down = uint64_t(std::min<int64_t>(int64_t(l.down), l.maxY - px.y + 1));
    channels.resize(l.types.size());
    uint64_t bytes = 0;
    for (size_t i = 0; i < channels.size(); ++i) {
        SExrChunkChannel& k = channels[i];
        k.type = l.types[i];
        k.across = px.across;
        k.down = px.down;
        if (!l.sampling.empty()) {
            k.across = exrSamples(l.sampling[i].first, px.x, px.x + int64_t(px.across) - 1);
            k.down = exrSamples(l.sampling[i].second, px.y, px.y + int64_t(px.down) - 1);
        }
        bytes += k.across * k.down * (k.type == Imf::HALF ? 2 : 4);
    }
    return bytes;
}

// Whether the chunks `first`, `first + step`, ... decode as OpenEXR's codec
// decodes them (ExrRleChunk, ExrZlibChunk, ExrB44Chunk, ExrPizChunk, ExrDwaChunk): each where the
// offset table points, of its first line (its tile's place) and of a length
// within the file and the codec's buffer; one of as many bytes as its
// pixels or more is held as stored. A chunk missing (offset 0), elsewhere, of another place, or
// of a length of 0, past the file or past the codec's buffer fails (OpenEXR
// throws, or reads what the file does not hold; its writer makes none), and
// so does one whose outcome in OpenEXR is undefined (and sets `undefined`).
// Until one fails (a chunk the walk could not judge sets `unsure`) or
// another walker found one that did.
bool judgeExrChunks(const CMappedFile& f, const SExrChunks& l, uint64_t first, uint64_t step,
                    std::atomic<bool>& failed, std::atomic<bool>& unsure, std::atomic<bool>& undefined)
{
    const uint64_t bufferBytes = l.bufferBytes();
    const bool zlib = l.compression == Imf::ZIP_COMPRESSION || l.compression == Imf::ZIPS_COMPRESSION ||
                      l.compression == Imf::PXR24_COMPRESSION;
    // Chunks over kExrWalkBand are inflated a window at a time.
    const uint64_t scratchBytes = zlib && bufferBytes <= kExrWalkBand ? bufferBytes : 0;
    std::unique_ptr<unsigned char[]> scratch(scratchBytes ? new (std::nothrow) unsigned char[size_t(scratchBytes)] : nullptr);
    std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> inflater(
        zlib ? libdeflate_alloc_decompressor() : nullptr, libdeflate_free_decompressor);
    const auto leave = [&unsure] {
        unsure.store(true);
        return false;
    };
    if ((scratchBytes && !scratch) || (zlib && !inflater))
        return leave();
    std::vector<SExrChunkChannel> channels;
    for (uint64_t c = first; c < l.chunks && !failed.load(std::memory_order_relaxed); c += step) {
        // The chunk's pixels, and the header OpenEXR expects of it.
        const uint64_t dx = c % l.columns, dy = c / l.columns;
        SExrChunkPixels px;
        const uint64_t bytes = exrChunkSamples(l, c, px, channels);
        const uint64_t at = l.at(c, f), head = l.head();
        if (at == 0 || at > f.size() || f.size() - at < head)
            return false;
        // (Of a multi-part file: the first part's, 0.)
        if (l.lead && f.u32(at, false) != 0)
            return false;
        const uint64_t place = at + l.lead;
        if (l.tiled ? f.u32(place, false) != dx || f.u32(place + 4, false) != dy || f.u32(place + 8, false) != 0 ||
                          f.u32(place + 12, false) != 0
                    : int32_t(f.u32(place, false)) != px.y)
            return false;
        const int32_t packed = int32_t(f.u32(at + head - 4, false));
        if (packed <= 0 || uint64_t(packed) > f.size() - at - head || uint64_t(packed) > bufferBytes)
            return false;
        if (uint64_t(packed) >= bytes)
            continue;
        const unsigned char* data = f.data() + at + head;
        EExrChunk judged = EExrChunk::Unsure;
        switch (l.compression) {
        case Imf::RLE_COMPRESSION: judged = ExrRleChunk(data, size_t(packed), bufferBytes); break;
        case Imf::ZIPS_COMPRESSION:
        case Imf::ZIP_COMPRESSION:
            judged = ExrZlibChunk(data, size_t(packed), bytes, bufferBytes, false, inflater.get(), scratch.get(),
                                  scratchBytes);
            break;
        case Imf::PXR24_COMPRESSION:
            judged = ExrZlibChunk(data, size_t(packed), ExrPxr24Bytes(channels), bufferBytes, true, inflater.get(),
                                  scratch.get(), scratchBytes);
            break;
        case Imf::B44_COMPRESSION:
        case Imf::B44A_COMPRESSION: judged = ExrB44Chunk(data, size_t(packed), channels); break;
        case Imf::PIZ_COMPRESSION: judged = ExrPizChunk(data, size_t(packed), channels); break;
        case Imf::DWAA_COMPRESSION:
        case Imf::DWAB_COMPRESSION: judged = ExrDwaChunk(data, size_t(packed), l.dwa, channels); break;
        default: break;
        }
        if (judged == EExrChunk::Unsure)
            return leave();
        if (judged == EExrChunk::Undefined)
            undefined.store(true);
        if (judged != EExrChunk::Holds)
            return false;
    }
    return true;
}

// What OpenEXR's DWA codec of the file is made for (the chunks' lines,
// the longest line of a chunk, the data window's width; the channels are
// SExrChunks'), with the classes of the first chunk that sorts its
// channels.
void exrDwaCodec(const CMappedFile& f, SExrChunks& l)
{
    l.dwa.windowWidth = uint64_t(l.maxX - l.minX + 1);
    l.dwa.lines = l.down;
    l.dwa.lineBytes = l.lineBytes;
    const uint64_t head = l.head();
    std::vector<SExrChunkChannel> channels;
    for (uint64_t c = 0; c < l.chunks; ++c) {
        const uint64_t at = l.at(c, f);
        if (at == 0 || at > f.size() || f.size() - at < head)
            continue;
        const int32_t packed = int32_t(f.u32(at + head - 4, false));
        SExrChunkPixels px;
        const uint64_t bytes = exrChunkSamples(l, c, px, channels);
        // (A chunk of its pixels' bytes or more is stored as it is.)
        if (packed > 0 && uint64_t(packed) <= f.size() - at - head && uint64_t(packed) < bytes &&
            ExrDwaClasses(f.data() + at + head, size_t(packed), l.dwa, l.dwa.classes))
            return;
    }
}

// Where OpenEXR looks for the chunks itself, an entry of the offset table
// being 0 (as its writer leaves the table until the file is closed): it
// reads the chunks' headers one after the other from the table's end, as
// many as the table's entries, and takes the n-th chunk as the n-th line
// chunk of the file's line order (from the bottom up unless increasing), a
// tile as the tile its header names. It stops at a negative length or a
// tile of no place in the file; the entries it did not find keep the
// table's value. It skips a chunk's bytes through the stream the image
// library gives it, which tells OpenEXR after every whole read that no more
// can be read: OpenEXR's skip ends after the first 1024 bytes of a larger
// chunk, and the next header is read there (and taken as a chunk, as long
// as its length is not negative and its bytes, or 1024 of them, lie in
// the file). A header or bytes past the file's end end the search too (the
// stream fails there). `l.found` holds the first level's offsets then.
void exrChunksFound(const CMappedFile& f, SExrChunks& l, uint64_t entries, Imf::LineOrder order,
                    const SExrLevels& levels)
{
    l.found.resize(size_t(l.chunks));
    for (uint64_t c = 0; c < l.chunks; ++c)
        l.found[c] = f.u32(l.table + 8 * c, false) | uint64_t(f.u32(l.table + 8 * c + 4, false)) << 32;
    const uint64_t head = l.tiled ? 20 : 8;
    uint64_t at = l.table + 8 * entries;
    const auto i32 = [&f](uint64_t o) { return int32_t(f.u32(o, false)); };
    for (uint64_t i = 0; i < entries; ++i) {
        if (at > f.size() || f.size() - at < head)
            break;
        const int32_t packed = i32(at + head - 4);
        const uint64_t skipped = std::min<uint64_t>(uint64_t(std::max(packed, 0)), 1024);
        if (packed < 0 || skipped > f.size() - at - head)
            break;
        if (!l.tiled) {
            l.found[order == Imf::INCREASING_Y ? i : l.chunks - 1 - i] = at;
        } else {
            const int32_t dx = i32(at), dy = i32(at + 4), lx = i32(at + 8), ly = i32(at + 12);
            if (!levels.holds(dx, dy, lx, ly))
                break;
            if (lx == 0 && (ly == 0 || levels.t.mode == Imf::MIPMAP_LEVELS))
                l.found[uint64_t(dy) * l.columns + uint64_t(dx)] = at;
        }
        at += head + skipped;
    }
}

// Where the image library has OpenEXR read the chunks of a file of one
// part: its stream seeks to the low 32 bits of an offset. A tile is read
// where its offset points. Lines are read in the file's line order (from
// the bottom up unless increasing): OpenEXR seeks to the first chunk's
// offset alone and reads every next chunk where the one before ends,
// whatever the table holds for it (it only fails where that entry is 0).
// Luminance and chroma, read through OpenEXR's RGBA interface a few lines
// at a time, are read so too when increasing; in another order, some
// chunks are read where their offsets point, others where the one before
// ends: such a file is read only where the two places are one for every
// chunk (0 from the first that differs: the walk fails there). `l.found`
// holds the places then (0 from the chunk where the read fails on: the
// walk fails there too).
void exrChunksRead(const CMappedFile& f, SExrChunks& l, Imf::LineOrder order, bool luminanceChroma)
{
    std::vector<uint64_t> read(size_t(l.chunks), 0);
    const auto low = [](uint64_t offset) { return offset & 0xffffffffu; };
    if (l.tiled) {
        for (uint64_t c = 0; c < l.chunks; ++c)
            read[c] = low(l.at(c, f));
    } else {
        const bool up = order == Imf::INCREASING_Y;
        uint64_t at = low(l.at(up ? 0 : l.chunks - 1, f));
        for (uint64_t i = 0; i < l.chunks; ++i) {
            const uint64_t c = up ? i : l.chunks - 1 - i;
            if (l.at(c, f) == 0 || (luminanceChroma && !up && low(l.at(c, f)) != at))
                break;
            read[c] = at;
            if (at == 0 || at > f.size() || f.size() - at < 8)
                break;
            const int32_t packed = int32_t(f.u32(at + 4, false));
            if (packed <= 0 || uint64_t(packed) > f.size() - at - 8)
                break;
            at += 8 + uint64_t(packed);
        }
    }
    l.found = std::move(read);
}

// The bytes of the longest line of a file of subsampled channels, as
// OpenEXR sizes its codec's buffer by it (a channel adds its samples to the
// lines at a multiple of its y sampling). False where the lines' pattern
// is too long to walk.
bool exrLongestLine(SExrChunks& l)
{
    int64_t period = 1;
    for (const auto& s : l.sampling) {
        int64_t a = period, b = s.second;
        while (b) {
            a %= b;
            std::swap(a, b);
        }
        period = period / a * s.second;
        if (period > (1 << 20))
            return false;
    }
    l.lineBytes = 0;
    for (int64_t y = l.minY; y <= std::min(l.maxY, l.minY + period - 1); ++y) {
        uint64_t bytes = 0;
        for (size_t i = 0; i < l.sampling.size(); ++i)
            if (exrSamples(l.sampling[i].second, y, y) == 1)
                bytes += exrSamples(l.sampling[i].first, l.minX, l.maxX) * (l.types[i] == Imf::HALF ? 2 : 4);
        l.lineBytes = std::max(l.lineBytes, bytes);
    }
    return true;
}

// What OpenEXR's multi-part reader makes of a file's tables of chunk
// offsets for its first part (the part the image library reads): the table
// as it stands, the chunks it found itself (a table entry being 0), or a
// file it refuses.
enum class EExrParts { Tabled, Found, Refused };

// A part of a multi-part file as OpenEXR's reader takes it: of lines or
// tiles, deep or not (a type OpenEXR does not know: neither), its table's
// entries, its lines a chunk, its data window's lines and its levels.
struct SExrPart {
    bool lines = false, tiles = false, deep = false;
    uint64_t entries = 0;
    int64_t minY = 0, maxY = 0;
    unsigned linesPerChunk = 1;
    SExrLevels levels{Imf::TileDescription(), 1, 1};
};

// The first part of a multi-part file as OpenEXR reads it: every header of
// a type and a name of its own (OpenEXR refuses the file otherwise), the
// first part an image of lines or tiles, or of deep lines (of another kind:
// refused), every part's table of the size of its lines or tiles (of a
// part of a type OpenEXR does not know, with a tile description or none:
// its chunk count, which it must have), one after another after the
// headers, in the parts' order.
// Where an entry of any table is 0, OpenEXR looks for every part's chunks
// itself (its own search, unlike a file of one part's): from
// the tables' end, as many chunks as all tables' entries, each its part's
// number, its place (a line within the part's data window, a tile of a place
// in the part's levels) and its length, stopping at a part number, a line or
// a tile of no place, or the file's end; a line chunk found takes the entry
// of its line's chunk, a tile chunk its tile's (the first part's other tiles
// 0), then the next chunk is looked for past its bytes, where the image
// library's stream seeks: the low 32 bits of the place (a place before the
// file's start it does not seek to, and the search ends; so it does at a deep
// chunk whose sample bytes, or whose length, are negative). (An entry is
// unsigned to OpenEXR: a "negative" one is an offset past the file.) `l`
// takes the first part's chunks (its table, or l.found).
EExrParts exrPartsTabled(const CMappedFile& f, const std::vector<Imf::Header>& parts, SExrChunks& l)
{
    std::set<std::string> names;
    std::vector<SExrPart> kinds(parts.size());
    // Attributes every part shares: OpenEXR refuses parts of another
    // display window or pixel aspect ratio than the first's, and a part
    // holding chromaticities, or a time code named by its type ("timecode",
    // not the standard "timeCode"), that the first part does not hold alike
    // (values compared as floats and fields: a NaN never alike; an
    // attribute of that name of another type is not compared).
    const auto unlike = [&parts](const Imf::Header& h, const char* name, auto* kind) {
        using Kind = std::remove_pointer_t<decltype(kind)>;
        const Kind* mine = h.findTypedAttribute<Kind>(name);
        const Kind* first = parts[0].findTypedAttribute<Kind>(name);
        return mine && (!first || first->value() != mine->value());
    };
    for (size_t i = 1; i < parts.size(); ++i) {
        const Imf::Header& h = parts[i];
        if (h.displayWindow() != parts[0].displayWindow() || h.pixelAspectRatio() != parts[0].pixelAspectRatio() ||
            unlike(h, "chromaticities", static_cast<Imf::ChromaticitiesAttribute*>(nullptr)) ||
            unlike(h, "timecode", static_cast<Imf::TimeCodeAttribute*>(nullptr)))
            return EExrParts::Refused;
    }
    uint64_t entries = 0;
    bool known = true;
    for (size_t i = 0; i < parts.size(); ++i) {
        const Imf::Header& h = parts[i];
        if (!h.hasType() || !h.hasName() || !names.insert(h.name()).second)
            return EExrParts::Refused;
        SExrPart& k = kinds[i];
        const std::string& type = h.type();
        k.tiles = type == Imf::TILEDIMAGE || type == Imf::DEEPTILE;
        k.lines = type == Imf::SCANLINEIMAGE || type == Imf::DEEPSCANLINE;
        k.deep = type == Imf::DEEPTILE || type == Imf::DEEPSCANLINE;
        known &= k.tiles || k.lines;
        // (OpenEXR reads a first part of deep lines through its own
        // compositing, its chunks found as any part's, and refuses one of
        // another kind.)
        if (i == 0 && (k.deep ? !k.lines : !k.lines == !k.tiles))
            return EExrParts::Refused;
        // (A tiled part without tiles OpenEXR refuses; lines it reads as
        // lines whatever tile description they carry, and a part of a type
        // it does not know by its chunk count alone, with tiles too.)
        if (k.tiles && !h.hasTileDescription())
            return EExrParts::Refused;
        const Imath::Box2i& b = h.dataWindow();
        const uint64_t width = uint64_t(int64_t(b.max.x) - b.min.x + 1);
        const uint64_t height = uint64_t(int64_t(b.max.y) - b.min.y + 1);
        k.minY = b.min.y;
        k.maxY = b.max.y;
        // (A compression or tiles it does not know of: refused.)
        const unsigned c = unsigned(h.compression());
        if (c >= std::size(kLines))
            return EExrParts::Refused;
        k.linesPerChunk = kLines[c];
        uint64_t counted = 0;
        if (k.tiles) {
            if (h.tileDescription().xSize == 0 || h.tileDescription().ySize == 0)
                return EExrParts::Refused;
            k.levels = SExrLevels(h.tileDescription(), width, height);
            counted = k.levels.tiles();
        } else if (k.lines) {
            counted = (height + k.linesPerChunk - 1) / k.linesPerChunk;
        } else if (!h.hasChunkCount()) {
            return EExrParts::Refused; // (OpenEXR cannot size its table)
        }
        // (OpenEXR sizes the table of a part of a type it knows by its lines
        // or tiles, whatever chunk count it declares: a part counting fewer
        // reads on into the next part's table, one counting more leaves
        // the rest of its table to the next part. A negative count of
        // another part it fails on: the image library ends the process.)
        if (!k.tiles && !k.lines && h.chunkCount() < 0)
            return EExrParts::Refused;
        k.entries = k.tiles || k.lines ? counted : uint64_t(int64_t(h.chunkCount()));
        entries += k.entries;
        // (Tables past the file's end: OpenEXR's own reader fails there.)
        if (entries > (f.size() - std::min<uint64_t>(l.table, f.size())) / 8)
            return EExrParts::Refused;
    }
    bool zero = false;
    for (uint64_t e = 0; e < entries && !zero; ++e)
        zero = (f.u32(l.table + 8 * e, false) | uint64_t(f.u32(l.table + 8 * e + 4, false)) << 32) == 0;
    if (!zero)
        return EExrParts::Tabled;
    // OpenEXR's search: only among parts of the types it knows.
    if (!known)
        return EExrParts::Refused;
    const SExrPart& first = kinds[0];
    l.found.assign(size_t(l.chunks), 0);
    if (first.lines)
        for (uint64_t c = 0; c < l.chunks; ++c)
            l.found[c] = f.u32(l.table + 8 * c, false) | uint64_t(f.u32(l.table + 8 * c + 4, false)) << 32;
    const auto i32 = [&f](uint64_t o) { return int32_t(f.u32(o, false)); };
    const auto u64 = [&f](uint64_t o) { return f.u32(o, false) | uint64_t(f.u32(o + 4, false)) << 32; };
    uint64_t at = l.table + 8 * entries;
    for (uint64_t i = 0; i < entries; ++i) {
        if (at > f.size() || f.size() - at < 4)
            break;
        const int32_t number = i32(at);
        if (number < 0 || uint64_t(number) >= parts.size())
            break;
        const SExrPart& k = kinds[size_t(number)];
        // The chunk's place, then its length after it (a deep chunk: its
        // two packed sizes and its unpacked size, 8 bytes each).
        const uint64_t place = k.tiles ? 16 : 4;
        if (f.size() - at - 4 < place)
            break;
        uint64_t length = 0;
        if (k.tiles) {
            const int32_t dx = i32(at + 4), dy = i32(at + 8), lx = i32(at + 12), ly = i32(at + 16);
            if (!k.levels.holds(dx, dy, lx, ly))
                break;
            if (number == 0 && lx == 0 && (ly == 0 || k.levels.t.mode == Imf::MIPMAP_LEVELS))
                l.found[uint64_t(dy) * l.columns + uint64_t(dx)] = at;
        } else {
            const int32_t y = i32(at + 4);
            if (y < k.minY || y > k.maxY || uint64_t(y - k.minY) / k.linesPerChunk >= k.entries)
                break;
            if (number == 0)
                l.found[uint64_t(y - k.minY) / k.linesPerChunk] = at;
        }
        const uint64_t sizes = at + 4 + place;
        if (f.size() - sizes < (k.deep ? 16 : 4))
            break;
        length = k.deep ? u64(sizes) + u64(sizes + 8) + place + 24 : uint64_t(int64_t(i32(sizes))) + place + 4;
        if (k.deep && (int64_t(u64(sizes + 8)) < 0 || int64_t(length) < 0))
            break;
        const uint64_t next = at + 4 + length;
        if (int64_t(next) < 0)
            break;
        at = next & 0xffffffffu;
    }
    return EExrParts::Found;
}

// Chunk `c` of a first part of deep lines where OpenEXR reads it (by its
// table, or found; at the low 32 bits of the place, where the image
// library's stream seeks), whole: its part's number (0; a file of one part
// has none), its first line,
// the packed sizes of its sample counts and of its samples and their
// unpacked size (8 bytes each), then the two packed blocks. OpenEXR reads
// the samples after skipping the counts 1,024 bytes at a time, and stops
// skipping after the first 1,024 (the image library's stream answers a
// whole read as "no more data"): where the counts take more, it reads the
// samples from 1,024 bytes into them.
constexpr uint64_t kExrDeepSkipped = 1024;

bool exrDeepChunkAt(const CMappedFile& f, const SExrChunks& l, uint64_t c, SExrDeepChunk& k)
{
    const uint64_t at = l.at(c, f) & 0xffffffffu;
    const int64_t y = l.minY + int64_t(c * l.down);
    const uint64_t head = l.lead + 28; // the chunk's bytes before its packed blocks
    if (at == 0 || at > f.size() || f.size() - at < head || (l.lead && f.u32(at, false) != 0) ||
        int64_t(int32_t(f.u32(at + l.lead, false))) != y)
        return false;
    const auto u64 = [&f](uint64_t o) { return f.u32(o, false) | uint64_t(f.u32(o + 4, false)) << 32; };
    k.lines = uint64_t(std::min<int64_t>(int64_t(l.down), l.maxY - y + 1));
    k.tableSize = u64(at + l.lead + 4);
    k.dataSize = u64(at + l.lead + 12);
    k.unpackedSize = u64(at + l.lead + 20);
    const uint64_t skipped = std::min(k.tableSize, kExrDeepSkipped);
    if (k.tableSize > f.size() - at - head || k.dataSize > f.size() - at - head - skipped)
        return false;
    k.table = f.data() + at + head;
    k.data = k.table + skipped;
    return true;
}

// The chunks `first`, `first + step`, ... of a first part of deep lines
// (every one whole, exrDeepChunkAt) judged by their coded bytes
// (ExrDeepChunk), until one fails (one whose outcome in OpenEXR is
// undefined sets `undefined`; one the walker could not judge, `unsure`) or
// another walker found one that did. The samples the chunks count are
// added to `samples`.
bool judgeExrDeepChunks(const CMappedFile& f, const SExrChunks& l, const SExrDeepPart& part, uint64_t first,
                        uint64_t step, std::atomic<bool>& failed, std::atomic<bool>& unsure,
                        std::atomic<bool>& undefined, std::atomic<uint64_t>& samples)
{
    CExrDeepScratch scratch(kExrWalkBand);
    uint64_t counted = 0;
    for (uint64_t c = first; c < l.chunks && !failed.load(std::memory_order_relaxed); c += step) {
        SExrDeepChunk k;
        if (!exrDeepChunkAt(f, l, c, k))
            return false;
        uint64_t chunkSamples = 0;
        switch (ExrDeepChunk(part, k, scratch, &chunkSamples)) {
        case EExrChunk::Holds: break;
        case EExrChunk::Unsure: unsure.store(true); return false;
        case EExrChunk::Undefined: undefined.store(true); return false;
        case EExrChunk::Fails: return false;
        }
        counted += chunkSamples;
    }
    samples.fetch_add(counted);
    return true;
}

// A first part of deep lines: every chunk whole where OpenEXR reads it
// (exrDeepChunkAt: a file cut or of an entry astray fails before any
// unpacking), then its chunks judged side by side (judgeExrDeepChunks),
// then the part opened by OpenEXR's own read, which refuses the channels it
// cannot composite (a part without an alpha or a Z channel) whatever the
// chunks hold, and its first line composited where OpenEXR's buffers of the
// line fit the walk's scratch (kExrCompositeBytes). `samples`: those its
// chunks count, where they all hold.
EExrChunks exrDeepChunksJudged(const CMappedFile& f, const SExrChunks& l, const Imf::Header& header,
                               std::atomic<bool>& undefined, uint64_t& samples)
{
    SExrDeepPart part;
    part.coding = int(header.compression());
    part.width = uint64_t(l.maxX - l.minX + 1);
    part.sampleBytes = l.pixelBytes;
    for (uint64_t c = 0; c < l.chunks; ++c) {
        SExrDeepChunk k;
        if (!exrDeepChunkAt(f, l, c, k))
            return EExrChunks::Fail;
    }
    // (As many walkers as their unpacked tables fit the scratch, one at the
    // least; each unpacks samples into a window of kExrWalkBand at most.)
    const uint64_t tableBytes = std::max<uint64_t>(part.width * l.down * 4, 1);
    const unsigned walkers = unsigned(std::max<uint64_t>(
        1, std::min<uint64_t>({std::thread::hardware_concurrency(), 8, l.chunks / 16 + 1, kExrWalkScratch / tableBytes})));
    std::atomic<bool> unsure{false};
    std::atomic<uint64_t> counted{0};
    if (!WalkSideBySide(walkers, [&](unsigned w, std::atomic<bool>& failed) {
            return judgeExrDeepChunks(f, l, part, w, walkers, failed, unsure, undefined, counted);
        }))
        return unsure.load() ? EExrChunks::Unread : EExrChunks::Fail;
    samples = counted.load();
    // (A walk told to stop before its first band opens the part and
    // composites nothing.)
    std::atomic<bool> stop{part.width > kExrWalkScratch / kExrCompositeBytes};
    return walkExrBands(f, false, 1, 0, std::numeric_limits<int>::max(), stop, true) ? EExrChunks::Hold
                                                                                      : EExrChunks::Fail;
}

// Whether the chunks of a file of one part of deep lines lie one after
// another in the file's line order (increasing or decreasing), each
// where the one before ends as OpenEXR reads it (exrDeepChunkAt), as its
// writer leaves them: OpenEXR reads a chunk's counts where its entry
// points, its samples on from where it read the chunk before, and looks
// for the chunks itself where an entry is 0. The walk follows neither
// road; a file leaving them apart is refused.
bool exrDeepChunksOneAfterAnother(const CMappedFile& f, const SExrChunks& l, Imf::LineOrder order)
{
    if (order != Imf::INCREASING_Y && order != Imf::DECREASING_Y)
        return false;
    const bool up = order == Imf::INCREASING_Y;
    for (uint64_t i = 0; i < l.chunks; ++i) {
        const uint64_t c = up ? i : l.chunks - 1 - i;
        SExrDeepChunk k;
        if (!exrDeepChunkAt(f, l, c, k) || l.at(c, f) > f.size())
            return false;
        const uint64_t end = uint64_t(k.data - f.data()) + k.dataSize;
        if (i + 1 < l.chunks && l.at(up ? c + 1 : c - 1, f) != end)
            return false;
    }
    return true;
}

// An OpenEXR file of one part, or the first part of a multi-part file
// (exrPartsTabled; its chunks lead with its number, 0), of lines, or tiles:
// their first level, in RLE,
// ZIP, ZIPS, PXR24, B44, B44A, PIZ, DWAA or DWAB compression (subsampled
// channels in lines), its chunks where OpenEXR reads them through the
// image library's stream (by the offset table, or where OpenEXR finds them
// itself, exrChunksFound; lines one after another, exrChunksRead): judged
// by their coded bytes on a few threads (judgeExrChunks), without OpenEXR's
// buffers of a whole chunk, its predictor, interleave and conversion. A
// chunk OpenEXR's codec fails fails the file, and so does one whose outcome
// in OpenEXR is undefined (which sets `undefined`); OpenEXR reads one of
// another kind, and its verdict stands. A first part of deep lines gives
// the samples its chunks count in `deepSamples`.
EExrChunks exrChunksJudged(const CMappedFile& f, std::atomic<bool>& undefined, uint64_t& deepSamples)
{
    SDeclaredPicture p;
    Imf::Header header;
    SExrChunks l;
    std::vector<Imf::Header> parts;
    if (openExr(f, p, &header, &l.table, &parts) != EDeclared::Declared || p.width == 0 || p.height == 0)
        return EExrChunks::Unread;
    const int version = int(f.u32(4, false));
    const bool multiPart = Imf::isMultiPart(version);
    // (A file of one part is of deep lines under the deep flag alone:
    // openExr.)
    const bool deepLines = (multiPart || Imf::isNonImage(version)) && header.hasType() &&
                           header.type() == Imf::DEEPSCANLINE;
    if (!exrCodingJudged(header.compression()) && !deepLines)
        return EExrChunks::Unread;
    l.compression = header.compression();
    bool subsampled = false;
    for (auto c = header.channels().begin(); c != header.channels().end(); ++c) {
        subsampled |= c.channel().xSampling != 1 || c.channel().ySampling != 1;
        l.sampling.push_back({std::max(c.channel().xSampling, 1), std::max(c.channel().ySampling, 1)});
        l.pixelBytes += c.channel().type == Imf::HALF ? 2 : 4;
        l.types.push_back(int(c.channel().type));
        l.dwa.channels.push_back({c.name(), int(c.channel().type), c.channel().xSampling, c.channel().ySampling});
    }
    l.minX = header.dataWindow().min.x;
    l.maxX = header.dataWindow().max.x;
    l.minY = header.dataWindow().min.y;
    l.maxY = header.dataWindow().max.y;
    l.tiled = exrTiled(header, version);
    // (Subsampled channels: OpenEXR has them in lines alone.)
    if (subsampled && l.tiled)
        return EExrChunks::Unread;
    if (!subsampled)
        l.sampling.clear();
    uint64_t entries = 0; // of the offset table
    const SExrLevels levels(l.tiled ? header.tileDescription() : Imf::TileDescription(), p.width, p.height);
    if (l.tiled) {
        const Imf::TileDescription& t = header.tileDescription();
        if (t.xSize == 0 || t.ySize == 0)
            return EExrChunks::Unread;
        // The codec's buffer is of whole tiles, whatever the picture's size.
        l.across = t.xSize;
        l.down = t.ySize;
        if (double(l.across) * double(l.down) * double(l.pixelBytes) > 0x1p40)
            return EExrChunks::Unread;
        l.columns = (p.width + t.xSize - 1) / t.xSize;
        l.chunks = l.columns * ((p.height + t.ySize - 1) / t.ySize);
        // The image library reads the first level; OpenEXR reads the table
        // of every level, and looks for the chunks itself where one of its
        // offsets is 0.
        entries = levels.tiles();
    } else {
        l.across = p.width;
        l.down = p.linesPerChunk;
        l.chunks = (p.height + l.down - 1) / l.down;
        entries = l.chunks;
    }
    l.lineBytes = l.across * l.pixelBytes;
    if (subsampled && !exrLongestLine(l))
        return EExrChunks::Unread;
    if (l.pixelBytes == 0 || entries > (f.size() - std::min<uint64_t>(l.table, f.size())) / 8)
        return EExrChunks::Unread;
    if (multiPart) {
        switch (exrPartsTabled(f, parts, l)) {
        case EExrParts::Refused: return EExrChunks::Fail;
        case EExrParts::Tabled:
        case EExrParts::Found: break;
        }
        l.lead = 4;
        if (deepLines)
            return exrDeepChunksJudged(f, l, header, undefined, deepSamples);
    } else if (deepLines) {
        if (!exrDeepChunksOneAfterAnother(f, l, header.lineOrder()))
            return EExrChunks::Fail;
        return exrDeepChunksJudged(f, l, header, undefined, deepSamples);
    } else {
        for (uint64_t c = 0; c < entries; ++c)
            if (l.at(c, f) == 0) {
                exrChunksFound(f, l, entries, header.lineOrder(), levels);
                break;
            }
        const Imf::ChannelList& c = header.channels();
        exrChunksRead(f, l, header.lineOrder(),
                      c.findChannel("Y") && c.findChannel("RY") && c.findChannel("BY"));
    }
    if (l.compression == Imf::DWAA_COMPRESSION || l.compression == Imf::DWAB_COMPRESSION)
        exrDwaCodec(f, l);
    const unsigned walkers = unsigned(
        std::max<uint64_t>(1, std::min<uint64_t>({std::thread::hardware_concurrency(), 8, l.chunks / 16 + 1})));
    std::atomic<bool> unsure{false};
    if (WalkSideBySide(walkers, [&](unsigned w, std::atomic<bool>& failed) {
            return judgeExrChunks(f, l, w, walkers, failed, unsure, undefined);
        }))
        return EExrChunks::Hold;
    return unsure.load() ? EExrChunks::Unread : EExrChunks::Fail;
}

} // namespace

bool Jpeg2000PacketsRead(const CMappedFile& f, const SDeclaredPicture& p)
{
    return p.streamEnd <= p.streamStart || p.streamEnd > f.size() || packetsRead(f, p.streamStart, p.streamEnd);
}

bool ExrChunksDecode(const CMappedFile& f, bool* undefined, uint64_t* deepSamples)
{
    std::atomic<bool> outcomeUndefined{false};
    uint64_t samples = 0;
    const EExrChunks judged = exrChunksJudged(f, outcomeUndefined, samples);
    if (undefined)
        *undefined = judged == EExrChunks::Fail && outcomeUndefined.load();
    if (deepSamples)
        *deepSamples = judged == EExrChunks::Hold ? samples : 0;
    switch (judged) {
    case EExrChunks::Hold: return true;
    case EExrChunks::Fail: return false;
    case EExrChunks::Unread: break;
    }
    SDeclaredPicture p;
    Imf::Header header;
    if (openExr(f, p, &header) != EDeclared::Declared || p.width == 0 || p.height == 0)
        return true;
    // A first part of deep lines whose samples the walk could not count:
    // refused. Read in bands, OpenEXR would composite them all, and so would
    // the image library, beyond the memory granted for the picture.
    if (p.composited)
        return false;
    // Bands of whole chunks of about kExrWalkBand bytes of floats (a tiled
    // file: rows of tiles).
    const bool tiled = exrTiled(header, int(f.u32(4, false)));
    const double lineBytes = double(p.pictureBytes) / double(p.height) * 2.0 + 1.0;
    const unsigned chunk = std::max(p.linesPerChunk, 1u);
    const double chunksABand = std::max(1.0, std::floor(double(kExrWalkBand) / (lineBytes * chunk)));
    const int band = int(std::min<double>(chunksABand * chunk, double(p.height)));
    const unsigned bands = tiled ? unsigned(std::min<double>(ceilDiv(double(p.height), chunk), 1u << 30))
                                 : unsigned((p.height + uint64_t(band) - 1) / uint64_t(band));
    // OpenEXR decodes a chunk whole into buffers of its own, a few of them
    // a walker: as many walkers as their chunks fit the scratch, one at the
    // least.
    const double across = tiled ? std::min<double>(header.tileDescription().xSize, double(p.width)) : double(p.width);
    const double chunkBytes = double(p.pictureBytes) / double(p.height) * chunk * across / double(p.width);
    const double fit = std::floor(double(kExrWalkScratch) / (4.0 * std::max(chunkBytes, 1.0)));
    // (A first part of deep lines OpenEXR composites a band at a time, into
    // buffers of the band's samples: one walker, reading the file through
    // a stream that seeks as the image library's does.)
    const bool deep = header.hasType() && header.type() == Imf::DEEPSCANLINE;
    const unsigned walkers = deep ? 1u : unsigned(
        std::max(1.0, std::min({double(std::thread::hardware_concurrency()), 8.0, double(bands), fit})));
    return WalkSideBySide(walkers, [&](unsigned w, std::atomic<bool>& failed) {
        return walkExrBands(f, tiled, band, int(w), int(walkers), failed, deep);
    });
}

EDeclared ReadDeclaredPicture(const CMappedFile& f, FREE_IMAGE_FORMAT fif, SDeclaredPicture& p)
{
    p = SDeclaredPicture{};
    switch (fif) {
    case FIF_J2K: case FIF_JP2: return jpeg2000(f, p);
    case FIF_WEBP: return webp(f, p);
    case FIF_EXR: return openExr(f, p);
    case FIF_RAW: {
        const EDeclared d = dng(f, p);
        return d != EDeclared::Unread ? d : cameraLosslessJpeg(f);
    }
    default: return EDeclared::Unread;
    }
}
