// Hosts that describe images the export cannot serve, hosts that misbehave
// while the image is read, and exports killed part-way: the plug-in refuses
// with its code, writes nothing half-done under the hand-off name and starts
// no program.

#include "pluginfixture.h"

#include "plugin/System.h"

#include "../killedsave.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <random>

using lumiplug_host::Host;
using namespace plugintest;

namespace {

class HostileHostTest : public PluginTest {
protected:
    // The names in the hand-off folder, sorted (hidden ones too).
    std::vector<std::string> HandoffEntries() const
    {
        std::vector<std::string> names;
        if (DIR* dir = ::opendir(HandoffFolder().c_str())) {
            while (const dirent* e = ::readdir(dir)) {
                const std::string name = e->d_name;
                if (name != "." && name != "..")
                    names.push_back(name);
            }
            ::closedir(dir);
        }
        std::sort(names.begin(), names.end());
        return names;
    }
};

long long fileSize(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// Image descriptions the export cannot serve: prepare refuses them with the
// plug-in's code for a mode it does not take (-30201) or a bad parameter
// (-50), and a start that comes all the same refuses them with the same code
// before it writes anything.
TEST_F(HostileHostTest, ImagesTheExportCannotServeAreRefusedBeforeAnythingIsWritten)
{
    struct Case {
        const char* name;
        int16 mode;
        int16 depth;
        int16 planes;
        int32 width;
        int32 height;
        int32 maxData;
        int16 expected;
    };
    const int32 kData = 1000000;
    const Case cases[] = {
        // Modes and depths without an export.
        {"bitmap", plugInModeBitmap, 1, 1, 4, 3, kData, exportBadMode},
        {"indexed", plugInModeIndexedColor, 8, 1, 4, 3, kData, exportBadMode},
        {"indexed with alpha", plugInModeIndexedColor, 8, 2, 4, 3, kData, exportBadMode},
        {"CMYK 8", plugInModeCMYKColor, 8, 4, 4, 3, kData, exportBadMode},
        {"CMYK 16 with alpha", plugInModeCMYK64, 16, 5, 4, 3, kData, exportBadMode},
        {"Lab 8", plugInModeLabColor, 8, 3, 4, 3, kData, exportBadMode},
        {"Lab 16", plugInModeLab48, 16, 3, 4, 3, kData, exportBadMode},
        {"multichannel", plugInModeMultichannel, 8, 3, 4, 3, kData, exportBadMode},
        {"deep multichannel", plugInModeDeepMultichannel, 16, 6, 4, 3, kData, exportBadMode},
        {"duotone", plugInModeDuotone, 8, 1, 4, 3, kData, exportBadMode},
        {"HSB", plugInModeHSBColor, 8, 3, 4, 3, kData, exportBadMode},
        {"unknown mode", 99, 8, 3, 4, 3, kData, exportBadMode},
        {"negative mode", -1, 8, 3, 4, 3, kData, exportBadMode},
        {"RGB depth 1", plugInModeRGBColor, 1, 3, 4, 3, kData, exportBadMode},
        {"RGB depth 12", plugInModeRGB48, 12, 3, 4, 3, kData, exportBadMode},
        {"RGB depth 0", plugInModeRGBColor, 0, 3, 4, 3, kData, exportBadMode},
        {"RGB depth -8", plugInModeRGBColor, -8, 3, 4, 3, kData, exportBadMode},
        {"grey depth 64", plugInModeGray32, 64, 1, 4, 3, kData, exportBadMode},
        {"RGB with 2 planes", plugInModeRGBColor, 8, 2, 4, 3, kData, exportBadMode},
        {"RGB with no planes", plugInModeRGB48, 16, 0, 4, 3, kData, exportBadMode},
        {"RGB with -3 planes", plugInModeRGBColor, 8, -3, 4, 3, kData, exportBadMode},
        {"grey with no planes", plugInModeGrayScale, 8, 0, 4, 3, kData, exportBadMode},
        // More planes a pixel than one request of the conversion holds.
        {"RGB with 30001 planes", plugInModeRGBColor, 8, 30001, 4, 3, kData, exportBadMode},
        {"grey with 32767 planes", plugInModeGray32, 32, 32767, 4, 3, kData, exportBadMode},
        // Sizes: empty, negative, beyond the largest image Lumivex opens
        // (536,870,911 pixels), width x height wrapping 32 bits to 0.
        {"width 0", plugInModeRGBColor, 8, 3, 0, 3, kData, paramErr},
        {"height 0", plugInModeRGB96, 32, 3, 4, 0, kData, paramErr},
        {"negative width", plugInModeRGBColor, 8, 3, -4, 3, kData, paramErr},
        {"negative height", plugInModeGray16, 16, 1, 4, -3, kData, paramErr},
        {"smallest width", plugInModeRGBColor, 8, 3, INT32_MIN, 3, kData, paramErr},
        {"65536 x 65536 (2^32 pixels)", plugInModeRGBColor, 8, 3, 65536, 65536, kData, paramErr},
        {"one pixel over the limit", plugInModeRGB48, 16, 4, 536870912, 1, kData, paramErr},
        {"23171 x 23171", plugInModeRGB96, 32, 3, 23171, 23171, kData, paramErr},
        {"widest", plugInModeGrayScale, 8, 1, INT32_MAX, 1, kData, paramErr},
        {"tallest", plugInModeGrayScale, 8, 1, 1, INT32_MAX, kData, paramErr},
        // A host whose buffer does not hold one pixel.
        {"maxData 0", plugInModeRGBColor, 8, 3, 4, 3, 0, paramErr},
        {"negative maxData", plugInModeRGBColor, 8, 3, 4, 3, -1, paramErr},
        {"maxData below a pixel", plugInModeRGB96, 32, 3, 4, 3, 11, paramErr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        carbonshim::Reset();
        const std::string stale = HandoffFolder() + "/stale.ppm";
        ASSERT_TRUE(_sys::MakePrivateFolder(HandoffFolder()));
        ASSERT_TRUE(WriteFile(stale, "stale"));
        Host host;
        host.image = lumiplug_host::ImageSetup{c.mode, c.depth, c.planes, c.width, c.height, "Hostile.psd"};
        host.maxData = c.maxData;
        host.abortAtCheck = 2;  // a plug-in that reads such an image anyway is stopped soon
        host.PrepareRecord();
        EXPECT_EQ(host.Call(exportSelectorPrepare), c.expected);
        EXPECT_EQ(host.record.PluginUsing32BitCoordinates, 0);
        // A host that starts the export all the same.
        EXPECT_EQ(host.Call(exportSelectorStart), c.expected);
        EXPECT_EQ(host.Call(exportSelectorFinish), noErr);
        EXPECT_TRUE(host.requests.empty());
        EXPECT_TRUE(host.starts.empty());
        EXPECT_EQ(HandoffEntries(), std::vector<std::string>{"stale.ppm"});
        EXPECT_EQ(host.record.theRect32.right, 0);
        EXPECT_EQ(host.handleStats.locks, host.handleStats.unlocks);
        EXPECT_EQ(carbonshim::Count("CautionAlert"), 0u);
        ::unlink(stale.c_str());
    }
}

// A host that answers a request with an error, too few bytes, no data or a
// cancel, at the first request or part-way: the export ends with that code
// (-50 for data it cannot use), Lumivex is not started, and no file is left
// under the hand-off name nor beside it. Row bytes above the row (a padded
// row) are data it can use.
TEST_F(HostileHostTest, HostsThatFailWhileTheImageIsReadLeaveNoHandOff)
{
    struct Case {
        const char* name;
        void (*configure)(Host&);
        int16 expected;
        size_t requests;
    };
    const Case cases[] = {
        {"error at the first request", [](Host& h) { h.failAtChunk = 0; h.failCode = memFullErr; }, memFullErr, 1},
        {"error part-way", [](Host& h) { h.failAtChunk = 7; h.failCode = -9999; }, -9999, 8},
        {"positive code part-way", [](Host& h) { h.failAtChunk = 4; h.failCode = 1; }, 1, 5},
        {"cancel through the request", [](Host& h) { h.failAtChunk = 5; h.failCode = userCanceledErr; },
         userCanceledErr, 6},
        {"cancel through abortProc", [](Host& h) { h.abortAtCheck = 6; }, userCanceledErr, 7},
        {"row bytes one short", [](Host& h) { h.rowBytesShortBy = 1; }, paramErr, 1},
        {"row bytes 0", [](Host& h) { h.rowBytesAnswer = 0; }, paramErr, 1},
        {"negative row bytes", [](Host& h) { h.rowBytesAnswer = -36; }, paramErr, 1},
        {"smallest row bytes", [](Host& h) { h.rowBytesAnswer = INT32_MIN + 1; }, paramErr, 1},
        {"no data", [](Host& h) { h.nullData = true; }, paramErr, 1},
        {"padded rows", [](Host& h) { h.rowBytesShortBy = -1; }, noErr, 10},
        {"rows padded far", [](Host& h) { h.rowBytesAnswer = INT32_MAX; }, noErr, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        carbonshim::Reset();
        Host host;
        host.image.width = 12;
        host.image.height = 10;
        c.configure(host);
        host.PrepareRecord();
        const Host::ExportResult r = host.Export();
        EXPECT_EQ(r.prepare, noErr);
        EXPECT_EQ(r.start, c.expected);
        EXPECT_EQ(r.finish, noErr);
        EXPECT_EQ(host.requests.size(), c.requests);
        const std::string path = HandoffFolder() + "/Test_Image.ppm";
        if (c.expected == noErr) {
            EXPECT_EQ(HandoffEntries(), std::vector<std::string>{"Test_Image.ppm"});
            EXPECT_EQ(fileSize(path), 15 + 12 * 10 * 6);
            EXPECT_EQ(host.starts.size(), 1u);
        } else {
            EXPECT_TRUE(HandoffEntries().empty());
            EXPECT_TRUE(host.starts.empty());
        }
        const SGlobals* globals = host.Globals();
        ASSERT_NE(globals, nullptr);
        EXPECT_EQ(globals->fileDescriptor, -1);
        EXPECT_EQ(globals->buffer, nullptr);
        EXPECT_EQ(host.record.theRect32.right, 0);
    }
}

// Seeded descriptions drawn from the values above and around them (run
// under the sanitizers too): every export either writes the whole file
// within the host's bounds or refuses with one of the plug-in's codes and
// leaves nothing.
TEST_F(HostileHostTest, SeededDescriptionsEitherExportWhollyOrLeaveNothing)
{
    // Each field mostly a value the export takes, else one it must refuse.
    const std::vector<int16> modes[2] = {
        {plugInModeGrayScale, plugInModeRGBColor, plugInModeGray16, plugInModeRGB48, plugInModeRGB96, plugInModeGray32},
        {plugInModeBitmap, plugInModeIndexedColor, plugInModeCMYKColor, plugInModeLabColor, plugInModeMultichannel,
         plugInModeDeepMultichannel, -1, 99}};
    const std::vector<int16> depths[2] = {{8, 16, 32}, {1, 0, -8, 12, 64}};
    const std::vector<int16> planes[2] = {{1, 2, 3, 4, 5, 30000}, {0, 30001, -1, INT16_MAX, INT16_MIN}};
    const std::vector<int32> sides[2] = {{1, 2, 3, 17}, {0, -1, INT32_MIN, INT32_MAX, 65536, 536870912}};
    const std::vector<int32> maxData[2] = {{1000000, 524288, 100, 12, 4}, {3, 1, 0, -1, INT32_MIN}};
    const std::vector<int32> rowBytes[2] = {{Host::kTrueRowBytes, INT32_MAX}, {0, -1, 1, INT32_MIN + 1}};
    std::mt19937 random(20261212u);
    auto pick = [&random](const auto& sets) {
        const auto& values = sets[std::uniform_int_distribution<int>(0, 7)(random) == 0 ? 1 : 0];
        return values[std::uniform_int_distribution<size_t>(0, values.size() - 1)(random)];
    };
    int exported = 0;
    for (int round = 0; round < 400; ++round) {
        Host host;
        host.image = lumiplug_host::ImageSetup{pick(modes), pick(depths), pick(planes), pick(sides), pick(sides),
                                               "Seeded.psd"};
        host.maxData = pick(maxData);
        host.rowBytesAnswer = pick(rowBytes);
        host.abortAtCheck = 200;  // a plug-in that reads a huge image anyway is stopped soon
        host.PrepareRecord();
        SCOPED_TRACE(testing::Message() << "round " << round << ": mode " << host.image.mode << " depth "
                                        << host.image.depth << " planes " << host.image.planes << " "
                                        << host.image.width << " x " << host.image.height << " maxData "
                                        << host.maxData << " row bytes " << host.rowBytesAnswer);
        const int16 prepare = host.Call(exportSelectorPrepare);
        const int16 start = host.Call(exportSelectorStart);
        EXPECT_TRUE(prepare == noErr || prepare == paramErr || prepare == exportBadMode);
        if (prepare != noErr) {
            EXPECT_EQ(start, prepare);
        }
        EXPECT_LE(host.largestRequestBytes, static_cast<size_t>(std::max(host.record.maxData, 0)));
        const std::vector<std::string> entries = HandoffEntries();
        if (start == noErr) {
            ++exported;
            const bool pfm = host.image.depth == 32;
            const std::string name = pfm ? "Seeded.pfm" : "Seeded.ppm";
            ASSERT_EQ(entries, std::vector<std::string>{name});
            const long long header = 3 + static_cast<long long>(std::to_string(host.image.width).size() +
                                                                std::to_string(host.image.height).size() + 2) +
                                     (pfm ? 8 : 6);
            EXPECT_EQ(fileSize(HandoffFolder() + "/" + name),
                      header + static_cast<long long>(host.image.width) * host.image.height * (pfm ? 12 : 6));
            EXPECT_EQ(host.starts.size(), 1u);
        } else {
            EXPECT_TRUE(entries.empty());
            EXPECT_TRUE(host.starts.empty());
        }
        EXPECT_EQ(host.handleStats.locks, host.handleStats.unlocks);
        _sys::CleanFolder(HandoffFolder());
        if (HasFailure())
            break;
    }
    EXPECT_GT(exported, 40);
}

// What another session does in the hand-off folder while an export writes:
// its own export empties the folder (this export's file goes with it), or
// something takes the hand-off name. The export either puts its whole file
// under the name, replacing whatever is there without following it, or says
// it could not (-20) and starts no program with a file that is not its own.
TEST_F(HostileHostTest, OtherSessionsInTheHandOffFolderWhileTheFileIsWritten)
{
    const std::string name = HandoffFolder() + "/Test_Image.ppm";
    const std::string outside = m_home + "/outside.ppm";
    struct Case {
        const char* what;
        void (*meanwhile)(const std::string& folder, const std::string& name, const std::string& outside);
        int16 expected;
    };
    const Case cases[] = {
        {"another export empties the folder",
         [](const std::string& folder, const std::string&, const std::string&) { _sys::CleanFolder(folder); },
         writErr},
        {"another export empties the folder and writes the same name",
         [](const std::string& folder, const std::string& name, const std::string&) {
             _sys::CleanFolder(folder);
             WriteFile(name, "P6\n4\n3\n65535\nhalf");
         },
         writErr},
        {"a folder takes the name",
         [](const std::string&, const std::string& name, const std::string&) { MakeFolder(name); }, writErr},
        {"a link takes the name",
         [](const std::string&, const std::string& name, const std::string& outside) {
             ::symlink(outside.c_str(), name.c_str());
         },
         noErr},
        {"a pipe takes the name",
         [](const std::string&, const std::string& name, const std::string&) { ::mkfifo(name.c_str(), 0600); },
         noErr},
        {"a stale file takes the name",
         [](const std::string&, const std::string& name, const std::string&) { WriteFile(name, "stale"); }, noErr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(WriteFile(outside, "outside"));
        Host host;
        host.image.height = 6;
        host.PrepareRecord();
        host.onRequest = [&](int index) {
            if (index == 2)
                c.meanwhile(HandoffFolder(), name, outside);
        };
        const Host::ExportResult r = host.Export();
        EXPECT_EQ(r.start, c.expected);
        EXPECT_EQ(ReadFile(outside), "outside");
        struct stat st;
        if (c.expected == noErr) {
            ASSERT_EQ(host.starts.size(), 1u);
            EXPECT_EQ(host.starts[0].at(1), name);
            ASSERT_EQ(::lstat(name.c_str(), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(fileSize(name), 13 + 4 * 6 * 6);
            EXPECT_EQ(HandoffEntries(), std::vector<std::string>{"Test_Image.ppm"});
        } else {
            EXPECT_TRUE(host.starts.empty());
            // Nothing of this export is left; what the other session put there stays.
            for (const std::string& entry : HandoffEntries())
                EXPECT_EQ(entry, "Test_Image.ppm");
        }
        ::rmdir(name.c_str());
        ::unlink(name.c_str());
    }
}

// An export killed at any instant leaves under the hand-off name either
// nothing or the whole file: never a file Lumivex would open as a shorter,
// half-black image. What it leaves beside the name goes with the next export.
TEST_F(HostileHostTest, ExportKilledAtAnyInstantLeavesNoPartialHandOff)
{
    const std::string path = HandoffFolder() + "/Test_Image.ppm";
    auto exportInChild = [](long long microseconds) {
        return RunKilledAfter(
            [] {
                Host host;
                host.image.mode = plugInModeRGB48;
                host.image.depth = 16;
                host.image.width = 1500;
                host.image.height = 1000;
                host.PrepareRecord();
                host.Export();
            },
            microseconds);
    };
    // The whole file and the length of a whole export, the slowest of a few.
    const long long length = LongestWholeSave(exportInChild);
    ASSERT_GE(length, 0);
    const std::string whole = ReadFile(path);
    ASSERT_EQ(whole.size(), 19u + 1500u * 1000u * 6u);

    int sawNone = 0, sawWhole = 0;
    for (const long long at : KillInstants(length, 60, 1212u)) {
        SCOPED_TRACE(testing::Message() << "killed after " << at << " us of " << length);
        ASSERT_TRUE(exportInChild(at));
        if (Exists(path)) {
            EXPECT_EQ(fileSize(path), static_cast<long long>(whole.size()));
            EXPECT_TRUE(ReadFile(path) == whole);
            ++sawWhole;
        } else {
            ++sawNone;
        }
        // Beside the name at most what the killed export was writing.
        size_t others = 0;
        for (const std::string& name : HandoffEntries())
            others += name != "Test_Image.ppm" ? 1 : 0;
        EXPECT_LE(others, 1u);
        if (HasFailure())
            break;
    }
    EXPECT_GT(sawNone, 0);
    EXPECT_GT(sawWhole, 0);

    // The next export clears what a killed one left.
    Host host;
    ASSERT_EQ(host.Export().start, noErr);
    EXPECT_EQ(HandoffEntries(), std::vector<std::string>{"Test_Image.ppm"});
    EXPECT_TRUE(ReadFile(path).size() == 13 + 72);
}

} // namespace
