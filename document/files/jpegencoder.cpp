#include "document/files/jpegencoder.h"

#include "document/files/piecesinorder.h"

#include <cstdio> // jpeglib.h needs FILE
#include <jpeglib.h>
#include <jerror.h>
#include <jpegint.h> // the entropy coder's methods, replaced by a count in the first pass

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace JpegEncoder {

namespace {

constexpr int kDefaultStripeMcuRows = 8;
std::atomic<int> g_StripeMcuRows{0};

// ---- libjpeg's errors: a longjmp back to the stripe's frame ----

struct SErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

void ErrorExit(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<SErrorManager*>(cinfo->err)->jump, 1); }
void Quiet(j_common_ptr) {}

void QuietErrors(SErrorManager& error)
{
    jpeg_std_error(&error.pub);
    error.pub.error_exit = ErrorExit;
    error.pub.output_message = Quiet;
}

// ---- libjpeg's output into a vector that grows ----

struct SVectorDestination {
    jpeg_destination_mgr pub;
    std::vector<unsigned char>* out = nullptr;
};

constexpr size_t kFirstOutputBytes = size_t(1) << 16;

void InitVector(j_compress_ptr cinfo)
{
    auto* dest = reinterpret_cast<SVectorDestination*>(cinfo->dest);
    bool grown = false;
    try {
        dest->out->resize(kFirstOutputBytes);
        grown = true;
    } catch (...) {
    }
    if (!grown)
        ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
    dest->pub.next_output_byte = dest->out->data();
    dest->pub.free_in_buffer = dest->out->size();
}

boolean GrowVector(j_compress_ptr cinfo)
{
    auto* dest = reinterpret_cast<SVectorDestination*>(cinfo->dest);
    const size_t used = dest->out->size();
    bool grown = false;
    try {
        dest->out->resize(2 * used);
        grown = true;
    } catch (...) {
    }
    if (!grown)
        ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
    dest->pub.next_output_byte = dest->out->data() + used;
    dest->pub.free_in_buffer = dest->out->size() - used;
    return TRUE;
}

void TermVector(j_compress_ptr cinfo)
{
    auto* dest = reinterpret_cast<SVectorDestination*>(cinfo->dest);
    dest->out->resize(dest->out->size() - dest->pub.free_in_buffer);
}

void VectorDestination(j_compress_ptr cinfo, SVectorDestination& dest, std::vector<unsigned char>& out)
{
    dest.out = &out;
    dest.pub.init_destination = InitVector;
    dest.pub.empty_output_buffer = GrowVector;
    dest.pub.term_destination = TermVector;
    cinfo->dest = &dest.pub;
}

// ---- the statistics of the Huffman symbols ----

// Symbol counts of the DC and AC tables of the luma (0) and chroma (1)
// components, as libjpeg gathers them for optimised coding.
struct SFrequencies {
    std::array<std::array<long, 257>, 2> dc{};
    std::array<std::array<long, 257>, 2> ac{};
    void Add(const SFrequencies& other)
    {
        for (int t = 0; t < 2; ++t)
            for (int s = 0; s < 257; ++s) {
                dc[size_t(t)][size_t(s)] += other.dc[size_t(t)][size_t(s)];
                ac[size_t(t)][size_t(s)] += other.ac[size_t(t)][size_t(s)];
            }
    }
};

// The zigzag order of the coefficients in a block.
constexpr int kNaturalOrder[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                   12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                   35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                   58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

inline int Bits(int v) { return int(std::bit_width(unsigned(v < 0 ? -v : v))); }

void CountBlock(const JCOEF* block, int lastDc, std::array<long, 257>& dc, std::array<long, 257>& ac)
{
    ++dc[size_t(Bits(block[0] - lastDc))];
    // The coefficients in zigzag order, and those that are not zero as the
    // bits of a mask (bit k for the k-th), so that the runs of zeros are
    // found without a branch a coefficient.
    JCOEF zigzag[64];
    for (int k = 0; k < 64; ++k)
        zigzag[k] = block[kNaturalOrder[k]];
    uint64_t nonzero = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (int k = 0; k < 64; k += 16) {
        const __m128i bytes = _mm_packs_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(zigzag + k)),
                                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(zigzag + k + 8)));
        const unsigned zeros = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, zero)));
        nonzero |= uint64_t(~zeros & 0xFFFFu) << k;
    }
#else
    for (int k = 0; k < 64; ++k)
        nonzero |= uint64_t(zigzag[k] != 0) << k;
