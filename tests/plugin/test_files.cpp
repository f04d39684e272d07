// Hand-off folder and file helpers, file names, and the reader of the family INI.

#include "pluginfixture.h"

#include "plugin/Export.h"
#include "plugin/FamilyIni.h"
#include "plugin/System.h"

#include <QSettings>
#include <QString>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

using namespace plugintest;

namespace {

// Tests the plugin's file-name, path, folder, file and INI helpers directly, without the host. The
// name tests feed an export record and check both the name and that the record is unchanged. The
// folder and file tests build links, FIFOs and wide or foreign folders under the fixture's m_home
// and check what the helpers refuse, remove or leave. The INI tests check the plugin's reader
// against cases in QSettings' INI syntax and against files QSettings writes.
class FilesTest : public PluginTest {};

unsigned modeOf(const std::string& path)
{
    struct stat st;
    // Masks 07777 to keep the special bits, and returns 0xFFFF, which no masked mode equals, when
    // lstat fails.
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0xFFFF;
}

TEST(FileNameTest, DocumentNamesBecomeSafeFileNames)
{
    struct Case {
        std::string document;
        int16 depth;
        bool ok;
        std::string expected;
    };
    // "my.photo.psd" loses ".psd" and its other dot becomes '_', while "Untitled-1", with no dot,
    // is kept. Only the part after a '/' counts, so "dir/" has none. Each byte outside letters,
    // digits and + - ( ) _ becomes '_', two for the UTF-8 "Ü". Depth 8 and 16 give .ppm, 32 .pfm
    // and 12 none.
    const Case cases[] = {
        {"Beach Photo.psd", 16, true, "Beach_Photo.ppm"},
        {"Beach Photo.psd", 32, true, "Beach_Photo.pfm"},
        {"Beach Photo.psd", 8, true, "Beach_Photo.ppm"},
        {"my.photo.psd", 16, true, "my_photo.ppm"},
        {"Untitled-1", 16, true, "Untitled-1.ppm"},
        {"(copy) +1.tif", 16, true, "(copy)_+1.ppm"},
        {".psd", 16, false, ""},
        {"a/b.psd", 16, true, "b.ppm"},
        {"dir/", 16, false, ""},
        {"\xC3\x9C" "ber$(x)`y`.psd", 8, true, "__ber_(x)_y_.ppm"},
        {"Beach Photo.psd", 12, false, ""},  // no export mode
    };
    for (const Case& c : cases) {
        ExportRecord record{};
        record.imageMode = plugInModeRGBColor;
        record.depth = c.depth;
        record.planes = 3;
        // The file name is length-prefixed: byte 0 holds the length and the characters follow
        // without a terminator.
        record.filename[0] = static_cast<unsigned char>(c.document.size());
        std::memcpy(record.filename + 1, c.document.data(), c.document.size());
        const ExportRecord before = record;
        // "stale" shows the name is always overwritten, emptied on failure.
        std::string name = "stale";
        EXPECT_EQ(_exp::GetExportFilename(&record, name), c.ok) << c.document;
        EXPECT_EQ(name, c.expected) << c.document;
        // The byte comparison proves the record is only read.
        EXPECT_EQ(std::memcmp(&before, &record, sizeof record), 0);
    }
}

TEST(FileNameTest, LongNamesAreShortenedToFitThePath)
{
    struct Case {
        size_t folderLength;
        size_t baseLength;
        bool ok;
        size_t expectedLength;  // of the whole path
    };
    // The path is folder + "/" + name: 100 + 1 + 50 + 4 = 155 fits, and 249 + 1 + 1 + 4 = 255
    // leaves one 'n'. At 250 the slash and ".pfm" alone reach 255, so no character remains and the
    // call fails.
    const Case cases[] = {
        {100, 50, true, 155},     // fits as it is
        {100, 200, true, 255},    // base shortened
        {200, 200, true, 255},
        {249, 10, true, 255},     // one character of the base stays
        {250, 10, false, 0},      // no room for a name
    };
    for (const Case& c : cases) {
        // "/" plus folderLength - 1 characters makes the folder exactly folderLength long.
        const std::string folder = "/" + std::string(c.folderLength - 1, 'f');
        std::string name = std::string(c.baseLength, 'n') + ".pfm";
        EXPECT_EQ(_exp::FitExportFilename(folder, name), c.ok) << c.folderLength << " " << c.baseLength;
        if (c.ok) {
            const std::string path = _hlp::CreatePath(folder, name);
            EXPECT_EQ(path.size(), c.expectedLength);
            EXPECT_EQ(path.substr(path.size() - 4), ".pfm");
            // Shortening cuts the base only, so everything before ".pfm" is still 'n'.
            EXPECT_EQ(name.substr(0, name.size() - 4), std::string(name.size() - 4, 'n'));
        }
    }
}

TEST(TextHelpersTest, BoundedCopiesAndPaths)
{
    char buffer[8];
    // StrCopy keeps size - 1 characters and terminates; StrPrintF truncates "abc-12345" to seven
    // characters the same way.
    _hlp::StrCopy(buffer, sizeof buffer, "0123456789");
    EXPECT_STREQ(buffer, "0123456");
    _hlp::StrPrintF(buffer, sizeof buffer, "%s-%i", "abc", 12345);
    EXPECT_STREQ(buffer, "abc-123");
    EXPECT_EQ(_hlp::StrGetLen(buffer), 7u);
    EXPECT_THROW(_hlp::StrCopy(nullptr, 4, "x"), EError);
    EXPECT_THROW(_hlp::StrGetLen(nullptr), EError);

    // An empty path gets no separator, so it does not become "/".
    EXPECT_EQ(_hlp::AddSeparator(""), "");
    EXPECT_EQ(_hlp::AddSeparator("/a"), "/a/");
    EXPECT_EQ(_hlp::AddSeparator("/a/"), "/a/");
    EXPECT_EQ(_hlp::RemoveSeparator("/a/"), "/a");
    EXPECT_EQ(_hlp::CreatePath("/tmp", "x.ppm"), "/tmp/x.ppm");
    EXPECT_EQ(_hlp::CreatePath("/tmp/", "x.ppm"), "/tmp/x.ppm");
    EXPECT_EQ(_hlp::RemoveIllegalChars("a b.c+-()_Z9"), "a_b_c+-()_Z9");
}

// MakePrivateFolder creates missing parents too and tightens a 0777 folder to 0700. It refuses a
// link, a file and a foreign folder, changing none of them.
TEST_F(FilesTest, PrivateFolderIsCreatedTightenedOrRefused)
{
    const std::string base = m_home + "/private";
    ASSERT_TRUE(MakeFolder(base));

    const std::string fresh = base + "/fresh/deeper";
    EXPECT_TRUE(_sys::MakePrivateFolder(fresh));
    EXPECT_EQ(modeOf(fresh), 0700u);

    const std::string wide = base + "/wide";
    ASSERT_TRUE(MakeFolder(wide, 0777));
    EXPECT_TRUE(_sys::MakePrivateFolder(wide));
    EXPECT_EQ(modeOf(wide), 0700u);

    const std::string target = base + "/target";
    ASSERT_TRUE(MakeFolder(target, 0755));
    const std::string link = base + "/link";
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    EXPECT_FALSE(_sys::MakePrivateFolder(link));
    EXPECT_EQ(modeOf(target), 0755u);  // the link's target is left alone

    const std::string file = base + "/file";
    ASSERT_TRUE(WriteFile(file, "x"));
    EXPECT_FALSE(_sys::MakePrivateFolder(file));

    const std::string foreign = base + "/foreign";
    ASSERT_TRUE(MakeFolder(foreign, 0755));
    // chown to another uid succeeds only with privileges; otherwise the foreign case is skipped.
    if (::chown(foreign.c_str(), ::geteuid() + 1, static_cast<gid_t>(-1)) == 0) {
        EXPECT_FALSE(_sys::MakePrivateFolder(foreign));
        EXPECT_EQ(modeOf(foreign), 0755u);
    }
}

TEST_F(FilesTest, CleaningRemovesFilesAndLinksButNoTargetsOrFolders)
{
    const std::string folder = m_home + "/clean";
    const std::string outside = m_home + "/outside";
    ASSERT_TRUE(MakeFolder(folder));
    ASSERT_TRUE(MakeFolder(outside));
    ASSERT_TRUE(WriteFile(folder + "/old.ppm", "old"));
    ASSERT_TRUE(MakeFolder(folder + "/keep"));
    ASSERT_TRUE(WriteFile(folder + "/keep/inner.txt", "inner"));
    ASSERT_TRUE(WriteFile(outside + "/precious.txt", "precious"));
    ASSERT_TRUE(MakeFolder(outside + "/tree"));
    ASSERT_TRUE(WriteFile(outside + "/tree/leaf.txt", "leaf"));
    ASSERT_EQ(::symlink((outside + "/precious.txt").c_str(), (folder + "/to-file").c_str()), 0);
    ASSERT_EQ(::symlink((outside + "/tree").c_str(), (folder + "/to-folder").c_str()), 0);
    ASSERT_EQ(::symlink((outside + "/missing").c_str(), (folder + "/dangling").c_str()), 0);
    ASSERT_EQ(::mkfifo((folder + "/fifo").c_str(), 0600), 0);

    // The listing holds regular files and links, dangling links and links to folders included, but
    // neither the subfolder nor the FIFO; its order isn't fixed, hence the sort.
    auto entries = _hlp::GetFolderEntries(folder);
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"dangling", "old.ppm", "to-file", "to-folder"}));

    // Links are removed, not their targets; the FIFO and the subfolder stay.
    _sys::CleanFolder(folder);
    EXPECT_FALSE(Exists(folder + "/old.ppm"));
    EXPECT_FALSE(Exists(folder + "/to-file"));
    EXPECT_FALSE(Exists(folder + "/to-folder"));
    EXPECT_FALSE(Exists(folder + "/dangling"));
    EXPECT_TRUE(Exists(folder + "/fifo"));
    EXPECT_EQ(ReadFile(folder + "/keep/inner.txt"), "inner");
    EXPECT_EQ(ReadFile(outside + "/precious.txt"), "precious");
    EXPECT_EQ(ReadFile(outside + "/tree/leaf.txt"), "leaf");
    EXPECT_TRUE(_hlp::GetFolderEntries(m_home + "/no such folder").empty());
}

