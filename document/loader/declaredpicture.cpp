#include "document/loader/declaredpicture.h"

#include "document/loader/tiffstructure.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>
#include <vector>

namespace {

uint64_t u32be(const CMappedFile& f, uint64_t at) { return f.u32(at, true); }
unsigned u16be(const CMappedFile& f, uint64_t at) { return f.u16(at, true); }

double ceilDiv(double a, double b) { return b > 0 ? std::ceil(a / b) : 0; }

// A JPEG 2000 code stream from `start` to `end`: its size header (SIZ) and
// its tile-parts. Every tile takes a tile-part of its own, at the least its
// start of tile (SOT, 12 bytes) and start of data (SOD, 2); a tile-part that
// runs past the end of the stream, a stream whose last tile-part (of no
// declared length) has no end-of-stream marker, and a tile without a
// tile-part are damaged: the image library would take the whole picture
// first and decode nothing into it.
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
        if (length == 0)
            break;
        at += length;
    }
    return seenCount == seen.size() ? EDeclared::Declared : EDeclared::Damaged;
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

// A JPEG XR file: its directory's width, height, image offset and bytes.
EDeclared jpegXr(const CMappedFile& f, SDeclaredPicture& p)
{
    if (f.size() < 8 || f.at(0) != 'I' || f.at(1) != 'I' || f.at(2) != 0xBC)
        return EDeclared::Unread;
    const uint64_t dir = f.u32(4, false);
    if (dir + 2 > f.size())
        return EDeclared::Unread;
    const uint64_t entries = std::min<uint64_t>(f.u16(dir, false), (f.size() - dir - 2) / 12);
    uint64_t offset = 0, bytes = 0;
    for (uint64_t i = 0; i < entries; ++i) {
        const uint64_t e = dir + 2 + 12 * i;
        const unsigned tag = f.u16(e, false), type = f.u16(e + 2, false);
        const uint64_t value = type == 3 ? f.u16(e + 8, false) : type == 1 ? f.at(e + 8) : f.u32(e + 8, false);
        switch (tag) {
        case 0xBC80: p.width = value; break;
        case 0xBC81: p.height = value; break;
        case 0xBCC0: offset = value; break;
        case 0xBCC1: bytes = value; break;
        default: break;
        }
    }
    if (!p.width || !p.height || offset == 0)
        return EDeclared::Unread;
    p.fif = FIF_JXR;
    p.coding = kJpegXrCoding;
    p.units = ceilDiv(double(p.width), 16) * ceilDiv(double(p.height), 16);
    p.pictureBytes = 3.0 * double(p.width) * double(p.height);
    p.codedBytes = offset < f.size() ? double(std::min<uint64_t>(bytes ? bytes : f.size(), f.size() - offset)) : 0;
    return EDeclared::Declared;
}

