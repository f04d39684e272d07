#include "programroad.h"

#include "app/progresssink.h"
#include "app/startup.h"
#include "app/windowfactory.h"
#include "document/documentseams.h"
#include "document/series/seriesseams.h"
#include "document/loader/tiffmetadata.h"
#include "engine/MP_calc.h"
#include "engine/core/settings.h"
#include "tests/photopath.h"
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
#include <QLabel>
#include <QMouseEvent>
#include <QThread>

#include <iostream>

namespace bench {

FIBITMAP* RealPhotograph()
{
    const QString file = testphotos::PathOf(QStringLiteral("camera_utf8_iptc.jpg"));
    if (file.isEmpty())
        return nullptr;
    FIBITMAP* small = FreeImage_Load(FIF_JPEG, QFile::encodeName(file).constData(), JPEG_ACCURATE);
    if (!small)
        return nullptr;
    FIBITMAP* big = FreeImage_Rescale(small, kWidth, kHeight, FILTER_CATMULLROM);
    if (big) {
        FreeImage_CloneMetadata(big, small);
        if (FIICCPROFILE* icc = FreeImage_GetICCProfile(small); icc && icc->data)
            FreeImage_CreateICCProfile(big, icc->data, long(icc->size));
    }
    FreeImage_Unload(small);
    return big;
}

const std::vector<uint16_t>& RealPhotographRGB48()
{
    static const std::vector<uint16_t> picture = [] {
        std::vector<uint16_t> out;
        FIBITMAP* big = RealPhotograph();
        FIBITMAP* rgb = big ? FreeImage_ConvertTo24Bits(big) : nullptr;
        if (rgb) {
            out.resize(size_t(kWidth) * kHeight * 3);
            MP_own_FreeImage_frombitmap(kWidth, kHeight, rgb, 0, out.data());
        }
        for (FIBITMAP* b : {big, rgb})
            if (b)
                FreeImage_Unload(b);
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
    FIBITMAP* real = RealPhotograph();
    if (!real)
        return false;
    const QString file = Path(QStringLiteral("IMG_2026.JPG"));
    const bool saved = FreeImage_Save(FIF_JPEG, real, QFile::encodeName(file).constData(), 95);
    FreeImage_Unload(real);
    return saved && Open(file);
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