TEST_F(FilesTest, FilesOpenWithoutFollowingLinks)
{
    const std::string target = m_home + "/target.txt";
    const std::string link = m_home + "/link.ppm";
    ASSERT_TRUE(WriteFile(target, "keep me"));
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    // fd starts at 123 to show that a failed open sets it to -1.
    int fd = 123;
    EXPECT_FALSE(_sys::OpenFile(fd, link, true, true));
    EXPECT_EQ(fd, -1);
    EXPECT_EQ(ReadFile(target), "keep me");

    // A FIFO without a reader neither blocks nor opens.
    const std::string fifo = m_home + "/fifo.ppm";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(_sys::OpenFile(fd, fifo, true, true));

    const std::string path = m_home + "/new.ppm";
    ASSERT_TRUE(_sys::OpenFile(fd, path, true, true));
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_TRUE(_sys::WriteFile(fd, "abc", 3));
    // A zero-length write throws instead of returning false.
    EXPECT_THROW(_sys::WriteFile(fd, "abc", 0), EError);
    EXPECT_TRUE(_sys::CloseFile(fd));
    EXPECT_EQ(fd, -1);
    // Closing an fd already at -1 succeeds again, while writing to it throws.
    EXPECT_TRUE(_sys::CloseFile(fd));
    EXPECT_THROW(_sys::WriteFile(fd, "abc", 3), EError);
    EXPECT_EQ(ReadFile(path), "abc");
}

