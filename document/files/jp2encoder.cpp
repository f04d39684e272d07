#include "document/files/jp2encoder.h"

#include "engine/core/tasks.h"

#include <openjpeg.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <vector>

namespace Jp2Encoder {

namespace {

constexpr float kRate = 16.0f; // the image library's rate without one in the flags
constexpr int kResolutions = 6; // the codec's default: five wavelet levels
constexpr int kLevels = kResolutions - 1;
constexpr int kMaxTileSide = 1024;

// The codestream the codec writes, in memory: it writes forwards and goes
// back to complete box lengths.
struct SMemoryStream {
    QByteArray* file = nullptr;
    qint64 pos = 0;
    bool failed = false;
};

OPJ_SIZE_T StreamWrite(void* buffer, OPJ_SIZE_T bytes, void* user)
{
    auto* s = static_cast<SMemoryStream*>(user);
    try {
        const qint64 end = s->pos + qint64(bytes);
        if (end > s->file->size())
            s->file->resize(qsizetype(end));
        std::memcpy(s->file->data() + s->pos, buffer, bytes);
        s->pos = end;
        return bytes;
    } catch (...) {
        s->failed = true;
        return OPJ_SIZE_T(-1);
    }
}

OPJ_OFF_T StreamSkip(OPJ_OFF_T bytes, void* user)
{
    auto* s = static_cast<SMemoryStream*>(user);
    if (s->pos + bytes < 0)
        return -1;
    s->pos += bytes;
    return bytes;
}

OPJ_BOOL StreamSeek(OPJ_OFF_T to, void* user)
{
    auto* s = static_cast<SMemoryStream*>(user);
    if (to < 0)
        return OPJ_FALSE;
    s->pos = to;
    return OPJ_TRUE;
}

void Quiet(const char*, void*) {}

// A region of the picture on the reference grid, [x0, x1) x [y0, y1).
struct SRegion {
    OPJ_UINT32 x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    OPJ_UINT32 Width() const { return x1 - x0; }
    OPJ_UINT32 Height() const { return y1 - y0; }
};

// The code-block style of the tiles of a photograph: the arithmetic coder
// is bypassed in the lower bit planes (their significance and refinement
// bits are written raw), a baseline coding option every JPEG 2000 decoder
// reads. It spares a fifth to a third of the coding work, and where the
// rate cuts the planes at a step of 64 levels or more (a quarter of an
// 8-bit level; a camera's photograph at 16:1 is near 400) the bits it no
// longer packs are nearly random: the file decodes as close to the picture.
// A picture so smooth that its file keeps the planes below that is coded
// nearly losslessly, and there the raw bits would cost it the finest ones
// (a smooth gradient lost 8 dB): the arithmetic coder codes every plane.
constexpr int kBypassStyle = 0x01;
constexpr double kBypassLog2Step = 6.0;

// Encodes the region of `dib` as the picture of its own codestream (JP2 or
// raw J2K) at `rate`; `tileWidth` > 0 places it as one tile of a grid of
// tiles of that size (the region's corner being the tile's corner), its
// code blocks in `blockStyle` (0: the library's).
bool EncodeRegion(FIBITMAP* dib, const SRegion& region, OPJ_CODEC_FORMAT format, float rate, int threads,
                  int tileWidth, int tileHeight, QByteArray& file, int blockStyle = 0)
{
    const OPJ_UINT32 h = FreeImage_GetHeight(dib);
    const OPJ_UINT32 w = region.Width();

    opj_cparameters_t parameters;
    opj_set_default_encoder_parameters(&parameters);
    parameters.tcp_rates[0] = rate;
    parameters.tcp_numlayers = 1;
    parameters.cp_disto_alloc = 1;
    parameters.mode = blockStyle;
    if (tileWidth > 0) {
        parameters.tile_size_on = OPJ_TRUE;
        parameters.cp_tx0 = int(region.x0);
        parameters.cp_ty0 = int(region.y0);
        parameters.cp_tdx = tileWidth;
        parameters.cp_tdy = tileHeight;
    }

    opj_image_cmptparm_t components[3];
    std::memset(components, 0, sizeof components);
    for (opj_image_cmptparm_t& c : components) {
        c.dx = OPJ_UINT32(parameters.subsampling_dx);
        c.dy = OPJ_UINT32(parameters.subsampling_dy);
        c.w = w;
        c.h = region.Height();
        c.x0 = region.x0;
        c.y0 = region.y0;
        c.prec = 16;
        c.sgnd = 0;
    }
    opj_image_t* image = opj_image_create(3, components, OPJ_CLRSPC_SRGB);
    if (!image)
        return false;
    image->x0 = region.x0;
    image->y0 = region.y0;
    image->x1 = region.x1;
    image->y1 = region.y1;
    for (OPJ_UINT32 y = region.y0; y < region.y1; ++y) {
        // FreeImage's scan line 0 is the bottom row; the codec's row 0 the top.
        const auto* row = reinterpret_cast<const FIRGB16*>(FreeImage_GetScanLine(dib, int(h - 1 - y))) + region.x0;
        const size_t at = size_t(y - region.y0) * w;
        OPJ_INT32* r = image->comps[0].data + at;
        OPJ_INT32* g = image->comps[1].data + at;
        OPJ_INT32* b = image->comps[2].data + at;
        for (OPJ_UINT32 x = 0; x < w; ++x) {
            r[x] = row[x].red;
            g[x] = row[x].green;
            b[x] = row[x].blue;
        }
    }
    parameters.tcp_mct = 1; // three components: the colour transform

    bool ok = false;
    opj_codec_t* codec = opj_create_compress(format);
    opj_stream_t* stream = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_FALSE);
    SMemoryStream memory;
    file.clear();
    memory.file = &file;
    if (codec && stream) {
        opj_set_info_handler(codec, Quiet, nullptr);
        opj_set_warning_handler(codec, Quiet, nullptr);
        opj_set_error_handler(codec, Quiet, nullptr);
        opj_stream_set_user_data(stream, &memory, nullptr);
        opj_stream_set_write_function(stream, StreamWrite);
        opj_stream_set_skip_function(stream, StreamSkip);
        opj_stream_set_seek_function(stream, StreamSeek);
        ok = opj_setup_encoder(codec, &parameters, image) &&
             (threads <= 1 || opj_codec_set_threads(codec, threads)) && opj_start_compress(codec, image, stream) &&
             opj_encode(codec, stream) && opj_end_compress(codec, stream);
    }
    if (stream)
        opj_stream_destroy(stream);
    if (codec)
        opj_destroy_codec(codec);
    opj_image_destroy(image);
    ok = ok && !memory.failed && !file.isEmpty();
    if (ok && memory.pos < file.size())
        file.truncate(qsizetype(memory.pos));
    return ok;
}

// ---- the tiles ----

struct STile {
    SRegion region;
    double bits = 0.0;     // estimated at the common step size
    double budget = 0.0;   // bytes of its codestream
    QByteArray codestream; // a J2K codestream of this tile alone
    bool estimated = false;
    bool encoded = false;
};

// Runs fn(k) for k in [0, count) on `threads` of the engine's tasks, each
// taking the next k until none is left.
struct SJobs {
    std::atomic<int> next{0};
    int count = 0;
    void* context = nullptr;
    void (*run)(void* context, int k) = nullptr;
};

void RunJobs(TaskFuncParams p)
{
    SJobs& jobs = *MP_taskArgs<SJobs>(p);
    for (int k = jobs.next.fetch_add(1); k < jobs.count; k = jobs.next.fetch_add(1))
        jobs.run(jobs.context, k);
}

template <typename Fn>
void ForEachTile(int count, int threads, Fn&& fn)
{
    SJobs jobs;
    jobs.count = count;
    jobs.context = &fn;
    jobs.run = [](void* context, int k) { (*static_cast<std::remove_reference_t<Fn>*>(context))(k); };
    const TaskFuncParams task = MP_makeTask(nullptr, &jobs);
    for (int i = std::clamp(threads, 1, count); i > 0; --i)
        C_AddTask(RunJobs, task);
    C_WaitTasks();
}

// ---- the estimate of what a tile needs ----
// The tile in the codec's colour transform through the codec's wavelet
// (five levels of the reversible 5/3 lifting), and of every sub-band a count
// of its coefficients by bit length. A coefficient of magnitude m costs
// about log2(m * gain / step) + 1 bits at a step size `step` of the picture,
// where `gain` is what an error of the coefficient weighs in the picture
// (the norm of its synthesis through the wavelet and the colour transform);
// below the step it costs next to nothing.

constexpr int kBins = 33; // bit lengths 0..32
constexpr int kBands = 3 * kLevels + 1; // three of each level, the last low band

struct SHistogram {
    std::array<std::array<std::array<uint32_t, kBins>, kBands>, 3> count{};
};

// log2 of the gains of the bands of a component: band 3 (l - 1) + o for the
// orientations o = 0 (HL), 1 (LH), 2 (HH) of level l = 1..5 (1 finest), the
// last band the low band of level 5.
struct SGains {
    std::array<std::array<double, kBands>, 3> log2Gain{};
    SGains()
    {
        // The synthesis filters of the 5/3 wavelet, and a coefficient's
        // synthesis through l levels: upsampled and filtered l - 1 times
        // more by the low-pass filter.
        const std::vector<double> low = {0.5, 1.0, 0.5};
        const std::vector<double> high = {-0.125, -0.25, 0.75, -0.25, -0.125};
        auto through = [&](std::vector<double> f, int levels) {
            for (int i = 1; i < levels; ++i) {
                std::vector<double> up(2 * f.size() - 1, 0.0);
                for (size_t k = 0; k < f.size(); ++k)
                    up[2 * k] = f[k];
                std::vector<double> next(up.size() + low.size() - 1, 0.0);
                for (size_t a = 0; a < up.size(); ++a)
                    for (size_t b = 0; b < low.size(); ++b)
                        next[a + b] += up[a] * low[b];
                f = std::move(next);
            }
            double sum = 0.0;
            for (double v : f)
                sum += v * v;
            return std::sqrt(sum);
        };
        // The reversible colour transform's synthesis: Y adds to all three
        // samples, each difference three quarters to its own and a quarter
        // off the two others.
        const double colour[3] = {std::sqrt(3.0), std::sqrt(11.0) / 4.0, std::sqrt(11.0) / 4.0};
        for (int c = 0; c < 3; ++c) {
            for (int l = 1; l <= kLevels; ++l) {
                const double lo = through(low, l), hi = through(high, l);
                log2Gain[c][3 * (l - 1) + 0] = std::log2(lo * hi * colour[c]);
                log2Gain[c][3 * (l - 1) + 1] = std::log2(lo * hi * colour[c]);
                log2Gain[c][3 * (l - 1) + 2] = std::log2(hi * hi * colour[c]);
            }
            const double lo = through(low, kLevels);
            log2Gain[c][kBands - 1] = std::log2(lo * lo * colour[c]);
        }
    }
};

const SGains& Gains()
{
    static const SGains gains;
    return gains;
}

// One level of the reversible 5/3 lifting over `n` values of `line`, low
// values first then high, with the codec's symmetric extension (the tile
// begins at an even position of the grid).
void LiftLine(int32_t* line, int n, int32_t* scratch)
{
    if (n < 2)
        return;
    const int nd = n / 2, ns = (n + 1) / 2;
    int32_t* d = scratch;
    for (int i = 0; i < nd; ++i) {
        const int right = 2 * i + 2 < n ? 2 * i + 2 : 2 * i;
        d[i] = line[2 * i + 1] - ((line[2 * i] + line[right]) >> 1);
    }
    int32_t* s = scratch + nd;
    for (int i = 0; i < ns; ++i) {
        const int32_t dl = d[i > 0 ? i - 1 : 0], dr = d[i < nd ? i : nd - 1];
        s[i] = line[2 * i] + ((dl + dr + 2) >> 2);
    }
    std::memcpy(line, s, size_t(ns) * sizeof(int32_t));
    std::memcpy(line + ns, d, size_t(nd) * sizeof(int32_t));
}

// The same down the first `n` rows of a plane of `stride` values a row, for
// its first `columns` columns at once, through `out` and back.
void LiftColumns(int32_t* plane, size_t stride, int columns, int n, int32_t* out)
{
    if (n < 2)
        return;
    const int nd = n / 2, ns = (n + 1) / 2;
    auto row = [&](int32_t* p, int i) { return p + size_t(i) * stride; };
    for (int i = 0; i < nd; ++i) {
        const int32_t* a = row(plane, 2 * i);
        const int32_t* b = row(plane, 2 * i + 1);
        const int32_t* c = row(plane, 2 * i + 2 < n ? 2 * i + 2 : 2 * i);
        int32_t* d = row(out, ns + i);
        for (int x = 0; x < columns; ++x)
            d[x] = b[x] - ((a[x] + c[x]) >> 1);
    }
    for (int i = 0; i < ns; ++i) {
        const int32_t* a = row(plane, 2 * i);
        const int32_t* dl = row(out, ns + (i > 0 ? i - 1 : 0));
        const int32_t* dr = row(out, ns + (i < nd ? i : nd - 1));
        int32_t* s = row(out, i);
        for (int x = 0; x < columns; ++x)
            s[x] = a[x] + ((dl[x] + dr[x] + 2) >> 2);
    }
    for (int i = 0; i < n; ++i)
        std::memcpy(row(plane, i), row(out, i), size_t(columns) * sizeof(int32_t));
}

void CountBand(const int32_t* plane, size_t width, int x0, int x1, int y0, int y1, std::array<uint32_t, kBins>& bins)
{
    for (int y = y0; y < y1; ++y) {
        const int32_t* p = plane + size_t(y) * width;
        for (int x = x0; x < x1; ++x)
            ++bins[size_t(std::bit_width(uint32_t(std::abs(p[x]))))];
    }
}

bool Estimate(FIBITMAP* dib, const SRegion& region, SHistogram& histogram)
{
    const int w = int(region.Width()), h = int(region.Height());
    const OPJ_UINT32 height = FreeImage_GetHeight(dib);
    std::vector<int32_t> plane(size_t(w) * size_t(h)), out(size_t(w) * size_t(h)), scratch(size_t(std::max(w, h)));
    for (int c = 0; c < 3; ++c) {
        for (int y = 0; y < h; ++y) {
            const auto* row =
                reinterpret_cast<const FIRGB16*>(FreeImage_GetScanLine(dib, int(height - 1 - region.y0 - OPJ_UINT32(y)))) +
                region.x0;
            int32_t* p = plane.data() + size_t(y) * size_t(w);
            for (int x = 0; x < w; ++x) {
                const int32_t r = row[x].red, g = row[x].green, b = row[x].blue;
                p[x] = c == 0 ? (r + 2 * g + b) >> 2 : c == 1 ? b - g : r - g;
            }
        }
        int cw = w, ch = h;
        for (int l = 1; l <= kLevels; ++l) {
            for (int y = 0; y < ch; ++y)
                LiftLine(plane.data() + size_t(y) * size_t(w), cw, scratch.data());
            LiftColumns(plane.data(), size_t(w), cw, ch, out.data());
            const int lw = (cw + 1) / 2, lh = (ch + 1) / 2;
            auto& bands = histogram.count[size_t(c)];
            CountBand(plane.data(), size_t(w), lw, cw, 0, lh, bands[size_t(3 * (l - 1))]);
            CountBand(plane.data(), size_t(w), 0, lw, lh, ch, bands[size_t(3 * (l - 1) + 1)]);
            CountBand(plane.data(), size_t(w), lw, cw, lh, ch, bands[size_t(3 * (l - 1) + 2)]);
            cw = lw;
            ch = lh;
        }
        CountBand(plane.data(), size_t(w), 0, cw, 0, ch, histogram.count[size_t(c)][kBands - 1]);
    }
    return true;
}

// Estimated bits of a tile at the step size 2^log2Step.
double Bits(const SHistogram& histogram, double log2Step)
{
    const SGains& gains = Gains();
    double bits = 0.0;
    for (int c = 0; c < 3; ++c)
        for (int band = 0; band < kBands; ++band) {
            const auto& bins = histogram.count[size_t(c)][size_t(band)];
            const double offset = gains.log2Gain[size_t(c)][size_t(band)] - log2Step + 0.5;
            for (int k = 1; k < kBins; ++k) {
                const double planes = double(k - 1) + offset; // log2(m gain / step), m in [2^(k-1), 2^k)
                if (bins[size_t(k)] && planes > 0.0)
                    bits += double(bins[size_t(k)]) * (planes + 1.0);
            }
        }
    return bits;
}

// Shares `bytes` among the tiles by their estimated bits at the one step
// size at which all of them together fill it (by area where none needs any);
// returns log2 of that step.
double ShareBudget(std::vector<STile>& tiles, const std::vector<SHistogram>& histograms, double bytes)
{
    auto total = [&](double log2Step) {
        double sum = 0.0;
        for (const SHistogram& h : histograms)
            sum += Bits(h, log2Step);
        return sum;
    };
    double fine = -8.0, coarse = 40.0; // steps of 1/256 to 2^40: every 16-bit picture lies between
    if (total(fine) > 8.0 * bytes) {
        for (int i = 0; i < 60; ++i) {
            const double mid = 0.5 * (fine + coarse);
            (total(mid) > 8.0 * bytes ? fine : coarse) = mid;
        }
    } else {
        coarse = fine;
    }
    double sum = 0.0;
    for (size_t k = 0; k < tiles.size(); ++k) {
        tiles[k].bits = Bits(histograms[k], coarse);
        sum += tiles[k].bits;
    }
    double area = 0.0;
    for (const STile& t : tiles)
        area += double(t.region.Width()) * double(t.region.Height());
    for (STile& t : tiles)
        t.budget = sum > 0.0 ? bytes * t.bits / sum : bytes * double(t.region.Width()) * double(t.region.Height()) / area;
    return coarse;
}

// ---- putting the tiles together ----

uint32_t Big32(const char* p)
{
    const auto* u = reinterpret_cast<const uint8_t*>(p);
    return (uint32_t(u[0]) << 24) | (uint32_t(u[1]) << 16) | (uint32_t(u[2]) << 8) | uint32_t(u[3]);
}

void PutBig32(char* p, uint32_t v)
{
    p[0] = char(v >> 24);
    p[1] = char(v >> 16);
    p[2] = char(v >> 8);
    p[3] = char(v);
}

// The length of a codestream's main header (from SOC up to the first SOT
// marker), 0 where it has none.
qsizetype MainHeaderLength(const QByteArray& cs)
{
    if (cs.size() < 4 || uint8_t(cs[0]) != 0xFF || uint8_t(cs[1]) != 0x4F)
        return 0;
    qsizetype at = 2;
    while (at + 4 <= cs.size()) {
        if (uint8_t(cs[at]) != 0xFF)
            return 0;
        if (uint8_t(cs[at + 1]) == 0x90)
            return at;
        at += 2 + ((qsizetype(uint8_t(cs[at + 2])) << 8) | uint8_t(cs[at + 3]));
    }
    return 0;
}

// SIZ follows SOC: marker, length, capabilities, then Xsiz, Ysiz, XOsiz,
// YOsiz, XTsiz, YTsiz, XTOsiz, YTOsiz (four bytes each).
constexpr qsizetype kSizGeometry = 8;
constexpr qsizetype kSizGeometryEnd = kSizGeometry + 32;

// The tile's one tile-part (SOT .. its data) of its own codestream, checked:
// one tile-part of tile 0 that runs to the EOC marker. Empty where not so.
QByteArray TilePart(const QByteArray& cs, qsizetype header, int index)
{
    if (header <= 0 || header + 14 > cs.size())
        return QByteArray();
    const char* sot = cs.constData() + header;
    const uint32_t length = Big32(sot + 6);
    const bool one = uint8_t(sot[2]) == 0 && uint8_t(sot[3]) == 10 && sot[4] == 0 && sot[5] == 0 && sot[10] == 0 &&
                     uint8_t(sot[11]) <= 1;
    if (!one || qsizetype(length) != cs.size() - header - 2 || uint8_t(cs[cs.size() - 2]) != 0xFF ||
        uint8_t(cs[cs.size() - 1]) != 0xD9)
        return QByteArray();
    QByteArray part = cs.mid(header, qsizetype(length));
    part[4] = char(index >> 8);
    part[5] = char(index & 0xFF);
    return part;
}

// The JP2 boxes in front of the codestream, as the codec writes them for a
// 16-bit three-component sRGB picture: signature, file type, header (image
// header, colour box "colr"); then the codestream box's head.
QByteArray Jp2Head(uint32_t width, uint32_t height, uint32_t codestreamBytes)
{
    static const char kHead[] = {
        0, 0, 0, 12, 'j', 'P', ' ', ' ', '\r', '\n', char(0x87), '\n',              // signature
        0, 0, 0, 20, 'f', 't', 'y', 'p', 'j', 'p', '2', ' ', 0, 0, 0, 0, 'j', 'p', '2', ' ', // file type
        0, 0, 0, 45, 'j', 'p', '2', 'h',                                            // header
        0, 0, 0, 22, 'i', 'h', 'd', 'r', 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 15, 7, 0, 0, // 3 x 16 bits, wavelet
        0, 0, 0, 15, 'c', 'o', 'l', 'r', 1, 0, 0, 0, 0, 0, 16,                      // enumerated sRGB
        0, 0, 0, 0, 'j', 'p', '2', 'c'};                                            // codestream
    QByteArray head(kHead, qsizetype(sizeof kHead));
    PutBig32(head.data() + 48, height);
    PutBig32(head.data() + 52, width);
    PutBig32(head.data() + head.size() - 8, 8 + codestreamBytes);
    return head;
}

constexpr qsizetype kJp2HeadBytes = 85;
constexpr double kMainHeaderBytes = 125.0; // SOC, SIZ, COD, QCD and the codec's comment

bool EncodeTiles(FIBITMAP* dib, int threads, QByteArray& file)
{
    const uint32_t width = FreeImage_GetWidth(dib), height = FreeImage_GetHeight(dib);
    const int tw = TileSide(int(width)), th = TileSide(int(height));
    const uint32_t across = (width + uint32_t(tw) - 1) / uint32_t(tw);
    const uint32_t down = (height + uint32_t(th) - 1) / uint32_t(th);
    if (uint64_t(across) * down > 65535)
        return false; // more tiles than a codestream can number
    const int count = int(across * down);

    std::vector<STile> tiles(static_cast<size_t>(count));
    for (int k = 0; k < count; ++k) {
        SRegion& r = tiles[size_t(k)].region;
        r.x0 = uint32_t(k) % across * uint32_t(tw);
        r.y0 = uint32_t(k) / across * uint32_t(th);
        r.x1 = std::min(width, r.x0 + uint32_t(tw));
        r.y1 = std::min(height, r.y0 + uint32_t(th));
    }

    std::vector<SHistogram> histograms(static_cast<size_t>(count));
    ForEachTile(count, threads, [&](int k) {
        try {
            tiles[size_t(k)].estimated = Estimate(dib, tiles[size_t(k)].region, histograms[size_t(k)]);
        } catch (...) {
        }
    });
    if (!std::all_of(tiles.begin(), tiles.end(), [](const STile& t) { return t.estimated; }))
        return false;

    // The file's budget at the rate, less the boxes and the main header,
    // shared among the tiles' data; each tile's codestream carries a main
    // header and an end marker of its own on top of its share.
    const double raw = double(width) * double(height) * 6.0;
    const double log2Step =
        ShareBudget(tiles, histograms, std::max(0.0, raw / double(kRate) - double(kJp2HeadBytes) - kMainHeaderBytes - 2.0));
    const int blockStyle = log2Step >= kBypassLog2Step ? kBypassStyle : 0;
    std::vector<SHistogram>().swap(histograms);

    ForEachTile(count, threads, [&](int k) {
        STile& t = tiles[size_t(k)];
        const double tileRaw = double(t.region.Width()) * double(t.region.Height()) * 6.0;
        // A rate of 1 or less is no limit: lossless.
        const float rate = float(std::max(1.0, tileRaw / std::max(1.0, t.budget + kMainHeaderBytes + 2.0)));
        try {
            t.encoded = EncodeRegion(dib, t.region, OPJ_CODEC_J2K, rate, 1, tw, th, t.codestream, blockStyle);
        } catch (...) {
            t.encoded = false;
        }
    });
    if (!std::all_of(tiles.begin(), tiles.end(), [](const STile& t) { return t.encoded; }))
        return false;

    // The main header of the first tile's codestream is the picture's, but
    // for its size; every other tile's must be the same but for its place.
    const QByteArray& first = tiles[0].codestream;
    const qsizetype header = MainHeaderLength(first);
    if (header < kSizGeometryEnd)
        return false;
    QByteArray codestream = first.left(header);
    PutBig32(codestream.data() + kSizGeometry, width);
    PutBig32(codestream.data() + kSizGeometry + 4, height);
    const uint32_t grid[6] = {0, 0, uint32_t(tw), uint32_t(th), 0, 0};
    for (int i = 0; i < 6; ++i)
        if (Big32(codestream.constData() + kSizGeometry + 8 + 4 * i) != grid[i])
            return false;
    qsizetype bytes = header + 2;
    for (const STile& t : tiles) {
        const QByteArray& cs = t.codestream;
        if (MainHeaderLength(cs) != header ||
            std::memcmp(cs.constData(), first.constData(), size_t(kSizGeometry)) != 0 ||
            std::memcmp(cs.constData() + kSizGeometryEnd, first.constData() + kSizGeometryEnd,
                        size_t(header - kSizGeometryEnd)) != 0)
            return false;
        bytes += cs.size() - header - 2;
    }
    if (uint64_t(bytes) + kJp2HeadBytes > 0xFFFFFFFFu)
        return false;
    file = Jp2Head(width, height, uint32_t(bytes));
    file.reserve(kJp2HeadBytes + bytes);
    file += codestream;
    for (int k = 0; k < count; ++k) {
        const QByteArray part = TilePart(tiles[size_t(k)].codestream, header, k);
        if (part.isEmpty())
            return false;
        file += part;
        QByteArray().swap(tiles[size_t(k)].codestream);
    }
    file += QByteArray("\xFF\xD9", 2);
    return file.size() == kJp2HeadBytes + bytes;
}

} // namespace

