#!/usr/bin/env python3
"""Drives loadfuzz over damaged files of a format: one process per stretch of
cases, resumed after the case that crashed or hung. Each stretch runs twice,
new memory filled with a different byte each time (glibc's MALLOC_PERTURB_,
AddressSanitizer's malloc_fill_byte): a picture whose pixels differ between
the two took them from memory the file never wrote. Prints one line per fault.

    loadfuzz.py <build>/tests/loadfuzz <pict|tiff|ico|jpeg> [--cases N] [--seed S]
                [--timeout S] [--memory GB]
"""
import argparse
import os
import re
import resource
import subprocess
import sys


def limit(gigabytes):
    def apply():
        if gigabytes > 0:
            size = int(gigabytes * (1 << 30))
            resource.setrlimit(resource.RLIMIT_AS, (size, size))
    return apply


# The two fills of new memory: pixels that differ between them were never
# written by the file.
FILLS = (0x11, 0x77)


def run(args, first, count, fill):
    env = dict(os.environ)
    env["MALLOC_PERTURB_"] = str(fill)
    env["ASAN_OPTIONS"] = (f"malloc_fill_byte={fill ^ 0xFF} max_malloc_fill_size=268435456 "
                           "allocator_may_return_null=1 detect_leaks=0 " + env.get("ASAN_OPTIONS", ""))
    env.setdefault("QT_QPA_PLATFORM", "offscreen")
    return subprocess.run([args.binary, args.format, str(first), str(count), str(args.seed), str(args.timeout)],
                          capture_output=True, text=True, errors="replace", env=env,
                          preexec_fn=limit(args.memory))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("format", choices=["pict", "tiff", "ico", "jpeg"])
    parser.add_argument("--cases", type=int, default=20000)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--timeout", type=int, default=20, help="seconds per case")
    parser.add_argument("--memory", type=float, default=0, help="address space in GB; 0 for none (sanitizers)")
    parser.add_argument("--stretch", type=int, default=2000)
    args = parser.parse_args()
    faults = 0
    first = 0
    while first < args.cases:
        count = min(args.stretch, args.cases - first)
        runs = [run(args, first, count, fill) for fill in FILLS]
        hashes = []
        for proc in runs:
            hashes.append(dict(re.findall(r"^HASH (\d+) (\S+)$", proc.stdout, re.M)))
        for case in sorted(set(hashes[0]) & set(hashes[1]), key=int):
            if hashes[0][case] != hashes[1][case]:
                print(f"UNINITIALISED {args.format} case {case} seed {args.seed}")
                faults += 1
        for proc in runs:
            for case in re.findall(r"^DIFFER (\d+)$", proc.stdout, re.M):
                print(f"DIFFER {args.format} case {case} seed {args.seed}")
                faults += 1
        # Either run may stop at a case (the other fill can be what crashes
        # it): each is reported, and the next stretch starts after the
        # earliest such case.
        ends = []
        for fill, proc in zip(FILLS, runs):
            started = [int(c) for c in re.findall(r"^CASE (\d+)$", proc.stdout, re.M)]
            done = re.search(r"^DONE (\d+)", proc.stdout, re.M)
            where = f"case {started[-1]}" if started else "setup"
            reported = False
            for line in proc.stderr.splitlines():
                if "runtime error" in line or "ERROR: AddressSanitizer" in line:
                    print(f"SANITIZER {args.format} {where} seed {args.seed} fill {fill:#x}: {line.strip()}")
                    faults += 1
                    reported = True
            if done and proc.returncode == 0:
                ends.append(first + count)
                continue
            last = started[-1] if started else first
            hang = re.search(r"^HANG (\d+)", proc.stdout, re.M)
            if hang:
                print(f"HANG {args.format} case {hang.group(1)} seed {args.seed} fill {fill:#x}")
                faults += 1
            elif not reported:
                print(f"CRASH {args.format} case {last} seed {args.seed} fill {fill:#x}: exit {proc.returncode}")
                faults += 1
            ends.append(last + 1)
        first = min(ends)
    print(f"{args.cases} cases, {faults} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