#endif
    nonzero &= ~uint64_t(1); // the DC
    int last = 0; // the coefficient coded before
    while (nonzero) {
        const int k = std::countr_zero(nonzero);
        nonzero &= nonzero - 1;
        const int run = k - last - 1;
        ac[0xF0] += run >> 4; // a run of sixteen zeros each
        ++ac[size_t(((run & 15) << 4) + Bits(zigzag[k]))];
        last = k;
    }
    if (last < 63)
        ++ac[0]; // the end of the block
}

// libjpeg's optimal table for the counts (with one code point kept back,
// so that no code is all ones, and no code longer than 16 bits).
void OptimalTable(std::array<long, 257> freq, JHUFF_TBL& table)
{
    constexpr int kMaxLength = 32;
    uint8_t bits[kMaxLength + 1] = {};
    int codesize[257] = {};
    int others[257];
    std::fill(std::begin(others), std::end(others), -1);
    freq[256] = 1;
    for (;;) {
        int c1 = -1, c2 = -1;
        long v = 1000000000L;
        for (int i = 0; i <= 256; ++i)
            if (freq[size_t(i)] && freq[size_t(i)] <= v) {
                v = freq[size_t(i)];
                c1 = i;
            }
        v = 1000000000L;
        for (int i = 0; i <= 256; ++i)
            if (freq[size_t(i)] && freq[size_t(i)] <= v && i != c1) {
                v = freq[size_t(i)];
                c2 = i;
            }
        if (c2 < 0)
            break;
        freq[size_t(c1)] += freq[size_t(c2)];
        freq[size_t(c2)] = 0;
        ++codesize[c1];
        while (others[c1] >= 0) {
            c1 = others[c1];
            ++codesize[c1];
        }
        others[c1] = c2;
        ++codesize[c2];
        while (others[c2] >= 0) {
            c2 = others[c2];
            ++codesize[c2];
        }
    }
    for (int i = 0; i <= 256; ++i)
        if (codesize[i])
            ++bits[std::min(codesize[i], kMaxLength)];
    int i = kMaxLength;
    for (; i > 16; --i) {
        while (bits[i] > 0) {
            int j = i - 2;
            while (bits[j] == 0)
                --j;
            bits[i] -= 2;
            ++bits[i - 1];
            bits[j + 1] += 2;
            --bits[j];
        }
    }
    while (bits[i] == 0)
        --i;
    --bits[i];
    std::memcpy(table.bits, bits, sizeof table.bits);
    int p = 0;
    for (int length = 1; length <= kMaxLength; ++length)
        for (int s = 0; s <= 255; ++s)
            if (codesize[s] == length)
                table.huffval[p++] = UINT8(s);
    table.sent_table = FALSE;
}

// ---- a stripe ----

struct SStripe {
    int first = 0; // its first row
    int rows = 0;
    int mcuRow = 0; // the picture's MCU row it begins with
    int mcuRows = 0;
    SFrequencies frequencies;
    std::vector<char> scan; // its part of the picture's scan, restart markers numbered
    std::vector<char> frame; // the first stripe's tables, frame and scan header
};

// The symbols a stripe's blocks make as its coder codes them with a restart
// at every MCU row, counted where the coder hands them over; the DC of the
// blocks before, one a component of the scan.
struct SCount {
    SFrequencies* frequencies = nullptr;
    JDIMENSION mcu = 0;
    int lastDc[MAX_COMPS_IN_SCAN] = {};
};

// libjpeg's coder and decoder of a stripe, with one error manager: every
// error jumps back to the one frame that set it. Everything libjpeg touches
// lives here, so that a longjmp leaves nothing behind.
struct SCoder {
    SErrorManager error;
    jpeg_compress_struct c{};
    SVectorDestination destination;
    bool compressing = false;
    std::vector<unsigned char> head; // the counting pass's own output: headers only
    SCount count;
    SCoder()
    {
        QuietErrors(error);
        c.err = &error.pub;
    }
    ~SCoder()
    {
        if (compressing)
            jpeg_destroy_compress(&c);
    }
    SCoder(const SCoder&) = delete;
    SCoder& operator=(const SCoder&) = delete;
};

// The coder of a stripe with the image library's settings into `out` (an
// error jumps to the caller's frame).
void StartStripe(const SImage& image, int quality, const SStripe& stripe, SCoder& k, std::vector<unsigned char>& out)
{
    jpeg_create_compress(&k.c);
    k.compressing = true;
    VectorDestination(&k.c, k.destination, out);
    k.c.image_width = JDIMENSION(image.width);
    k.c.image_height = JDIMENSION(stripe.rows);
    k.c.input_components = 3;
    k.c.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&k.c);
    jpeg_set_quality(&k.c, quality, TRUE);
    k.c.optimize_coding = FALSE;
    k.c.write_JFIF_header = FALSE;
    k.c.write_Adobe_marker = FALSE;
}

