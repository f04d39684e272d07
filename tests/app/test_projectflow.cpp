// The main window as the program builds it, through a photographer's
// project flow: a photograph, a preset picked, the project saved, changed,
// opened again, saved under another name and the first one opened again.

#include "flowfixture.h"

#include "app/windowfactory.h"
#include "document/documentseams.h"
#include "document/series/exposure.h"
#include "document/series/exposureseries.h"
#include "document/files/projectfiles.h"
#include "document/files/resultsaveformat.h"
#include "document/postprocessing/postprocessing.h"
#include "document/postprocessing/postprocessingsession.h"
#include "engine/core/imageblocks.h"
#include "engine/core/tables.h"
#include "ui/mainwindow/hdrmainwindow.h"
#include "ui/mainwindow/presettimerstophelper.h"
#include "ui/mainwindow/resultsaveflow.h"
#include "ui/toolkit/hdrdialogs.h"
#include "ui/postprocessing/hdrpresetgroupbox.h"
#include "ui/postprocessing/hdrpresetsdockwidget.h"
#include "ui/toolkit/hdrexposurelabel.h"

#include <QAction>
#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

class ProjectFlowTest : public WindowFlowTest {
protected:
    QString photograph(const QString& name)
    {
        QImage image(300, 200, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, y < 120 ? qRgb(90 + y / 4, 140 + y / 5, 230 - y / 6)
                                             : qRgb(60 + (x * 7 + y * 3) % 50, 80 + (x ^ y) % 40, 40 + x % 30));
        const QString path = m_Dir.filePath(name);
        EXPECT_TRUE(image.save(path));
        return path;
    }
    static std::vector<uint16_t> result(HDRMainWindow& window)
    {
        int w = 0, h = 0;
        const unsigned short* buffer = window.GetActualResultBuffer(&w, &h);
        return buffer ? std::vector<uint16_t>(buffer, buffer + size_t(w) * size_t(h) * 3) : std::vector<uint16_t>();
    }
    // Ctrl+Z of point 0, whose picture is the open one's, with the point's
    // data file spoilt behind the program's back (its time kept): the point
    // comes back to the byte, so the file was never read.
    static void restoreWithItsFileSpoilt(HDRMainWindow& window, const QByteArray& point);
    static int chosen(HDRPresetsDockWidget* dock)
    {
        HDRPresetGroupBox* tile = dock->LastSelectedPresetGroupBox();
        return tile ? int(dock->m_PresetGroupBoxes.indexOf(tile)) : -1;
    }
    // A click on a tile's picture, as the photographer picks a preset.
    static void pick(HDRPresetsDockWidget* dock, int index)
    {
        clickTile(dock, index);
        settle();
    }
    // The project of the fixture in tests/data/projects, made anew: an
    // 800 x 600 photograph (lake.png) opened, the third preset picked and its
    // first slider moved, a stroke across the middle of the weight map. The
    // slider's value (NaN, and a failure, where a step failed).
    float lakeProject(HDRMainWindow& window, HDRPresetsDockWidget* presets)
    {
        QImage image(800, 600, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, y < 360 ? qRgb(90 + y / 6, 140 + y / 8, 230 - y / 9)
                                             : qRgb(60 + (x * 7 + y * 3) % 50, 80 + (x ^ y) % 40, 40 + x % 30));
        const QString photo = m_Dir.filePath(QStringLiteral("lake.png"));
        EXPECT_TRUE(image.save(photo));
        window.InterpretReceivedMessage(photo);
        if (!window.m_pExposureSeries) {
            ADD_FAILURE() << "the photograph did not open";
            return std::numeric_limits<float>::quiet_NaN();
        }
        settle();
        pick(presets, 2);
        EXPECT_EQ(chosen(presets), 2);
        const float moved = moveSlider(window, presets->m_PresetGroupBoxes[2]->m_pPostProcessing);
        CExposure* e = window.m_pExposureSeries->m_vExposures.first();
        for (size_t i = 0; i < e->PixelCount(); ++i)
            e->m_psMWeightBuffer[i] = short((i / 800) % 600 > 280 && (i / 800) % 600 < 320 ? int(i % 800) - 400 : 0);
        return moved;
    }
};

} // namespace

