#!/usr/bin/env python3
"""compile_overlays.py - the overlay compile command: captured game code into native modules.

The runtime's automatic compiler runs this script with the latest overlay capture. It runs
vessik-game on the capture, compiles every unit it writes into a shared object (a job per core) and
publishes each module with its provenance manifest into the overlay cache:

    <out-dir>/<game id>/<tier>/linux-x64/cg18_fb52c83d_gc<config hash>_f0/[seg-kuseg/|seg-kseg1/]
        RRRRRRRR_CCCCCCCC.so and RRRRRRRR_CCCCCCCC.ranges

Both are written under temporary names in their folder and then renamed, the manifest first, so
the loader never sees half a module. Standard output carries the protocol the runtime reads:
    PSX_SHARD_PUBLISHED <path>          a module was published
    COMPILE ERROR: <unit>: <reason>     a unit did not compile (its error lines follow)
    SHARD FAIL [<class>] <what>         a unit failed and stays interpreted
    PSX_SHARD_RESULT ok=N failed=N skipped=N   last, always
Units whose published manifest is the one this run would write (the same functions, CRCs and
recompiler build) are skipped. The exit status is 0 only when nothing failed. The script ends its
compilers and stops when its output pipe closes (the runtime has gone).

Python 3 standard library only.
"""

import argparse
import concurrent.futures
import os
import re
import select
import shutil
import subprocess
import sys
import tempfile
import threading

ARCH = "linux-x64"
GCC_FLAGS = ["-std=c++20", "-O2", "-fPIC", "-shared"]
TCC_FLAGS = ["-std=c++20", "-fPIC", "-shared"]  # the tcc wrapper runs clang++ -O1

_children = set()
_children_lock = threading.Lock()
_out_lock = threading.Lock()


def end_children():
    with _children_lock:
        for p in list(_children):
            try:
                p.kill()
            except OSError:
                pass


def emit(line):
    """One protocol line; a closed pipe ends the run."""
    with _out_lock:
        try:
            sys.stdout.write(line + "\n")
            sys.stdout.flush()
        except (BrokenPipeError, OSError):
            end_children()
            os._exit(1)


def watch_output_pipe():
    """Ends the compilers as soon as the reader of standard output goes away."""
    try:
        poller = select.poll()
        poller.register(sys.stdout.fileno(), select.POLLERR | select.POLLHUP)
    except (OSError, ValueError, AttributeError):
        return
    while True:
        for _, events in poller.poll(200):
            if events & (select.POLLERR | select.POLLHUP):
                end_children()
                os._exit(1)


def run_child(cmd, **kw):
    p = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, **kw)
    with _children_lock:
        _children.add(p)
    try:
        out, _ = p.communicate()
    finally:
        with _children_lock:
            _children.discard(p)
    return p.returncode, out.decode("utf-8", "replace")


def read_codegen(include_dir):
    """(generation, hash) from overlay_codegen_hash.h, or None."""
    try:
        with open(os.path.join(include_dir, "overlay_codegen_hash.h"), encoding="utf-8") as f:
            text = f.read()
    except OSError:
        return None
    gen = re.search(r"#define\s+PSX_OVERLAY_CODEGEN_GENERATION\s+(\d+)", text)
    hsh = re.search(r"#define\s+PSX_OVERLAY_CODEGEN_HASH\s+0x([0-9A-Fa-f]{8})u?", text)
    if not gen or not hsh:
        return None
    return int(gen.group(1)), int(hsh.group(1), 16)


def make_private_dirs(path):
    """Creates the folders down to `path` owner-only, as the loader requires of the cache tree."""
    missing = []
    p = os.path.normpath(path)
    while not os.path.isdir(p):
        missing.append(p)
        parent = os.path.dirname(p)
        if parent == p:
            break
        p = parent
    for d in reversed(missing):
        os.mkdir(d, 0o700)
        os.chmod(d, 0o700)


