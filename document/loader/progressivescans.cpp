#include "document/loader/progressivescans.h"

#include "document/loader/blockmasks.h"

#include <jerror.h>
#include <jpegint.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>

namespace {

// Zigzag order to natural order, and past the band's end (a run may point
// up to 15 places beyond it) the last place, as libjpeg reads it.
constexpr int kNatural[64 + 16] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13,
    6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51, 58, 59, 52, 45, 38, 31,
    39, 46, 53, 60, 61, 54, 47, 55, 62, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63};

// The bits a code of at most this many bits is looked up by at once.
constexpr int kLookahead = 8;
// A fill of the bit buffer reads bytes until it holds at least this many
// bits (or meets a marker): libjpeg's on 64-bit machines.
constexpr int kFilledBits = 57;

// A Huffman table as decoded: the largest code of each length, the offset
// of its values, and the codes of up to kLookahead bits looked up whole.
struct SHuffman {
    int32_t maxCode[18];
    int32_t valueOffset[18];
    uint16_t look[1 << kLookahead]; // length << 8 | value; length kLookahead + 1: longer
    uint8_t values[256];
};

// The table's codes as the JPEG standard assigns them (canonical, by
// length); libjpeg has checked the table when the scan began.
void buildHuffman(const JHUFF_TBL& t, SHuffman& h)
{
    uint8_t sizes[257];
    uint32_t codes[257];
    int count = 0;
    for (int l = 1; l <= 16; ++l)
        for (int i = 0; i < t.bits[l] && count < 256; ++i)
            sizes[count++] = uint8_t(l);
    sizes[count] = 0;
    uint32_t code = 0;
    for (int p = 0, si = sizes[0]; sizes[p];) {
        while (sizes[p] == si)
            codes[p++] = code++;
        code <<= 1;
        ++si;
    }
    for (int l = 1, p = 0; l <= 16; ++l) {
        if (t.bits[l]) {
            h.valueOffset[l] = int32_t(p) - int32_t(codes[p]);
            p += t.bits[l];
            h.maxCode[l] = int32_t(codes[p - 1]);
        } else {
            h.maxCode[l] = -1;
        }
    }
    h.valueOffset[17] = 0;
    h.maxCode[17] = 0xFFFFF;
    std::memcpy(h.values, t.huffval, sizeof h.values);
    for (uint16_t& e : h.look)
        e = uint16_t((kLookahead + 1) << 8);
    for (int l = 1, p = 0; l <= kLookahead; ++l)
        for (int i = 0; i < t.bits[l]; ++i, ++p) {
            const uint32_t first = codes[p] << (kLookahead - l);
            for (uint32_t k = 0; k < (1u << (kLookahead - l)); ++k)
                h.look[first + k] = uint16_t(l << 8 | t.huffval[p]);
        }
}

// Each place (natural order) to its place in zigzag order.
constexpr auto kZigzag = [] {
    std::array<uint8_t, 64> z{};
    for (int k = 0; k < 64; ++k)
        z[size_t(kNatural[k])] = uint8_t(k);
    return z;
}();

// An arithmetic-coded scan's statistics: bins of DC and AC conditioning,
// and the state of the bin of fixed estimate (signs, DC refinement).
constexpr int kDcBins = 64;
constexpr int kAcBins = 256;
constexpr unsigned char kFixedState = 113;

// An estimate's probability of the less probable symbol (in the units of
// the interval's size), from libjpeg's own table.
inline int64_t qeOf(unsigned state) { return int64_t(jpeg_aritab[state & 0x7F] >> 16); }

// The arithmetic decoder's registers: C (the interval's base and the bits
// taken in), A (the interval's size), the count of bits left in C (-16: two
// bytes to take first). A block's decode holds them in a copy of its own
// (which the bins' updates cannot alias).
struct SCoder {
    int64_t c = 0;
    int64_t a = 0;
    int ct = -16;
};

// A row of blocks' masks of non-zero AC coefficients, kept compactly
// (blockmasks.h).
struct SRow {
    unsigned char* bytes = nullptr;
    uint32_t size = 0, capacity = 0;
    uint64_t any = 0; // the masks of its blocks together
};

// Past a marker (zeros read from it on) the arithmetic decoder is a
// machine of its registers and the scan's statistics alone, each block's
// course a function of them and the block's mask: once a state comes back
// while the blocks' masks repeat, so do the blocks' outcomes.
// Blocks decoded one by one past a marker before their period is sought;
// the most blocks a period is sought over; a state kept every so many of
// them; the searches an interval makes at most (each after a block given
// another mask than its period had).
constexpr unsigned kPastMarkerTrial = 256;
constexpr uint64_t kPeriodBlocks = 1 << 17;
constexpr uint64_t kSampleEvery = 64;
constexpr int kPeriodSearches = 8;

// What a block did: the mask of the band it was given (refining scans:
// their course depends on it), the places it set and cleared.
struct SRecord {
    uint64_t in, set, clear;
};

// A state kept in a search for a period: its hash, the block it was met
// before, the search's number.
struct SSeen {
    uint64_t hash;
    uint32_t at, generation;
};
constexpr uint64_t kSeenSlots = 4 * (kPeriodBlocks / kSampleEvery); // a power of two

// The decoder's state (C without the count of bits where it is zero,
// which then reads nothing of it).
struct SSample {
    int64_t a, c, ct;
    int32_t context[MAX_COMPS_IN_SCAN]; // a DC scan's conditioning
    unsigned char stats[kAcBins]; // an AC scan's, or its components' DC statistics
};

// Whether libjpeg derives a decoding table from a Huffman table of these
// counts of codes of each length (bits[1..16]) and values: at most 256
// codes, none of all one bits, a DC table's values (magnitudes) at most 15.
bool derivable(const UINT8* bits, const UINT8* values, bool dc)
{
    int count = 0;
    uint32_t code = 0;
    for (int l = 1; l <= 16; ++l) {
        count += bits[l];
        code += bits[l];
        if (count > 256 || (bits[l] && code >= (1u << l)))
            return false;
        code <<= 1;
    }
    for (int i = 0; dc && i < count; ++i)
        if (values[i] > 15)
            return false;
    return true;
}

// A scan's header as libjpeg reads it: its components (their places in the
// frame) and their tables' byte, its band and precisions, where its
// entropy-coded data begin, and its place among the scans (the first 0).
struct SScanHeader {
    const unsigned char* data = nullptr;
    int n = 0;
    int components[MAX_COMPS_IN_SCAN] = {};
    int tables[MAX_COMPS_IN_SCAN] = {};
    int ss = 0, se = 0, ah = 0, al = 0;
    int ordinal = 0;
};

// Whether libjpeg's marker reader, looking for a marker at `p`, skips bytes
// first (any but fill bytes before it, a FF 00 among them), which it warns
// of as extraneous data.
bool bytesBeforeAMarker(const unsigned char* p, const unsigned char* end)
{
    if (p == end)
        return false; // the stream's end: its own failure
    if (*p != 0xFF)
        return true;
    while (p < end && *p == 0xFF)
        ++p;
    return p < end && *p == 0;
}

// libjpeg's checks of the scans' headers that follow the first, and of the
// segments between them, as its marker reader, its set-up of a scan and
// its entropy decoders' start of a pass make them: a header's length for
// its count of components (1 to 4), each component named by an identifier
// of the frame (the scan's i-th among the frame's components from the i-th
// on, and among its first four: libjpeg's marker reader looks no further,
// so a frame may name two components alike, and a scan must name its
// components in the frame's order), the band and the precisions (a DC band
// of coefficient 0 alone, an AC band within 1..63 of one component, a
// refining scan one bit below its predecessor, a precision of at most 13
// bits), each coefficient's progression (an AC band after the component's
// DC, a scan's earlier precision the one the coefficient had last; a
// warning, which fails the walk's decode), an MCU of at most
// D_MAX_BLOCKS_IN_MCU blocks, a component's quantisation table defined at
// its first scan (libjpeg keeps a copy of it then), and the Huffman tables
// a scan decodes by (a DC refining scan none) defined, and derivable, when
// it begins; a JFIF segment of a major version other than 1 (a warning).
// From the state at the first scan on: the progression as libjpeg keeps it
// in coef_bits, the tables defined, the components whose quantisation
// table is kept; and, as the segments come, what each scan decodes by (the
// restart interval, arithmetic coding's conditioning, the Huffman tables
// defined since the first scan) and the last scan to refine each
// coefficient.
class CScanHeaders {
public:
    explicit CScanHeaders(const jpeg_decompress_struct& d)
        : m_d(d), m_known(d.coef_bits != nullptr && d.num_components <= MAX_COMPONENTS),
          m_restartInterval(d.restart_interval)
    {
        for (int i = 0; m_known && i < d.num_components; ++i) {
            std::memcpy(m_bits[i], d.coef_bits[i], sizeof m_bits[i]);
            m_kept[i] = d.comp_info[i].quant_table != nullptr;
            std::fill(std::begin(m_lastRefined[i]), std::end(m_lastRefined[i]), -1);
            std::fill(std::begin(m_lastFirst[i]), std::end(m_lastFirst[i]), -1);
        }
        for (int t = 0; t < NUM_HUFF_TBLS; ++t) {
            const JHUFF_TBL* dc = d.dc_huff_tbl_ptrs[t];
            const JHUFF_TBL* ac = d.ac_huff_tbl_ptrs[t];
            m_huffman[0][t] = dc ? derivable(dc->bits, dc->huffval, true) ? kDerivable : kBad : kUndefined;
            m_huffman[1][t] = ac ? derivable(ac->bits, ac->huffval, false) ? kDerivable : kBad : kUndefined;
        }
        for (int t = 0; t < NUM_QUANT_TBLS; ++t)
            m_quant[t] = d.quant_tbl_ptrs[t] != nullptr;
        std::memcpy(m_dcL, d.arith_dc_L, sizeof m_dcL);
        std::memcpy(m_dcU, d.arith_dc_U, sizeof m_dcU);
        std::memcpy(m_acK, d.arith_ac_K, sizeof m_acK);
    }

    // Whether the headers are read here (else every one is left to libjpeg).
    bool Known() const { return m_known; }