TEST_F(ProjectFlowTest, AProjectOpensAsSavedAndSaveAsKeepsTheFirst)
{
    CAppWindowFactory factory;
    HDRMainWindow window(-1, QString(), &factory);
    QString answer;
    window.m_ProjectDialogHook = [&answer](bool) { return answer; };
    window.InterpretReceivedMessage(photograph(QStringLiteral("harbour.png")));
    ASSERT_NE(window.m_pExposureSeries, nullptr);
    auto* presets = dynamic_cast<HDRPresetsDockWidget*>(window.m_pPresetsDock);
    ASSERT_NE(presets, nullptr);
    ASSERT_GT(presets->m_PresetGroupBoxes.size(), 3);
    settle();

    pick(presets, 2);
    ASSERT_EQ(chosen(presets), 2);
    // A slider of the chosen chain moved.
    const std::vector<uint16_t> unchanged = result(window);
    const float moved = moveSlider(window, presets->m_PresetGroupBoxes[2]->m_pPostProcessing);
    EXPECT_TRUE(presets->m_PresetGroupBoxes[2]->m_pResetButton->isEnabled());
    const std::vector<uint16_t> second = result(window);
    EXPECT_NE(second, unchanged);
    ASSERT_FALSE(second.empty());
    answer = m_Dir.filePath(QStringLiteral("first"));
    ASSERT_TRUE(window.saveProjectAs());
    const QString first = window.m_sProjectPath;
    EXPECT_FALSE(window.saveProjectAct->isEnabled());

    // Another preset, then the project again: the saved one is back.
    pick(presets, 3);
    EXPECT_EQ(chosen(presets), 3);
    EXPECT_TRUE(window.saveProjectAct->isEnabled());
    EXPECT_NE(result(window), second);
    window.openProject(first);
    settle();
    ASSERT_NE(window.m_pExposureSeries, nullptr);
    EXPECT_EQ(window.m_sProjectPath, first);
    EXPECT_EQ(chosen(presets), 2);
    EXPECT_EQ(presets->m_PresetGroupBoxes[2]->m_pPostProcessing->m_vecOperators[0].parameters[1].pfValues[0], moved);
    EXPECT_TRUE(presets->m_PresetGroupBoxes[2]->m_pResetButton->isEnabled());
    EXPECT_TRUE(result(window) == second);
    EXPECT_FALSE(window.saveProjectAct->isEnabled());
    EXPECT_TRUE(window.windowTitle().endsWith(QStringLiteral(" - ") + first)) << window.windowTitle().toStdString();

    // Under another name with the fourth preset; the first opens as it was.
    pick(presets, 3);
    const std::vector<uint16_t> fourth = result(window);
    answer = m_Dir.filePath(QStringLiteral("second"));
    ASSERT_TRUE(window.saveProjectAs());
    EXPECT_TRUE(window.m_sProjectPath.endsWith(QStringLiteral("/second.lumivexProject")));
    window.openProject(first);
    settle();
    EXPECT_EQ(chosen(presets), 2);
    EXPECT_TRUE(result(window) == second);
    window.openProject(m_Dir.filePath(QStringLiteral("second.lumivexProject")));
    settle();
    EXPECT_EQ(chosen(presets), 3);
    EXPECT_TRUE(result(window) == fourth);
    EXPECT_FALSE(window.saveProjectAct->isEnabled());

    // The photograph moved away: the project opens from its own data and its
    // result is saved all the same.
    ASSERT_TRUE(QFile::rename(m_Dir.filePath(QStringLiteral("harbour.png")), m_Dir.filePath(QStringLiteral("moved.png"))));
    window.openProject(first);
    settle();
    ASSERT_NE(window.m_pExposureSeries, nullptr);
    EXPECT_TRUE(result(window) == second);
    const QString saved = m_Dir.filePath(QStringLiteral("harbour result.png"));
    EXPECT_TRUE(window.saveResultImage(saved));
    EXPECT_FALSE(QImage(saved).isNull());
    window.clearUndo();
}

// Undo points of the real window: each brings back its preset and result,
// and a new photograph starts without the points of the one before.
TEST_F(ProjectFlowTest, UndoPointsBringBackTheirPresetsAndEndWithTheirPhotograph)
{
    CAppWindowFactory factory;
    HDRMainWindow window(-1, QString(), &factory);
    window.InterpretReceivedMessage(photograph(QStringLiteral("harbour.png")));
    ASSERT_NE(window.m_pExposureSeries, nullptr);
    auto* presets = dynamic_cast<HDRPresetsDockWidget*>(window.m_pPresetsDock);
    ASSERT_NE(presets, nullptr);
    settle();
    std::vector<std::vector<uint16_t>> results;
    for (int i : {2, 3}) {
        pick(presets, i);
        results.push_back(result(window));
        window.setUndo();
    }
    pick(presets, 1);
    EXPECT_NE(result(window), results[1]);
    window.getUndo();
    settle();
    EXPECT_EQ(chosen(presets), 3);
    EXPECT_TRUE(result(window) == results[1]);
    window.getUndo();
    settle();
    EXPECT_EQ(chosen(presets), 2);
    EXPECT_TRUE(result(window) == results[0]);
    EXPECT_EQ(window.m_iUndoLevel, -1);
    EXPECT_FALSE(window.getUndoAct->isEnabled());

    window.setUndo();
    EXPECT_EQ(window.m_iUndoLevel, 0);
    window.InterpretReceivedMessage(photograph(QStringLiteral("street.png")));
    settle();
    ASSERT_NE(window.m_pExposureSeries, nullptr);
    EXPECT_EQ(window.m_iUndoLevel, -1);
    EXPECT_FALSE(window.getUndoAct->isEnabled());
    window.clearUndo();
}