bool Encodes(FIBITMAP* dib, int flags)
{
    return dib && flags == 0 && FreeImage_GetImageType(dib) == FIT_RGB16 && FreeImage_HasPixels(dib) &&
           FreeImage_GetWidth(dib) > 0 && FreeImage_GetHeight(dib) > 0;
}

int TileSide(int length)
{
    if (length <= kMaxTileSide)
        return std::max(length, 1);
    const int fewest = (length + kMaxTileSide - 1) / kMaxTileSide;
    for (int n = fewest; n < fewest + 64; ++n) {
        const int side = ((length + n - 1) / n + 63) / 64 * 64;
        const int tiles = (length + side - 1) / side;
        const int last = length - (tiles - 1) * side;
        if (2 * last >= side)
            return side;
    }
    return (length + fewest - 1) / fewest; // equal shares: the last tile is as long as the others, or one less
}

bool EncodeRgb16InOneTile(FIBITMAP* dib, int flags, int threads, QByteArray& file)
{
    if (!Encodes(dib, flags))
        return false;
    SRegion whole;
    whole.x1 = FreeImage_GetWidth(dib);
    whole.y1 = FreeImage_GetHeight(dib);
    return EncodeRegion(dib, whole, OPJ_CODEC_JP2, kRate, threads, 0, 0, file);
}

bool EncodeRgb16(FIBITMAP* dib, int flags, int threads, QByteArray& file)
{
    if (!Encodes(dib, flags))
        return false;
    const unsigned w = FreeImage_GetWidth(dib), h = FreeImage_GetHeight(dib);
    // (A side shorter than the wavelet's five levels need stays with the
    // codec as the library gives it the picture.)
    if ((w <= unsigned(kMaxTileSide) && h <= unsigned(kMaxTileSide)) ||
        std::min(w, h) < (1u << kLevels))
        return EncodeRgb16InOneTile(dib, flags, threads, file);
    try {
        if (EncodeTiles(dib, threads, file))
            return true;
    } catch (...) {
    }
    file.clear();
    return false;
}

} // namespace Jp2Encoder