// The hand-off file takes its place whole (it is synced before its rename):
// all its bytes over the old file, nothing left under its temporary name; a
// temporary file that is no longer the open one is not renamed.
TEST_F(FilesTest, AReplacedHandOffFileIsWhole)
{
    const std::string folder = m_home + "/handoff";
    ASSERT_TRUE(MakeFolder(folder));
    const std::string target = folder + "/shot.ppm";
    ASSERT_TRUE(WriteFile(target, "the old file"));
    // 3 MiB of varying bytes, written in 48 writes of 64 KiB, so a truncated or partly replaced
    // file differs from bytes.
    std::string bytes(3u << 20, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 131u) >> 3);
    int fd = -1;
    std::string temp;
    ASSERT_TRUE(_sys::CreateUniqueFile(fd, folder, ".lumiplug-XXXXXX", temp));
    for (size_t at = 0; at < bytes.size(); at += 1u << 16)
        ASSERT_TRUE(_sys::WriteFile(fd, bytes.data() + at, 1u << 16));
    EXPECT_TRUE(_sys::ReplaceWithOpenFile(fd, temp, target));
    EXPECT_TRUE(_sys::CloseFile(fd));
    EXPECT_EQ(ReadFile(target), bytes);
    EXPECT_FALSE(Exists(temp));
    EXPECT_EQ(_hlp::GetFolderEntries(folder), std::vector<std::string>{"shot.ppm"});

    // Its name taken by another file meanwhile: nothing moves.
    ASSERT_TRUE(_sys::CreateUniqueFile(fd, folder, ".lumiplug-XXXXXX", temp));
    ASSERT_TRUE(_sys::WriteFile(fd, "new", 3));
    // Unlinking and recreating the temporary name puts a different file there than the open
    // descriptor, which ReplaceWithOpenFile must detect and refuse.
    ASSERT_EQ(::unlink(temp.c_str()), 0);
    ASSERT_TRUE(WriteFile(temp, "another"));
    EXPECT_FALSE(_sys::ReplaceWithOpenFile(fd, temp, target));
    EXPECT_TRUE(_sys::CloseFile(fd));
    EXPECT_EQ(ReadFile(target), bytes);
    EXPECT_EQ(ReadFile(temp), "another");
}