// A restore closes the document and opens the point's project, a picture of
// the same size: the closed picture's blocks stay in the engine's pool for
// it, so it lands in pages the process has, not in new ones the system must
// clear first (on a 24-megapixel photograph that clearing was 40 % of the
// restore). Seen where the point's project begins to load.
TEST_F(ProjectFlowTest, ARestoredUndoPointFindsThePagesOfThePictureItReplaces)
{
    struct CKeptAtLoad : IProgressSink {
        void OpenCategory(unsigned int, bool) override {}
        void SetTitle(const QString&) override {}
        void AddMessage(unsigned int category, const QString&, unsigned int, float) override
        {
            if (category == 10 && kept < 0) // "Lade Projektdatei."
                kept = (long long)(MP_KeptImageBlockBytes());
        }
        void AddFraction(unsigned int, float) override {}
        long long kept = -1;
    } sink;
    constexpr int kWidth = 1800, kHeight = 1200;
    const QString photo = widePhoto(kWidth, kHeight);
    CAppWindowFactory factory;
    HDRMainWindow window(-1, QString(), &factory);
    window.InterpretReceivedMessage(photo);
    ASSERT_NE(window.m_pExposureSeries, nullptr);
    settle();
    window.setUndo();
    settle();
    IProgressSink* previous = CDocumentProgress::SetSink(&sink);
    window.getUndo();
    CDocumentProgress::SetSink(previous);
    ASSERT_NE(window.m_pExposureSeries, nullptr);
    EXPECT_EQ(window.m_pExposureSeries->m_uiWidth, unsigned(kWidth));
    EXPECT_GE(sink.kept, (long long)(kWidth) * kHeight * 6);
    settle();
    window.clearUndo();
}

namespace {

// The document's picture and weight map, byte for byte.
QByteArray pictureAndWeights(const HDRMainWindow& window)
{
    if (!window.m_pExposureSeries || window.m_pExposureSeries->m_vExposures.isEmpty())
        return QByteArray();
    const CExposure* e = window.m_pExposureSeries->m_vExposures.first();
    QByteArray bytes(reinterpret_cast<const char*>(e->m_pusBuffer), qsizetype(e->PixelCount() * 6));
    bytes.append(reinterpret_cast<const char*>(e->m_psMWeightBuffer), qsizetype(e->PixelCount() * 2));
    return bytes;
}

// Spoils the middle of `path` in place, its length and time kept, as a file
// changed behind the program's back that only its bytes could tell.
bool spoilKeepingTime(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat before {};
    if (::stat(name.constData(), &before) != 0)
        return false;
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadWrite) || !file.seek(file.size() / 2) ||
            file.write(QByteArray(64, '\x5a')) != 64)
            return false;
    }
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    return ::utimensat(AT_FDCWD, name.constData(), times, 0) == 0;
}

void ProjectFlowTest::restoreWithItsFileSpoilt(HDRMainWindow& window, const QByteArray& point)
{
    const QString data =
        ProjectFiles::UndoFolder(window.UndoRoot(), 0) + QStringLiteral("/undo.lumivexdata/CMap0000.dat");
    ASSERT_TRUE(spoilKeepingTime(data));
    window.getUndo();
    settle();
    ASSERT_NE(window.m_pExposureSeries, nullptr);
    EXPECT_TRUE(pictureAndWeights(window) == point);
    window.clearUndo();
}

} // namespace

