#!/usr/bin/env python3
"""Drives paramfuzz over every catalogue operator: one process per operator,
resumed after the case that crashed or hung. Prints one line per fault.

    paramfuzz.py <build>/tests/paramfuzz    [--mode run|fields|film] [--timeout S] [--memory GB] [--ops a,b]
    paramfuzz.py <build>/tests/paramfuzz_ui [--timeout S] [--memory GB] [--ops a,b]
"""
import argparse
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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("--timeout", type=int, default=20, help="seconds per case")
    parser.add_argument("--memory", type=float, default=4.0, help="address space in GB; 0 for none (sanitizers)")
    parser.add_argument("--ops", default="")
    parser.add_argument("--mode", default="run", choices=["run", "fields", "film"])
    args = parser.parse_args()
    count = int(subprocess.run([args.binary, "list"], capture_output=True, text=True).stdout.split()[0])
    ops = [int(x) for x in args.ops.split(",")] if args.ops else range(count)
    if args.mode == "film":
        ops = [0]
    faults = 0
    cases = 0
    for op in ops:
        first = 0
        while True:
            proc = subprocess.run([args.binary, args.mode, str(op), str(first), str(args.timeout)],
                                  capture_output=True, text=True, errors="replace",
                                  preexec_fn=limit(args.memory))
            out = proc.stdout
            kernel = re.search(r"^OP \d+ (\S+)", out, re.M)
            kernel = kernel.group(1) if kernel else "?"
            last = None
            for m in re.finditer(r"^CASE (\d+) (.*)$", out, re.M):
                last = (int(m.group(1)), m.group(2))
            for m in re.finditer(r"^CASE (\d+) (.*)\n(?:.*\n)*?RESULT (-?\d+)", out, re.M):
                if int(m.group(3)) < 0:
                    print(f"RESULT {m.group(3)} op {op} {kernel} case {m.group(1)} {m.group(2)}")
                    faults += 1
            for line in proc.stderr.splitlines():
                if "runtime error" in line or "ERROR: AddressSanitizer" in line:
                    where = f"case {last[0]} {last[1]}" if last else "setup"
                    print(f"SANITIZER op {op} {kernel} {where}: {line.strip()}")
                    faults += 1
            done = re.search(r"^DONE (\d+)", out, re.M)
            if done and proc.returncode == 0:
                cases += int(done.group(1)) - first
                break
            faults += 1
            where = f"case {last[0]} {last[1]}" if last else "setup"
            kind = "HANG" if "HANG" in out else f"EXIT {proc.returncode}"
            tail = proc.stderr.strip().splitlines()[-3:] if proc.stderr.strip() else []
            print(f"{kind} op {op} {kernel} {where} {' | '.join(tail)}")
            sys.stdout.flush()
            if last is None:
                break
            cases += last[0] + 1 - first
            first = last[0] + 1
    print(f"cases {cases} faults {faults}")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
