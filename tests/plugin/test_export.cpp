// The export loop and the hand-off file, driven through the test host; files
// are read back (pixmaps with FreeImage, floatmaps in the format's own row
// order) and compared sample by sample.

#include "pluginfixture.h"
#include "../floatmapreader.h"

#include "plugin/System.h"

#include <FreeImage.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>

using lumiplug_host::Host;
using namespace plugintest;

namespace {

// Drives the plugin's export through the test host and checks what it leaves behind. Most tests
// set the host's image (mode, depth, planes, size, document name), call PrepareRecord and then
// Export. Export's result carries the return codes of prepare, start and finish, and the host logs
// every pixel request, progress call, abort check and start it sees. The file named in the
// plugin's globals is then checked by size, by header, byte for byte, or read back and compared
// sample by sample with the host's synthetic image. Other tests build hostile hand-off and
// temporary folders first and check that the export refuses them or leaves them as required.
class ExportTest : public PluginTest {};

// Returns -1 when stat fails, so an absent file is told apart from an empty one; the failure tests
// expect exactly -1.
long long fileSize(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// The pixmap's four header lines; the floatmap's three, its size on one line.
std::string header(int32 width, int32 height, bool pfm)
{
    // For example header(4, 3, false) is "P6\n4\n3\n65535\n", 13 bytes, and header(2, 3, true) is
    // "PF\n2 3\n-1.0000\n", 15 bytes. The maximum 65535 makes every pixmap sample two bytes, six a
    // pixel. The floatmap's negative scale marks its samples as little-endian, three 4-byte floats
    // a pixel.
    return std::string(pfm ? "PF" : "P6") + "\n" + std::to_string(width) + (pfm ? " " : "\n") +
           std::to_string(height) + "\n" + (pfm ? "-1.0000" : "65535") + "\n";
}

// Rows run from top to bottom exclusive and columns from left to right exclusive, so row 2 of a
// two-pixel-wide image is (2, 0, 3, 2).
void expectRect(const lumiplug_host::Request& r, int32 top, int32 left, int32 bottom, int32 right)
{
    EXPECT_EQ(r.rect.top, top);
    EXPECT_EQ(r.rect.left, left);
    EXPECT_EQ(r.rect.bottom, bottom);
    EXPECT_EQ(r.rect.right, right);
}

std::string exportedPath(const Host& host)
{
    // Gives an empty path when the plugin holds no globals, and fileSize then reports -1 for it.
    return host.Globals() != nullptr ? std::string(host.Globals()->path) : std::string();
}

// Each row is asked for in chunks whose width the plane count sets. The lefts show 10000 pixels
// with up to three planes, 7500 with four and 6000 with five, so RGB 8 at width 25000 asks for
// 0-10000, 10000-20000 and 20000-25000.
TEST_F(ExportTest, RowsAreRequestedInBoundedChunks)
{
    struct Case {
        const char* name;
        int16 mode;
        int16 depth;
        int16 planes;
        int32 width;
        std::vector<int32> lefts;  // of the requests of the row
        // Always planes - 1: every plane is requested, including those beyond the three that reach
        // the file.
        int16 hiPlane;
    };
    const Case cases[] = {
        {"RGB 8", plugInModeRGBColor, 8, 3, 25000, {0, 10000, 20000}, 2},
        {"RGB 8 with 4 planes", plugInModeRGBColor, 8, 4, 16000, {0, 7500, 15000}, 3},
        {"RGB 16 with 5 planes", plugInModeRGB48, 16, 5, 12001, {0, 6000, 12000}, 4},
        {"grey 16", plugInModeGray16, 16, 1, 20000, {0, 10000}, 0},
        {"grey 16 with 2 planes", plugInModeGray16, 16, 2, 10001, {0, 10000}, 1},
        {"RGB 32 exact multiple", plugInModeRGB96, 32, 3, 20000, {0, 10000}, 2},
    };
    for (const Case& c : cases) {
        Host host;
        host.image.mode = c.mode;
        host.image.depth = c.depth;
        host.image.planes = c.planes;
        host.image.width = c.width;
        host.image.height = 1;
        host.PrepareRecord();
        const Host::ExportResult r = host.Export();
        ASSERT_EQ(r.start, noErr) << c.name;
        ASSERT_EQ(host.requests.size(), c.lefts.size()) << c.name;
        for (size_t i = 0; i < c.lefts.size(); ++i) {
            SCOPED_TRACE(c.name);
            // The last chunk ends at the image's right edge; width 12001 with chunks at 0, 6000
            // and 12000 leaves a last chunk of one pixel.
            const int32 right = i + 1 < c.lefts.size() ? c.lefts[i + 1] : c.width;
            expectRect(host.requests[i], 0, c.lefts[i], 1, right);
            EXPECT_EQ(host.requests[i].loPlane, 0);
            EXPECT_EQ(host.requests[i].hiPlane, c.hiPlane);
        }
        // Only three channels reach the file whatever the planes: RGB 8 at width 25000 gives a
        // 17-byte header plus 25000 × 6 = 150000 bytes.
        const bool pfm = c.depth == 32;
        EXPECT_EQ(fileSize(exportedPath(host)),
                  static_cast<long long>(header(c.width, 1, pfm).size()) + c.width * (pfm ? 12LL : 6LL))
            << c.name;
        // Start leaves the rectangle empty.
        EXPECT_EQ(host.record.theRect32.right, 0);
        EXPECT_EQ(host.record.theRect32.bottom, 0);
    }
}

// A 1×1 image makes one request, one progress call and one abort check. Progress is reported as
// rows done before each row, so a three-row image gives 0, 1 and 2 of 3 and never 3 of 3.
TEST_F(ExportTest, OnePixelAndProgressPerRow)
{
    Host host;
    host.image.width = 1;
    host.image.height = 1;
    host.PrepareRecord();
    ASSERT_EQ(host.Export().start, noErr);
    ASSERT_EQ(host.requests.size(), 1u);
    expectRect(host.requests[0], 0, 0, 1, 1);
    EXPECT_EQ(host.progress, (std::vector<std::pair<int32, int32>>{{0, 1}}));
    EXPECT_EQ(host.abortChecks, 1);

    Host tall;
    tall.image.width = 2;
    tall.image.height = 3;
    tall.PrepareRecord();
    ASSERT_EQ(tall.Export().start, noErr);
    EXPECT_EQ(tall.progress, (std::vector<std::pair<int32, int32>>{{0, 3}, {1, 3}, {2, 3}}));
    ASSERT_EQ(tall.requests.size(), 3u);
    expectRect(tall.requests[2], 2, 0, 3, 2);
}

// At width 15000 a row takes a chunk of 10000 and one of 5000, so rows 0 to 4 make ten requests.
// The abort stops the export after the eleventh, the first chunk of row 5, before its second chunk
// is asked for. By then progress has been reported for rows 0 to 5, six calls ending at 5 of 10.
TEST_F(ExportTest, AbortInRowFiveStopsAfterThatChunk)
{
    Host host;
    host.image.width = 15000;  // two chunks a row
    host.image.height = 10;
    host.abortAtCheck = 10;    // after the first chunk of row 5
    host.PrepareRecord();
    const Host::ExportResult r = host.Export();
    EXPECT_EQ(r.start, userCanceledErr);
    EXPECT_EQ(host.requests.size(), 11u);
    ASSERT_FALSE(host.progress.empty());
    EXPECT_EQ(host.progress.back(), (std::pair<int32, int32>{5, 10}));
    EXPECT_EQ(host.progress.size(), 6u);
    EXPECT_TRUE(host.starts.empty());
    // The cancelled export leaves no part of the image under the hand-off name.
    const std::string path = exportedPath(host);
    // The path stays in the globals after the cancel, though no file is left under it and its
    // descriptor is closed.
    EXPECT_EQ(path, HandoffFolder() + "/Test_Image.ppm");
    EXPECT_EQ(fileSize(path), -1);
    EXPECT_TRUE(_hlp::GetFolderEntries(HandoffFolder()).empty());
    EXPECT_EQ(host.Globals()->fileDescriptor, -1);
    EXPECT_EQ(OpenDescriptorsOf(path), 0);
    EXPECT_EQ(host.record.theRect32.right, 0);
}

// Width 4 and height 3 fit one chunk a row, so three requests make a whole export. The chunk-2
// failure comes on the third request, and its own code, -9999, is what start returns. Without
// advanceState nothing is requested, and this is the only case that calls CautionAlert. Row bytes
// one short end with paramErr after the first request. Missing abort and progress callbacks still
// export.
TEST_F(ExportTest, HostFailuresEndTheExportWithTheirCode)
{
    struct Case {
        const char* name;
        void (*configure)(Host&);
        int16 expected;
        size_t requests;
    };
    // (Empty and negative sizes are refused by prepare: HostileHostTest.)
    const Case cases[] = {
        {"advanceState fails at chunk 2", [](Host& h) { h.failAtChunk = 2; h.failCode = -9999; }, -9999, 3},
        {"no advanceState", [](Host& h) { h.offerAdvanceState = false; }, paramErr, 0},
        {"row bytes one short", [](Host& h) { h.rowBytesShortBy = 1; }, paramErr, 1},
        {"no abort and progress callbacks", [](Host& h) { h.offerAbortProc = false; h.offerProgressProc = false; },
         noErr, 3},
    };
    for (const Case& c : cases) {
        // Clears the shim's call counts so each case's CautionAlert count is its own.
        carbonshim::Reset();
        Host host;
        host.image.width = 4;
        host.image.height = 3;
        c.configure(host);
        host.PrepareRecord();
        const Host::ExportResult r = host.Export();
        EXPECT_EQ(r.prepare, noErr) << c.name;
        EXPECT_EQ(r.start, c.expected) << c.name;
        EXPECT_EQ(r.finish, noErr) << c.name;
        EXPECT_EQ(host.requests.size(), c.requests) << c.name;
        EXPECT_EQ(host.starts.size(), c.expected == noErr ? 1u : 0u) << c.name;
        // A failed export leaves nothing in the hand-off folder.
        const std::string path = exportedPath(host);
        // A whole export here is 13 header bytes plus 3 rows × 4 pixels × 6 bytes = 72, 85 in all;
        // a failed one leaves no file at all.
        const long long expectedSize =
            c.expected != noErr ? -1
                                : static_cast<long long>(header(host.image.width, host.image.height, false).size()) +
                                      3LL * host.image.width * 6LL;
        EXPECT_EQ(fileSize(path), expectedSize) << c.name;
        EXPECT_EQ(_hlp::GetFolderEntries(HandoffFolder()).size(), c.expected == noErr ? 1u : 0u) << c.name;
        EXPECT_EQ(OpenDescriptorsOf(path), 0) << c.name;
        EXPECT_EQ(carbonshim::Count("CautionAlert"), c.requests == 0 ? 1u : 0u) << c.name;
    }
}

// The host throws a foreign exception at its second progress call; both calls are logged. Start
// turns it into errAEParamMissed. Afterwards the descriptor is closed, the buffer released, every
// handle lock matched by an unlock and the partial file removed.
TEST_F(ExportTest, ForeignExceptionIsCaughtAndCleanedUp)
{
    Host host;
    host.image.height = 5;
    host.throwAtProgress = 1;
    host.PrepareRecord();
    const Host::ExportResult r = host.Export();
    EXPECT_EQ(r.start, errAEParamMissed);
    EXPECT_EQ(r.finish, noErr);
    EXPECT_EQ(host.progress.size(), 2u);
    EXPECT_TRUE(host.starts.empty());
    const SGlobals* globals = host.Globals();
    ASSERT_NE(globals, nullptr);
    EXPECT_EQ(globals->fileDescriptor, -1);
    EXPECT_EQ(globals->buffer, nullptr);
    EXPECT_EQ(OpenDescriptorsOf(globals->path), 0);
    EXPECT_TRUE(_hlp::GetFolderEntries(HandoffFolder()).empty());  // the file being written went too
    EXPECT_EQ(host.record.theRect32.right, 0);
    EXPECT_EQ(host.record.theRect32.bottom, 0);
    EXPECT_EQ(host.handleStats.locks, host.handleStats.unlocks);
}

// Reads a hand-off file back (a pixmap with FreeImage, whose file row r is
// scan line H - 1 - r; a floatmap as the format has it) and compares every
// sample with the host's image.
void compareWithHost(const Host& host, const std::string& path, bool pfm)
{
    const int32 w = host.image.width;
    const int32 h = host.image.height;
    testfloatmap::SFloatmap floats;
    FIBITMAP* bitmap = nullptr;
    if (pfm) {
        floats = testfloatmap::Read(ReadFile(path));
        ASSERT_EQ(floats.width, w) << path;
        ASSERT_EQ(floats.height, h) << path;
    } else {
        bitmap = FreeImage_Load(FIF_PPM, path.c_str(), 0);
        ASSERT_NE(bitmap, nullptr) << path;
        ASSERT_EQ(static_cast<int32>(FreeImage_GetWidth(bitmap)), w);
        ASSERT_EQ(static_cast<int32>(FreeImage_GetHeight(bitmap)), h);
        ASSERT_EQ(FreeImage_GetImageType(bitmap), FIT_RGB16);
    }
    // Grey modes are read from plane 0 only, so all three file channels are compared with that
    // plane.
    const bool grey = host.image.mode == plugInModeGrayScale || host.image.mode == plugInModeGray16 ||
                      host.image.mode == plugInModeGray32;
    int mismatches = 0;
    for (int32 row = 0; row < h; ++row) {
        const BYTE* line = bitmap ? FreeImage_GetScanLine(bitmap, h - 1 - row) : nullptr;
        for (int32 x = 0; x < w; ++x) {
            for (int c = 0; c < 3; ++c) {
                const int plane = grey ? 0 : c;
                if (pfm) {
                    const float got = floats.At(x, row, c);
                    const float want = lumiplug_host::Sample32(x, row, plane);
                    // The post-increment counts every mismatch but reports only the first five, so
                    // a wrong file does not flood the log.
                    if (got != want && mismatches++ < 5)
                        ADD_FAILURE() << "pixel " << x << "," << row << " channel " << c << ": " << got << " != " << want;
                } else {
                    const FIRGB16& px = reinterpret_cast<const FIRGB16*>(line)[x];
                    const unsigned got = c == 0 ? px.red : (c == 1 ? px.green : px.blue);
                    unsigned want;
                    if (host.image.depth == 8) {
                        // An 8-bit sample v is widened to v × 257, so 255 gives 65535 and 1 gives
                        // 257.
                        want = lumiplug_host::Sample8(x, row, plane) * 257u;
                    } else {
                        const unsigned v = lumiplug_host::Sample16(x, row, plane);
                        // A 16-bit sample maps to 0 for 0, to 65535 from 32768 up, and to 2v - 1
                        // otherwise: v = 1 gives 1 and v = 16384 gives 32767.
                        want = v == 0 ? 0 : (v >= 32768 ? 65535 : 2 * v - 1);
                    }
                    if (got != want && mismatches++ < 5)
                        ADD_FAILURE() << "pixel " << x << "," << row << " channel " << c << ": " << got << " != " << want;
                }
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
    if (bitmap)
        FreeImage_Unload(bitmap);
}

// Odd sizes keep chunk and row ends off round numbers, and the fourth and second planes check that
// extra planes are dropped. The document "Beach Photo.psd" gives Beach_Photo with .ppm, or .pfm at
// depth 32.
TEST_F(ExportTest, ExportedFilesReadBackSampleForSample)
{
    struct Case {
        const char* name;
        int16 mode;
        int16 depth;
        int16 planes;
        int32 width;
        int32 height;
    };
    const Case cases[] = {
        {"RGB 8", plugInModeRGBColor, 8, 3, 37, 11},
        {"RGB 8 with a fourth plane", plugInModeRGBColor, 8, 4, 9, 5},
        {"grey 8", plugInModeGrayScale, 8, 1, 13, 7},
        {"RGB 16", plugInModeRGB48, 16, 3, 41, 17},
        {"grey 16 with 2 planes", plugInModeGray16, 16, 2, 29, 6},
        {"RGB 32", plugInModeRGB96, 32, 3, 23, 9},
        {"grey 32", plugInModeGray32, 32, 1, 7, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Host host;
        host.image.mode = c.mode;
        host.image.depth = c.depth;
        host.image.planes = c.planes;
        host.image.width = c.width;
        host.image.height = c.height;
        host.image.document = "Beach Photo.psd";
        host.PrepareRecord();
        ASSERT_EQ(host.Export().start, noErr);
        const bool pfm = c.depth == 32;
        const std::string path = HandoffFolder() + (pfm ? "/Beach_Photo.pfm" : "/Beach_Photo.ppm");
        EXPECT_EQ(exportedPath(host), path);
        const std::string content = ReadFile(path);
        const std::string head = header(c.width, c.height, pfm);
        // For RGB 8 at 37 × 11 that is the header plus 37 × 11 × 6 = 2442 bytes.
        ASSERT_EQ(content.size(), head.size() + static_cast<size_t>(c.width) * c.height * (pfm ? 12u : 6u));
        EXPECT_EQ(content.substr(0, head.size()), head);
        compareWithHost(host, path, pfm);
    }
}

// A request never asks for more bytes than the host's maxData (after
// prepare's cap): the chunk shrinks to the pixels that fit, down to one, and
// the file is the same sample for sample.
TEST_F(ExportTest, ChunksStayWithinTheHostsMaxData)
{
    struct Case {
        const char* name;
        int16 mode;
        int16 depth;
        int16 planes;
        int32 width;
        int32 maxData;
        std::vector<int32> lefts;  // of the requests of a row
    };
    // At 1000 bytes and 3 bytes a pixel a chunk holds 333 pixels, so chunks start at 0, 333 and
    // 666, with a last one-pixel chunk at 999. Four float planes take 16 bytes a pixel, 100 / 16 =
    // 6. Two 16-bit planes fill 4 bytes with one pixel. A cap of 2000000 leaves the usual 10000.
    const Case cases[] = {
        {"RGB 8, 1000 bytes", plugInModeRGBColor, 8, 3, 1000, 1000, {0, 333, 666, 999}},
        {"RGB 32 with alpha, 100 bytes", plugInModeRGB96, 32, 4, 13, 100, {0, 6, 12}},
        {"grey 16 with alpha, one pixel", plugInModeGray16, 16, 2, 3, 4, {0, 1, 2}},
        {"grey 8, one byte", plugInModeGrayScale, 8, 1, 2, 1, {0, 1}},
        {"RGB 32, the cap holds a whole chunk", plugInModeRGB96, 32, 3, 10001, 2000000, {0, 10000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Host host;
        host.image.mode = c.mode;
        host.image.depth = c.depth;
        host.image.planes = c.planes;
        host.image.width = c.width;
        host.image.height = 2;
        host.maxData = c.maxData;
        host.PrepareRecord();
        ASSERT_EQ(host.Export().start, noErr);
        // Two rows, so the second row's requests start at index lefts.size().
        ASSERT_EQ(host.requests.size(), 2 * c.lefts.size());
        const int32 second = c.depth == 32 ? 0 : 1; // a floatmap's rows go from the bottom up
        for (size_t i = 0; i < c.lefts.size(); ++i) {
            const int32 right = i + 1 < c.lefts.size() ? c.lefts[i + 1] : c.width;
            expectRect(host.requests[c.lefts.size() + i], second, c.lefts[i], second + 1, right);
        }
        // Compared with the record's maxData, the value after prepare's cap, not with the host's
        // setting.
        EXPECT_LE(host.largestRequestBytes, static_cast<size_t>(host.record.maxData));
        compareWithHost(host, exportedPath(host), c.depth == 32);
    }
}

// The test host's synthetic 16-bit samples stay defined on very wide images.
TEST(TestHostSamples, SixteenBitSamplesOfVeryWideImages)
{
    struct Case {
        int32 x, y;
        int plane;
        unsigned want; // (977 x + 3301 y + 10007 plane) mod 32800
    };
    // 3000000 × 977 is beyond the int32 range, so the sum must be formed in wider arithmetic:
    // 2931000000 + 16505 + 20014 = 2931036519, which leaves 28519 after 89360 × 32800.
    const Case cases[] = {
        {0, 0, 0, 0},
        {3999, 2999, 2, (3999u * 977u + 2999u * 3301u + 20014u) % 32800u},
        {3000000, 5, 2, 28519},
        {2199999, 0, 0, 15023},
        {2147483647, 2147483647, 2, static_cast<unsigned>((2147483647LL * 4278 + 20014) % 32800)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lumiplug_host::Sample16(c.x, c.y, c.plane), c.want) << c.x << " " << c.y;
}

// The file is 19 header bytes plus 4000 × 3000 × 6 = 72000000 sample bytes. Each 4000-pixel row
// fits one chunk, so requests and progress calls both number 3000. The last two bytes are the
// bottom-right pixel's blue sample.
TEST_F(ExportTest, SixteenBitFourThousandByThreeThousand)
{
    Host host;
    host.image.mode = plugInModeRGB48;
    host.image.depth = 16;
    host.image.width = 4000;
    host.image.height = 3000;
    host.PrepareRecord();
    ASSERT_EQ(host.Export().start, noErr);
    const std::string path = exportedPath(host);
    EXPECT_EQ(fileSize(path), 72000019LL);
    std::string head(19, '\0');
    FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fread(head.data(), 1, head.size(), file), head.size());
    // The last pixel's blue sample.
    unsigned char last[2];
    ASSERT_EQ(std::fseek(file, -2, SEEK_END), 0);
    ASSERT_EQ(std::fread(last, 1, 2, file), 2u);
    std::fclose(file);
    EXPECT_EQ(head, "P6\n4000\n3000\n65535\n");
    const unsigned v = lumiplug_host::Sample16(3999, 2999, 2);
    const unsigned want = v == 0 ? 0 : (v >= 32768 ? 65535 : 2 * v - 1);
    // Pixmap samples are stored high byte first, hence last[0] << 8; the file is unlinked
    // afterwards since it is about 72 MB.
    EXPECT_EQ(static_cast<unsigned>(last[0] << 8 | last[1]), want);
    EXPECT_EQ(host.progress.size(), 3000u);
    EXPECT_EQ(host.requests.size(), 3000u);
    ::unlink(path.c_str());
}

// The one grey sample, 0.5, is repeated in all three channels, each a little-endian float after
// the 15-byte header.
TEST_F(ExportTest, OnePixelPfmWithOneHalf)
{
    Host host;
    host.image.mode = plugInModeGray32;
    host.image.depth = 32;
    host.image.planes = 1;
    host.image.width = 1;
    host.image.height = 1;
    host.sample = [](int32, int32, int) { return 0.5; };
    host.PrepareRecord();
    ASSERT_EQ(host.Export().start, noErr);
    const std::string content = ReadFile(exportedPath(host));
    const std::string expected = std::string("PF\n1 1\n-1.0000\n") + std::string("\x00\x00\x00\x3F", 4) +
                                 std::string("\x00\x00\x00\x3F", 4) + std::string("\x00\x00\x00\x3F", 4);
    EXPECT_EQ(content, expected);
}

// A floatmap holds its bottom row first, as every program that reads one
// expects: the hand-off is the file written here by hand, byte for byte. The
// host is asked for the rows from the bottom up; progress still counts the
// rows done.
TEST_F(ExportTest, FloatmapHoldsTheBottomRowFirst)
{
    const int32 w = 2, h = 3;
    // Gives every sample a distinct value that a float holds exactly, e.g. value(1, 2, 1) = 0.25 ×
    // 10 + 8 = 10.5, so a swapped row, pixel or channel shows in the byte comparison.
    auto value = [](int32 x, int32 y, int plane) { return 0.25 * (1 + x + 4 * y) + (plane == 1 ? 8.0 : plane * 16.0); };
    struct Case {
        const char* name;
        int16 mode;
        int16 planes;
    };
    const Case cases[] = {{"RGB 32", plugInModeRGB96, 3}, {"grey 32", plugInModeGray32, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Host host;
        host.image.mode = c.mode;
        host.image.depth = 32;
        host.image.planes = c.planes;
        host.image.width = w;
        host.image.height = h;
        host.sample = value;
        host.PrepareRecord();
        ASSERT_EQ(host.Export().start, noErr);
        std::string expected = "PF\n2 3\n-1.0000\n";
        // Rows are appended from y = 2 down to 0; the grey case repeats plane 0 in all three
        // channels.
        for (int32 y = h - 1; y >= 0; --y)
            for (int32 x = 0; x < w; ++x)
                for (int plane = 0; plane < 3; ++plane) {
                    const float v = static_cast<float>(value(x, y, c.planes == 1 ? 0 : plane));
                    unsigned char bytes[4];
                    std::memcpy(bytes, &v, 4); // this machine's floats are little-endian
                    expected.append(reinterpret_cast<const char*>(bytes), 4);
                }
        EXPECT_EQ(ReadFile(exportedPath(host)), expected);
        ASSERT_EQ(host.requests.size(), 3u);
        // The first request is the bottom row (2 to 3) and the last the top (0 to 1), yet progress
        // counts 0, 1, 2.
        expectRect(host.requests[0], 2, 0, 3, 2);
        expectRect(host.requests[2], 0, 0, 1, 2);
        EXPECT_EQ(host.progress, (std::vector<std::pair<int32, int32>>{{0, 3}, {1, 3}, {2, 3}}));
    }
}

// The folder starts at 0755 with an old file, a subfolder and a link named Test_Image.ppm pointing
// outside. After the export the old file is gone and the subfolder and the link's target are
// untouched. The new file is a regular 0600 file and the folder is 0700.
TEST_F(ExportTest, HandOffFolderIsEmptiedOfFilesOnly)
{
    const std::string folder = HandoffFolder();
    const std::string outside = m_home + "/outside.txt";
    ASSERT_TRUE(MakeFolder(folder, 0755));
    ASSERT_TRUE(WriteFile(folder + "/old.ppm", "old"));
    ASSERT_TRUE(MakeFolder(folder + "/keep"));
    ASSERT_TRUE(WriteFile(folder + "/keep/inner.ppm", "inner"));
    ASSERT_TRUE(WriteFile(outside, "outside"));
    // A link where the new file goes: removed, its target untouched.
    ASSERT_EQ(::symlink(outside.c_str(), (folder + "/Test_Image.ppm").c_str()), 0);

    Host host;
    ASSERT_EQ(host.Export().start, noErr);
    EXPECT_FALSE(Exists(folder + "/old.ppm"));
    EXPECT_EQ(ReadFile(folder + "/keep/inner.ppm"), "inner");
    EXPECT_EQ(ReadFile(outside), "outside");
    struct stat st;
    ASSERT_EQ(::lstat((folder + "/Test_Image.ppm").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);  // tightened
}

// ".psd" leaves no base name, so no file name is made. The folder has already been emptied by
// then, nothing is requested and the globals' path stays empty.
TEST_F(ExportTest, NamelessDocumentFailsAfterTheFolderWasEmptied)
{
    const std::string folder = HandoffFolder();
    ASSERT_TRUE(MakeFolder(folder));
    ASSERT_TRUE(WriteFile(folder + "/old.ppm", "old"));
    Host host;
    host.image.document = ".psd";
    host.PrepareRecord();
    EXPECT_EQ(host.Export().start, paramErr);
    EXPECT_FALSE(Exists(folder + "/old.ppm"));
    EXPECT_TRUE(host.requests.empty());
    EXPECT_TRUE(host.starts.empty());
    EXPECT_EQ(host.Globals()->path[0], '\0');
}

TEST_F(ExportTest, UnsafeHandOffFoldersAreRefused)
{
    // A link in place of the hand-off folder.
    const std::string elsewhere = m_home + "/elsewhere";
    ASSERT_TRUE(MakeFolder(elsewhere, 0755));
    ASSERT_TRUE(WriteFile(elsewhere + "/victim.txt", "victim"));
    ASSERT_EQ(::symlink(elsewhere.c_str(), HandoffFolder().c_str()), 0);
    {
        Host host;
        EXPECT_EQ(host.Export().start, paramErr);
        EXPECT_TRUE(host.requests.empty());
        EXPECT_EQ(ReadFile(elsewhere + "/victim.txt"), "victim");
        EXPECT_FALSE(Exists(elsewhere + "/Test_Image.ppm"));
    }
    ASSERT_EQ(::unlink(HandoffFolder().c_str()), 0);

    // A plain file in its place.
    ASSERT_TRUE(WriteFile(HandoffFolder(), "file"));
    {
        Host host;
        EXPECT_EQ(host.Export().start, paramErr);
    }
    ASSERT_EQ(::unlink(HandoffFolder().c_str()), 0);

    // A folder of another user (only where this process may give one away).
    ASSERT_TRUE(MakeFolder(HandoffFolder(), 0700));
    // Giving the folder to another uid succeeds only with privileges; otherwise this case is
    // skipped.
    if (::chown(HandoffFolder().c_str(), ::geteuid() + 1, static_cast<gid_t>(-1)) == 0) {
        Host host;
        EXPECT_EQ(host.Export().start, paramErr);
        EXPECT_TRUE(host.requests.empty());
    }
}

unsigned folderMode(const std::string& path)
{
    struct stat st;
    // Masks with 07777 so the sticky bit counts (01777 must match), and gives 0xFFFF, which no
    // masked mode equals, when lstat fails.
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0xFFFF;
}

// The temporary folder may be shared (XDG_RUNTIME_DIR pointing at /tmp): an
// export never changes its mode, only the hand-off folder it makes is private.
TEST_F(ExportTest, TemporaryFolderKeepsItsModeAndTheHandOffFolderIsPrivate)
{
    struct Case {
        unsigned mode;
        bool cacheFallback; // XDG_RUNTIME_DIR unset: $HOME/.cache is the base
    };
    // A normal, a sticky world-writable and a private base, each as runtime folder and as the
    // .cache fallback.
    const Case cases[] = {{0755, false}, {01777, false}, {0700, false}, {0755, true}, {01777, true}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::oct << c.mode << (c.cacheFallback ? " cache" : " runtime"));
        // Each case gets its own home, so the hand-off folder of an earlier case cannot already
        // exist.
        const std::string home = m_home + "/h" + std::to_string(++n);
        ASSERT_TRUE(MakeFolder(home, 0755));
        const std::string base = c.cacheFallback ? home + "/.cache" : home + "/run";
        ASSERT_TRUE(MakeFolder(base, c.mode));
        UseFolders(home, c.cacheFallback ? std::string() : base);
        InstallLumivex(m_appFolder);
        Host host;
        ASSERT_EQ(host.Export().start, noErr);
        EXPECT_EQ(folderMode(base), c.mode);
        EXPECT_EQ(folderMode(home), 0755u);
        EXPECT_EQ(folderMode(HandoffFolder()), 0700u);
        EXPECT_EQ(exportedPath(host), HandoffFolder() + "/Test_Image.ppm");
    }
}

// A missing temporary folder is made for the user alone; one of another user
// is refused and left as it is.
TEST_F(ExportTest, MissingTemporaryFolderIsMadePrivateAndAForeignOneRefused)
{
    // Both new and new/run are missing; the export creates them and run ends at 0700.
    const std::string missing = m_home + "/new/run";
    UseFolders(m_home, missing);
    {
        Host host;
        ASSERT_EQ(host.Export().start, noErr);
        EXPECT_EQ(folderMode(missing), 0700u);
        EXPECT_EQ(folderMode(HandoffFolder()), 0700u);
    }

    const std::string foreign = m_home + "/foreign";
    ASSERT_TRUE(MakeFolder(foreign, 0755));
    // The foreign case runs only where chown to another uid succeeds; the export then refuses it,
    // keeps its mode and makes no hand-off folder.
    if (::chown(foreign.c_str(), ::geteuid() + 1, static_cast<gid_t>(-1)) == 0) {
        UseFolders(m_home, foreign);
        Host host;
        EXPECT_EQ(host.Export().start, paramErr);
        EXPECT_TRUE(host.requests.empty());
        EXPECT_EQ(folderMode(foreign), 0755u);
        EXPECT_FALSE(Exists(HandoffFolder()));
    }
}

// A 200-character runtime folder and a 120-character base name: the name is cut so the whole path
// is 255 characters, 5 of them the slash and ".ppm". The default 4 × 3 image gives 13 + 72 bytes.
// The first start's second argument is that path.
TEST_F(ExportTest, LongPathsShortenTheNameAndKeepTheEnding)
{
    // A temporary folder of 200 characters.
    std::string runtime = m_home + "/";
    runtime += std::string(200 - runtime.size(), 'r');
    ASSERT_EQ(runtime.size(), 200u);
    UseFolders(m_home, runtime);
    Host host;
    host.image.document = std::string(120, 'D') + ".psd";
    host.PrepareRecord();
    ASSERT_EQ(host.Export().start, noErr);
    const std::string path = exportedPath(host);
    EXPECT_EQ(path.size(), 255u);
    EXPECT_EQ(path, HandoffFolder() + "/" + std::string(255 - HandoffFolder().size() - 5, 'D') + ".ppm");
    EXPECT_EQ(fileSize(path), static_cast<long long>(header(4, 3, false).size()) + 72);
    ASSERT_EQ(host.starts.size(), 1u);
    EXPECT_EQ(host.starts[0].at(1), path);

    // A folder that leaves no room for a name.
    std::string deep = m_home + "/";
    // The hand-off folder under this 235-character base leaves no room for a name within 255
    // characters, so export ends with paramErr before any request.
    deep += std::string(235 - deep.size(), 's');
    UseFolders(m_home, deep);
    Host full;
    EXPECT_EQ(full.Export().start, paramErr);
    EXPECT_TRUE(full.requests.empty());
}

} // namespace