    // How libjpeg fails the scan header whose segment (from its length on)
    // is `s`, of `length` bytes (all there): 0 where it takes it, and the
    // header is then Scan().
    int Takes(const unsigned char* s, size_t length)
    {
        if (!m_known)
            return 0;
        const int n = s[2];
        if (length != size_t(n) * 2 + 6 || n < 1 || n > MAX_COMPS_IN_SCAN)
            return JERR_BAD_LENGTH;
        SScanHeader& h = m_scan;
        h = SScanHeader();
        h.n = n;
        h.data = s + length;
        h.ordinal = ++m_ordinal;
        int* const components = h.components;
        int blocks = 0;
        for (int i = 0; i < n; ++i) {
            components[i] = -1;
            for (int c = i; c < std::min(m_d.num_components, MAX_COMPS_IN_SCAN) && components[i] < 0; ++c)
                if (m_d.comp_info[c].component_id == s[3 + 2 * i])
                    components[i] = c;
            if (components[i] < 0)
                return JERR_BAD_COMPONENT_ID;
            h.tables[i] = s[4 + 2 * i];
            const jpeg_component_info& c = m_d.comp_info[components[i]];
            blocks += c.h_samp_factor * c.v_samp_factor;
        }
        if (n > 1 && blocks > D_MAX_BLOCKS_IN_MCU)
            return JERR_BAD_MCU_SIZE;
        for (int i = 0; i < n; ++i) {
            const int t = m_d.comp_info[components[i]].quant_tbl_no;
            if (!m_kept[components[i]] && (t < 0 || t >= NUM_QUANT_TBLS || !m_quant[t]))
                return JERR_NO_QUANT_TABLE;
            m_kept[components[i]] = true;
        }
        const int ss = s[3 + 2 * n], se = s[4 + 2 * n], ah = s[5 + 2 * n] >> 4, al = s[5 + 2 * n] & 15;
        h.ss = ss, h.se = se, h.ah = ah, h.al = al;
        if (ss == 0 ? se != 0 : (se < ss || se >= DCTSIZE2 || n != 1))
            return JERR_BAD_PROGRESSION;
        if ((ah != 0 && al != ah - 1) || al > 13)
            return JERR_BAD_PROGRESSION;
        for (int i = 0; i < n; ++i) {
            int* bits = m_bits[components[i]];
            if (ss != 0 && bits[0] < 0)
                return JWRN_BOGUS_PROGRESSION;
            for (int k = ss; k <= se; ++k) {
                if (ah != std::max(bits[k], 0))
                    return JWRN_BOGUS_PROGRESSION;
                bits[k] = al;
                if (ss != 0)
                    (ah != 0 ? m_lastRefined : m_lastFirst)[components[i]][k] = h.ordinal;
            }
            m_firstDcAfterTheFirst = m_firstDcAfterTheFirst || (ss == 0 && ah == 0);
        }
        m_firstAfterARefinement = m_firstAfterARefinement || (ah == 0 && m_refinement);
        m_refinement = m_refinement || ah != 0;
        for (int i = 0; i < n && !m_d.arith_code; ++i) {
            const int tables = s[4 + 2 * i];
            const bool ac = ss != 0;
            if (!ac && ah != 0)
                continue; // a DC refining scan decodes by no table
            const int t = ac ? tables & 15 : tables >> 4;
            if (t >= NUM_HUFF_TBLS || m_huffman[ac][t] == kUndefined)
                return JERR_NO_HUFF_TABLE;
            if (m_huffman[ac][t] == kBad)
                return JERR_BAD_HUFF_TABLE;
        }
        return 0;
    }

    // How libjpeg fails the segment of marker `m` (other than a scan's
    // header) whose bytes (from its length on) are `s`, of `length` bytes
    // (all there): 0 where it takes it. Tables defined, a restart interval
    // or arithmetic coding's conditioning: each segment taking its length
    // exactly, of tables numbered within their range (and conditioning of
    // a lower bound at most its upper one); a JFIF segment: its major
    // version; other segments are passed over.
    int TakesSegment(unsigned m, const unsigned char* s, size_t length)
    {
        if (!m_known)
            return 0;
        size_t left = length - 2;
        s += 2;
        switch (m) {
        case 0xC4: // Huffman tables
            while (left > 16) {
                UINT8 bits[17] = {};
                size_t count = 0;
                for (int l = 1; l <= 16; ++l)
                    count += bits[l] = s[l];
                left -= 17;
                if (count > 256 || count > left)
                    return JERR_BAD_HUFF_TABLE;
                const bool ac = (s[0] & 0x10) != 0;
                const int t = ac ? s[0] - 0x10 : s[0];
                if (t >= NUM_HUFF_TBLS)
                    return JERR_DHT_INDEX;
                m_huffman[ac][t] = derivable(bits, s + 17, !ac) ? kDerivable : kBad;
                m_huffmanDefined[ac][t] = s;
                left -= count;
                s += 17 + count;
            }
            return left == 0 ? 0 : JERR_BAD_LENGTH;
        case 0xDB: // quantisation tables
            while (left > 0) {
                const size_t size = s[0] >> 4 ? 2 * DCTSIZE2 + 1 : DCTSIZE2 + 1;
                if ((s[0] & 15) >= NUM_QUANT_TBLS)
                    return JERR_DQT_INDEX;
                m_quant[s[0] & 15] = true;
                if (left < size)
                    return JERR_BAD_LENGTH;
                left -= size;
                s += size;
            }
            return 0;
        case 0xDD: // restart interval
            if (left != 2)
                return JERR_BAD_LENGTH;
            m_restartInterval = unsigned(s[0]) << 8 | s[1];
            return 0;
        case 0xCC: // arithmetic coding's conditioning
            for (; left >= 2; left -= 2, s += 2) {
                if (s[0] >= 2 * NUM_ARITH_TBLS)
                    return JERR_DAC_INDEX;
                if (s[0] >= NUM_ARITH_TBLS) {
                    m_acK[s[0] - NUM_ARITH_TBLS] = s[1];
                    continue;
                }
                if ((s[1] & 15) > s[1] >> 4)
                    return JERR_DAC_VALUE;
                m_dcL[s[0]] = UINT8(s[1] & 15);
                m_dcU[s[0]] = UINT8(s[1] >> 4);
            }
            return left == 0 ? 0 : JERR_BAD_LENGTH;
        case 0xE0: // JFIF (libjpeg reads its first 14 bytes)
            return left >= 14 && std::memcmp(s, "JFIF", 5) == 0 && s[5] != 1 ? JWRN_JFIF_MAJOR : 0;
        default:
            return 0;
        }
    }

    // The last header taken.
    const SScanHeader& Scan() const { return m_scan; }

    // Whether no scan after the scan `h` reads what `h` decodes (the
    // headers read here to the end marker): a first scan (DC, whose values
    // the walk keeps none of, or AC) of no coefficient a later scan
    // refines.
    bool ReadByNoLaterScan(const SScanHeader& h) const
    {
        if (h.ah != 0)
            return false;
        for (int k = h.ss; h.ss != 0 && k <= h.se; ++k)
            if (m_lastRefined[h.components[0]][k] > h.ordinal)
                return false;
        return true;
    }

    // Whether some scan after the first is decoded ahead (proveAhead): a
    // scan no later scan reads (ReadByNoLaterScan: a first DC scan, or a
    // first AC scan of a coefficient after the last that refines it), or a
    // first scan after a refining scan.
    bool SomeProvenAhead() const
    {
        if (m_firstDcAfterTheFirst || m_firstAfterARefinement)
            return true;
        for (int c = 0; c < MAX_COMPONENTS; ++c)
            for (int k = 1; k < DCTSIZE2; ++k)
                if (m_lastFirst[c][k] > m_lastRefined[c][k])
                    return true;
        return false;
    }
    // The scans' count (the first's too), the headers read.
    int Scans() const { return m_ordinal + 1; }

    // What a scan begun now decodes by: the restart interval, the
    // conditioning, and a Huffman table's definition where one was read
    // since the first scan (its segment from its index byte on; else null).
    unsigned RestartInterval() const { return m_restartInterval; }
    void Conditioning(jpeg_decompress_struct& d) const
    {
        std::memcpy(d.arith_dc_L, m_dcL, sizeof m_dcL);
        std::memcpy(d.arith_dc_U, m_dcU, sizeof m_dcU);
        std::memcpy(d.arith_ac_K, m_acK, sizeof m_acK);
    }
    const unsigned char* HuffmanDefined(bool ac, int t) const { return m_huffmanDefined[ac][t]; }

private:
    enum EHuffman : unsigned char { kUndefined, kDerivable, kBad };

    const jpeg_decompress_struct& m_d;
    bool m_known;
    int m_bits[MAX_COMPONENTS][DCTSIZE2] = {};
    bool m_kept[MAX_COMPONENTS] = {}; // a component's quantisation table kept
    EHuffman m_huffman[2][NUM_HUFF_TBLS] = {}; // DC, AC
    bool m_quant[NUM_QUANT_TBLS] = {};
    SScanHeader m_scan;
    int m_ordinal = 0;
    int m_lastRefined[MAX_COMPONENTS][DCTSIZE2] = {}, m_lastFirst[MAX_COMPONENTS][DCTSIZE2] = {};
    bool m_firstDcAfterTheFirst = false, m_refinement = false, m_firstAfterARefinement = false;
    unsigned m_restartInterval;
    UINT8 m_dcL[NUM_ARITH_TBLS] = {}, m_dcU[NUM_ARITH_TBLS] = {}, m_acK[NUM_ARITH_TBLS] = {};
    const unsigned char* m_huffmanDefined[2][NUM_HUFF_TBLS] = {};
};