// A restore brings back the point's picture and weights to the byte. Where
// the closed document's picture is the point's (only a preset changed since),
// its block is taken again and the point's data file is not inflated: a file
// spoilt behind the program's back with its time kept is never read. Where
// the picture changed since the point, the point's file is read.
TEST_F(ProjectFlowTest, ARestoredPointIsItsPictureToTheByteReadOnlyWhereTheOpenOneDiffers)
{
    const QString photo = widePhoto(1800, 1200);
    CAppWindowFactory factory;
    HDRMainWindow window(-1, QString(), &factory);
    window.InterpretReceivedMessage(photo);
    ASSERT_NE(window.m_pExposureSeries, nullptr);
    settle();
    auto* presets = dynamic_cast<HDRPresetsDockWidget*>(window.m_pPresetsDock);
    ASSERT_NE(presets, nullptr);
    CExposure* e = window.m_pExposureSeries->m_vExposures.first();
    for (size_t i = 0; i < e->PixelCount(); ++i)
        e->m_psMWeightBuffer[i] = short(int(i % 1800) - 900);
    const QString data =
        ProjectFiles::UndoFolder(window.UndoRoot(), 0) + QStringLiteral("/undo.lumivexdata/CMap0000.dat");

    for (const bool pictureChanged : {true, false}) {
        SCOPED_TRACE(pictureChanged ? "picture changed since the point" : "a preset changed since the point");
        window.clearUndo();
        window.setUndoLevel(-1);
        window.setUndo();
        settle();
        const QByteArray point = pictureAndWeights(window);
        ASSERT_FALSE(point.isEmpty());
        pick(presets, 3);
        e = window.m_pExposureSeries->m_vExposures.first();
        if (pictureChanged) {
            // Written behind the exposure's back (no PictureChanged()): the
            // restore judges the block it is handed by its bytes, as the
            // point's exposure is a new one with no fingerprint kept.
            for (size_t i = 0; i < e->PixelCount() * 3; i += 7)
                e->m_pusBuffer[i] = uint16_t(e->m_pusBuffer[i] ^ 0x0100);
        } else {
            ASSERT_TRUE(spoilKeepingTime(data));
        }
        EXPECT_EQ(pictureAndWeights(window) == point, !pictureChanged);
        window.getUndo();
        settle();
        ASSERT_NE(window.m_pExposureSeries, nullptr);
        EXPECT_TRUE(pictureAndWeights(window) == point);
    }
    window.clearUndo();
}

// The picture's data file is packed ahead while a dialog waits for the
// user's typing (the name of a fresh project, say), so that the save the
// dialog asks for finds it done: right after the photograph opens, a dialog
// stays open until the file packed ahead is there (ten seconds at most).
TEST_F(ProjectFlowTest, ThePictureIsPackedAheadWhileADialogWaitsForTyping)
{
    const QString photo = widePhoto(1800, 1200);
    CAppWindowFactory factory;
    HDRMainWindow window(-1, QString(), &factory);
    window.InterpretReceivedMessage(photo);
    ASSERT_NE(window.m_pExposureSeries, nullptr);
    const QString ahead = ProjectFiles::PackAheadFolder(window.UndoRoot()) + QStringLiteral("/CMap0000.dat");
    ASSERT_FALSE(QFileInfo::exists(ahead));
    QDialog dialog(&window);
    QLineEdit name(&dialog);
    bool packed = false;
    QTimer::singleShot(0, &dialog, [&] {
        name.setFocus();
        QElapsedTimer waited;
        waited.start();
        while (!QFileInfo::exists(ahead) && waited.elapsed() < 10000)
            QTest::qWait(20);
        packed = QFileInfo::exists(ahead);
        dialog.reject();
    });
    dialog.exec();
    EXPECT_TRUE(packed);
}

namespace {

// Counts the thumbnails the session shows the tiles.
struct CThumbnailCount : IPostProcessingObserver {
    void ThumbnailChanged(IPostProcessingTile*) override { ++count; }
    int count = 0;
};

// Lets the presets dock make every thumbnail it is missing.
bool thumbnailsMade(HDRPresetsDockWidget* dock)
{
    for (int i = 0; i < 2000 && dock->m_PreviewTimer.isActive(); ++i)
        QTest::qWait(2);
    return !dock->m_PreviewTimer.isActive();
}

std::vector<QImage> thumbnails(const HDRPresetsDockWidget* dock)
{
    std::vector<QImage> images;
    for (const HDRPresetGroupBox* tile : dock->m_PresetGroupBoxes)
        images.push_back(tile->m_pLabel->pixmap().toImage());
    return images;
}

} // namespace