// An OpenEXR file's first header: its channels, compression, data window
// and tiles. The picture as its channels' samples (2 bytes a half, 4 a
// float or an unsigned integer); its chunks (of lines or tiles), each of
// which takes at least its offset (8 bytes), its place and its length.
EDeclared openExr(const CMappedFile& f, SDeclaredPicture& p)
{
    if (f.size() < 8 || f.u32(0, false) != 20000630u)
        return EDeclared::Unread;
    const uint32_t version = f.u32(4, false);
    if ((version & 0xFF) != 2 || (version & 0x800)) // deep data: not an image the library reads
        return EDeclared::Unread;
    const bool tiled = version & 0x200;
    unsigned compression = 0;
    double sampleBytes = 0; // a row of one pixel's samples, sampling counted
    std::vector<std::pair<double, std::pair<uint32_t, uint32_t>>> channels;
    int64_t box[4] = {0, 0, -1, -1};
    uint64_t tileW = 0, tileH = 0;
    bool haveChannels = false, haveWindow = false;
    auto cString = [&](uint64_t at, uint64_t limit, uint64_t& next) {
        for (uint64_t i = at; i < std::min<uint64_t>(limit, f.size()); ++i)
            if (f.at(i) == 0) {
                next = i + 1;
                return i > at;
            }
        next = limit;
        return false;
    };
    uint64_t at = 8;
    for (;;) {
        if (at >= f.size())
            return EDeclared::Unread;
        if (f.at(at) == 0) {
            ++at;
            break;
        }
        uint64_t typeAt = 0, sizeAt = 0;
        if (!cString(at, at + 256, typeAt) || !cString(typeAt, typeAt + 256, sizeAt) || sizeAt + 4 > f.size())
            return EDeclared::Unread;
        const int64_t size = int32_t(f.u32(sizeAt, false));
        const uint64_t value = sizeAt + 4;
        if (size < 0 || value + uint64_t(size) > f.size())
            return EDeclared::Unread;
        const std::string_view name(reinterpret_cast<const char*>(f.data() + at), typeAt - at - 1);
        if (name == "channels") {
            haveChannels = true;
            for (uint64_t c = value; c < value + uint64_t(size) && f.at(c) != 0;) {
                uint64_t next = 0;
                if (!cString(c, value + uint64_t(size), next) || next + 16 > value + uint64_t(size))
                    return EDeclared::Unread;
                const uint32_t type = f.u32(next, false);
                const uint32_t xs = f.u32(next + 8, false), ys = f.u32(next + 12, false);
                if (type > 2 || xs == 0 || ys == 0 || xs > 0x7FFFFFFF || ys > 0x7FFFFFFF)
                    return EDeclared::Unread;
                channels.push_back({type == 1 ? 2.0 : 4.0, {xs, ys}});
                c = next + 16;
            }
        } else if (name == "compression" && size >= 1) {
            compression = f.at(value);
        } else if (name == "dataWindow" && size >= 16) {
            haveWindow = true;
            for (int i = 0; i < 4; ++i)
                box[i] = int32_t(f.u32(value + 4 * uint64_t(i), false));
        } else if (name == "tiles" && size >= 8) {
            tileW = f.u32(value, false);
            tileH = f.u32(value + 4, false);
        }
        at = value + uint64_t(size);
    }
    if (!haveChannels || !haveWindow || box[2] < box[0] || box[3] < box[1] || (tiled && (!tileW || !tileH)))
        return EDeclared::Unread;
    p.width = uint64_t(box[2] - box[0] + 1);
    p.height = uint64_t(box[3] - box[1] + 1);
    for (const auto& c : channels)
        sampleBytes += c.first * ceilDiv(double(p.width), c.second.first) * ceilDiv(double(p.height), c.second.second);
    p.fif = FIF_EXR;
    p.coding = compression;
    p.pictureBytes = sampleBytes;
    // Lines a chunk holds, by compression.
    static const unsigned kLines[] = {1, 1, 1, 16, 32, 16, 32, 32, 32, 256};
    p.units = tiled ? ceilDiv(double(p.width), double(tileW)) * ceilDiv(double(p.height), double(tileH))
                    : ceilDiv(double(p.height), compression < 10 ? kLines[compression] : 1);
    p.codedBytes = double(f.size() - std::min<uint64_t>(at, f.size()));
    return EDeclared::Declared;
}

// A DNG file: its main image (NewSubFileType 0, in the first directory or
// one of its sub-directories), its samples and the bytes of its pieces in
// the file. The picture counted as its samples at a bit each.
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
        if (offsets && counts) {
            const CTiffLayout::SValue o = t.Value(offsets), c = t.Value(counts);
            for (uint64_t i = 0; i < std::min<uint64_t>(o.count, 1u << 20); ++i) {
                const uint64_t at = t.NumberAt(o, i, UINT64_MAX), n = t.NumberAt(c, i, 0);
                if (at < f.size())
                    coded += double(std::min(n, f.size() - at));
            }
        }
        p.codedBytes = coded;
        return EDeclared::Declared;
    }
    return EDeclared::Unread;
}

} // namespace

EDeclared ReadDeclaredPicture(const CMappedFile& f, FREE_IMAGE_FORMAT fif, SDeclaredPicture& p)
{
    p = SDeclaredPicture{};
    switch (fif) {
    case FIF_J2K: case FIF_JP2: return jpeg2000(f, p);
    case FIF_WEBP: return webp(f, p);
    case FIF_JXR: return jpegXr(f, p);
    case FIF_EXR: return openExr(f, p);
    case FIF_RAW: return dng(f, p);
    default: return EDeclared::Unread;
    }
}
