#include "programroad.h"

#include "app/progresssink.h"
#include "app/startup.h"
#include "app/windowfactory.h"
#include "document/documentseams.h"
#include "document/series/seriesseams.h"
#include "document/loader/tiffmetadata.h"
#include "document/files/projectfiles.h"
#include "document/series/takeover.h"
#include "document/series/exposure.h"
#include "document/series/exposureseries.h"
#include "engine/MP_calc.h"
#include "engine/core/settings.h"
#include "engine/core/startup.h"
#include "tests/document/exifwriter.h"
#include "ui/mainwindow/hdrmainwindow.h"
#include "ui/options/apppaths.h"
#include "ui/options/options.h"
#include "ui/postprocessing/hdrpresetgroupbox.h"
#include "ui/postprocessing/hdrpresetsdockwidget.h"
#include "ui/toolkit/hdrexposurelabel.h"
#include "ui/toolkit/hdrpixmapcreator.h"
#include "ui/toolkit/modalhook.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QThread>

#include <cstdio>
#include <cstring>
#include <iostream>

namespace bench {

// ---- the photograph ------------------------------------------------------------------------
//
// Six photographs of Debian's mate-backgrounds (version 1.26.0-1, folder
// /usr/share/backgrounds/mate; scripts/deps.sh installs it), each licensed
// GPL-2 or later by its author, as the package's
// /usr/share/doc/mate-backgrounds/copyright states file by file. They tile
// kWidth x kHeight at their own resolution, each cell cut from the middle of
// its photograph: abstract/Elephants_5640x3172.jpg whole (a Sony DSC-RX100M4
// photograph of a painting, 72 % of the picture), three of the nature
// photographs below it and two in the strip at its right. Together they pack
// like a camera's photograph of 24 megapixels (about 56 MiB in a project's
// data file, kLeastPackedMiB), where a smaller one enlarged packs to a
// quarter of that.

namespace {

const char* const kPhotographFolder = "/usr/share/backgrounds/mate/";

struct SCell {
    int x, y, width, height;
    const char* photograph;
};
const SCell kCells[] = {{0, 0, 5640, 3172, "abstract/Elephants_5640x3172.jpg"},
                        {5640, 0, 360, 1586, "nature/Wood.jpg"},
                        {5640, 1586, 360, 1586, "nature/TwoWings.jpg"},
                        {0, 3172, 2160, 828, "nature/LadyBird.jpg"},
                        {2160, 3172, 1920, 828, "nature/RainDrops.jpg"},
                        {4080, 3172, 1920, 828, "nature/Blinds.jpg"}};

// The middle of `photo` (24 bits) copied into `cell` of `into`; false where
// the photograph is smaller than the cell.
bool putInCell(FIBITMAP* into, FIBITMAP* photo, const SCell& cell)
{
    const int pw = int(FreeImage_GetWidth(photo)), ph = int(FreeImage_GetHeight(photo));
    if (pw < cell.width || ph < cell.height)
        return false;
    const int left = (pw - cell.width) / 2, top = (ph - cell.height) / 2;
    const int height = int(FreeImage_GetHeight(into));
    for (int row = 0; row < cell.height; ++row) // scan lines run bottom-up
        std::memcpy(FreeImage_GetScanLine(into, height - 1 - (cell.y + row)) + size_t(cell.x) * 3,
                    FreeImage_GetScanLine(photo, ph - 1 - (top + row)) + size_t(left) * 3, size_t(cell.width) * 3);
    return true;
}

// The EXIF a camera writes into its JPEG.
std::vector<uint8_t> cameraExif()
{
    using E = ExifEntry;
    const auto undefined = [](uint16_t tag, const char* bytes, uint32_t n) {
        return E{tag, 7, n, std::vector<uint8_t>(bytes, bytes + n)};
    };
    const auto signedRational = [](uint16_t tag, int32_t n, int32_t d) {
        E e = E::rationals(tag, {{uint32_t(n), uint32_t(d)}});
        e.type = 10;
        return e;
    };
    const auto longValue = [](uint16_t tag, uint32_t v) {
        return E{tag, 4, 1, {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}};
    };
    const std::vector<E> ifd0 = {
        E::ascii(0x010F, "Lumicam"), E::ascii(0x0110, "LX-1"), E::shortValue(0x0112, 1),
        E::rationals(0x011A, {{300, 1}}), E::rationals(0x011B, {{300, 1}}), E::shortValue(0x0128, 2),
        E::ascii(0x0131, "LX-1 Ver.1.02"), E::ascii(0x0132, "2026:06:01 18:30:12"), E::shortValue(0x0213, 2)};
    const std::vector<E> exif = {
        E::rationals(0x829A, {{1, 250}}), E::rationals(0x829D, {{8, 1}}), E::shortValue(0x8822, 3),
        E::shortValue(0x8827, 200), undefined(0x9000, "0231", 4), E::ascii(0x9003, "2026:06:01 18:30:12"),
        E::ascii(0x9004, "2026:06:01 18:30:12"), E::ascii(0x9010, "+02:00"), E::ascii(0x9011, "+02:00"),
        E::ascii(0x9012, "+02:00"), undefined(0x9101, "\1\2\3\0", 4), signedRational(0x9201, 7965784, 1000000),
        E::rationals(0x9202, {{6, 1}}), signedRational(0x9204, 0, 1), E::shortValue(0x9207, 5),
        E::shortValue(0x9209, 16), E::rationals(0x920A, {{35, 1}}), E::ascii(0x9291, "42"),
        undefined(0xA000, "0100", 4), E::shortValue(0xA001, 1), longValue(0xA002, uint32_t(kWidth)),
        longValue(0xA003, uint32_t(kHeight)), E::shortValue(0xA401, 0), E::shortValue(0xA402, 0),
        E::shortValue(0xA403, 0), E::shortValue(0xA406, 0), E::ascii(0xA431, "LX1-20260042"),
        E::ascii(0xA434, "LX 24-70mm F2.8")};
    const std::vector<E> gps = {{0x0000, 1, 4, {2, 3, 0, 0}},
                                E::ascii(0x0001, "N"),
                                E::rationals(0x0002, {{47, 1}, {22, 1}, {1234, 100}}),
                                E::ascii(0x0003, "E"),
                                E::rationals(0x0004, {{8, 1}, {32, 1}, {4321, 100}}),
                                E::rationals(0x0006, {{408, 1}})};
    return exifRawBlock(ifd0, exif, gps);
}

// The assembled photograph as a 24-bit bitmap with the camera's EXIF; null
// where a photograph is missing.
FIBITMAP* assemblePhotograph()
{
    FIBITMAP* picture = FreeImage_Allocate(kWidth, kHeight, 24);
    bool good = picture != nullptr;
    for (const SCell& cell : kCells) {
        if (!good)
            break;
        const QString file = QLatin1String(kPhotographFolder) + QLatin1String(cell.photograph);
        FIBITMAP* photo = FreeImage_Load(FIF_JPEG, QFile::encodeName(file).constData(), JPEG_ACCURATE);
        FIBITMAP* rgb = photo ? FreeImage_ConvertTo24Bits(photo) : nullptr;
        good = rgb && putInCell(picture, rgb, cell);
        for (FIBITMAP* b : {photo, rgb})
            if (b)
                FreeImage_Unload(b);
    }
    good = good && attachExifRaw(picture, cameraExif());
    if (!good && picture) {
        FreeImage_Unload(picture);
        picture = nullptr;
    }
    return picture;
}

// The pixels of the photograph `file` of kWidth x kHeight as the program
// reads them, into `rgb48`; false where it cannot be read or is of another size.
bool readPhotograph(const QString& file, uint16_t* rgb48)
{
    FIBITMAP* photo =
        file.isEmpty() ? nullptr : FreeImage_Load(FIF_JPEG, QFile::encodeName(file).constData(), JPEG_ACCURATE);
    FIBITMAP* rgb = photo ? FreeImage_ConvertTo24Bits(photo) : nullptr;
    const bool read = rgb && int(FreeImage_GetWidth(rgb)) == kWidth && int(FreeImage_GetHeight(rgb)) == kHeight;
    if (read)
        MP_own_FreeImage_frombitmap(kWidth, kHeight, rgb, 0, rgb48);
    for (FIBITMAP* b : {photo, rgb})
        if (b)
            FreeImage_Unload(b);
    return read;
}

// The data file of the photograph `file` packed as a project packs it, on
// the engine as it stands, in MiB; -1 where it could not be. Nothing of it
// stays in memory or in mind.
double packedMiB(const QString& file)
{
    auto e = std::make_unique<CExposure>();
    e->m_uiWidth = kWidth;
    e->m_uiHeight = kHeight;
    e->m_uiPreviewWidth = kPreviewWidth;
    e->m_uiPreviewHeight = kPreviewHeight;
    QTemporaryDir dir;
    if (!dir.isValid() || !e->CreateBuffer() || !readPhotograph(file, e->m_pusBuffer))
        return -1.0;
    const QString image = dir.filePath(QStringLiteral("CMap0000.dat"));
    const bool saved = CExposureSeries::SaveExposureData(*e, image, dir.filePath(QStringLiteral("MWMap0000.dat")),
                                                         ProjectFiles::kSaveMode) == 0;
    TakeOver::ForgetKeptFiles();
    return saved ? double(QFileInfo(image).size()) / 1048576.0 : -1.0;
}

} // namespace

const QString& RealPhotographFile()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        FIBITMAP* picture = dir.isValid() ? assemblePhotograph() : nullptr;
        if (!picture)
            return QString();
        const QString file = dir.filePath(QStringLiteral("IMG_2026.JPG"));
        const bool saved = FreeImage_Save(FIF_JPEG, picture, QFile::encodeName(file).constData(), 95);
        FreeImage_Unload(picture);
        return saved ? file : QString();
    }();
    return path;
}