// How the stream from `p` (a scan's entropy-coded data) on, followed as
// libjpeg's marker reader follows it, fails before an end marker: each
// scan's data up to its first marker other than a restart (a stuffed 0xFF
// and fill bytes passed over, as its decoders and its search for a marker
// pass them), every other segment by its length (and no byte but fill
// bytes before the marker after it), each scan's header checked as libjpeg
// checks it (`headers`, and then `scan(header)` called). libjpeg fails at
// a header it refuses (JWRN_BOGUS_PROGRESSION returned) and at a marker it
// takes no segment of (a frame, a start of image, a marker it does not
// know), and where no end marker comes it reads up to the stream's end and
// fails there or earlier (JWRN_JPEG_EOF), whatever the scans hold: a
// segment it parses takes its length exactly or fails (a length under two
// too; of another segment it reads the two bytes of its length and nothing
// more). 0 where an end marker comes first (`ended` then set).
template <class F>
int failsBeforeAnEndMarker(const unsigned char* p, const unsigned char* end, CScanHeaders& headers, bool& ended,
                           F scan)
{
    ended = false;
    for (;;) {
        unsigned m = 0;
        while (m == 0) {
            p = static_cast<const unsigned char*>(std::memchr(p, 0xFF, size_t(end - p)));
            if (!p)
                return JWRN_JPEG_EOF;
            do {
                if (++p == end)
                    return JWRN_JPEG_EOF;
            } while (*p == 0xFF);
            m = *p++;
        }
        if (m == 0xD9) {
            ended = true;
            return 0;
        }
        if ((m >= 0xD0 && m <= 0xD7) || m == 0x01)
            continue; // a restart (in a scan's data), or TEM: no length
        const bool segment = m == 0xDA || m == 0xC4 || m == 0xCC || m == 0xDB || m == 0xDD || m == 0xDC ||
                             (m >= 0xE0 && m <= 0xEF) || m == 0xFE;
        if (!segment && headers.Known()) {
            // A second frame or start of image, a frame of a process
            // libjpeg does not decode, a marker it does not know.
            if (m == 0xD8)
                return JERR_SOI_DUPLICATE;
            if ((m & 0xF0) == 0xC0)
                return m <= 0xC2 || m == 0xC9 || m == 0xCA ? JERR_SOF_DUPLICATE : JERR_SOF_UNSUPPORTED;
            return JERR_UNKNOWN_MARKER;
        }
        if (!segment)
            return 0;
        if (end - p < 2)
            return JWRN_JPEG_EOF;
        const size_t length = size_t(p[0]) << 8 | p[1];
        if (length < 2 && !headers.Known())
            return 0;
        if (length < 2) {
            if (m == 0xDA || m == 0xC4 || m == 0xCC || m == 0xDB || m == 0xDD)
                return JERR_BAD_LENGTH;
            p += 2;
            if (bytesBeforeAMarker(p, end))
                return JWRN_EXTRANEOUS_DATA;
            continue;
        }
        if (size_t(end - p) < length)
            return JWRN_JPEG_EOF;
        if (m == 0xDA && length < 3)
            return JERR_BAD_LENGTH;
        if (const int code = m == 0xDA ? headers.Takes(p, length) : headers.TakesSegment(m, p, length))
            return code;
        p += length;
        if (m == 0xDA && headers.Known())
            scan(headers.Scan());
        else if (m != 0xDA && headers.Known() && bytesBeforeAMarker(p, end))
            return JWRN_EXTRANEOUS_DATA;
    }
}

} // namespace

struct CProgressiveScans::SState {
    jpeg_d_coef_controller pub; // first: libjpeg finds the state through it

    // The stream's bits as libjpeg's bit reader holds them.
    const unsigned char* p = nullptr;
    const unsigned char* end = nullptr;
    uint64_t buffer = 0;
    int bits = 0;
    int marker = 0; // met by a fill (libjpeg's unread marker)

    SHuffman dc[NUM_HUFF_TBLS], ac[NUM_HUFF_TBLS];
    // The scan's band from each of its places (zigzag) to its end.
    uint64_t bandFrom[65] = {};
    unsigned restartsToGo = 0, endOfBands = 0;
    int lastDc[MAX_COMPS_IN_SCAN] = {};

    // Each component's rows of masks (allocated at its first AC scan), and
    // one row of the scan's component whole, zero outside [from, to) (so
    // that a row of few blocks costs what they do to take in and keep).
    SRow* rows[MAX_COMPONENTS] = {};
    JDIMENSION rowCount[MAX_COMPONENTS] = {};
    uint64_t* dense = nullptr;
    JDIMENSION denseWidth = 0, from = 0, to = 0;
    JDIMENSION loadedRow = 0;
    bool loaded = false, changed = false;
    unsigned char* coded = nullptr; // a row coded before it is kept

    // The arithmetic decoder's registers and statistics as libjpeg's.
    SCoder coder;
    unsigned char dcStats[NUM_ARITH_TBLS][kDcBins] = {};
    unsigned char acStats[NUM_ARITH_TBLS][kAcBins] = {};
    int dcContext[MAX_COMPS_IN_SCAN] = {};

    // Past a marker the decoder reads zeros: what each block did and the
    // states met every kSampleEvery blocks, while its period is sought.
    SRecord* records = nullptr;
    SSample* samples = nullptr;
    SSeen* seen = nullptr;
    uint32_t generation = 0;
    unsigned char* uniform = nullptr; // a row of blocks of one mask, coded
    JDIMENSION uniformCapacity = 0;
    bool pastMarkerTried = false;
    unsigned pastMarkerBlocks = 0;
    bool endSought = false; // whether the stream's end marker was sought
    int scanLimit = 0; // a stream of this many scans or more fails (0: none does)

    // Scans decoded ahead of their turn, in the stream's order (each one's
    // data, where its decode ended and the marker it met there), and the
    // next of them to come.
    struct SProven {
        const unsigned char* data;
        const unsigned char* end;
        int marker;
        unsigned discarded; // the bytes counted as discarded at its end
        bool sought; // whether a restart sought a marker (its count then warned of)
    };
    SProven* proven = nullptr;
    uint32_t provenCount = 0, provenNext = 0, provenCapacity = 0;
    bool markerSought = false; // by a restart since the scan began

    j_decompress_ptr d = nullptr;

    [[noreturn]] void fail(int code) const
    {
        d->err->msg_code = code;
        (*d->err->error_exit)(reinterpret_cast<j_common_ptr>(d));
        std::abort(); // error_exit does not return
    }

    // The next byte of entropy-coded data (a stuffed 0xFF 0x00 one 0xFF),
    // or -1 at a marker (kept as met; fill bytes before it skipped); the
    // stream's end a failure (the memory source warns of it as it is met).
    int nextByte()
    {
        if (p == end)
            fail(JWRN_JPEG_EOF);
        unsigned c = *p++;
        if (c != 0xFF)
            return int(c);
        do {
            if (p == end)
                fail(JWRN_JPEG_EOF);
            c = *p++;
        } while (c == 0xFF);
        if (c == 0)
            return 0xFF;
        marker = int(c);
        return -1;
    }
    // libjpeg's fill of its bit buffer: bytes until it holds kFilledBits,
    // stopping at a marker; false where fewer than `wanted` bits are then
    // there (the stream's end a failure whatever is wanted).
    bool fill(int wanted)
    {
        if (!marker) {
            while (bits < kFilledBits) {
                const int c = nextByte();
                if (c < 0)
                    break;
                buffer = buffer << 8 | unsigned(c);
                bits += 8;
            }
        }
        return wanted <= bits;
    }
    void need(int n)
    {
        if (bits < n && !fill(n))
            fail(JWRN_HIT_MARKER);
    }
    unsigned take(int n)
    {
        bits -= n;
        return unsigned(buffer >> bits) & ((1u << n) - 1);
    }
    // n single bits, each read as libjpeg reads one (a fill where none is
    // left).
    void skipBits(uint64_t n)
    {
        while (n > 0) {
            need(1);
            const uint64_t t = std::min<uint64_t>(n, uint64_t(bits));
            bits -= int(t);
            n -= t;
        }
    }
    int decode(const SHuffman& h)
    {
        int length = 1;
        if (bits < kLookahead) {
            fill(0);
            if (bits < kLookahead)
                return slowDecode(h, 1);
        }
        const unsigned look = unsigned(buffer >> (bits - kLookahead)) & ((1u << kLookahead) - 1);
        length = h.look[look] >> 8;
        if (length <= kLookahead) {
            bits -= length;
            return h.look[look] & 0xFF;
        }
        return slowDecode(h, length);
    }
    int slowDecode(const SHuffman& h, int length)
    {
        need(length);
        int32_t code = int32_t(take(length));
        while (code > h.maxCode[length]) {
            need(1);
            code = code << 1 | int32_t(take(1));
            ++length;
        }
        if (length > 16)
            fail(JWRN_HUFF_BAD_CODE);
        return h.values[(code + h.valueOffset[length]) & 0xFF];
    }
    static int extend(unsigned v, int s)
    {
        return v < (1u << (s - 1)) ? int(v) + int((~0u << s) + 1) : int(v);
    }

    void restart()
    {
        d->marker->discarded_bytes += unsigned(bits / 8);
        bits = 0;
        markerSought = markerSought || !marker;
        handBack();
        if (!(*d->marker->read_restart_marker)(d))
            fail(JERR_INPUT_EMPTY);
        takeInput();
        std::fill(std::begin(lastDc), std::end(lastDc), 0);
        endOfBands = 0;
        restartsToGo = d->restart_interval;
    }
    void takeInput()
    {
        p = d->src->next_input_byte;
        end = p + d->src->bytes_in_buffer;
        marker = d->unread_marker;
    }
    // At the first scan: a stream that ends before an end marker, or
    // whose scan header before it libjpeg fails, or of `scanLimit` scans or
    // more, fails at once (its scans could only fail earlier); then first
    // scans after it are decoded (proveAhead).
    void failWithoutAnEnd()
    {
        if (endSought)
            return;
        endSought = true;
        if (marker)
            return;
        CScanHeaders headers(*d);
        bool ended = false;
        if (const int code = failsBeforeAnEndMarker(p, end, headers, ended, [](const SScanHeader&) {}))
            fail(code);
        if (ended && scanLimit > 0 && headers.Scans() >= scanLimit)
            fail(JERR_NOTIMPL); // (the caller's limit, not libjpeg's)
        if (ended && headers.SomeProvenAhead())
            proveAhead(headers);
    }
    void proveAhead(const CScanHeaders& read);
    void proveAlone(const SScanHeader& h, const CScanHeaders& headers, bool passedOver);
    // Where the scan begun now was decoded ahead: its decode's end taken,
    // and the count of discarded bytes it leaves (libjpeg's count when the
    // scan begins is warned of at the scan's first search for a marker).
    bool takeProven()
    {
        if (provenNext == provenCount || proven[provenNext].data != p)
            return false;
        const SProven& s = proven[provenNext++];
        unsigned& discarded = d->marker->discarded_bytes;
        if (s.sought && discarded != 0)
            fail(JWRN_EXTRANEOUS_DATA);
        discarded = s.sought ? s.discarded : discarded + s.discarded;
        p = s.end;
        marker = s.marker;
        return true;
    }
    void decodeScan(bool masks);
    void handBack()
    {
        d->src->next_input_byte = p;
        d->src->bytes_in_buffer = size_t(end - p);
        d->unread_marker = marker;
    }