// The usual road: the photograph opened, idle time (the presets' thumbnails
// made, the picture packed ahead), a preset, idle time, Ctrl+U, another
// preset, idle time, Ctrl+Z. The picture is unchanged since the point, so
// the restore takes it back without reading the point's data file: a file
// spoilt behind the program's back with its time kept is never read, and
// the point comes back to the byte.
TEST_F(ProjectFlowTest, ARestoreAfterIdleTimeTakesTheUnchangedPictureWithoutReadingItsFile)
{
    const QString photo = widePhoto(1800, 1200);
    CAppWindowFactory factory;
    HDRMainWindow window(-1, QString(), &factory);
    window.show();
    window.InterpretReceivedMessage(photo);
    ASSERT_NE(window.m_pExposureSeries, nullptr);
    auto* presets = dynamic_cast<HDRPresetsDockWidget*>(window.m_pPresetsDock);
    ASSERT_NE(presets, nullptr);
    const auto idle = [&] {
        settle();
        EXPECT_TRUE(thumbnailsMade(presets));
        QTest::qWait(300);
    };
    idle();
    pick(presets, 1);
    idle();
    window.clearUndo();
    window.setUndoLevel(-1);
    window.setUndo();
    const QByteArray point = pictureAndWeights(window);
    ASSERT_FALSE(point.isEmpty());
    pick(presets, 3);
    idle();
    restoreWithItsFileSpoilt(window, point);
}

// A result saved at full size between the point and Ctrl+Z leaves the
// engine's kept blocks of the picture's size behind (the full-size result and
// the chain's buffers), given back before the document closes. The restore
// still takes the block that held the closed document's picture, the point's
// own: a file spoilt behind the program's back with its time kept is never
// read, and the point comes back to the byte.
TEST_F(ProjectFlowTest, ARestoreAfterAFullSizeResultSaveTakesTheUnchangedPictureWithoutReadingItsFile)
{
    const QString photo = widePhoto(1800, 1200);
    CAppWindowFactory factory;
    HDRMainWindow window(-1, QString(), &factory);
    window.show();
    window.InterpretReceivedMessage(photo);
    ASSERT_NE(window.m_pExposureSeries, nullptr);
    auto* presets = dynamic_cast<HDRPresetsDockWidget*>(window.m_pPresetsDock);
    ASSERT_NE(presets, nullptr);
    settle();
    pick(presets, 1);
    window.clearUndo();
    window.setUndoLevel(-1);
    window.setUndo();
    const QByteArray point = pictureAndWeights(window);
    ASSERT_FALSE(point.isEmpty());

    // "Ergebnis speichern" as a 16-bit TIFF, "yes" to its recalculation at
    // full size.
    _gui::SetModalHook([](QWidget* prompt) {
        if (auto* box = qobject_cast<HDRMessageBox*>(prompt); box && box->GetYesButton()) {
            box->GetYesButton()->click();
            return 0;
        }
        return int(QDialog::Rejected);
    });
    CResultSaveFlow save(window);
    const bool saved = save.saveResultImage(m_Dir.filePath(QStringLiteral("result.tif")));
    _gui::SetModalHook([](QWidget*) { return int(QDialog::Rejected); });
    ASSERT_TRUE(saved);
    settle();

    pick(presets, 3);
    restoreWithItsFileSpoilt(window, point);
}

