#!/usr/bin/env python3
"""bios_module_build.py - a player's BIOS image into a native BIOS module.

The runtime runs this script once per image (and code-generator version) when the player selects
a console BIOS image that the program does not carry:

    bios_module_build.py --dump IMAGE --toolchain FOLDER --stem PROFILE --out MODULE
                         --flavor 0 --arch-abi linux-x64 --compiler gcc|tcc [--gcc PATH | --tcc PATH]

It reads the profile's region description and function listing from
FOLDER/bios_profiles/PROFILE.layout and .listing, translates the image with the toolchain's
vessik-bios in its module form, compiles the sources with the tier's compiler (a job per core),
loads the result to check its exports, and publishes it at MODULE under a temporary name first,
then renamed, so the runtime never sees half a module. Progress lines on standard output:
    dump: ...            the image was read and measured
    emit: ...            the recompiler's report
    compile: ...         the compile (one indented "  compile: <file>" line per source)
    self-check: ...      the module's exports answered
    PSX_BIOS_MODULE_PUBLISHED <path>   last, on success
Errors go to standard error. Exit status 0 on success, 1 on any failure, 2 for a bad command line.

Python 3 standard library only.
"""

import argparse
import concurrent.futures
import ctypes
import os
import shutil
import sys
import tempfile
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from compile_overlays import end_children, make_private_dirs, read_codegen, run_child  # noqa: E402

IMAGE_SIZE = 524288
ABI = 3
GCC_FLAGS = ["-std=c++20", "-O1", "-fPIC", "-fvisibility=hidden"]
TCC_FLAGS = ["-std=c++20", "-fPIC", "-fvisibility=hidden"]  # the tcc wrapper runs clang++ -O1
FUNCTION_FILES = 16


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def fail(why):
    sys.stderr.write("bios_module_build.py: %s\n" % why)
    sys.stderr.flush()
    return 1


def label_of(stem):
    """The image record's label: SCPH1001 is SCPH-1001."""
    if stem.startswith("SCPH") and len(stem) > 4:
        return stem[:4] + "-" + stem[4:]
    return stem


def parse(argv):
    p = argparse.ArgumentParser(prog="bios_module_build.py")
    p.add_argument("--dump", required=True, help="the player's BIOS image")
    p.add_argument("--toolchain", required=True, help="the overlay toolchain folder")
    p.add_argument("--stem", required=True, help="the profile name, e.g. SCPH1001")
    p.add_argument("--out", required=True, help="where the module goes")
    p.add_argument("--flavor", required=True, type=int, choices=[0])
    p.add_argument("--arch-abi", required=True, choices=["linux-x64"])
    p.add_argument("--compiler", required=True, choices=["gcc", "tcc"])
    p.add_argument("--gcc", help="the GCC-class compiler (default g++ from the search path)")
    p.add_argument("--tcc", help="the toolchain's Tiny C Compiler")
    return p.parse_args(argv)


def compile_module(args, gen, work):
    """The sources into one shared object; the object's path, or None after the reason."""
    include = os.path.join(args.toolchain, "include")
    if args.compiler == "gcc":
        compiler = [args.gcc or "g++"] + GCC_FLAGS
    else:
        compiler = [args.tcc or os.path.join(args.toolchain, "tcc", "tcc")] + TCC_FLAGS
    sources = sorted(f for f in os.listdir(gen) if f.endswith(".cpp"))
    say("compile: %d sources with %s" % (len(sources), args.compiler))

    def build(name):
        obj = os.path.join(work, name[:-4] + ".o")
        code, out = run_child(compiler + ["-I", include, "-I", gen, "-c", os.path.join(gen, name), "-o", obj])
        return name, obj, code, out

    objects = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, os.cpu_count() or 1)) as pool:
        for name, obj, code, out in pool.map(build, sources):
            if code != 0:
                sys.stderr.write(out)
                fail("%s did not compile" % name)
                return None
            say("  compile: %s" % name)
            objects.append(obj)
    module = os.path.join(work, "module.so")
    code, out = run_child(compiler + ["-shared", "-o", module] + objects)
    if code != 0:
        sys.stderr.write(out)
        fail("the module did not link")
        return None
    return module


