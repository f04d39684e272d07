#pragma once
// The widest instruction set the engine's kernels use: a choice the machine
// makes, not a choice of algorithm. A kernel with copies for several sets
// (portable code, AVX2, AVX-512) gives the same bits in each; the program
// runs the widest the processor has (found once, as the engine starts).
// Tests lower it to check a narrower copy against the wider one, and
// benchmarks to time one.

enum class MP_InstructionSet { Portable = 0, Avx2 = 1, Avx512 = 2 };

// The processor's widest set: AVX2 with FMA; AVX-512 with F, BW, DQ and VL
// besides.
MP_InstructionSet MP_processorInstructionSet();
// The set the kernels use: the processor's, at most the limit.
MP_InstructionSet MP_instructionSet();
// Tests and benchmarks: the widest set the kernels may use
// (MP_InstructionSet::Avx512, the start value, leaves the processor's).
void MP_SetInstructionSetLimit(MP_InstructionSet widest);

inline bool MP_usesAvx2() { return MP_instructionSet() >= MP_InstructionSet::Avx2; }
inline bool MP_usesAvx512() { return MP_instructionSet() >= MP_InstructionSet::Avx512; }