const std::vector<uint16_t>& RealPhotographRGB48()
{
    static const std::vector<uint16_t> picture = [] {
        std::vector<uint16_t> out(size_t(kWidth) * kHeight * 3);
        if (!readPhotograph(RealPhotographFile(), out.data()))
            out.clear();
        return out;
    }();
    return picture;
}

CProgramRoad::CProgramRoad()
    : m_OldHome(qgetenv("HOME")), m_OldAppFolder(lumivex::ApplicationFolder())
{
    // A first start: a home of its own, the build's application folder.
    qputenv("HOME", QFile::encodeName(m_Home.path()));
    QDir().mkpath(m_Home.path() + QStringLiteral("/Lumivex Pro"));
    lumivex::SetApplicationFolder(QStringLiteral(LUMIVEX_APP_DIR));
    m_pConsole = std::cout.rdbuf(m_Log.rdbuf()); // what main writes into startup.log
    _gui::SetModalHook([](QWidget*) { return int(QDialog::Rejected); });

    // main's steps 9 to 16, in its order.
    COptions::destroy();
    COptions::getInstance()->init();
    COptions::getInstance()->InstallTranslators(qApp);
    m_pProgress = std::make_unique<CProgressGuardSink>();
    m_pPixmaps = std::make_unique<CGuiPixmapHandOff>();
    CDocumentSettings::SetPreviewModeSource(COptions::getInstance());
    CSeriesSeams::SetRealTimeModeSource(COptions::getInstance());
    CDocumentProgress::SetSink(m_pProgress.get());
    CPixmapHandOff::SetHandOff(m_pPixmaps.get());
    lumivex::startup::LogSystem();
    lumivex::startup::InitEngine();
    FreeImage_SetOutputMessage(lumivex::startup::FreeImageErrorHandler);
    RouteTiffLibraryMessages();
    m_pFactory = std::make_unique<CAppWindowFactory>();
    m_pWindow = std::make_unique<HDRMainWindow>(-1, QString(), m_pFactory.get());
    m_pWindow->show();
    Settle();
}

