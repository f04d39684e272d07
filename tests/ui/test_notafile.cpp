// The program's own files (INI state, usage statistics, presets and their
// library, shortcuts, texture data) replaced by something that is no file:
// each reader takes it for a missing file, never waits on a named pipe, never
// reads an endless device.

#include "notafile.h"
#include "uifixture.h"

#include "document/files/resulthandoff.h"
#include "document/files/resultsaveformat.h"
#include "document/files/textureloader.h"
#include "engine/core/textures.h"
#include "platform/userpaths.h"
#include "ui/mainwindow/presetshost.h"
#include "ui/options/ShortcutHelper.h"
#include "ui/postprocessing/presetfiles.h"
#include "ui/tools/hdrbatchwindow.h"
#include "ui/tools/hdrstatistic.h"

#include <QTemporaryDir>

#include <functional>

namespace {

class NotAFileTest : public UiTest {
protected:
    QTemporaryDir m_Dir;
    QString path(const char* name) const { return m_Dir.filePath(QLatin1String(name)); }
};

struct SReader {
    const char* name;
    const char* file; // in the test folder
    // Reads with `file` replaced; true when the result is that of a missing file.
    std::function<bool(const QString& folder)> read;
};

} // namespace

TEST_F(NotAFileTest, ReadersTakeWhatIsNoFileForAMissingFile)
{
    ASSERT_TRUE(m_Dir.isValid());
    const SReader readers[] = {
        {"usage statistics", "statistic.ini",
         [](const QString& folder) {
             HDRStatistic statistic(folder + QLatin1Char('/'));
             return statistic.Value(QStringLiteral("m_iProgramStarted")) == 0;
         }},
        {"last saved format", "lastsaveformat.ini",
         [](const QString& folder) {
             return ResultSaveFormat::ReadLastSavedFormat(folder + QStringLiteral("/lastsaveformat.ini")) == 1;
         }},
        {"chosen family program", "selectedexternal.ini",
         [](const QString& folder) {
             return ResultHandOff::RestoreSelection(folder + QStringLiteral("/selectedexternal.ini"),
                                                    {QStringLiteral("a"), QStringLiteral("b")}, 1) == 1;
         }},
        {"family program INI", "family.ini",
         [](const QString& folder) { return ResultHandOff::ScanFamily(folder).isEmpty(); }},
        {"shortcuts", "shortcuts.ini",
         [](const QString& folder) {
             CShortcutHelper helper(folder + QStringLiteral("/shortcuts.ini"));
             helper.SetCategory(QStringLiteral("Main"));
             return helper.GetShortcut(QStringLiteral("open")).isEmpty();
         }},
        {"preset header", "lumivexpp_vu_000001.ini",
         [](const QString& folder) {
             const PresetFiles::SHeader h = PresetFiles::ReadHeader(folder + QStringLiteral("/lumivexpp_vu_000001.ini"));
             return !h.hasTimeStamp && !h.hasDisplayName && !h.hasCategory && !h.hasVersion;
         }},
        {"preset import", "lumivexpp_vu_000001.ini",
         [](const QString& folder) {
             return PresetFiles::CheckImportable(folder + QStringLiteral("/lumivexpp_vu_000001.ini")) == 3;
         }},
        // The preset library (user folder, project data folder) lists only
        // files: a link to a pipe or device is no preset.
        {"preset library", "lumivexpp_vu_000001.ini",
         [](const QString& folder) { return PresetFiles::List(folder, {PresetFiles::UserFilter()}).isEmpty(); }},
        {"texture data", "2d_bubble1.dat",
         [](const QString& folder) {
             MP_UI_SetTextureNeeded(40, 1);
             TextureLoader::LoadTexture(folder, QStringLiteral("2d_bubble1.dat"), 40, 128, 128, 6, 0);
             return MP_UI_GetTexturePointer(40) == nullptr;
         }},
    };
    for (const SReader& reader : readers) {
        for (const ENotAFile kind : NotAFileKinds()) {
            SCOPED_TRACE(testing::Message() << reader.name << ", " << NotAFileName(kind));
            const QString file = path(reader.file);
            ASSERT_TRUE(PlaceNotAFile(file, kind));
            const QString folder = m_Dir.path();
            EXPECT_TRUE(ReadsInChild([&] { return reader.read(folder); }));
            RemoveNotAFile(file);
        }
    }
}

// lastsaveformat.ini, where the main window, the batch window and the preset
// dock remember their dialog folders and the last format.
TEST_F(NotAFileTest, RememberedFoldersThatAreNoFileReadAsMissing)
{
    const QString path = ResultSaveFormat::IniPath();
    lumivex::platform::ensureFolder(QFileInfo(path).absolutePath());
    for (const ENotAFile kind : NotAFileKinds()) {
        SCOPED_TRACE(NotAFileName(kind));
        ASSERT_TRUE(PlaceNotAFile(path, kind));
        EXPECT_TRUE(ReadsInChild([&] {
            const CMainWindowPresetsHost host(nullptr);
            return HDRBatchWindow::pathfromFolderSettings(QStringLiteral("lastDialogPath")).isEmpty() &&
                   host.LastDialogPath().isEmpty() && ResultSaveFormat::ReadLastSavedFormat(path) == 1;
        }));
        RemoveNotAFile(path);
    }
}