    void dcScan();
    void acScan();
    int beginAcScan();

    // libjpeg's arithmetic decoder's bytes, as it reads them: zeros from a
    // marker on (no warning: a marker may end an arithmetic-coded segment
    // early).
    unsigned arithByte()
    {
        if (marker)
            return 0;
        const int c = nextByte();
        return c < 0 ? 0 : unsigned(c);
    }
    // The interval's renormalisation before a decision, bytes taken in as
    // its bits are wanted.
    void renormalise(int64_t& a, int64_t& c, int& ct)
    {
        while (a < 0x8000) {
            if (--ct < 0) {
                c = c << 8 | arithByte();
                if ((ct += 8) < 0 && ++ct == 0)
                    a = 0x8000; // the two first bytes in
            }
            a <<= 1;
        }
    }
    // One decision in the bin `st`, its estimate updated.
    int decide(SCoder& r, unsigned char* st)
    {
        int64_t a = r.a, c = r.c;
        int ct = r.ct;
        renormalise(a, c, ct);
        int sv = *st;
        int64_t qe = jpeg_aritab[sv & 0x7F];
        const unsigned nl = unsigned(qe & 0xFF);
        qe >>= 8;
        const unsigned nm = unsigned(qe & 0xFF);
        qe >>= 8;
        int64_t temp = a - qe;
        a = temp;
        temp <<= ct;
        if (c >= temp) {
            c -= temp;
            if (a < qe) {
                a = qe;
                *st = (unsigned char)((sv & 0x80) ^ nm);
            } else {
                a = qe;
                *st = (unsigned char)((sv & 0x80) ^ nl);
                sv ^= 0x80;
            }
        } else if (a < 0x8000) {
            if (a < qe) {
                *st = (unsigned char)((sv & 0x80) ^ nl);
                sv ^= 0x80;
            } else {
                *st = (unsigned char)((sv & 0x80) ^ nm);
            }
        }
        r.a = a;
        r.c = c;
        r.ct = ct;
        return sv >> 7;
    }
    // The renormalisation the next decision makes, made now (a decision
    // follows: the same whatever its bin).
    void renormaliseAhead() { renormalise(coder.a, coder.c, coder.ct); }
    // How many (up to n) steps that each take decisions of estimates
    // whose probabilities sum to `qe`, all at their more probable symbol,
    // go without a renormalisation: taken at once (A less by qe a step;
    // no estimate changes, no byte is read). A decision follows in any case.
    uint64_t quietSteps(uint64_t n, int64_t qe)
    {
        renormaliseAhead();
        if (n == 0)
            return 0;
        const int64_t room = std::min(coder.a - 0x8000, coder.a - (coder.c >> coder.ct) - 1);
        if (room < qe)
            return 0;
        const uint64_t k = std::min<uint64_t>(n, uint64_t(room / qe));
        coder.a -= int64_t(k) * qe;
        return k;
    }
    void arithStart();
    void arithRestart();
    void arithDcScan();
    void arithDcBlock(SCoder& r, int ci, unsigned char* stats, int tbl);
    void arithDcMcu();
    void takeDc(SSample& s) const;
    template <class Step, class Take>
    uint64_t firstPastMarker(uint64_t n, Step step, Take take);
    void arithAcScan();
    void arithAcFirstAlone();
    void arithAcFirstBlock(int component, JDIMENSION row, JDIMENSION col, unsigned char* ac, int kx);
    void arithAcRefineBlock(int component, JDIMENSION row, JDIMENSION col, unsigned char* ac);
    uint64_t arithAcFirst(uint64_t m, unsigned char* ac, int kx, uint64_t& decided);
    uint64_t arithAcRefine(uint64_t m, unsigned char* ac);
    // A hash of the decoder's state (as an SSample holds it) with the
    // scan's statistics `ac`.
    uint64_t stateHash(const unsigned char* ac) const
    {
        const int64_t ct = coder.c == 0 && coder.ct >= 0 ? 0 : coder.ct;
        uint64_t h[4] = {uint64_t(coder.a), uint64_t(coder.c), uint64_t(ct), 0x2545F4914F6CDD1Dull};
        for (int i = 0; i < kAcBins / 8; i += 4)
            for (int l = 0; l < 4; ++l) {
                uint64_t w;
                std::memcpy(&w, ac + 8 * (i + l), 8);
                h[l] = (h[l] ^ w) * 0x9E3779B97F4A7C15ull;
                h[l] ^= h[l] >> 29;
            }
        uint64_t x = h[0] ^ (h[1] * 0xFF51AFD7ED558CCDull) ^ (h[2] * 0xC4CEB9FE1A85EC53ull) ^ (h[3] << 1);
        x = (x ^ x >> 33) * 0xFF51AFD7ED558CCDull;
        x = (x ^ x >> 33) * 0xC4CEB9FE1A85EC53ull;
        return x ^ x >> 33;
    }
    // The buffers of a search for a period (its blocks' records too where
    // `records`), made at the first.
    void periodBuffers(bool withRecords)
    {
        if (!samples)
            samples = static_cast<SSample*>(std::malloc((kPeriodBlocks / kSampleEvery + 1) * sizeof(SSample)));
        if (!seen)
            seen = static_cast<SSeen*>(std::calloc(kSeenSlots, sizeof(SSeen)));
        if (withRecords && !records)
            records = static_cast<SRecord*>(std::malloc(kPeriodBlocks * sizeof(SRecord)));
        if (!samples || !seen || (withRecords && !records))
            fail(JERR_OUT_OF_MEMORY);
    }
    void arithAcPastMarker(int component, JDIMENSION& row, JDIMENSION& col, unsigned char* ac, int kx);
    int64_t quietRefinement(const unsigned char* ac, uint64_t m) const;
    void acFirstBlock(int component, JDIMENSION row, JDIMENSION col, const SHuffman& h);
    uint64_t acFirst(uint64_t m, const SHuffman& h);
    void acFirstAlone();
    void acRefineBlock(int component, JDIMENSION row, JDIMENSION col, const SHuffman& h);
    uint64_t bandBits(int component, JDIMENSION row, JDIMENSION col, JDIMENSION n, uint64_t band);
    void load(int component, JDIMENSION row);
    void keep(int component);
    // A block's mask, of a row that may have none.
    uint64_t maskAt(int component, JDIMENSION row, JDIMENSION col)
    {
        return (loaded && loadedRow == row) || rows[component][row].any != 0 ? mask(component, row, col) : 0;
    }
    uint64_t mask(int component, JDIMENSION row, JDIMENSION col)
    {
        if (!loaded || loadedRow != row)
            load(component, row);
        return dense[col];
    }
    void setMask(int component, JDIMENSION row, JDIMENSION col, uint64_t m)
    {
        if (!loaded || loadedRow != row)
            load(component, row);
        dense[col] = m;
        from = std::min(from, col);
        to = std::max(to, col + 1);
        changed = true;
    }
    void clearDense()
    {
        if (to > from)
            std::memset(dense + from, 0, size_t(to - from) * sizeof(uint64_t));
        from = denseWidth;
        to = 0;
    }
    void free();
};

namespace {

CProgressiveScans::SState& stateOf(j_decompress_ptr d)
{
    return *reinterpret_cast<CProgressiveScans::SState*>(d->coef);
}

} // namespace

void CProgressiveScans::SState::dcScan()
{
    const uint64_t mcus = uint64_t(d->MCUs_per_row) * d->MCU_rows_in_scan;
    if (d->Ah != 0) {
        // A bit a block.
        for (uint64_t m = 0; m < mcus;) {
            uint64_t n = mcus - m;
            if (d->restart_interval) {
                if (restartsToGo == 0)
                    restart();
                n = std::min<uint64_t>(n, restartsToGo);
                restartsToGo -= unsigned(n);
            }
            skipBits(n * unsigned(d->blocks_in_MCU));
            m += n;
        }
        return;
    }
    for (uint64_t m = 0; m < mcus; ++m) {
        if (d->restart_interval) {
            if (restartsToGo == 0)
                restart();
            --restartsToGo;
        }
        for (int b = 0; b < d->blocks_in_MCU; ++b) {
            const int ci = d->MCU_membership[b];
            int s = decode(dc[d->cur_comp_info[ci]->dc_tbl_no]);
            if (s) {
                need(s);
                s = extend(take(s), s);
            }
            const int last = lastDc[ci];
            if ((last >= 0 && s > INT_MAX - last) || (last < 0 && s < INT_MIN - last))
                fail(JERR_BAD_DCT_COEF);
            lastDc[ci] = last + s;
        }
    }
}

void CProgressiveScans::SState::load(int component, JDIMENSION row)
{
    keep(component);
    clearDense();
    const SRow& r = rows[component][row];
    ForEachBlockMask(r.bytes, r.size, denseWidth, [this](uint32_t i, uint64_t m) {
        from = std::min(from, i);
        to = i + 1;
        dense[i] = m;
    });
    loaded = true;
    changed = false;
    loadedRow = row;
}

void CProgressiveScans::SState::keep(int component)
{
    if (!loaded || !changed) {
        loaded = false;
        return;
    }
    loaded = changed = false;
    unsigned char* out = coded;
    uint64_t any = 0;
    unsigned run = to > from ? from : 0;
    for (JDIMENSION i = from; i < to; ++i) {
        const uint64_t m = dense[i];
        if (m == 0) {
            ++run;
            continue;
        }
        any |= m;
        out = CodeBlockMask(out, run, m);
        run = 0;
    }
    SRow& r = rows[component][loadedRow];
    const uint32_t size = uint32_t(out - coded);
    if (size > r.capacity) {
        // A row grows scan by scan: room for some more.
        const uint32_t capacity = std::min<uint32_t>(std::max<uint32_t>(size * 2, 64), denseWidth * 9);
        auto* bytes = static_cast<unsigned char*>(std::realloc(r.bytes, capacity));
        if (!bytes)
            fail(JERR_OUT_OF_MEMORY);
        r.bytes = bytes;
        r.capacity = capacity;
    }
    if (size > 0)
        std::memcpy(r.bytes, coded, size);
    r.size = size;
    r.any = any;
}