// Ctrl+Z after a preset click brings back a point of the same picture: the
// presets' thumbnails it would make are the ones shown. Only the chosen
// preset's (its main image runs anyway) and a preset changed since the point
// are made again, and every thumbnail is the one a new pass makes; after a
// change of the picture every one is made again.
TEST_F(ProjectFlowTest, ARestoreMakesOnlyTheThumbnailsItChangesAgain)
{
    CAppWindowFactory factory;
    HDRMainWindow window(-1, QString(), &factory);
    window.show();
    window.InterpretReceivedMessage(photograph(QStringLiteral("harbour.png")));
    ASSERT_NE(window.m_pExposureSeries, nullptr);
    auto* presets = dynamic_cast<HDRPresetsDockWidget*>(window.m_pPresetsDock);
    ASSERT_NE(presets, nullptr);
    const int tiles = int(presets->m_PresetGroupBoxes.size());
    ASSERT_GT(tiles, 4);
    pick(presets, 2);
    ASSERT_TRUE(thumbnailsMade(presets));
    window.setUndo();

    // After the point: preset 3 chosen, a slider of it moved, and a pass
    // that shows it changed.
    pick(presets, 3);
    moveSlider(window, presets->m_PresetGroupBoxes[3]->m_pPostProcessing);
    presets->CreateAllPreviews(true);
    ASSERT_TRUE(thumbnailsMade(presets));
    const std::vector<QImage> before = thumbnails(presets);

    CThumbnailCount made;
    window.m_pSession->AddObserver(&made);
    window.getUndo();
    ASSERT_TRUE(thumbnailsMade(presets));
    EXPECT_EQ(chosen(presets), 2);
    EXPECT_EQ(made.count, 2); // preset 2 (chosen) and preset 3 (changed)
    const std::vector<QImage> restored = thumbnails(presets);
    EXPECT_NE(restored[3], before[3]);
    presets->CreateAllPreviews(true);
    ASSERT_TRUE(thumbnailsMade(presets));
    const std::vector<QImage> fresh = thumbnails(presets);
    for (int i = 0; i < tiles; ++i) {
        EXPECT_FALSE(fresh[size_t(i)].isNull()) << i;
        EXPECT_TRUE(restored[size_t(i)] == fresh[size_t(i)]) << i;
    }

    // The picture changed after the point: every thumbnail is made again.
    window.setUndo();
    window.synExposureValueChanged(window.m_pExposureSeries->m_vExposures.first(), 0.3f);
    window.postProcessing(); // back to the presets, made from the new picture
    ASSERT_TRUE(thumbnailsMade(presets));
    made.count = 0;
    window.getUndo();
    ASSERT_TRUE(thumbnailsMade(presets));
    EXPECT_EQ(made.count, tiles);
    const std::vector<QImage> again = thumbnails(presets);
    for (int i = 0; i < tiles; ++i)
        EXPECT_TRUE(again[size_t(i)] == fresh[size_t(i)]) << i;
    window.m_pSession->RemoveObserver(&made);
    window.clearUndo();
}

namespace {

// Whether two chains hold the same operators, flags and values, bit for bit.
bool SameChain(const CPostProcessing& a, const CPostProcessing& b)
{
    if (a.m_vecOperators.size() != b.m_vecOperators.size())
        return false;
    for (int i = 0; i < a.m_vecOperators.size(); ++i) {
        const SOperator& x = a.m_vecOperators[i];
        const SOperator& y = b.m_vecOperators[i];
        if (x.kernel != y.kernel || x.bActive != y.bActive || x.parameters.size() != y.parameters.size())
            return false;
        for (int j = 0; j < x.parameters.size(); ++j)
            if (x.parameters[j].eType != y.parameters[j].eType ||
                std::memcmp(x.parameters[j].pfValues, y.parameters[j].pfValues, sizeof(x.parameters[j].pfValues)) != 0)
                return false;
    }
    return true;
}

// A photographer's own values in a preset: slider steps and a picked point
// that fall between thousandths, an opacity, a mask, one operator off.
void Edit(CPostProcessing* chain, float shift)
{
    for (int i = 0; i < chain->m_vecOperators.size(); ++i) {
        SOperator& op = chain->m_vecOperators[i];
        for (SParameter& p : op.parameters) {
            float* v = p.pfValues;
            switch (p.eType) {
            case ePTSlider: v[0] = std::clamp(v[0] + shift + 1.0f / 499.0f, 0.0f, 1.0f); break;
            case ePTPosition: v[0] = 0.31379f; v[1] = 0.61103f; break;
            case ePTBlend: v[1] = 63.0f; break;
            case ePTGeometry:
                v[0] = 1.0f; v[1] = 0.2173f; v[2] = 0.3311f; v[3] = 0.5137f;
                v[4] = 0.4441f; v[5] = 0.9013f; v[6] = 0.4667f; v[7] = 0.5219f;
                break;
            default: break;
            }
        }
        if (i == 1)
            op.bActive = false;
    }
    chain->m_bChanged = true;
}

} // namespace