// The stripe's rows into the started coder, then its end.
void FeedStripe(const SImage& image, const SStripe& stripe, SCoder& k)
{
    while (k.c.next_scanline < k.c.image_height) {
        JSAMPROW row[16];
        JDIMENSION n = 0;
        for (; n < 16 && k.c.next_scanline + n < k.c.image_height; ++n)
            row[n] = const_cast<JSAMPROW>(image.top +
                                          std::ptrdiff_t(stripe.first + int(k.c.next_scanline + n)) * image.stride);
        jpeg_write_scanlines(&k.c, row, n);
    }
    jpeg_finish_compress(&k.c);
}

// In place of the Huffman coder: the MCU's blocks counted, the DC
// differences starting again at every MCU row. The blocks past the
// picture's right and bottom edges are the coder's own dummies (no AC, the
// DC of the block before), counted as it codes them.
boolean CountMcu(j_compress_ptr c, JBLOCKROW* blocks)
{
    SCount& n = *static_cast<SCount*>(c->client_data);
    if (n.mcu++ % c->MCUs_per_row == 0)
        std::fill(std::begin(n.lastDc), std::end(n.lastDc), 0);
    for (int b = 0; b < c->blocks_in_MCU; ++b) {
        const int s = c->MCU_membership[b];
        const size_t t = c->cur_comp_info[s]->component_index == 0 ? 0 : 1;
        const JCOEF* block = blocks[b][0];
        CountBlock(block, n.lastDc[s], n.frequencies->dc[t], n.frequencies->ac[t]);
        n.lastDc[s] = block[0];
    }
    return TRUE;
}

// The stripe's symbols counted as its blocks come from the transform: the
// coder runs with its entropy coding replaced by the count, so nothing is
// coded, written or read back.
bool CountStripe(const SImage& image, int quality, SStripe& stripe, SCoder& k)
{
    if (setjmp(k.error.jump))
        return false;
    StartStripe(image, quality, stripe, k, k.head);
    jpeg_start_compress(&k.c, TRUE);
    k.count.frequencies = &stripe.frequencies;
    k.c.client_data = &k.count;
    k.c.entropy->encode_mcu = CountMcu;
    FeedStripe(image, stripe, k);
    return true;
}

// The stripe coded at the shared tables with a restart after every MCU row,
// into `out` (a whole JPEG file of the stripe).
bool CodeStripe(const SImage& image, int quality, const SStripe& stripe, const JHUFF_TBL (&dc)[2],
                const JHUFF_TBL (&ac)[2], SCoder& k, std::vector<unsigned char>& out)
{
    if (setjmp(k.error.jump))
        return false;
    StartStripe(image, quality, stripe, k, out);
    k.c.restart_interval = 0;
    k.c.restart_in_rows = 1;
    for (int t = 0; t < 2; ++t) {
        JHUFF_TBL*& d = k.c.dc_huff_tbl_ptrs[t];
        JHUFF_TBL*& a = k.c.ac_huff_tbl_ptrs[t];
        if (!d)
            d = jpeg_alloc_huff_table(reinterpret_cast<j_common_ptr>(&k.c));
        if (!a)
            a = jpeg_alloc_huff_table(reinterpret_cast<j_common_ptr>(&k.c));
        *d = dc[t];
        *a = ac[t];
    }
    jpeg_start_compress(&k.c, TRUE);
    FeedStripe(image, stripe, k);
    return true;
}

inline int Length(const unsigned char* at) { return (int(at[0]) << 8) | at[1]; }

// The frame part of a stripe's file (from its start of image marker up to
// the end of the scan header) and its scan, with the restart markers
// numbered as the picture's MCU rows go; the marker behind the stripe's
// last row too, but after the picture's last.
bool SplitStripe(const unsigned char* file, size_t bytes, SStripe& stripe, bool last, bool keepFrame)
{
    if (bytes < 4 || file[0] != 0xFF || file[1] != 0xD8 || file[bytes - 2] != 0xFF || file[bytes - 1] != 0xD9)
        return false;
    size_t at = 2;
    for (;;) {
        if (at + 4 > bytes || file[at] != 0xFF)
            return false;
        const size_t length = size_t(Length(file + at + 2));
        if (length < 2 || at + 2 + length > bytes)
            return false;
        const bool sos = file[at + 1] == 0xDA;
        at += 2 + length;
        if (sos)
            break;
    }
    if (keepFrame)
        stripe.frame.assign(reinterpret_cast<const char*>(file) + 2, reinterpret_cast<const char*>(file) + at);
    const size_t end = bytes - 2;
    stripe.scan.reserve(end - at + 2);
    int restart = stripe.mcuRow;
    for (size_t i = at; i < end; ++i) {
        unsigned char b = file[i];
        stripe.scan.push_back(char(b));
        if (b != 0xFF || i + 1 >= end)
            continue;
        b = file[++i];
        if (b >= 0xD0 && b <= 0xD7)
            b = static_cast<unsigned char>(0xD0 + restart++ % 8);
        stripe.scan.push_back(char(b));
    }
    if (restart != stripe.mcuRow + stripe.mcuRows - 1)
        return false; // not a restart after every MCU row
    if (!last) {
        stripe.scan.push_back(char(0xFF));
        stripe.scan.push_back(char(0xD0 + restart % 8));
    }
    return true;
}

} // namespace

