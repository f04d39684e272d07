// The program entry: brings Lumivex up in a fixed order, runs the event loop
// and takes everything down again.

#include "app/firstpaintexit.h"
#include "app/hdrapplication.h"
#include "app/progresssink.h"
#include "app/startup.h"
#include "app/windowfactory.h"
#include "document/documentseams.h"
#include "document/globalstate.h"
#include "document/series/seriesseams.h"
#include "document/loader/tiffmetadata.h"
#include "engine/MP_calc.h"
#include "engine/openclmanager.h"
#include "ui/mainwindow/hdrmainwindow.h"
#include "ui/options/apppaths.h"
#include "ui/options/options.h"
#include "ui/toolkit/hdrpixmapcreator.h"

#include <FreeImage.h>

#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QSettings>
#include <QSplashScreen>
#include <QTimer>

#include <iostream>
#include <memory>

using namespace lumivex::startup;

int main(int argc, char** argv)
{
    // "--help" and "--version" are answered before anything is built or
    // written (no display needed).
    if (const QString answer = InformationSwitchAnswer(CommandLineArguments(argc, argv)); !answer.isEmpty()) {
        std::cout << answer.toStdString() << std::flush;
        return 0;
    }

    // 1-2. Start time, program identifier, application object; the path of
    // the command line arrives as a file-open event, like a file opened from
    // the desktop. Several paths go to the window together once it is up, as
    // a drop of those files does.
    const double start = MP_UI_GetActualTime();
    const QString programId = ProgramId();
    HDRApplication app(argc, argv);
    const QStringList commandLinePaths = CommandLinePaths(app.arguments());
    if (commandLinePaths.size() == 1)
        PostFileOpenEvents(&app, commandLinePaths);
    // The desktop finds the program's entry (name, icon) for its windows by
    // this name: the bundle identifier.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.lumivex.LumivexPro"));

    // 3-4. Files left for other programs.
    WriteVersionIni();
    std::unique_ptr<QObject> pluginIni(OpenPluginIni());

    // 5. The installer stores the language and leaves.
    if (HandleInstallerSwitch(argc, argv))
        return 0;

    // 6-7. The start-up log; the executable's folder becomes the current one.
    StartLogging();
    std::cout << "Programm-ID: " << programId.toStdString() << std::endl;
    std::cout << "Programm-Version: " << ProgramVersion().toStdString() << std::endl;
    QDir::setCurrent(ExecutableFolder());
    // What a stopped run left half done is finished or undone.
    RecoverInterruptedSaves();

    // 8. Partner page.
    OpenPartnerPage();

    // 9. Language.
    COptions::getInstance()->init();
    COptions::getInstance()->InstallTranslators(&app);
    std::cout << std::endl;

    // The document reads the options, posts its progress and makes its
    // pixmaps through these (the options dialog registers itself).
    CProgressGuardSink progressSink;
    CGuiPixmapHandOff pixmapHandOff;
    CDocumentSettings::SetPreviewModeSource(COptions::getInstance());
    CSeriesSeams::SetRealTimeModeSource(COptions::getInstance());
    CDocumentProgress::SetSink(&progressSink);
    CPixmapHandOff::SetHandOff(&pixmapHandOff);

    // 10. Splash screen, on screen before the long engine initialisation.
    QSplashScreen splash(QPixmap(lumivex::ApplicationFolder() + QStringLiteral("/images/lumivexstartuppro.png")));
    splash.show();
    splash.showMessage(QCoreApplication::translate("SplashScreen", "Initialisiere System") + QStringLiteral("  "),
                       Qt::AlignRight | Qt::AlignBottom, QColor(0, 13, 59, 255));
    app.processEvents();

    // 11-14. System, engine, calculation methods, image library messages.
    LogSystem();
    InitEngine();
    FreeImage_SetOutputMessage(FreeImageErrorHandler);
    RouteTiffLibraryMessages();

    // 15-16. The main window with the start message.
    const QString startMessage = app.m_strPendingMessage;
    std::cout << "Argc: " << argc << " Argv: " << startMessage.toStdString() << std::endl;
    CAppWindowFactory factory;
    HDRMainWindow window(-1, startMessage, &factory);

    // 17-18. Splash away and window up a little later; log closed.
    if (ExitAfterFirstPaintAsked()) { // a timed start: at once, and out after the first paint
        splash.close();
        ExitAfterFirstPaint(&window);
    } else {
        QTimer::singleShot(2500, &splash, &QSplashScreen::close);
        QTimer::singleShot(2500, &window, &QWidget::show);
        // The splash screen's wait is idle time: the expert dock's pages.
        window.BuildPagesWhenIdle();
    }
    if (commandLinePaths.size() > 1)
        QTimer::singleShot(2500, &window, [&window, commandLinePaths] { window.OpenFilesTogether(commandLinePaths); });
    std::cout << std::string(61, '_') << std::endl;
    std::cout << "Starting..." << std::endl;
    StopLogging();
    std::cout << "Startup-Time: " << static_cast<int>(MP_UI_CalcTimeDifference(start)) << " ms" << std::endl;

    // 19. Event loop; then shut-down in order.
    const int result = app.exec();
    MP_UI_Release();
    COptions::destroy();
    OpenCLManager::destroy();
    CGlobalState::DeleteInstance();
    CDocumentProgress::SetSink(nullptr);
    CPixmapHandOff::SetHandOff(nullptr);
    return result;
}