def self_check(module, codegen_hash, crc):
    """Loads the module (it links nothing of the runtime) and asks its exports; a reason or None."""
    try:
        lib = ctypes.CDLL(os.path.abspath(module))
    except OSError as e:
        return "the module does not load: %s" % e
    for name in ("psx_bios_module_abi", "psx_bios_module_codegen_hash", "psx_bios_module_init",
                 "psx_bios_module_backend"):
        if not hasattr(lib, name):
            return "the module lacks %s" % name
    lib.psx_bios_module_abi.restype = ctypes.c_int
    lib.psx_bios_module_codegen_hash.restype = ctypes.c_uint32
    lib.psx_bios_module_backend.restype = ctypes.POINTER(ctypes.c_void_p)
    abi = lib.psx_bios_module_abi()
    got_hash = lib.psx_bios_module_codegen_hash()
    if abi != ABI:
        return "ABI %d, not %d" % (abi, ABI)
    if got_hash != codegen_hash:
        return "code-generator hash %08x, not %08x" % (got_hash, codegen_hash)
    backend = lib.psx_bios_module_backend()
    if not backend or not backend[0] or not backend[1] or not backend[2]:
        return "the backend record is incomplete"
    image_crc = ctypes.cast(ctypes.c_void_p(backend[0]), ctypes.POINTER(ctypes.c_uint32))[6]
    if image_crc != crc:
        return "the image record's CRC-32 is %08X, the image's %08X" % (image_crc, crc)
    say("self-check: ABI %d, code generator %08x, image CRC %08X" % (abi, got_hash, crc))
    return None


def publish(module, out):
    folder = os.path.dirname(os.path.abspath(out))
    make_private_dirs(folder)
    tmp = "%s.tmp-%d" % (out, os.getpid())
    shutil.copyfile(module, tmp)
    os.chmod(tmp, 0o700)
    os.replace(tmp, out)
    say("PSX_BIOS_MODULE_PUBLISHED %s" % out)


def main(argv):
    args = parse(argv)
    profiles = os.path.join(args.toolchain, "bios_profiles")
    layout = os.path.join(profiles, args.stem + ".layout")
    listing = os.path.join(profiles, args.stem + ".listing")
    if not os.path.isfile(layout) or not os.path.isfile(listing):
        say("no profile for %s in this toolchain" % args.stem)
        return 1
    codegen = read_codegen(os.path.join(args.toolchain, "include"))
    if not codegen:
        return fail("the toolchain's include folder has no code-generator hash")
    try:
        with open(args.dump, "rb") as f:
            image = f.read()
    except OSError as e:
        return fail("cannot read %s: %s" % (args.dump, e))
    if len(image) != IMAGE_SIZE:
        return fail("%s has %d bytes, a BIOS image %d" % (args.dump, len(image), IMAGE_SIZE))
    crc = zlib.crc32(image) & 0xFFFFFFFF
    say("dump: %s: %d bytes, CRC-32 %08X" % (args.dump, len(image), crc))

    work = tempfile.mkdtemp(prefix="vessik-bios-module-")
    try:
        gen = os.path.join(work, "gen")
        recompiler = os.path.join(args.toolchain, "vessik-bios")
        code, out = run_child([recompiler, "--image", args.dump, "--layout", layout, "--listing", listing,
                               "--out", gen, "--prefix", "BM_" + args.stem, "--label", label_of(args.stem),
                               "--files", str(FUNCTION_FILES), "--module"])
        for line in out.splitlines():
            if line.startswith("emit:"):
                say(line)
            else:
                sys.stderr.write(line + "\n")
        if code != 0:
            return fail("vessik-bios exited %d" % code)
        module = compile_module(args, gen, work)
        if not module:
            return 1
        why = self_check(module, codegen[1], crc)
        if why:
            return fail("self-check: " + why)
        publish(module, args.out)
        return 0
    finally:
        end_children()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