// The correction bits an end-of-band run takes over n blocks from (row,
// col): one for each of their coefficients in the band already not zero.
uint64_t CProgressiveScans::SState::bandBits(int component, JDIMENSION row, JDIMENSION col, JDIMENSION n,
                                             uint64_t band)
{
    if ((!loaded || loadedRow != row) && (rows[component][row].any & band) == 0)
        return 0;
    if (!loaded || loadedRow != row)
        load(component, row);
    uint64_t count = 0;
    for (JDIMENSION i = std::max(col, from); i < std::min(col + n, to); ++i)
        count += MaskOnes(dense[i] & band);
    return count;
}

// A block of a first AC scan from its mask `m`: the mask after it.
[[gnu::always_inline]] inline uint64_t CProgressiveScans::SState::acFirst(uint64_t m, const SHuffman& h)
{
    const int se = d->Se;
    for (int k = d->Ss; k <= se; ++k) {
        const int rs = decode(h);
        int r = rs >> 4;
        const int s = rs & 15;
        if (s) {
            k += r;
            need(s);
            const int v = extend(take(s), s);
            const uint64_t bit = uint64_t(1) << kNatural[k];
            // The value as libjpeg keeps it (16 bits, after the shift).
            m = int16_t(uint16_t(unsigned(v) << d->Al)) != 0 ? m | bit : m & ~bit;
        } else if (r == 15) {
            k += 15;
        } else {
            unsigned run = 1u << r;
            if (r) {
                need(r);
                run += take(r);
            }
            endOfBands = run - 1;
            break;
        }
    }
    return m;
}

void CProgressiveScans::SState::acFirstBlock(int component, JDIMENSION row, JDIMENSION col, const SHuffman& h)
{
    const bool any = (loaded && loadedRow == row) || rows[component][row].any != 0;
    const uint64_t before = any ? mask(component, row, col) : 0;
    const uint64_t m = acFirst(before, h);
    if (m != before)
        setMask(component, row, col, m);
}

// A first AC scan no later scan reads, decoded for its verdict alone.
void CProgressiveScans::SState::acFirstAlone()
{
    const jpeg_component_info& c = *d->cur_comp_info[0];
    const SHuffman& h = ac[c.ac_tbl_no];
    const uint64_t blocks = uint64_t(c.width_in_blocks) * c.height_in_blocks;
    for (uint64_t b = 0; b < blocks;) {
        if (d->restart_interval && restartsToGo == 0)
            restart();
        if (endOfBands > 0) {
            uint64_t n = std::min<uint64_t>(endOfBands, blocks - b);
            if (d->restart_interval)
                n = std::min<uint64_t>(n, restartsToGo);
            endOfBands -= unsigned(n);
            b += n;
            restartsToGo -= unsigned(n);
            continue;
        }
        acFirst(0, h);
        ++b;
        --restartsToGo;
    }
}

void CProgressiveScans::SState::acRefineBlock(int component, JDIMENSION row, JDIMENSION col, const SHuffman& h)
{
    const int se = d->Se;
    const bool any = (loaded && loadedRow == row) || rows[component][row].any != 0;
    uint64_t m = any ? mask(component, row, col) : 0;
    const uint64_t before = m;
    int k = d->Ss;
    for (; k <= se; ++k) {
        const int rs = decode(h);
        int r = rs >> 4;
        const int s = rs & 15;
        if (s) {
            if (s != 1)
                fail(JWRN_HUFF_BAD_CODE);
            need(1);
            take(1);
        } else if (r != 15) {
            unsigned run = 1u << r;
            if (r) {
                need(r);
                run += take(r);
            }
            endOfBands = run;
            break;
        }
        // The places up to the new coefficient (or 16 zeros): a correction
        // bit for each already not zero.
        unsigned corrections = 0;
        do {
            if (m >> kNatural[k] & 1)
                ++corrections;
            else if (--r < 0)
                break;
            ++k;
        } while (k <= se);
        skipBits(corrections);
        if (s)
            m |= uint64_t(1) << kNatural[k];
    }
    if (endOfBands > 0) {
        skipBits(MaskOnes(m & bandFrom[k]));
        --endOfBands;
    }
    if (m != before)
        setMask(component, row, col, m);
}

// The rows of masks of an AC scan's component (made at its first), the
// row of the scan whole, the scan's band: the component.
int CProgressiveScans::SState::beginAcScan()
{
    const jpeg_component_info& c = *d->cur_comp_info[0];
    const int component = c.component_index;
    const JDIMENSION width = c.width_in_blocks, height = c.height_in_blocks;
    if (!rows[component]) {
        rows[component] = static_cast<SRow*>(std::calloc(std::max<JDIMENSION>(height, 1), sizeof(SRow)));
        if (!rows[component])
            fail(JERR_OUT_OF_MEMORY);
        rowCount[component] = height;
    }
    clearDense();
    if (width > denseWidth) {
        auto* dense2 = static_cast<uint64_t*>(std::realloc(dense, size_t(width) * sizeof(uint64_t)));
        if (!dense2)
            fail(JERR_OUT_OF_MEMORY);
        dense = dense2;
        std::memset(dense, 0, size_t(width) * sizeof(uint64_t));
        auto* coded2 = static_cast<unsigned char*>(std::realloc(coded, size_t(width) * 9));
        if (!coded2)
            fail(JERR_OUT_OF_MEMORY);
        coded = coded2;
    }
    denseWidth = width;
    from = width;
    to = 0;
    loaded = changed = false;
    bandFrom[d->Se + 1] = 0;
    for (int k = d->Se; k >= d->Ss; --k)
        bandFrom[k] = bandFrom[k + 1] | uint64_t(1) << kNatural[k];
    return component;
}

void CProgressiveScans::SState::acScan()
{
    const int component = beginAcScan();
    const jpeg_component_info& c = *d->cur_comp_info[0];
    const JDIMENSION width = c.width_in_blocks, height = c.height_in_blocks;
    const SHuffman& h = ac[c.ac_tbl_no];
    const bool refine = d->Ah != 0;
    const uint64_t band = bandFrom[d->Ss];
    for (JDIMENSION row = 0; row < height; ++row) {
        for (JDIMENSION col = 0; col < width;) {
            if (d->restart_interval && restartsToGo == 0)
                restart();
            if (endOfBands > 0) {
                // A run of blocks of no new coefficient, passed over whole.
                JDIMENSION n = JDIMENSION(std::min<uint64_t>(endOfBands, width - col));
                if (d->restart_interval)
                    n = std::min<JDIMENSION>(n, restartsToGo);
                if (refine)
                    skipBits(bandBits(component, row, col, n, band));
                endOfBands -= n;
                col += n;
                restartsToGo -= n;
                continue;
            }
            if (refine)
                acRefineBlock(component, row, col, h);
            else
                acFirstBlock(component, row, col, h);
            ++col;
            --restartsToGo;
        }
    }
    keep(component);
}

// The statistics of the scan's tables zeroed (its DC ones in a first DC
// scan, its AC ones in an AC scan), the registers to take two bytes first.
void CProgressiveScans::SState::arithStart()
{
    for (int i = 0; i < d->comps_in_scan; ++i) {
        const jpeg_component_info& k = *d->cur_comp_info[i];
        if (d->Ss == 0 && d->Ah == 0) {
            std::memset(dcStats[k.dc_tbl_no], 0, kDcBins);
            dcContext[i] = 0;
        }
        if (d->Ss != 0)
            std::memset(acStats[k.ac_tbl_no], 0, kAcBins);
    }
    coder = SCoder();
    restartsToGo = d->restart_interval;
    pastMarkerTried = false;
    pastMarkerBlocks = 0;
}

void CProgressiveScans::SState::arithRestart()
{
    markerSought = markerSought || !marker;
    handBack();
    if (!(*d->marker->read_restart_marker)(d))
        fail(JERR_CANT_SUSPEND);
    takeInput();
    arithStart();
}

// A block of a first DC scan: a difference's decisions (its value is not
// kept: no value of an arithmetic-coded DC fails the decode), the
// component's conditioning after it.
[[gnu::always_inline]] inline void CProgressiveScans::SState::arithDcBlock(SCoder& r, int ci, unsigned char* stats,
                                                                          int tbl)
{
    unsigned char* st = stats + dcContext[ci];
    if (decide(r, st) == 0) {
        dcContext[ci] = 0;
        return;
    }
    const int sign = decide(r, st + 1);
    st += 2 + sign;
    int m = decide(r, st);
    if (m) {
        st = stats + 20;
        while (decide(r, st)) {
            if ((m <<= 1) == 0x8000)
                fail(JWRN_ARITH_BAD_CODE);
            ++st;
        }
    }
    if (m < int((1L << d->arith_dc_L[tbl]) >> 1))
        dcContext[ci] = 0;
    else if (m > int((1L << d->arith_dc_U[tbl]) >> 1))
        dcContext[ci] = 12 + sign * 4;
    else
        dcContext[ci] = 4 + sign * 4;
    st += 14;
    while (m >>= 1)
        decide(r, st);
}

// An MCU of a first DC scan.
[[gnu::always_inline]] inline void CProgressiveScans::SState::arithDcMcu()
{
    SCoder r = coder;
    for (int b = 0; b < d->blocks_in_MCU; ++b) {
        const int ci = d->MCU_membership[b];
        const int tbl = d->cur_comp_info[ci]->dc_tbl_no;
        arithDcBlock(r, ci, dcStats[tbl], tbl);
    }
    coder = r;
}