TEST(FamilyIniTest, QtEscapesAndStructure)
{
    struct Case {
        const char* name;
        std::string content;
        bool found;
        std::string value;
    };
    // Keys before any section, and a [general] section of any case, count as General. Quotes keep
    // separators and spaces, ';' starts a comment, and a trailing backslash continues the line.
    // The later entry wins, and an unquoted comma makes a list, not a string. @@ gives @,
    // @ByteArray(...) its content, and other @ types fail. A BOM is skipped, and %50ath is the
    // percent-encoded Path.
    const Case cases[] = {
        {"plain", "[General]\nPath=/opt/lumivex/bin\n", true, "/opt/lumivex/bin"},
        {"before any section", "Path=/a\n[Other]\nPath=/b\n", true, "/a"},
        {"other section only", "[Other]\nPath=/b\n", false, ""},
        {"lower-case general", "[general]\nPath=/c\n", true, "/c"},
        {"quoted with separators", "[General]\nPath=\"/x;y,z=w\"\n", true, "/x;y,z=w"},
        {"escaped quote and backslash", "[General]\nPath=/a\\\"b\\\\c\n", true, "/a\"b\\c"},
        {"hex and tab escapes", "[General]\nPath=/a\\tb\\x41\n", true, "/a\tbA"},
        {"spaces kept inside quotes", "[General]\nPath=\" /lead \"\n", true, " /lead "},
        {"spaces trimmed outside", "[General]\nPath =   /trim   \n", true, "/trim"},
        {"comment line", "; Path=/wrong\n[General]\nPath=/right\n", true, "/right"},
        {"comment behind the value", "[General]\nPath=/v ; note\n", true, "/v"},
        {"crlf", "[General]\r\nPath=/crlf\r\nOther=1\r\n", true, "/crlf"},
        {"continued line", "[General]\nPath=/one\\\n/two\n", true, "/one/two"},
        {"later entry wins", "[General]\nPath=/first\nPath=/second\n", true, "/second"},
        {"list is no string", "[General]\nPath=/a, /b\n", false, ""},
        {"escaped at sign", "[General]\nPath=@@home\n", true, "@home"},
        {"byte array", "[General]\nPath=@ByteArray(/bytes)\n", true, "/bytes"},
        {"other type", "[General]\nPath=@Variant(\\0\\0\\0\\x7f)\n", false, ""},
        {"utf-8 with bom", "\xEF\xBB\xBF[General]\nPath=/\xC3\xBC\n", true, "/\xC3\xBC"},
        {"percent key", "[General]\n%50ath=/pct\n", true, "/pct"},
        {"missing key", "[General]\nApplication=x\n", false, ""},
    };
    for (const Case& c : cases) {
        // "stale" shows the value is cleared when the key is not found.
        std::string value = "stale";
        EXPECT_EQ(_sys::ParseIniString(c.content, "Path", value), c.found) << c.name;
        EXPECT_EQ(value, c.value) << c.name;
    }
}

TEST_F(FilesTest, ReadsWhatQtSettingsWrites)
{
    const std::string file = m_home + "/qt.ini";
    // Separators, quotes, backslashes, control characters, UTF-8, a leading @ and shell syntax,
    // all of which QSettings must escape or quote.
    const std::vector<std::string> values = {
        "/opt/Lumivex Pro/bin",
        " /leading and trailing ",
        "/semi;colon,comma=equals",
        "/quote\"back\\slash",
        "/tab\tnew\nline\rcr",
        "/\xC3\xBC" "mlaut/\xE6\x97\xA5\xE6\x9C\xAC",
        "@/at",
        "/$(touch x)`y`'z'",
        "/control\x01\x1f" "0",
    };
    for (const std::string& v : values) {
        {
            // The inner scope ends the settings object before the file is read, after sync has
            // written it and its status was checked.
            QSettings settings(QString::fromStdString(file), QSettings::IniFormat);
            settings.clear();
            settings.setValue("Version_Family", 1);
            settings.setValue("Path", QString::fromStdString(v));
            // Group/Path lands in a [Group] section and must not be read as the General Path.
            settings.setValue("Group/Path", "/not this");
            settings.sync();
            ASSERT_EQ(settings.status(), QSettings::NoError);
        }
        std::string read;
        EXPECT_TRUE(_sys::ReadIniString(file, "Path", read)) << v;
        EXPECT_EQ(read, v);
    }
    std::string read;
    // An absent file and a folder both make the reader return false.
    EXPECT_FALSE(_sys::ReadIniString(m_home + "/absent.ini", "Path", read));
    EXPECT_FALSE(_sys::ReadIniString(m_home, "Path", read));  // a folder
}

} // namespace