void SetStripeMcuRowsForTesting(int rows) { g_StripeMcuRows.store(std::max(0, rows)); }

bool WriteBgr8(const SImage& image, const QByteArray& head, int quality, int threads, const WriteFn& write)
{
    if (!image.top || image.width <= 0 || image.height <= 0 || image.width > JPEG_MAX_DIMENSION ||
        image.height > JPEG_MAX_DIMENSION || quality < 1 || quality > 100 || head.size() < 2 ||
        uint8_t(head[0]) != 0xFF || uint8_t(head[1]) != 0xD8)
        return false;
    try {
        // The chroma halved both ways: an MCU is 16 rows.
        constexpr int kMcuHeight = 2 * DCTSIZE;
        const int mcuRows = (image.height + kMcuHeight - 1) / kMcuHeight;
        const int perStripe = g_StripeMcuRows.load() > 0 ? g_StripeMcuRows.load() : kDefaultStripeMcuRows;
        std::vector<SStripe> stripes(size_t((mcuRows + perStripe - 1) / perStripe));
        for (size_t k = 0; k < stripes.size(); ++k) {
            SStripe& s = stripes[k];
            s.mcuRow = int(k) * perStripe;
            s.mcuRows = std::min(perStripe, mcuRows - s.mcuRow);
            s.first = s.mcuRow * kMcuHeight;
            s.rows = std::min(image.height - s.first, s.mcuRows * kMcuHeight);
        }

        // Every stripe's symbols counted; the tables from all the counts.
        if (!PiecesInOrder::Run(
                stripes.size(), threads,
                [&](size_t k) {
                    SCoder coder;
                    return CountStripe(image, quality, stripes[k], coder);
                },
                [](size_t) { return true; }))
            return false;
        SFrequencies all;
        for (const SStripe& s : stripes)
            all.Add(s.frequencies);
        JHUFF_TBL dc[2], ac[2];
        for (int t = 0; t < 2; ++t) {
            OptimalTable(all.dc[size_t(t)], dc[t]);
            OptimalTable(all.ac[size_t(t)], ac[t]);
        }

        // The stripes coded with them, written in order.
        return PiecesInOrder::Run(
                   stripes.size(), threads,
                   [&](size_t k) {
                       SStripe& stripe = stripes[k];
                       std::vector<unsigned char> out;
                       bool ok = false;
                       {
                           SCoder coder;
                           ok = CodeStripe(image, quality, stripe, dc, ac, coder, out);
                       }
                       return ok && SplitStripe(out.data(), out.size(), stripe, k + 1 == stripes.size(), k == 0);
                   },
                   [&](size_t k) {
                       SStripe& stripe = stripes[k];
                       if (k == 0) {
                           // The frame states the picture's height.
                           std::vector<char>& frame = stripe.frame;
                           size_t at = 0;
                           bool sized = false;
                           while (at + 9 <= frame.size() && uint8_t(frame[at]) == 0xFF) {
                               if (uint8_t(frame[at + 1]) == 0xC0 || uint8_t(frame[at + 1]) == 0xC1) {
                                   frame[at + 5] = char(image.height >> 8);
                                   frame[at + 6] = char(image.height & 0xFF);
                                   sized = true;
                                   break;
                               }
                               at += 2 + size_t(Length(reinterpret_cast<const unsigned char*>(frame.data()) + at + 2));
                           }
                           if (!sized || !write(head.constData(), size_t(head.size())) ||
                               !write(frame.data(), frame.size()))
                               return false;
                       }
                       const bool ok = write(stripe.scan.data(), stripe.scan.size());
                       std::vector<char>().swap(stripe.scan);
                       if (ok && k + 1 == stripes.size())
                           return write("\xFF\xD9", 2);
                       return ok;
                   });
    } catch (...) {
        return false;
    }
}

} // namespace JpegEncoder
