// Hostile parameter values shown by the post-processing dock: kept out of
// CTest, run by tests/fuzz/paramfuzz.py under a time limit (and, in a
// sanitizer build, AddressSanitizer/UBSan).
//
// For every operator of the catalogue a valid one-operator preset is written
// and read back with the program's own writer and reader; then each value
// slot of each parameter takes each edge value a preset file can hold, the
// chain is handed to the dock (binding, page display, pickers drawn), the
// dock is painted, and the operator is reset to its defaults.
//
//   paramfuzz_ui list
//   paramfuzz_ui run <op> [first case] [seconds per case]

#include "document/postprocessing/postprocessing.h"
#include "engine/MP_calc.h"
#include "paramfuzzcommon.h"
#include "ui/postprocessing/hdrpostprocessingdockwidget.h"

#include <QApplication>
#include <QListWidget>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <unistd.h>

using namespace paramfuzz;

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QTemporaryDir home;
    setenv("HOME", home.path().toLocal8Bit().constData(), 1);
    unsetenv("XDG_RUNTIME_DIR");
    QApplication app(argc, argv);
    MP_ResetSettingsToInitial();
    MP_UI_SetIdealThreadCount(4);
    Watchdog(argc > 4 ? std::atoi(argv[4]) : 20);

    CPPOperatorCatalogue catalogue;
    if (!catalogue.Load())
        return 2;
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (mode == QLatin1String("list")) {
        std::printf("%d\n", int(catalogue.m_vecEntries.size()));
        return 0;
    }
    int index = 0;
    long first = 0;
    CPostProcessing chain;
    if (!RunArguments(argc, argv, catalogue, index, first) ||
        !ValidPreset(catalogue, index, home.filePath(QStringLiteral("preset.ini")), false, chain))
        return 2;
    const SOperator valid = chain.m_vecOperators[0];

    HDRPostProcessingDockWidget dock(QStringLiteral("Expertenmodus"));
    dock.resize(420, 900);
    dock.show();
    auto once = [&](long n) {
        g_case = n;
        dock.SetCurrentPostProcessing(&chain);
        dock.selectOperator(0);
        (void)dock.grab();
        if (dock.m_pChainList->count() > 0)
            dock.resetOperator(dock.m_pChainList->item(0));
        dock.SetCurrentPostProcessing(nullptr);
        std::printf("RESULT 0\n");
        std::fflush(stdout);
    };
    long n = 0;
    if (n >= first) {
        std::printf("CASE %ld valid\n", n);
        std::fflush(stdout);
        chain.m_vecOperators[0] = valid;
        once(n);
    }
    ++n;
    n = HostileValues(valid, chain, n, first, once);
    std::printf("DONE %ld\n", n);
    std::fflush(stdout);
    return 0;
}