// A project and an undo point of a chain with the photographer's own values
// give back the same chain, the same preset chosen and the same picture, in
// the preview and at full size, to the bit.
TEST_F(ProjectFlowTest, ProjectsAndUndoPointsGiveBackTheChainAndItsPictureToTheBit)
{
    CAppWindowFactory factory;
    HDRMainWindow window(-1, QString(), &factory);
    QString answer;
    window.m_ProjectDialogHook = [&answer](bool) { return answer; };
    window.InterpretReceivedMessage(photograph(QStringLiteral("harbour.png")));
    ASSERT_NE(window.m_pExposureSeries, nullptr);
    auto* presets = dynamic_cast<HDRPresetsDockWidget*>(window.m_pPresetsDock);
    ASSERT_NE(presets, nullptr);
    settle();
    pick(presets, 2);
    CPostProcessing* chain = presets->m_PresetGroupBoxes[2]->m_pPostProcessing;
    ASSERT_GT(chain->m_vecOperators.size(), 0);
    const std::vector<uint16_t> preset = result(window);
    Edit(chain, 0.0371f);
    window.updateCurrentPostProcessing();
    settle();
    const CPostProcessing saved = *chain;
    const std::vector<uint16_t> edited = result(window);
    ASSERT_NE(edited, preset);
    window.TogglePreviewMode();
    const std::vector<uint16_t> editedOther = result(window);
    window.TogglePreviewMode();
    ASSERT_TRUE(result(window) == edited);

    answer = m_Dir.filePath(QStringLiteral("edited"));
    ASSERT_TRUE(window.saveProjectAs());
    const QString path = window.m_sProjectPath;
    pick(presets, 3);
    window.openProject(path);
    settle();
    ASSERT_NE(window.m_pExposureSeries, nullptr);
    EXPECT_EQ(chosen(presets), 2);
    EXPECT_TRUE(SameChain(*presets->m_PresetGroupBoxes[2]->m_pPostProcessing, saved));
    EXPECT_TRUE(result(window) == edited);
    window.TogglePreviewMode();
    EXPECT_TRUE(result(window) == editedOther);
    window.TogglePreviewMode();

    // Undo points: two of them, a further change, then back through both.
    window.setUndo();
    chain = presets->m_PresetGroupBoxes[2]->m_pPostProcessing;
    Edit(chain, -0.0813f);
    window.updateCurrentPostProcessing();
    settle();
    const CPostProcessing second = *chain;
    const std::vector<uint16_t> secondResult = result(window);
    window.setUndo();
    Edit(presets->m_PresetGroupBoxes[2]->m_pPostProcessing, 0.1177f);
    window.updateCurrentPostProcessing();
    settle();
    window.getUndo();
    settle();
    EXPECT_EQ(chosen(presets), 2);
    EXPECT_TRUE(SameChain(*presets->m_PresetGroupBoxes[2]->m_pPostProcessing, second));
    EXPECT_TRUE(result(window) == secondResult);
    window.getUndo();
    settle();
    EXPECT_TRUE(SameChain(*presets->m_PresetGroupBoxes[2]->m_pPostProcessing, saved));
    EXPECT_TRUE(result(window) == edited);
    EXPECT_EQ(window.m_iUndoLevel, -1);

    // Back and forth between two points, as the timeline does: each time
    // the state of its point.
    window.setUndo();
    Edit(presets->m_PresetGroupBoxes[2]->m_pPostProcessing, 0.0619f);
    window.updateCurrentPostProcessing();
    settle();
    const CPostProcessing third = *presets->m_PresetGroupBoxes[2]->m_pPostProcessing;
    const std::vector<uint16_t> thirdResult = result(window);
    window.setUndo();
    ASSERT_EQ(window.m_iUndoLevel, 1);
    for (int n : {0, 1, 0, 1}) {
        window.RestoreTimeline(n);
        settle();
        EXPECT_EQ(chosen(presets), 2);
        EXPECT_TRUE(SameChain(*presets->m_PresetGroupBoxes[2]->m_pPostProcessing, n == 0 ? saved : third)) << n;
        EXPECT_TRUE(result(window) == (n == 0 ? edited : thirdResult)) << n;
    }
    window.clearUndo();
}

// A photograph larger than the preview: the project gives back the preview
// result and the full-size result to the bit.
TEST_F(ProjectFlowTest, APhotographLargerThanThePreviewComesBackInBothSizes)
{
    const QString photo = widePhoto(1800, 1200);
    CAppWindowFactory factory;
    HDRMainWindow window(-1, QString(), &factory);
    QString answer;
    window.m_ProjectDialogHook = [&answer](bool) { return answer; };
    window.InterpretReceivedMessage(photo);
    ASSERT_NE(window.m_pExposureSeries, nullptr);
    auto* presets = dynamic_cast<HDRPresetsDockWidget*>(window.m_pPresetsDock);
    ASSERT_NE(presets, nullptr);
    settle();
    ASSERT_LT(window.PreviewScalingFactor(), 1.0f);
    pick(presets, 2);
    Edit(presets->m_PresetGroupBoxes[2]->m_pPostProcessing, 0.0529f);
    if (!window.IsPreviewMode())
        window.TogglePreviewMode();
    window.updateCurrentPostProcessing();
    settle();
    const std::vector<uint16_t> preview = result(window);
    window.TogglePreviewMode();
    const std::vector<uint16_t> full = result(window);
    window.TogglePreviewMode();
    ASSERT_FALSE(preview.empty());
    ASSERT_FALSE(full.empty());

    answer = m_Dir.filePath(QStringLiteral("wide"));
    ASSERT_TRUE(window.saveProjectAs());
    const QString path = window.m_sProjectPath;
    pick(presets, 3);
    window.openProject(path);
    settle();
    ASSERT_NE(window.m_pExposureSeries, nullptr);
    EXPECT_EQ(chosen(presets), 2);
    ASSERT_TRUE(window.IsPreviewMode());
    EXPECT_TRUE(result(window) == preview);
    window.TogglePreviewMode();
    EXPECT_TRUE(result(window) == full);
    window.TogglePreviewMode();
    window.clearUndo();
}