CProgramRoad::~CProgramRoad()
{
    if (m_pWindow)
        m_pWindow->clearUndo();
    m_pWindow.reset();
    m_pFactory.reset();
    MP_UI_Release();
    CDocumentProgress::SetSink(nullptr);
    CPixmapHandOff::SetHandOff(nullptr);
    QCoreApplication::removeTranslator(&COptions::getInstance()->m_translator);
    QCoreApplication::removeTranslator(&COptions::getInstance()->m_qtTranslator);
    COptions::destroy();
    _gui::SetModalHook(nullptr);
    std::cout.rdbuf(m_pConsole);
    lumivex::SetApplicationFolder(m_OldAppFolder);
    qputenv("HOME", m_OldHome);
    // The engine as the benchmark program left it for the others.
    MP_ResetSettingsToInitial();
    MP_UI_SetIdealThreadCount(QThread::idealThreadCount());
}

void CProgramRoad::Settle()
{
    // Until half a second passes without an event to handle (the window's
    // timers and queued calls after a load or a click), two seconds at most.
    QElapsedTimer total, quiet;
    total.start();
    quiet.start();
    while (quiet.elapsed() < 500 && total.elapsed() < 2000) {
        if (QCoreApplication::instance()->eventDispatcher()->processEvents(QEventLoop::AllEvents))
            quiet.restart();
        else
            QThread::msleep(5);
    }
}

bool CProgramRoad::Open(const QString& photo)
{
    m_pWindow->InterpretReceivedMessage(photo);
    Settle();
    return m_pWindow->m_pExposureSeries != nullptr;
}

bool CProgramRoad::OpenRealPhotograph()
{
    const QString& photo = RealPhotographFile();
    if (photo.isEmpty())
        return false;
    // Once a process, before the photograph opens: its data file's size, and
    // the engine's working memory given back, so the program opens it as
    // after its start.
    static const double packed = [&photo] {
        const double mib = packedMiB(photo);
        MP_UI_ReleaseWorkingMemory();
        std::fprintf(stderr, "The benchmarks' photograph (%d x %d): its data file packs to %.1f MiB%s\n", kWidth,
                     kHeight, mib, mib < kLeastPackedMiB ? ", less than a camera's photograph; not used" : "");
        return mib;
    }();
    if (packed < kLeastPackedMiB)
        return false;
    const QString file = Path(QStringLiteral("IMG_2026.JPG"));
    return (QFile::exists(file) || QFile::copy(photo, file)) && Open(file);
}

bool CProgramRoad::ClickPreset(int index)
{
    auto* dock = dynamic_cast<HDRPresetsDockWidget*>(m_pWindow->m_pPresetsDock);
    if (!dock || index < 0 || index >= dock->m_PresetGroupBoxes.size())
        return false;
    QLabel* label = dock->m_PresetGroupBoxes[index]->m_pLabel;
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), label->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(label, &press);
    Settle();
    return true;
}

} // namespace bench