def read_text(path):
    try:
        with open(path, encoding="utf-8") as f:
            return f.read()
    except OSError:
        return None


def first_error(text):
    for line in text.splitlines():
        if "error" in line:
            return line.strip()
    lines = [l.strip() for l in text.splitlines() if l.strip()]
    return lines[0] if lines else "the compiler gave no reason"


def finish(ok, failed, skipped):
    emit("PSX_SHARD_RESULT ok=%d failed=%d skipped=%d" % (ok, failed, skipped))
    return 0 if failed == 0 else 1


def main():
    ap = argparse.ArgumentParser(description="Compile captured game code into overlay modules.")
    ap.add_argument("--captures", required=True)
    ap.add_argument("--game-toml", required=True)
    ap.add_argument("--recompiler", required=True)
    ap.add_argument("--runtime-include", required=True)
    ap.add_argument("--project-root", required=True, help="the toolchain folder")
    ap.add_argument("--out-dir", required=True)
    ap.add_argument("--cps", action="store_true", help="resume points are on (compiled code always has them)")
    ap.add_argument("--compiler", required=True, choices=["gcc", "tcc"])
    group = ap.add_mutually_exclusive_group()
    group.add_argument("--gcc")
    group.add_argument("--tcc")
    args = ap.parse_args()

    threading.Thread(target=watch_output_pipe, daemon=True).start()

    # The code generator must be the one the runtime reads modules of.
    codegen = read_codegen(args.runtime_include)
    if codegen is None:
        emit("SHARD FAIL [toolchain] no readable overlay_codegen_hash.h in %s" % args.runtime_include)
        return finish(0, 1, 0)
    generation, codegen_hash = codegen
    code, ident = run_child([args.recompiler, "--identity"])
    # "vessik-game <hash> <build identity>"; the identity reaches every manifest, so a unit another
    # build made never matches a published one and is compiled again.
    m = re.match(r"vessik-game 0x([0-9A-Fa-f]{8}) (\S+)", ident)
    if code != 0 or not m:
        emit("SHARD FAIL [toolchain] %s gives no identity: %s" % (args.recompiler, ident.strip()[:200]))
        return finish(0, 1, 0)
    if int(m.group(1), 16) != codegen_hash:
        emit("SHARD FAIL [toolchain] recompiler hash 0x%s differs from overlay_codegen_hash.h 0x%08X"
             % (m.group(1).upper(), codegen_hash))
        return finish(0, 1, 0)

    if not os.path.isfile(args.captures) or not os.access(args.captures, os.R_OK):
        sys.stderr.write("compile_overlays: cannot read the capture file %s\n" % args.captures)
        return 1

    out_dir = os.path.abspath(args.out_dir)
    try:
        make_private_dirs(out_dir)
        work = tempfile.mkdtemp(prefix=".compile-", dir=out_dir)
    except OSError as e:
        sys.stderr.write("compile_overlays: cannot make a work folder in %s: %s\n" % (out_dir, e))
        return 1
    try:
        return compile_all(args, out_dir, work, generation, codegen_hash)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def compile_all(args, out_dir, work, generation, codegen_hash):
    cmd = [args.recompiler, "--capture", args.captures, "--out", os.path.join(work, "units"),
           "--game-toml", args.game_toml]
    code, report = run_child(cmd)
    if code != 0:
        reasons = [l[len("vessik-game: "):] for l in report.splitlines() if l.startswith("vessik-game: ")]
        emit("SHARD FAIL [capture] %s: %s" % (args.captures, reasons[0][:200] if reasons else "vessik-game failed"))
        return finish(0, 1, 0)

    config_hash, game_id, units, failed = None, None, [], 0
    for line in report.splitlines():
        parts = line.split(" ", 2)
        if parts[0] == "config" and len(parts) == 3 and re.fullmatch(r"gc[0-9a-f]{8}", parts[1]):
            config_hash, game_id = parts[1][2:], parts[2].strip()
        elif parts[0] == "unit" and len(parts) == 3:
            rel = parts[1]
            if not re.fullmatch(r"(seg-kuseg/|seg-kseg1/)?[0-9A-F]{8}_[0-9A-F]{8}", rel):
                emit("SHARD FAIL [capture] vessik-game named an unexpected unit %r" % rel)
                failed += 1
                continue
            units.append(rel)
        elif parts[0] == "failed":
            emit("SHARD FAIL [capture] region %s" % " ".join(parts[1:]))
            failed += 1
    if config_hash is None or not game_id or not re.fullmatch(r"[A-Za-z0-9_.-]{1,63}", game_id) or game_id in (".", ".."):
        emit("SHARD FAIL [config] %s gives no usable game id" % args.game_toml)
        return finish(0, failed + 1, 0)

    code_folder = os.path.join(out_dir, game_id, args.compiler, ARCH,
                               "cg%d_%08x_gc%s_f0" % (generation, codegen_hash, config_hash))
    if args.compiler == "gcc":
        compiler = [args.gcc or "g++"] + GCC_FLAGS
    else:
        compiler = [args.tcc or os.path.join(args.project_root, "tcc", "tcc")] + TCC_FLAGS
    compiler += ["-I", args.runtime_include]

    ok = skipped = 0
    jobs = []
    for rel in units:
        src_base = os.path.join(work, "units", rel)
        manifest = read_text(src_base + ".ranges")
        folder = os.path.join(code_folder, os.path.dirname(rel))
        name = os.path.basename(rel)
        published = read_text(os.path.join(folder, name + ".ranges"))
        if manifest is not None and published == manifest and os.path.isfile(os.path.join(folder, name + ".so")):
            skipped += 1
            continue
        jobs.append((rel, src_base, folder, name, manifest))

    def build(job):
        rel, src_base, folder, name, manifest = job
        obj = src_base + ".so"
        try:
            code, text = run_child(compiler + ["-o", obj, src_base + ".cpp"])
        except OSError as e:
            code, text = -1, "cannot run %s: %s" % (compiler[0], e)
        return job, code, text

    workers = max(1, min(len(jobs), os.cpu_count() or 1))
    if jobs:
        with concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
            for job, code, text in pool.map(build, jobs):
                rel, src_base, folder, name, manifest = job
                if code != 0 or manifest is None:
                    emit("COMPILE ERROR: %s: %s" % (rel, first_error(text)))
                    for line in text.splitlines()[:20]:
                        emit("  " + line)
                    emit("SHARD FAIL [compile] %s" % rel)
                    failed += 1
                    continue
                tmp_ranges = tmp_so = ""
                try:
                    make_private_dirs(folder)
                    tmp_ranges = os.path.join(folder, ".%s.ranges.%d.tmp" % (name, os.getpid()))
                    tmp_so = os.path.join(folder, ".%s.so.%d.tmp" % (name, os.getpid()))
                    with open(tmp_ranges, "w", encoding="utf-8") as f:
                        f.write(manifest)
                        f.flush()
                        os.fsync(f.fileno())
                    shutil.copyfile(src_base + ".so", tmp_so)
                    os.chmod(tmp_so, 0o700)
                    os.chmod(tmp_ranges, 0o600)
                    os.replace(tmp_ranges, os.path.join(folder, name + ".ranges"))
                    os.replace(tmp_so, os.path.join(folder, name + ".so"))
                except OSError as e:
                    for tmp in (tmp_ranges, tmp_so):
                        try:
                            os.unlink(tmp)
                        except OSError:
                            pass
                    emit("SHARD FAIL [publish] %s: %s" % (rel, e))
                    failed += 1
                    continue
                emit("PSX_SHARD_PUBLISHED %s" % os.path.join(folder, name + ".so"))
                ok += 1
    return finish(ok, failed, skipped)


if __name__ == "__main__":
    sys.exit(main())
