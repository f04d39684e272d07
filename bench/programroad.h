#pragma once
// The road a photographer takes, for the benchmarks that stand for something
// a user does: the program brought up as main brings it up (the options, the
// document's seams, the engine through lumivex::startup::InitEngine with its
// compression level, thread count and calculation methods, the main window
// with every dock and window of the program's factory), in a home folder of
// its own, and a real photograph of 24 megapixels (below).

#include "benchutil.h"

#include <FreeImage.h>

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <memory>
#include <sstream>
#include <vector>

class CAppWindowFactory;
class CGuiPixmapHandOff;
class CProgressGuardSink;
class HDRMainWindow;

namespace bench {

// The benchmarks' photograph: 24 megapixels (kWidth x kHeight) with the
// detail of a camera's, assembled from real photographs at their own
// resolution (Debian's mate-backgrounds, see programroad.cpp) and saved as a
// camera saves it: a JPEG of quality 95 with the camera's EXIF (make, model,
// exposure, dates, pixel size, GPS). Made once per process in a temporary
// folder; its path, empty where the photographs are not installed.
const QString& RealPhotographFile();
// Its pixels as the program reads the JPEG: RGB48 rows top-down (empty
// where it is missing).
const std::vector<uint16_t>& RealPhotographRGB48();
// The least its picture's data file packs to in a project, in MiB: a
// camera's detail, where a small photograph enlarged packs to a quarter.
constexpr double kLeastPackedMiB = 50.0;

// The program from main's options step to its main window, without the
// splash screen and the start-up log file: the user settings folder is a
// fresh one (a first start), the application folder the build's. Dialogs the
// window would show are answered "rejected". Destroyed, it takes the window
// down, releases the engine and puts HOME, the application folder and the
// options back.
class CProgramRoad {
public:
    CProgramRoad();
    ~CProgramRoad();
    CProgramRoad(const CProgramRoad&) = delete;
    CProgramRoad& operator=(const CProgramRoad&) = delete;

    HDRMainWindow& Window() { return *m_pWindow; }
    // A file in the home folder.
    QString Path(const QString& name) const { return m_Home.filePath(name); }
    // Opens a photograph as a file dropped on the window opens; true when the
    // document has it.
    bool Open(const QString& photo);
    // RealPhotographFile() copied into the home folder and opened; false
    // where it is missing. The first time in a process, before it opens,
    // its picture's data file is packed as a project packs it and its size
    // reported (false where it packs to less than kLeastPackedMiB).
    bool OpenRealPhotograph();
    // A click on the picture of the preset tile `index` of the presets dock,
    // and the window's events until the chain has run; false without it.
    bool ClickPreset(int index);
    // Lets the window handle its pending events.
    static void Settle();

private:
    QTemporaryDir m_Home;
    QByteArray m_OldHome;
    QString m_OldAppFolder;
    std::ostringstream m_Log;
    std::streambuf* m_pConsole = nullptr;
    std::unique_ptr<CProgressGuardSink> m_pProgress;
    std::unique_ptr<CGuiPixmapHandOff> m_pPixmaps;
    std::unique_ptr<CAppWindowFactory> m_pFactory;
    std::unique_ptr<HDRMainWindow> m_pWindow;
};

} // namespace bench