// A project as the program saved it before (tests/data/projects: written by
// the build of an earlier commit through the steps of lakeProject: the
// photograph lake.png, the third preset picked and its first slider moved, a
// stroke in the weight map, "Projekt speichern unter..." as "earlier") opens
// with its picture, weight map, photograph's name, preset and slider, and
// shows the result the same project saved today shows. Its picture's data
// file is of two pieces with their index beside it.
TEST_F(ProjectFlowTest, AProjectSavedByTheEarlierProgramOpensAsTodaysDoes)
{
    // The program's data files: packed, at the level it starts with.
    MP_UI_SetBufferCompressionMode(1);
    MP_UI_SetCompressionLevel(1);
    const QString fixture = QStringLiteral(LUMIVEX_SOURCE_DIR "/tests/data/projects");
    ASSERT_TRUE(QFileInfo::exists(fixture + QStringLiteral("/earlier.lumivexdata/CMap0000.dat.pieces")));
    // A copy: an opening may finish or undo a save it finds stopped.
    const QString earlier = m_Dir.filePath(QStringLiteral("earlier.lumivexProject"));
    ASSERT_TRUE(QFile::copy(fixture + QStringLiteral("/earlier.lumivexProject"), earlier));
    ASSERT_TRUE(ProjectFiles::CopyDir(fixture + QStringLiteral("/earlier.lumivexdata"),
                                      m_Dir.filePath(QStringLiteral("earlier.lumivexdata")), false));

    CAppWindowFactory factory;
    HDRMainWindow window(-1, QString(), &factory);
    QString answer;
    window.m_ProjectDialogHook = [&answer](bool) { return answer; };
    auto* presets = dynamic_cast<HDRPresetsDockWidget*>(window.m_pPresetsDock);
    ASSERT_NE(presets, nullptr);
    const float moved = lakeProject(window, presets);
    ASSERT_FALSE(std::isnan(moved));
    const CExposure* e = window.m_pExposureSeries->m_vExposures.first();
    const std::vector<uint16_t> pixels(e->m_pusBuffer, e->m_pusBuffer + e->PixelCount() * 3);
    const std::vector<short> weights(e->m_psMWeightBuffer, e->m_psMWeightBuffer + e->PixelCount());
    const float weight = e->m_fGlobalWeight, value = e->m_fExposureValue;
    answer = m_Dir.filePath(QStringLiteral("today"));
    ASSERT_TRUE(window.saveProjectAs());
    const QString today = window.m_sProjectPath;
    window.openProject(today);
    settle();
    ASSERT_NE(window.m_pExposureSeries, nullptr);
    const std::vector<uint16_t> shown = result(window);
    ASSERT_FALSE(shown.empty());

    window.openProject(earlier);
    settle();
    ASSERT_NE(window.m_pExposureSeries, nullptr);
    EXPECT_EQ(window.m_sProjectPath, earlier);
    ASSERT_EQ(window.m_pExposureSeries->m_vExposures.size(), 1);
    e = window.m_pExposureSeries->m_vExposures.first();
    EXPECT_EQ(e->m_strFileName, QStringLiteral("lake.png"));
    EXPECT_EQ(e->m_uiWidth, 800u);
    EXPECT_EQ(e->m_uiHeight, 600u);
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), e->m_pusBuffer));
    EXPECT_TRUE(std::equal(weights.begin(), weights.end(), e->m_psMWeightBuffer));
    EXPECT_EQ(e->m_fGlobalWeight, weight);
    EXPECT_EQ(e->m_fExposureValue, value);
    EXPECT_EQ(chosen(presets), 2);
    EXPECT_EQ(presets->m_PresetGroupBoxes[2]->m_pPostProcessing->m_vecOperators[0].parameters[1].pfValues[0], moved);
    EXPECT_TRUE(result(window) == shown);
    EXPECT_FALSE(window.saveProjectAct->isEnabled());
    window.clearUndo();
}
