/*
 * Finds the processor's widest supported set once and caps it with a limit that tests and
 * benchmarks can lower.
 */
#include "engine/core/instructionset.h"

#include <atomic>

namespace {

MP_InstructionSet processorSet()
{
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
    __builtin_cpu_init();
    // AVX2 without FMA counts as portable, and AVX-512 needs all four of F, BW, DQ and VL.
    if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma"))
        return MP_InstructionSet::Portable;
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl"))
        return MP_InstructionSet::Avx512;
    return MP_InstructionSet::Avx2;
#else
    return MP_InstructionSet::Portable;
#endif
}

// Constant-initialised, so that it holds before any other start-up code asks.
std::atomic<MP_InstructionSet> s_limit{MP_InstructionSet::Avx512};

} // namespace

MP_InstructionSet MP_processorInstructionSet()
{
    static const MP_InstructionSet processor = processorSet();
    return processor;
}

MP_InstructionSet MP_instructionSet()
{
    const MP_InstructionSet limit = s_limit.load(std::memory_order_relaxed);
    const MP_InstructionSet processor = MP_processorInstructionSet();
    // The enum's values rise with width, so the smaller value is the narrower set: a limit of Avx2
    // on an AVX-512 processor gives Avx2.
    return limit < processor ? limit : processor;
}

void MP_SetInstructionSetLimit(MP_InstructionSet widest) { s_limit.store(widest, std::memory_order_relaxed); }
