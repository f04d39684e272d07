#pragma once
// What the two parameter fuzzers share: the watchdog that ends a case
// running too long, the values a preset file can store, the value slots of
// each parameter kind, the valid one-operator preset read back through the
// program's writer and reader, and the walk of hostile values over it.

#include "document/postprocessing/postprocessing.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>
#include <unistd.h>

namespace paramfuzz {

// The case now running; -1 before the first.
inline std::atomic<long> g_case{-1};

// Ends the process when one case runs longer than `seconds`.
inline void Watchdog(int seconds)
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

// Stored values are thousandths from 0 to 4294967.295: the edges, the unit
// range, pixel and byte scales.
inline constexpr float kValues[] = {0.0f,   0.001f, 0.5f,     1.0f,     1.001f, 2.0f,
                                    10.0f, 65.535f, 100.0f, 255.0f, 1000.0f, 65536.0f, 4294967.295f};
inline constexpr int kValueCount = sizeof(kValues) / sizeof(kValues[0]);

// The value slots a parameter of this kind uses.
inline int SlotCount(int type)
{
    switch (type) {
    case ePTSlider: return 1;
    case ePTPosition: return 4;
    case ePTSpline: return 12;
    case ePTColor: return 8;
    case ePTLine: return 8;
    case ePTBlend: return 4;
    case ePTGeometry: return 16; // the first two geometry sets
    default: return 16;
    }
}

// The operator and first case of "run <op> [first case]"; false for other
// arguments or an operator the catalogue does not have.
inline bool RunArguments(int argc, char** argv, const CPPOperatorCatalogue& catalogue, int& index, long& first)
{
    if (argc < 3 || QString::fromLocal8Bit(argv[1]) != QLatin1String("run"))
        return false;
    index = std::atoi(argv[2]);
    first = argc > 3 ? std::atol(argv[3]) : 0;
    return index >= 0 && index < catalogue.m_vecEntries.size();
}

// A valid preset of operator `index` written to `path` with the program's
// writer and read back into `chain` with its reader (announced as "OP index
// kernel"); false when that fails.
inline bool ValidPreset(const CPPOperatorCatalogue& catalogue, int index, const QString& path, bool active,
                        CPostProcessing& chain)
{
    {
        CPostProcessing written;
        written.m_vecOperators.append(catalogue.MakeOperator(index));
        if (active)
            written.m_vecOperators[0].bActive = true;
        if (!written.ToSettings(path))
            return false;
    }
    chain.SetSettingsPath(path);
    chain.FromSettings();
    if (chain.m_vecOperators.size() != 1)
        return false;
    std::printf("OP %d %s\n", index, chain.m_vecOperators[0].kernel.toUtf8().constData());
    std::fflush(stdout);
    return true;
}

// Case numbers from `n` on: each value slot of each parameter of `valid`
// takes each value, then every slot of every parameter one value at a time.
// Each case from `first` on is set into the chain's operator, announced as
// "CASE n ..." and handed to `run`; the next case number is returned.
inline long HostileValues(const SOperator& valid, CPostProcessing& chain, long n, long first,
                          const std::function<void(long)>& run)
{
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
                run(n);
            }
    }
    // A whole set of the same hostile value in every parameter.
    for (int v = 0; v < kValueCount; ++v, ++n) {
        if (n < first)
            continue;
        chain.m_vecOperators[0] = valid;
        for (SParameter& p : chain.m_vecOperators[0].parameters)
            for (int s = 0; s < PP_PARAMETER_VALUES; ++s)
                p.pfValues[s] = kValues[v];
        std::printf("CASE %ld all value %.3f\n", n, double(kValues[v]));
        std::fflush(stdout);
        run(n);
    }
    return n;
}

} // namespace paramfuzz