void CProgressiveScans::SState::arithDcScan()
{
    const uint64_t mcus = uint64_t(d->MCUs_per_row) * d->MCU_rows_in_scan;
    const int blocks = d->blocks_in_MCU;
    const bool refine = d->Ah != 0;
    for (uint64_t m = 0; m < mcus;) {
        uint64_t n = mcus - m;
        if (d->restart_interval) {
            if (restartsToGo == 0)
                arithRestart();
            n = std::min<uint64_t>(n, restartsToGo);
        }
        if (refine) {
            if (marker) {
                // Zeros to the interval's end: no byte read, nothing
                // kept, no failure possible.
                m += n;
                restartsToGo -= unsigned(n);
                continue;
            }
            SCoder r = coder;
            unsigned char fixed = kFixedState;
            for (int b = 0; b < blocks; ++b)
                decide(r, &fixed);
            coder = r;
        } else {
            // MCUs of no difference in any component whose conditioning
            // is of none, at the more probable symbol of each: at once up
            // to the next renormalisation.
            int64_t qe = 0;
            for (int b = 0; b < blocks && qe >= 0; ++b) {
                const int ci = d->MCU_membership[b];
                const unsigned sv = dcStats[d->cur_comp_info[ci]->dc_tbl_no][0];
                qe = dcContext[ci] == 0 && !(sv & 0x80) ? qe + qeOf(sv) : -1;
            }
            if (qe > 0) {
                const uint64_t k = quietSteps(n, qe);
                if (k > 0) {
                    m += k;
                    restartsToGo -= unsigned(k);
                    continue;
                }
            }
            if (marker && !pastMarkerTried && ++pastMarkerBlocks > kPastMarkerTrial) {
                // Many MCUs decoded one by one on zeros: the decoder's
                // period sought.
                pastMarkerTried = true;
                const uint64_t k =
                    firstPastMarker(n, [this] { arithDcMcu(); }, [this](SSample& s) { takeDc(s); });
                m += k;
                restartsToGo -= unsigned(k);
                continue;
            }
            arithDcMcu();
        }
        ++m;
        --restartsToGo;
    }
}

// The decoder's state in a first DC scan: its registers, each component's
// statistics and conditioning.
void CProgressiveScans::SState::takeDc(SSample& s) const
{
    s.a = coder.a;
    s.c = coder.c;
    s.ct = coder.c == 0 && coder.ct >= 0 ? 0 : coder.ct;
    std::memset(s.stats, 0, kAcBins);
    for (int i = 0; i < MAX_COMPS_IN_SCAN; ++i) {
        s.context[i] = i < d->comps_in_scan ? dcContext[i] : 0;
        if (i < d->comps_in_scan)
            std::memcpy(s.stats + i * kDcBins, dcStats[d->cur_comp_info[i]->dc_tbl_no], kDcBins);
    }
}

// Up to n steps of a first scan that keeps nothing (MCUs of a first DC
// scan, blocks of a first AC scan decoded alone) past a marker: decoded one
// by one (`step`) until the decoder's state (`take`) is one it had some
// steps before; then every step to the n-th repeats that period, which
// keeps nothing and did not fail, and is passed over. The steps taken (n,
// or as many as were decoded where no period turned up, at an exact state).
template <class Step, class Take>
uint64_t CProgressiveScans::SState::firstPastMarker(uint64_t n, Step step, Take take)
{
    static_assert(MAX_COMPS_IN_SCAN * kDcBins <= kAcBins);
    periodBuffers(false);
    auto hash = [](const SSample& s) {
        uint64_t h = 0x2545F4914F6CDD1Dull;
        const auto* p = reinterpret_cast<const unsigned char*>(&s);
        for (size_t i = 0; i + 8 <= sizeof s; i += 8) {
            uint64_t w;
            std::memcpy(&w, p + i, 8);
            h = (h ^ w) * 0x9E3779B97F4A7C15ull;
            h ^= h >> 29;
        }
        return h;
    };
    ++generation;
    SSample now;
    for (uint64_t t = 0; t < std::min(n, kPeriodBlocks);) {
        if (t % kSampleEvery == 0) {
            SSample& kept = samples[t / kSampleEvery];
            take(kept);
            const uint64_t h = hash(kept);
            SSeen* e = seen + (h & (kSeenSlots - 1));
            while (e->generation == generation)
                e = e + 1 == seen + kSeenSlots ? seen : e + 1;
            *e = {h, uint32_t(t), generation};
        }
        step();
        ++t;
        take(now);
        const uint64_t h = hash(now);
        for (const SSeen* e = seen + (h & (kSeenSlots - 1)); e->generation == generation;
             e = e + 1 == seen + kSeenSlots ? seen : e + 1)
            if (e->hash == h && std::memcmp(&samples[e->at / kSampleEvery], &now, sizeof now) == 0)
                return n;
    }
    return std::min(n, kPeriodBlocks);
}

// A block of a first AC scan from its mask `m`: the mask after it, the
// places it decided in `decided`.
[[gnu::always_inline]] inline uint64_t CProgressiveScans::SState::arithAcFirst(uint64_t m, unsigned char* ac, int kx,
                                                                                uint64_t& decided)
{
    const int se = d->Se, al = d->Al;
    decided = 0;
    SCoder r = coder;
    unsigned char fixed = kFixedState;
    for (int k = d->Ss; k <= se; ++k) {
        unsigned char* st = ac + 3 * (k - 1);
        if (decide(r, st))
            break; // the end of the band
        while (decide(r, st + 1) == 0) {
            st += 3;
            if (++k > se)
                fail(JWRN_ARITH_BAD_CODE);
        }
        const int sign = decide(r, &fixed);
        st += 2;
        int magnitude = decide(r, st);
        if (magnitude && decide(r, st)) {
            magnitude <<= 1;
            st = ac + (k <= kx ? 189 : 217);
            while (decide(r, st)) {
                if ((magnitude <<= 1) == 0x8000)
                    fail(JWRN_ARITH_BAD_CODE);
                ++st;
            }
        }
        int v = magnitude;
        st += 14;
        while (magnitude >>= 1)
            if (decide(r, st))
                v |= magnitude;
        v += 1;
        if (sign)
            v = -v;
        const uint64_t bit = uint64_t(1) << kNatural[k];
        decided |= bit;
        // The value as libjpeg keeps it (16 bits, after the shift).
        m = int16_t(uint16_t(unsigned(v) << al)) != 0 ? m | bit : m & ~bit;
    }
    coder = r;
    return m;
}

void CProgressiveScans::SState::arithAcFirstBlock(int component, JDIMENSION row, JDIMENSION col, unsigned char* ac,
                                                  int kx)
{
    const uint64_t before = maskAt(component, row, col);
    uint64_t decided;
    const uint64_t m = arithAcFirst(before, ac, kx, decided);
    if (m != before)
        setMask(component, row, col, m);
}

namespace {
// The last coefficient of mask `m` (zigzag, up to the band's end `se`)
// already known; 0 where none is.
[[gnu::always_inline]] inline int lastKnown(uint64_t m, int se)
{
    int known = 0;
    for (uint64_t t = m; t; t &= t - 1) {
        const int z = kZigzag[size_t(__builtin_ctzll(t))];
        if (z <= se && z > known)
            known = z;
    }
    return known;
}
} // namespace

// A block of a refining AC scan from its mask `m`: the mask after it.
[[gnu::always_inline]] inline uint64_t CProgressiveScans::SState::arithAcRefine(uint64_t m, unsigned char* ac)
{
    const int se = d->Se;
    const int known = lastKnown(m, se);
    SCoder r = coder;
    unsigned char fixed = kFixedState;
    for (int k = d->Ss; k <= se; ++k) {
        unsigned char* st = ac + 3 * (k - 1);
        if (k > known && decide(r, st))
            break; // the end of the band
        for (;;) {
            const uint64_t bit = uint64_t(1) << kNatural[k];
            if (m & bit) {
                decide(r, st + 2); // its correction bit
                break;
            }
            if (decide(r, st + 1)) {
                decide(r, &fixed); // a new coefficient's sign
                m |= bit;
                break;
            }
            st += 3;
            if (++k > se)
                fail(JWRN_ARITH_BAD_CODE);
        }
    }
    coder = r;
    return m;
}

void CProgressiveScans::SState::arithAcRefineBlock(int component, JDIMENSION row, JDIMENSION col, unsigned char* ac)
{
    const uint64_t before = maskAt(component, row, col);
    const uint64_t m = arithAcRefine(before, ac);
    if (m != before)
        setMask(component, row, col, m);
}

// The probabilities summed over the decisions a refining block of the
// mask `m` takes where each is at its more probable symbol, if that leaves
// the mask as it is (a correction for each coefficient known, no new one,
// the band ended or passed through); else 0.
int64_t CProgressiveScans::SState::quietRefinement(const unsigned char* ac, uint64_t m) const
{
    const int se = d->Se;
    const int known = lastKnown(m, se);
    int64_t qe = 0;
    for (int k = d->Ss; k <= se; ++k) {
        const unsigned char* st = ac + 3 * (k - 1);
        if (k > known) {
            qe += qeOf(*st);
            if (*st & 0x80)
                return qe; // the end of the band
        }
        for (;;) {
            if (m >> kNatural[k] & 1) {
                qe += qeOf(st[2]);
                break;
            }
            qe += qeOf(st[1]);
            if (st[1] & 0x80)
                return 0; // a new coefficient
            st += 3;
            if (++k > se)
                return 0; // the band overflowing: a failure
        }
    }
    return qe;
}

