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

#include "document/postprocessing.h"
#include "engine/MP_calc.h"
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

namespace {

std::atomic<long> g_case{-1};

void Watchdog(int seconds)
{
    std::thread([seconds] {
        long seen = -2;
        auto since = std::chrono::steady_clock::now();
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            const long now = g_case.load();
            if (now != seen) {
                seen = now;
                since = std::chrono::steady_clock::now();
            } else if (now >= 0 && std::chrono::steady_clock::now() - since > std::chrono::seconds(seconds)) {
                std::printf("HANG %ld\n", now);
                std::fflush(stdout);
                _exit(3);
            }
        }
    }).detach();
}

const float kValues[] = {0.0f,   0.001f, 0.5f,     1.0f,     1.001f, 2.0f,
                         10.0f, 65.535f, 100.0f, 255.0f, 1000.0f, 65536.0f, 4294967.295f};
constexpr int kValueCount = sizeof(kValues) / sizeof(kValues[0]);

int SlotCount(int type)
{
    switch (type) {
    case ePTSlider: return 1;
    case ePTPosition: return 4;
    case ePTSpline: return 12;
    case ePTColor: return 8;
    case ePTLine: return 8;
    case ePTBlend: return 4;
    case ePTGeometry: return 16;
    default: return 16;
    }
}

} // namespace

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
    if (mode != QLatin1String("run") || argc < 3)
        return 2;
    const int index = std::atoi(argv[2]);
    const long first = argc > 3 ? std::atol(argv[3]) : 0;
    if (index < 0 || index >= catalogue.m_vecEntries.size())
        return 2;

    const QString path = home.filePath(QStringLiteral("preset.ini"));
    {
        CPostProcessing chain;
        chain.m_vecOperators.append(catalogue.MakeOperator(index));
        if (!chain.ToSettings(path))
            return 2;
    }
    CPostProcessing chain;
    chain.SetSettingsPath(path);
    chain.FromSettings();
    if (chain.m_vecOperators.size() != 1)
        return 2;
    const SOperator valid = chain.m_vecOperators[0];
    std::printf("OP %d %s\n", index, valid.kernel.toUtf8().constData());
    std::fflush(stdout);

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
    for (int j = 0; j < valid.parameters.size(); ++j) {
        const int count = SlotCount(valid.parameters[j].eType);
        for (int s = 0; s < count; ++s)
            for (int v = 0; v < kValueCount; ++v, ++n) {
                if (n < first)
                    continue;
                chain.m_vecOperators[0] = valid;
                chain.m_vecOperators[0].parameters[j].pfValues[s] = kValues[v];
                std::printf("CASE %ld param %d type %d slot %d value %.3f\n", n, j, valid.parameters[j].eType, s,
                            double(kValues[v]));
                std::fflush(stdout);
                once(n);
            }
    }
    for (int v = 0; v < kValueCount; ++v, ++n) {
        if (n < first)
            continue;
        chain.m_vecOperators[0] = valid;
        for (SParameter& p : chain.m_vecOperators[0].parameters)
            for (int s = 0; s < PP_PARAMETER_VALUES; ++s)
                p.pfValues[s] = kValues[v];
        std::printf("CASE %ld all value %.3f\n", n, double(kValues[v]));
        std::fflush(stdout);
        once(n);
    }
    std::printf("DONE %ld\n", n);
    std::fflush(stdout);
    return 0;
}
