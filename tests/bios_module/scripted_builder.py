#!/usr/bin/env python3
"""A stand-in for the toolchain's bios_module_build.py in the BIOS module tests.

It records its command line (one argument a line) in BM_TEST_ARGS and then does what
BM_TEST_MODE says:
  ok       prints the build's progress lines (with noise the runtime must skip or cut) and copies
           the fixture module BM_TEST_MODULE to --out
  nofile   prints the same lines and exits 0 without writing a module
  exit3    prints one line and exits 3
"""
import os
import shutil
import sys


def main():
    args = sys.argv[1:]
    with open(os.environ["BM_TEST_ARGS"], "w", encoding="utf-8") as f:
        f.write("\n".join(args) + "\n")
    mode = os.environ.get("BM_TEST_MODE", "ok")
    if mode == "exit3":
        print("dump: cannot read the image", flush=True)
        return 3
    out = args[args.index("--out") + 1]
    lines = [
        "dump: 524288 bytes, CRC 37157331",
        "warning: opcode 0x2F at 1FC01234 treated as data",
        "emit: 1200 functions",
        "  compile: 16 units",
        "x" * 1500,
        "y" * 198 + "\u00e9 and more",  # a two-byte character across the 199-byte cut
        "",
        "self-check: exports present",
        "PSX_BIOS_MODULE_PUBLISHED " + out,
    ]
    sys.stdout.buffer.write(("\n".join(lines[:-1]) + "\n").encode("utf-8"))
    sys.stdout.flush()
    if mode == "ok":
        shutil.copyfile(os.environ["BM_TEST_MODULE"], out)
    sys.stdout.write(lines[-1])  # the last line without its line feed
    return 0


if __name__ == "__main__":
    sys.exit(main())
