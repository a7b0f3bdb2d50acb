#!/usr/bin/env python3
"""tqdump.exe under wine keeps its memory whatever the input: gigabytes
made on the fly go through standard input, alone and with --jobs 2 ahead of
a small file, and the peak resident size of the process must stay small.
(wine cannot start under an address-space limit, so the peak is measured
instead of limited.)

  limits.py --windows tqdump.exe --emulator scripts/wine-run --document FILE
"""
import argparse
import resource
import subprocess
import sys

GIGABYTES = 2
PEAK_LIMIT_KB = 200 * 1024


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--windows", required=True)
    parser.add_argument("--emulator", required=True)
    parser.add_argument("--document", required=True)
    args = parser.parse_args()
    failed = False
    for files in [["-"], ["--jobs", "2", "-", args.document]]:
        generator = subprocess.Popen(["head", "-c", f"{GIGABYTES}G", "/dev/zero"],
                                     stdout=subprocess.PIPE)
        command = [args.emulator, args.windows, "--format", "raw"] + files
        result = subprocess.run(command, stdin=generator.stdout, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE, timeout=600)
        generator.stdout.close()
        generator.wait()
        peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
        print(" ".join(command[1:]), f"-> status {result.returncode}, peak so far {peak} KB")
        if result.returncode != 0 or result.stderr:
            print("failed:", result.stderr.decode(errors="replace"), file=sys.stderr)
            failed = True
        if peak > PEAK_LIMIT_KB:
            print(f"peak resident size {peak} KB, more than {PEAK_LIMIT_KB} KB", file=sys.stderr)
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