// The blocks from (row, col) to the interval's end, past a marker: decoded
// one by one until the decoder's state (registers and the scan's
// statistics) is one it had some blocks before (Brent's search), then the
// blocks' outcomes of that period taken over again as long as each block
// is given the mask of the band its counterpart had (first scans read none
// of it). A block given another mask takes the state its counterpart had
// (the nearest one kept, decoded on to it) and the search begins again.
// Ends early, at an exact state, where no period turns up.
void CProgressiveScans::SState::arithAcPastMarker(int component, JDIMENSION& row, JDIMENSION& col, unsigned char* ac,
                                                  int kx)
{
    const jpeg_component_info& k = *d->cur_comp_info[0];
    const JDIMENSION width = k.width_in_blocks, height = k.height_in_blocks;
    const bool refine = d->Ah != 0;
    const uint64_t band = bandFrom[d->Ss];
    uint64_t left = uint64_t(height - row) * width - col;
    if (d->restart_interval)
        left = std::min<uint64_t>(left, restartsToGo);
    periodBuffers(true);
    auto take = [this, ac](SSample& s) {
        s.a = coder.a;
        s.c = coder.c;
        s.ct = coder.c == 0 && coder.ct >= 0 ? 0 : coder.ct;
        std::memcpy(s.stats, ac, kAcBins);
    };
    auto same = [this, ac](const SSample& s) {
        return s.a == coder.a && s.c == coder.c && s.ct == (coder.c == 0 && coder.ct >= 0 ? 0 : coder.ct) &&
               std::memcmp(s.stats, ac, kAcBins) == 0;
    };
    auto next = [&] {
        if (++col == width) {
            col = 0;
            ++row;
        }
        --left;
        --restartsToGo;
    };
    // The state before block i of the search, from the one kept before it.
    auto restore = [&](uint64_t i) {
        const SSample& s = samples[i / kSampleEvery];
        coder.a = s.a;
        coder.c = s.c;
        coder.ct = s.ct;
        std::memcpy(ac, s.stats, kAcBins);
        for (uint64_t b = i / kSampleEvery * kSampleEvery; b < i; ++b) {
            if (refine) {
                arithAcRefine(records[b].in, ac);
            } else {
                uint64_t decided;
                arithAcFirst(0, ac, kx, decided);
            }
        }
    };
    for (int search = 0; left > 0 && search < kPeriodSearches; ++search) {
        ++generation;
        uint64_t t = 0, start = 0, period = 0;
        while (left > 0 && t < kPeriodBlocks) {
            if (t % kSampleEvery == 0) {
                // The state kept, and met in the table of those kept.
                take(samples[t / kSampleEvery]);
                const uint64_t h = stateHash(ac);
                SSeen* e = seen + (h & (kSeenSlots - 1));
                while (e->generation == generation)
                    e = e + 1 == seen + kSeenSlots ? seen : e + 1;
                *e = {h, uint32_t(t), generation};
            }
            const uint64_t before = maskAt(component, row, col);
            uint64_t after;
            if (refine) {
                after = arithAcRefine(before, ac);
                records[t] = {before & band, after & ~before, 0};
            } else {
                uint64_t decided;
                after = arithAcFirst(before, ac, kx, decided);
                records[t] = {0, after & decided, decided & ~after};
            }
            if (after != before)
                setMask(component, row, col, after);
            next();
            ++t;
            // The state after the block looked up among those kept.
            const uint64_t h = stateHash(ac);
            const SSeen* e = seen + (h & (kSeenSlots - 1));
            for (; e->generation == generation; e = e + 1 == seen + kSeenSlots ? seen : e + 1)
                if (e->hash == h && same(samples[e->at / kSampleEvery]))
                    break;
            if (e->generation == generation) {
                start = e->at;
                period = t - e->at;
                break;
            }
        }
        if (period == 0)
            return;
        // A period that changes no mask, of blocks each given the same
        // mask of a band of every AC coefficient (or none, in a first
        // scan): whole rows of blocks of that mask (compared as kept) pass.
        bool still = true;
        for (uint64_t i = start; i < start + period && still; ++i)
            still = records[i].set == 0 && records[i].clear == 0 && (!refine || records[i].in == records[start].in);
        uint32_t uniformSize = 0;
        if (still && refine && d->Ss == 1) {
            if (uniformCapacity < width) {
                auto* bytes = static_cast<unsigned char*>(std::realloc(uniform, size_t(width) * 9));
                if (!bytes)
                    fail(JERR_OUT_OF_MEMORY);
                uniform = bytes;
                uniformCapacity = width;
            }
            unsigned char* out = uniform;
            for (JDIMENSION i = 0; records[start].in != 0 && i < width; ++i)
                out = CodeBlockMask(out, 0, records[start].in);
            uniformSize = uint32_t(out - uniform);
        }
        const bool wholeRows = still && (!refine || d->Ss == 1);
        // Row by row, in the row whole (zero outside [from, to)).
        uint64_t q = start;
        const uint64_t end = start + period;
        bool other = false;
        while (left > 0 && !other) {
            if (wholeRows && col == 0 && left >= width && !(loaded && loadedRow == row)) {
                const SRow& r = rows[component][row];
                if (!refine ||
                    (r.size == uniformSize && (uniformSize == 0 || std::memcmp(r.bytes, uniform, uniformSize) == 0))) {
                    q = start + (q - start + width) % period;
                    left -= width;
                    restartsToGo -= width;
                    ++row;
                    continue;
                }
            }
            if (!loaded || loadedRow != row)
                load(component, row);
            const JDIMENSION n = JDIMENSION(std::min<uint64_t>(left, width - col));
            JDIMENSION i = col;
            for (; i < col + n; ++i) {
                const SRecord& r = records[q];
                const uint64_t before = dense[i];
                if (refine && (before & band) != r.in) {
                    other = true;
                    break;
                }
                const uint64_t after = (before & ~r.clear) | r.set;
                if (after != before) {
                    dense[i] = after;
                    from = std::min(from, i);
                    to = std::max(to, i + 1);
                    changed = true;
                }
                if (++q == end)
                    q = start;
            }
            left -= i - col;
            restartsToGo -= i - col;
            col = i;
            if (col == width) {
                col = 0;
                ++row;
            }
        }
        if (other)
            restore(q);
    }
}

void CProgressiveScans::SState::arithAcScan()
{
    const int component = beginAcScan();
    const jpeg_component_info& k = *d->cur_comp_info[0];
    const JDIMENSION width = k.width_in_blocks, height = k.height_in_blocks;
    unsigned char* const ac = acStats[k.ac_tbl_no];
    unsigned char* const endOfBand = ac + 3 * (d->Ss - 1);
    const int kx = d->arith_ac_K[k.ac_tbl_no];
    const bool refine = d->Ah != 0;
    const uint64_t band = bandFrom[d->Ss];
    unsigned skip = 0, backoff = 1;
    for (JDIMENSION row = 0, col = 0; row < height;) {
        // Whether the row has blocks with coefficients in the band (which
        // a refining scan takes decisions of).
        const bool rowKnown = refine && ((loaded && loadedRow == row) || (rows[component][row].any & band) != 0);
        bool moved = false;
        while (col < width) {
            if (d->restart_interval && restartsToGo == 0)
                arithRestart();
            if (*endOfBand & 0x80) {
                // Blocks whose band ends at once (in a refining scan, of
                // no coefficient known in it), the end at the more
                // probable symbol: at once up to the next renormalisation.
                JDIMENSION n = width - col;
                if (d->restart_interval)
                    n = std::min<JDIMENSION>(n, restartsToGo);
                if (rowKnown) {
                    if (!loaded || loadedRow != row)
                        load(component, row);
                    // (The row is zero outside [from, to).)
                    const JDIMENSION last = std::min<JDIMENSION>(to, col + n);
                    for (JDIMENSION i = std::max(col, from); i < last; ++i)
                        if (dense[i] & band) {
                            n = i - col;
                            break;
                        }
                }
                const JDIMENSION quiet = JDIMENSION(quietSteps(n, qeOf(*endOfBand)));
                col += quiet;
                restartsToGo -= quiet;
                if (quiet > 0)
                    continue;
            }
            if (rowKnown && skip > 0) {
                --skip;
            } else if (rowKnown) {
                // Blocks each of whose decisions (corrections of its known
                // coefficients, the band's end) stays at its more probable
                // symbol and leaves its mask as it is: at once up to the
                // next renormalisation, a block's sum of probabilities
                // looked up by its mask among the few the run has met.
                // (Tried again after 1, 2, 4 ... 64 blocks where it takes
                // none.)
                if (!loaded || loadedRow != row)
                    load(component, row);
                renormaliseAhead();
                const int64_t room = std::min(coder.a - 0x8000, coder.a - (coder.c >> coder.ct) - 1);
                JDIMENSION n = width - col;
                if (d->restart_interval)
                    n = std::min<JDIMENSION>(n, restartsToGo);
                uint64_t masks[16];
                int64_t sums[16];
                bool met[16] = {};
                int64_t used = 0;
                JDIMENSION quiet = 0;
                for (; quiet < n; ++quiet) {
                    const JDIMENSION i = col + quiet;
                    const uint64_t m = i >= from && i < to ? dense[i] : 0;
                    const unsigned slot = unsigned((m * 0x9E3779B97F4A7C15ull) >> 60);
                    if (!met[slot] || masks[slot] != m) {
                        masks[slot] = m;
                        sums[slot] = quietRefinement(ac, m);
                        met[slot] = true;
                    }
                    if (sums[slot] == 0 || used + sums[slot] > room)
                        break;
                    used += sums[slot];
                }
                coder.a -= used;
                col += quiet;
                restartsToGo -= quiet;
                if (quiet > 0) {
                    backoff = 1;
                    continue;
                }
                skip = backoff;
                backoff = std::min(backoff * 2, 64u);
            }
            if (marker && !pastMarkerTried && ++pastMarkerBlocks > kPastMarkerTrial) {
                // Many blocks decoded one by one on zeros: the decoder's
                // period sought.
                pastMarkerTried = true;
                const JDIMENSION at = row;
                arithAcPastMarker(component, row, col, ac, kx);
                if (row != at) {
                    moved = true;
                    break;
                }
                continue;
            }
            if (refine)
                arithAcRefineBlock(component, row, col, ac);
            else
                arithAcFirstBlock(component, row, col, ac, kx);
            ++col;
            --restartsToGo;
        }
        if (!moved) {
            ++row;
            col = 0;
        }
    }
    keep(component);
}

// A first AC scan no later scan reads, arithmetic-coded, decoded for its
// verdict alone: its blocks' decisions, their masks not kept (blocks whose
// band ends at once, and past a marker the decoder's period, taken as a
// scan that keeps them takes them).
void CProgressiveScans::SState::arithAcFirstAlone()
{
    const jpeg_component_info& k = *d->cur_comp_info[0];
    unsigned char* const ac = acStats[k.ac_tbl_no];
    unsigned char* const endOfBand = ac + 3 * (d->Ss - 1);
    const int kx = d->arith_ac_K[k.ac_tbl_no];
    const uint64_t blocks = uint64_t(k.width_in_blocks) * k.height_in_blocks;
    auto block = [this, ac, kx] {
        uint64_t decided;
        arithAcFirst(0, ac, kx, decided);
    };
    auto take = [this, ac](SSample& s) {
        s.a = coder.a;
        s.c = coder.c;
        s.ct = coder.c == 0 && coder.ct >= 0 ? 0 : coder.ct;
        std::fill(std::begin(s.context), std::end(s.context), 0);
        std::memcpy(s.stats, ac, kAcBins);
    };
    for (uint64_t b = 0; b < blocks;) {
        uint64_t n = blocks - b;
        if (d->restart_interval) {
            if (restartsToGo == 0)
                arithRestart();
            n = std::min<uint64_t>(n, restartsToGo);
        }
        uint64_t taken = *endOfBand & 0x80 ? quietSteps(n, qeOf(*endOfBand)) : 0;
        if (taken == 0 && marker && !pastMarkerTried && ++pastMarkerBlocks > kPastMarkerTrial) {
            pastMarkerTried = true;
            taken = firstPastMarker(n, block, take);
        }
        if (taken == 0) {
            block();
            taken = 1;
        }
        b += taken;
        restartsToGo -= unsigned(taken);
    }
}

// The scan libjpeg has set up in `d`, from its start: its blocks' masks
// kept where `masks` (else a first AC scan is decoded for its verdict
// alone).
void CProgressiveScans::SState::decodeScan(bool masks)
{
    restartsToGo = d->restart_interval;
    if (d->arith_code) {
        arithStart();
        if (d->Ss == 0)
            arithDcScan();
        else if (masks || d->Ah != 0)
            arithAcScan();
        else
            arithAcFirstAlone();
        return;
    }
    buffer = 0;
    bits = 0;
    endOfBands = 0;
    std::fill(std::begin(lastDc), std::end(lastDc), 0);
    if (d->Ss == 0) {
        if (d->Ah == 0)
            for (int i = 0; i < d->comps_in_scan; ++i)
                buildHuffman(*d->dc_huff_tbl_ptrs[d->cur_comp_info[i]->dc_tbl_no], dc[d->cur_comp_info[i]->dc_tbl_no]);
        dcScan();
        return;
    }
    buildHuffman(*d->ac_huff_tbl_ptrs[d->cur_comp_info[0]->ac_tbl_no], ac[d->cur_comp_info[0]->ac_tbl_no]);
    if (masks || d->Ah != 0)
        acScan();
    else
        acFirstAlone();
}

// At the first scan, the stream's headers `read` to its end marker: later
// first scans decoded now, each from its own data, as libjpeg will decode
// it in its turn (its decode depends on nothing earlier scans leave: a
// first scan's decoder starts afresh, and what it decodes by is known from
// the segments before it), and a failure there fails the stream at once.
// A scan no later scan reads (a first scan of coefficients no later scan
// refines) is passed over in its turn, where its decode ended. One that a
// later scan refines is decoded again in its turn, for the masks of its
// blocks (none are kept ahead): it is decoded ahead only after a refining
// scan, whose decode may cost more than its data (before one, only first
// scans, whose decode costs what their data do, lead to it).
void CProgressiveScans::SState::proveAhead(const CScanHeaders& read)
{
    CScanHeaders headers(*d);
    bool ended = false, refinement = false;
    failsBeforeAnEndMarker(p, end, headers, ended, [&](const SScanHeader& h) {
        const bool passedOver = read.ReadByNoLaterScan(h);
        if (h.ah == 0 && (passedOver || refinement))
            proveAlone(h, headers, passedOver);
        refinement = refinement || h.ah != 0;
    });
    takeInput(); // back at the first scan
}

// The scan `h` decoded now, in a copy of the decompressor set up as libjpeg
// will set it up for it (its components and their tables, its MCUs, its
// band, what the segments before it define) reading from its data; where
// its end is followed by bytes before a marker, libjpeg's marker reader
// warns of them. Where it is `passedOver` in its turn, the bytes libjpeg
// counts as discarded at a restart (the whole bytes a Huffman decoder's bit
// buffer holds) are counted from none, and kept for then (takeProven); where
// there is no memory to keep them, the scan is left to its turn.
void CProgressiveScans::SState::proveAlone(const SScanHeader& h, const CScanHeaders& headers, bool passedOver)
{
    if (passedOver && provenCount == provenCapacity) {
        const uint32_t capacity = std::max<uint32_t>(64, provenCapacity * 2);
        auto* grown = static_cast<SProven*>(std::realloc(proven, capacity * sizeof(SProven)));
        if (!grown)
            return;
        proven = grown;
        provenCapacity = capacity;
    }
    jpeg_decompress_struct* const whole = d;
    jpeg_decompress_struct alone = *whole;
    jpeg_source_mgr source = *whole->src;
    const unsigned char* const streamEnd = whole->src->next_input_byte + whole->src->bytes_in_buffer;
    source.next_input_byte = h.data;
    source.bytes_in_buffer = size_t(streamEnd - h.data);
    alone.src = &source;
    alone.unread_marker = 0;
    alone.restart_interval = headers.RestartInterval();
    headers.Conditioning(alone);
    alone.comps_in_scan = h.n;
    alone.Ss = h.ss;
    alone.Se = h.se;
    alone.Ah = h.ah;
    alone.Al = h.al;
    jpeg_component_info components[MAX_COMPS_IN_SCAN];
    JHUFF_TBL tables[MAX_COMPS_IN_SCAN];
    alone.blocks_in_MCU = 0;
    for (int i = 0; i < h.n; ++i) {
        jpeg_component_info& c = components[i];
        c = whole->comp_info[h.components[i]];
        c.dc_tbl_no = h.tables[i] >> 4;
        c.ac_tbl_no = h.tables[i] & 15;
        alone.cur_comp_info[i] = &c;
        const bool acScan = h.ss != 0;
        const int t = acScan ? c.ac_tbl_no : c.dc_tbl_no;
        if (const unsigned char* defined = whole->arith_code ? nullptr : headers.HuffmanDefined(acScan, t)) {
            JHUFF_TBL& table = tables[i];
            table = JHUFF_TBL();
            int count = 0;
            for (int l = 1; l <= 16; ++l)
                count += table.bits[l] = defined[l];
            std::memcpy(table.huffval, defined + 17, size_t(count));
            (acScan ? alone.ac_huff_tbl_ptrs : alone.dc_huff_tbl_ptrs)[t] = &table;
        }
        const int blocks = h.n == 1 ? 1 : c.h_samp_factor * c.v_samp_factor;
        for (int b = 0; b < blocks; ++b)
            alone.MCU_membership[alone.blocks_in_MCU++] = i;
    }
    if (h.n == 1) {
        alone.MCUs_per_row = components[0].width_in_blocks;
        alone.MCU_rows_in_scan = components[0].height_in_blocks;
    } else {
        alone.MCUs_per_row = (whole->image_width + JDIMENSION(whole->max_h_samp_factor * DCTSIZE) - 1) /
                             JDIMENSION(whole->max_h_samp_factor * DCTSIZE);
        alone.MCU_rows_in_scan = whole->total_iMCU_rows;
    }
    // The restart markers' count starts again at each scan.
    jpeg_marker_reader& markers = *whole->marker;
    const int nextRestart = markers.next_restart_num;
    const unsigned discarded = markers.discarded_bytes;
    markers.next_restart_num = 0;
    markers.discarded_bytes = 0;
    markerSought = false;
    d = &alone;
    takeInput();
    decodeScan(false);
    if (!marker && bytesBeforeAMarker(p, end))
        fail(JWRN_EXTRANEOUS_DATA);
    if (passedOver)
        proven[provenCount++] = {h.data, p, marker, markers.discarded_bytes, markerSought};
    d = whole;
    markers.next_restart_num = nextRestart;
    markers.discarded_bytes = discarded;
}

namespace {

void startInputPass(j_decompress_ptr d) { d->input_iMCU_row = 0; }

// A whole scan, in one call (passed over where it was decoded ahead).
int consumeScan(j_decompress_ptr d)
{
    CProgressiveScans::SState& s = stateOf(d);
    s.takeInput();
    s.failWithoutAnEnd();
    if (!s.takeProven())
        s.decodeScan(true);
    s.handBack();
    d->input_iMCU_row = d->total_iMCU_rows;
    (*d->inputctl->finish_input_pass)(d);
    return JPEG_SCAN_COMPLETED;
}

int noOutput(j_decompress_ptr, JSAMPIMAGE) { return JPEG_SUSPENDED; }

} // namespace

void CProgressiveScans::SState::free()
{
    for (int c = 0; c < MAX_COMPONENTS; ++c) {
        for (JDIMENSION r = 0; rows[c] && r < rowCount[c]; ++r)
            std::free(rows[c][r].bytes);
        std::free(rows[c]);
        rows[c] = nullptr;
    }
    std::free(dense);
    std::free(coded);
    std::free(records);
    std::free(samples);
    std::free(seen);
    std::free(uniform);
    std::free(proven);
    proven = nullptr;
    provenCount = provenNext = provenCapacity = 0;
    dense = nullptr;
    coded = nullptr;
    records = nullptr;
    samples = nullptr;
    seen = nullptr;
    uniform = nullptr;
    uniformCapacity = 0;
}

CProgressiveScans::~CProgressiveScans()
{
    if (m_state) {
        m_state->free();
        delete m_state;
    }
}

uint64_t CProgressiveScans::NonZero(int component, JDIMENSION row, JDIMENSION col) const
{
    if (!m_state || component < 0 || component >= MAX_COMPONENTS || !m_state->rows[component] ||
        row >= m_state->rowCount[component])
        return 0;
    const SRow& r = m_state->rows[component][row];
    uint64_t mask = 0;
    ForEachBlockMask(r.bytes, r.size, col + 1, [col, &mask](uint32_t i, uint64_t m) {
        if (i == col)
            mask = m;
    });
    return mask;
}

void CProgressiveScans::TakeOver(jpeg_decompress_struct& d, int scanLimit)
{
    if (!m_state) {
        m_state = new (std::nothrow) SState;
        if (!m_state)
            return; // libjpeg's own decode then
    }
    SState& s = *m_state;
    s.d = &d;
    s.scanLimit = scanLimit;
    s.pub = *d.coef;
    s.pub.start_input_pass = startInputPass;
    s.pub.consume_data = consumeScan;
    s.pub.decompress_data = noOutput;
    d.coef = &s.pub;
    // The first scan's header is read: its consumer chosen already.
    d.inputctl->consume_input = s.pub.consume_data;
}
