#!/usr/bin/env python3
"""vessik_cli.py - the project's code generator and build driver.

Subcommands:
  generate          read the player's disc, check its boot serial against game.toml, keep its boot
                    executable under generated/, recompile that executable into C++ under
                    generated/game/ (vessik-game --exe: its functions, their dispatch rows and body
                    ranges, and the CMakeLists.txt that compiles them into the product), and write
                    the generation marker under generated/ and the built-in BIOS backend (plus the
                    retail one, when a BIOS image is given) under vessik/generated/. Code the game
                    brings into RAM later becomes native through capture and automatic compilation
                    at run time. --training-capture adds the entries an overlay capture snapshot saw;
                    --training-frames N makes that capture first, playing the disc headless for N
                    frames with --training-program (the runtime, which interprets what it has not
                    compiled).
                    A game description (--config) that names no serial ([game] id) takes any disc.
                    The disc is described in generated/game.toml, which the rebuilt game loads: the
                    game's description with [game] exe and the executable's layout set; --rebuild
                    builds the game right after.
  rebuild           build the product target in the build folder with every core (VESSIK_JOBS
                    sets another count), configuring the folder first when it is new (Ninja when
                    found); --force-pgo makes a profile-guided build with g++ (instrument, train on
                    the disc, rebuild).
  ensure-toolchain  check that a build toolchain (CMake and a C++ compiler) is there.

Without --project-root, --config and the rebuild's folder and names, both work on the checkout this
script lies in: the game's description games/whirlkart/game.toml (else the project's game.toml), the
generation marker the setup program looks for, its build folder "build" and the rebuilt game
(whirlkart_native, made as runtime/host/whirlkart-native in it), so that

  python3 vessik/vessik_cli.py generate --disc GAME.cue --rebuild

is all a script needs to turn a disc into the native game.

Exit codes: 0 success, 3 the disc is not this game's (generate), 1 any other failure.
With --json-progress, generate prints one JSON object per line: {"event": ...}.
"""
import argparse
import json
import os
import shutil
import struct
import subprocess
import sys
import time

SECTOR = 2048
RAW_SECTOR = 2352


class Progress:
    def __init__(self, json_lines):
        self.json_lines = json_lines

    def emit(self, event, **fields):
        if self.json_lines:
            fields = dict(event=event, **fields)
            print(json.dumps(fields, separators=(",", ":")), flush=True)
        elif "message" in fields:
            stream = sys.stderr if event == "error" else sys.stdout
            print(fields["message"], file=stream, flush=True)

    def phase(self, phase, pct, message):
        self.emit("phase", phase=phase, pct=pct, message=message)

    def error(self, message):
        self.emit("error", message=message)


# ---- disc reading ---------------------------------------------------------------------------------
def cue_data_track(path):
    """The file of the first data track of a cue sheet, with its sector size (2048 or 2352)."""
    folder = os.path.dirname(os.path.abspath(path))
    current = None
    with open(path, "r", encoding="utf-8", errors="replace") as f:
        for raw in f:
            words = raw.strip().split()
            if not words:
                continue
            if words[0].upper() == "FILE":
                line = raw.strip()[4:].strip()
                name = line[1:line.find('"', 1)] if line.startswith('"') else line.split()[0]
                current = os.path.join(folder, name)
            elif words[0].upper() == "TRACK" and len(words) >= 3 and current:
                mode = words[2].upper()
                if mode.startswith(("MODE1", "MODE2")):
                    return current, 2048 if mode.endswith("/2048") else RAW_SECTOR
    raise ValueError("the cue sheet names no data track")


class Disc:
    """An ISO 9660 image: 2048-byte sectors, or raw 2352-byte sectors (Mode 1 or Mode 2 Form 1); a
    cue sheet stands for the file of its first data track."""

    def __init__(self, path):
        sector_size = None
        if path.lower().endswith(".cue"):
            path, sector_size = cue_data_track(path)
        self.f = open(path, "rb")
        size = os.fstat(self.f.fileno()).st_size
        self.raw = False
        self.user_offset = 0
        if sector_size == RAW_SECTOR or sector_size is None and (size % RAW_SECTOR == 0 and size % SECTOR != 0 or
                                                                self._looks_raw()):
            self.raw = True
        if self.raw:
            self.f.seek(16 * RAW_SECTOR + 15)
            mode = self.f.read(1)
            self.user_offset = 24 if mode == b"\x02" else 16

    def _looks_raw(self):
        self.f.seek(0)
        return self.f.read(12) == b"\x00" + b"\xff" * 10 + b"\x00"

    def sector(self, lba):
        if self.raw:
            self.f.seek(lba * RAW_SECTOR + self.user_offset)
        else:
            self.f.seek(lba * SECTOR)
        data = self.f.read(SECTOR)
        if len(data) != SECTOR:
            raise ValueError("the disc image ends before sector %d" % lba)
        return data

    def read_extent(self, lba, size):
        out = bytearray()
        while len(out) < size:
            out += self.sector(lba)
            lba += 1
        return bytes(out[:size])

    def root(self):
        pvd = self.sector(16)
        if pvd[1:6] != b"CD001":
            raise ValueError("not an ISO 9660 disc (no volume descriptor)")
        rec = pvd[156:190]
        return struct.unpack_from("<I", rec, 2)[0], struct.unpack_from("<I", rec, 10)[0]

    def find(self, name):
        lba, size = self.root()
        data = self.read_extent(lba, size)
        pos = 0
        want = name.upper()
        while pos < len(data):
            length = data[pos]
            if length == 0:
                pos = (pos // SECTOR + 1) * SECTOR
                continue
            rec = data[pos:pos + length]
            ident = rec[33:33 + rec[32]].decode("ascii", "replace").upper()
            if ident.split(";")[0] == want:
                return struct.unpack_from("<I", rec, 2)[0], struct.unpack_from("<I", rec, 10)[0]
            pos += length
        return None

    def read_file(self, name):
        hit = self.find(name)
        if not hit:
            raise ValueError("%s is not on the disc" % name)
        return self.read_extent(*hit)


def boot_name(disc):
    cnf = disc.read_file("SYSTEM.CNF").decode("ascii", "replace")
    for line in cnf.splitlines():
        key, _, value = line.partition("=")
        if key.strip().upper() == "BOOT":
            value = value.strip()
            value = value.split(":", 1)[-1].split(";")[0]
            # Only the file name counts: a name from the disc that held a folder part could place
            # the boot executable outside generated/.
            return value.replace("/", "\\").split("\\")[-1].strip()
    raise ValueError("SYSTEM.CNF names no boot executable")


def normal_serial(text):
    return "".join(c for c in text.upper() if c.isalnum())


# ---- game.toml (only the few keys this tool reads and the disc's description it writes) ----------
def game_section(path):
    values = {}
    section = ""
    with open(path, "r", encoding="utf-8", errors="replace") as f:
        for raw in f:
            line = raw.strip()
            if not line or line.startswith("#"):
                continue
            if line.startswith("["):
                section = line.strip("[] \t")
                continue
            if section != "game" or "=" not in line:
                continue
            key, _, value = line.partition("=")
            value = value.strip()
            if value.startswith('"'):
                end = value.find('"', 1)
                value = value[1:end] if end > 0 else value[1:]
            values[key.strip()] = value
    return values


# The [game] keys that describe the disc's boot executable: where generate keeps it and its layout
# (what the runtime would otherwise read from its header), so that game.toml loads even when the
# kept copy is gone.
DESCRIPTION_KEYS = ("exe", "load_address", "entry_pc", "text_size", "stack_base")
DEFAULT_STACK = 0x801FFFF0


def expected_serial(game):
    """The serial a project is made for: [game] id, else the file name of [game] exe, unless that is a
    description generate wrote (its own copy under generated/): such a project takes any disc."""
    if game.get("id"):
        return game["id"]
    exe = game.get("exe", "").replace("\\", "/")
    if not exe or exe.startswith("generated/"):
        return ""
    return exe.split("/")[-1]


def executable_layout(exe_bytes):
    """The four layout keys of a PS-X EXE, as the runtime derives them from its header."""
    if len(exe_bytes) < 0x3C or exe_bytes[:8] != b"PS-X EXE":
        raise ValueError("the boot executable has no PS-X EXE header")
    word = lambda at: struct.unpack_from("<I", exe_bytes, at)[0]
    # The word at 0x38 is the runtime's stack base (the saved-SP slot; 0 gives its default).
    pc, load, size, sp = word(0x10), word(0x18), word(0x1C), word(0x38)
    return {"load_address": load, "entry_pc": pc, "text_size": (size + 0xFFF) & ~0xFFF,
            "stack_base": sp or DEFAULT_STACK}


def describe_disc(config, path, boot, exe_bytes):
    """Writes the disc's description `path`: the game's description `config` with the [game] block's
    description keys set (the other lines stay as they are); a bare one when there is no `config`."""
    layout = executable_layout(exe_bytes)
    values = {"exe": '"generated/%s"' % boot}
    values.update({k: '"%08X"' % v for k, v in layout.items()})
    try:
        with open(config, "r", encoding="utf-8") as f:
            lines = f.read().splitlines()
    except FileNotFoundError:
        lines = ["[game]", 'name = "%s"' % boot, "", "[recompiler]", 'seeds = "seeds.toml"']
    start = next((i for i, line in enumerate(lines) if line.strip().startswith("[game]")), None)
    if start is None:
        lines[:0] = ["[game]", 'name = "%s"' % boot, ""]
        start = 0
    end = next((i for i in range(start + 1, len(lines)) if lines[i].strip().startswith("[")), len(lines))

    def key_of(line):
        text = line.strip()
        return text.split("=", 1)[0].strip() if "=" in text and not text.startswith("#") else ""

    # The new keys go after the block's last key, before the blank lines and comments that follow it.
    body = [line for line in lines[start + 1:end] if key_of(line) not in values]
    at = max((i + 1 for i, line in enumerate(body) if key_of(line)), default=0)
    body[at:at] = ["%s = %s" % (k, values[k]) for k in DESCRIPTION_KEYS]
    lines = lines[:start + 1] + body + lines[end:]
    text = "\n".join(lines) + "\n"
    try:
        with open(path, "r", encoding="utf-8") as f:
            if f.read() == text:
                return  # as it was: its time stays, so that the build sees nothing new
    except OSError:
        pass
    temp = path + ".tmp"
    with open(temp, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(temp, path)


# ---- generate -----------------------------------------------------------------------------------------
BIOS_SIZE = 512 * 1024
RECOMPILER = "vessik-game"


def find_recompiler(root):
    """The recompiler: VESSIK_GAME_TOOL, a build folder of the project, the search path; else it is
    built from the project's sources into build-tools/ (only its own target)."""
    named = os.environ.get("VESSIK_GAME_TOOL")
    if named:
        return named if os.path.isfile(named) else None
    for name in sorted(os.listdir(root)):
        candidate = os.path.join(root, name, "tools", "recompiler", RECOMPILER)
        if name.startswith("build") and os.path.isfile(candidate):
            return candidate
    found = shutil.which(RECOMPILER)
    if found:
        return found
    cmake, compiler = find_tools()
    if not cmake or not compiler or not os.path.isfile(os.path.join(root, "tools", "recompiler", "CMakeLists.txt")):
        return None
    build = os.path.join(root, "build-tools")
    if run([cmake, "-S", root, "-B", build, "-DCMAKE_BUILD_TYPE=Release", "-DVESSIK_BUILD_TESTS=OFF",
            "-DVESSIK_BUILD_BENCH=OFF"]) != 0:
        return None
    if run([cmake, "--build", build, "--target", RECOMPILER]) != 0:
        return None
    candidate = os.path.join(build, "tools", "recompiler", RECOMPILER)
    return candidate if os.path.isfile(candidate) else None


def recompile_boot_executable(out, tool, exe, gen_dir, config, training, files):
    """Runs vessik-game --exe; its lines become log events. True on success."""
    argv = [tool, "--exe", exe, "--out", gen_dir, "--game-toml", config]
    if training:
        argv += ["--training", training]
    if files:
        argv += ["--files", str(files)]
    proc = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    last = why = ""
    for line in proc.stdout:
        line = line.rstrip("\n")
        if not line:
            continue
        last = line
        if line.startswith("vessik-game: "):  # its errors name it
            why = line[len("vessik-game: "):]
        if line.startswith(("entries ", "functions ", "wrote ")):
            out.emit("log", message="vessik-game: " + line)
    if proc.wait() != 0:
        out.error("Could not recompile the boot executable: %s" % (why or last or "vessik-game failed"))
        return False
    return True


def training_run(out, program, config, disc, bios, frames, folder):
    """Plays the disc headless for `frames` frames with the runtime `program` (code it has not
    compiled runs interpreted there) and returns the capture of the code the run saw entered, or
    None. The run keeps to a folder of its own: its memory cards, capture store and reports are not
    the player's."""
    os.makedirs(folder, exist_ok=True)
    capture = os.path.join(folder, "training_capture.json")
    if os.path.exists(capture):
        os.remove(capture)
    argv = [program, "--headless", "--no-launcher", "--game", config, "--disc", disc,
            "--memcard-dir", os.path.join(folder, "cards"), "--exit-at-frame", str(frames),
            "--training-capture", capture]
    if bios:
        argv += ["--bios", bios]
    env = dict(os.environ, VESSIK_NO_FORWARD="1", PSX_OVERLAY_CAPTURES=os.path.join(folder, "overlay_captures.json"))
    try:
        # A frame takes well under a tenth of a second interpreted; the bound only stops a run that hangs.
        proc = subprocess.run(argv, cwd=folder, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                              errors="replace", timeout=120 + frames // 10)
    except OSError as e:
        out.error("Could not start the training run: %s" % e)
        return None
    except subprocess.TimeoutExpired:
        out.error("The training run did not end after %d frames." % frames)
        return None
    if proc.returncode != 0 or not os.path.isfile(capture):
        lines = [line for line in proc.stdout.splitlines() if line.strip()]
        out.error("The training run failed (exit %d)%s" % (proc.returncode, ": " + lines[-1] if lines else "."))
        return None
    out.emit("log", message="Training run: %d frames played" % frames)
    return capture


def write_backend(folder, name, source_note):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name + "_full.c"), "w") as f:
        f.write("/* %s BIOS backend: its code runs natively through the runtime's own translation. */\n" % name)
        f.write("/* %s */\n" % source_note)
    with open(os.path.join(folder, name + "_dispatch.c"), "w") as f:
        f.write("/* Dispatch of the %s BIOS backend. */\n" % name)
        f.write("const char %s_psx_bios_backend[] = \"%s\";\n" % (name, name))


def cmd_generate(a):
    out = Progress(a.json_progress)
    root = os.path.abspath(a.project_root)
    try:
        out.phase("read", 0.1, "Reading the disc")
        disc = Disc(a.disc)
        boot = boot_name(disc)
        game = game_section(a.config) if os.path.isfile(a.config) else {}
        expected = expected_serial(game)
        if not normal_serial(boot) or expected and normal_serial(boot) != normal_serial(expected):
            out.error("The disc boots %s, but this project is %s." % (boot or "nothing", expected))
            return 3
        boot_bytes = disc.read_file(boot)
        # The disc's description, which the rebuilt game loads: the game's (--config) with the disc's
        # boot executable and its layout set, under generated/ with the rest of what generate writes
        # (above the program, where the setup program would take it for its own, lies no game.toml).
        described_at = os.path.join(root, "generated", "game.toml")
        executable_layout(boot_bytes[:2048])
    except (OSError, ValueError) as e:
        out.error("Could not read the disc: %s" % e)
        return 3
    bios_note = "built-in VesBIOS"
    if a.bios:
        try:
            size = os.path.getsize(a.bios)
        except OSError as e:
            out.error("Could not read the BIOS image: %s" % e)
            return 1
        if size != BIOS_SIZE:
            out.error("The BIOS image is %d bytes, not %d." % (size, BIOS_SIZE))
            return 1
        bios_note = "from " + os.path.abspath(a.bios)
    gen = os.path.join(root, "generated")
    os.makedirs(gen, exist_ok=True)
    exe = os.path.join(gen, boot)
    with open(exe, "wb") as f:
        f.write(boot_bytes)
    try:
        describe_disc(a.config, described_at, boot, boot_bytes)
    except OSError as e:
        out.error("Could not write the disc's description into %s: %s" % (described_at, e))
        return 1
    out.emit("log", message="Described %s in %s" % (boot, described_at))
    training = a.training_capture
    if a.training_frames:
        out.phase("train", 0.2, "Playing %d frames to see the code a run enters" % a.training_frames)
        training = training_run(out, a.training_program, described_at, os.path.abspath(a.disc),
                                a.bios and os.path.abspath(a.bios), a.training_frames, os.path.join(gen, "training"))
        if not training:
            return 1
    out.phase("recompile", 0.3, "Recompiling %s" % boot)
    tool = find_recompiler(root)
    if not tool:
        out.error("The recompiler (%s) was not found and could not be built." % RECOMPILER)
        return 1
    if not recompile_boot_executable(out, tool, exe, os.path.join(gen, "game"), described_at, training, a.files):
        return 1
    out.phase("write", 0.9, "Writing the generated sources")
    marker = a.gen_marker or (TREE_MARKER if os.path.realpath(root) == os.path.realpath(TREE) else boot + "_dispatch.c")
    with open(os.path.join(gen, os.path.basename(marker)), "w") as f:
        f.write("/* Generated for %s (%d bytes of boot executable): its code is in generated/game/,\n"
                " * which the build compiles into the product; this file marks a completed generate. */\n"
                % (boot, len(boot_bytes)))
    backends = os.path.join(root, "vessik", "generated")
    write_backend(backends, "VesBIOS", "built-in")
    if a.bios:
        write_backend(backends, "SCPH1001", bios_note)
    out.phase("done", 1.0, "Generated sources for %s" % boot)
    bin_dir = toolchain_bin()
    if bin_dir:
        out.emit("result", toolchain_bin=bin_dir)
    return 0


# ---- toolchain --------------------------------------------------------------------------------------
def toolchain_bin():
    for var in ("MORVAST_TOOLCHAIN_DIR", "VESSIK_TOOLCHAIN_DIR", "TOOLCHAIN_DIR", "QXE_TOOLCHAIN_DIR"):
        value = os.environ.get(var)
        if value and os.path.isfile(os.path.join(value, "bin", "cmake")):
            return os.path.join(value, "bin")
    return ""


def find_tools():
    cmake = shutil.which("cmake")
    bin_dir = toolchain_bin()
    if bin_dir:
        cmake = os.path.join(bin_dir, "cmake")
    compiler = None
    for name in ("c++", "g++", "clang++"):
        compiler = shutil.which(name)
        if compiler:
            break
    return cmake, compiler


def version_tuple(text):
    """The leading dotted numbers of a version text: "3.25.1-rc2" gives (3, 25, 1)."""
    parts = []
    for word in text.split("."):
        digits = ""
        for c in word:
            if not c.isdigit():
                break
            digits += c
        if not digits:
            break
        parts.append(int(digits))
        if len(digits) != len(word):
            break
    return tuple(parts)


def project_cmake_minimum(root):
    """The version the project's CMakeLists.txt asks for (the lower bound of a range), or ""."""
    try:
        with open(os.path.join(root, "CMakeLists.txt"), "r", encoding="utf-8", errors="replace") as f:
            lines = f.read().splitlines()
    except OSError:
        return ""
    for line in lines:
        code = line.split("#", 1)[0]
        at = code.find("cmake_minimum_required")
        if at < 0:
            continue
        words = code[at:].replace("(", " ").replace(")", " ").split()
        if "VERSION" in words and words.index("VERSION") + 1 < len(words):
            return words[words.index("VERSION") + 1].split("...")[0]
        return ""
    return ""


def cmake_version(cmake):
    try:
        first = subprocess.run([cmake, "--version"], capture_output=True, text=True, timeout=60).stdout.splitlines()
    except (OSError, subprocess.SubprocessError):
        return None
    words = first[0].split() if first else []
    return words[-1] if words else ""


def cmd_ensure_toolchain(a):
    cmake, compiler = find_tools()
    if not cmake or not compiler:
        missing = " and ".join(x for x, y in (("cmake", cmake), ("a C++ compiler", compiler)) if not y)
        print("Toolchain missing: %s not found." % missing, file=sys.stderr)
        return 1
    version = cmake_version(cmake)
    if version is None:
        print("Toolchain missing: %s does not run." % cmake, file=sys.stderr)
        return 1
    minimum = project_cmake_minimum(os.path.abspath(a.project_root or "."))
    if minimum and version_tuple(version) < version_tuple(minimum):
        print("Toolchain missing: CMake %s is older than %s, which this project needs." % (version, minimum),
              file=sys.stderr)
        return 1
    if not shutil.which("ninja") and not shutil.which("make"):
        print("Toolchain missing: neither Ninja nor make found.", file=sys.stderr)
        return 1
    print("Toolchain ready: %s %s, %s" % (cmake, version, compiler))
    return 0


# ---- rebuild ----------------------------------------------------------------------------------------
def run(argv, cwd=None, env=None):
    print("+ " + " ".join(argv), flush=True)
    return subprocess.call(argv, cwd=cwd, env=env)


def build_jobs():
    """Every core this process may use, or VESSIK_JOBS when it names a count."""
    named = os.environ.get("VESSIK_JOBS", "")
    if named.isdigit() and int(named) > 0:
        return int(named)
    try:
        return len(os.sched_getaffinity(0))
    except (AttributeError, OSError):
        return os.cpu_count() or 1


def configure_and_build(cmake, root, build, target, extra):
    """Builds `target` in `build`. A folder that is not configured yet is configured from `root`
    (Ninja when found, a release build); a configured one keeps its source, generator and build type
    (it may be the checkout's own build, whose libraries the target reuses) and is configured again
    only to change `extra` settings. The build runs as many compile jobs as there are cores."""
    if not os.path.isfile(os.path.join(build, "CMakeCache.txt")):
        generator = ["-G", "Ninja"] if shutil.which("ninja") else []
        if run([cmake, "-S", root, "-B", build] + generator + ["-DCMAKE_BUILD_TYPE=Release"] + extra) != 0:
            return False
    elif extra and run([cmake] + extra + [build]) != 0:
        return False
    jobs = build_jobs()
    print("Building %s with %d parallel jobs" % (target, jobs), flush=True)
    return run([cmake, "--build", build, "--target", target, "--parallel", str(jobs)]) == 0


def publish_name(build, target, exe_basename):
    """Writes vessik_exe_name-<target>.txt when the built program is not named exe_basename."""
    name_file = os.path.join(build, "vessik_exe_name-%s.txt" % target)
    if os.path.isfile(os.path.join(build, exe_basename)):
        if os.path.exists(name_file):
            os.remove(name_file)
        return True
    if os.path.isfile(os.path.join(build, target)):
        with open(name_file, "w") as f:
            f.write(target + "\n")
        return True
    print("The build made no program named %s or %s." % (exe_basename, target), file=sys.stderr)
    return False


def prune_intermediates(build):
    for top, _dirs, files in os.walk(os.path.join(build, "CMakeFiles")):
        for name in files:
            if name.endswith((".o", ".obj")):
                os.remove(os.path.join(top, name))


def profiles(build):
    """The profile files (.gcda) that an instrumented program left below the build folder."""
    return [os.path.join(top, n) for top, _dirs, files in os.walk(build) for n in files if n.endswith(".gcda")]


def flags_without_profile(build):
    """The configure option that takes the flags of a profile-guided build out of the build folder's
    cache (the other flags kept), or nothing when they are not there: a plain rebuild must not use
    profiles that no longer match the code."""
    try:
        with open(os.path.join(build, "CMakeCache.txt"), "r", encoding="utf-8", errors="replace") as f:
            lines = f.read().splitlines()
    except OSError:
        return []
    for line in lines:
        if line.startswith("CMAKE_CXX_FLAGS:"):
            words = line.partition("=")[2].split()
            kept = [w for w in words if not w.startswith("-fprofile-") and w != "-Wno-missing-profile"]
            return ["-DCMAKE_CXX_FLAGS=" + " ".join(kept)] if kept != words else []
    return []


def cmd_rebuild(a):
    cmake, compiler = find_tools()
    if not cmake:
        print("cmake not found.", file=sys.stderr)
        return 1
    root = os.path.abspath(a.project_root)
    build = os.path.abspath(a.build_dir)
    if not a.force_pgo:
        if not configure_and_build(cmake, root, build, a.target, flags_without_profile(build)):
            print("Build failed.", file=sys.stderr)
            return 1
        if not publish_name(build, a.target, a.exe_basename):
            return 1
        if a.prune_after == "build-intermediates":
            prune_intermediates(build)
        return 0

    gxx = shutil.which("g++")
    if not gxx:
        print("The profile-guided build needs g++.", file=sys.stderr)
        return 1
    if not a.disc or not os.path.isfile(a.disc):
        print("The profile-guided build needs the disc (--disc).", file=sys.stderr)
        return 1
    # The profiles stay beside the object files (g++'s default), so no path goes into the compiler
    # flags: the build runs them through the shell unquoted, and a blank or a quote in the project's
    # path would break or change the command. Profiles of an earlier run are removed first.
    for name in profiles(build):
        os.remove(name)
    common = ["-DCMAKE_CXX_COMPILER=" + gxx]
    print("PGO stage 1 of 3: instrumented build", flush=True)
    if not configure_and_build(cmake, root, build, a.target, common + ["-DCMAKE_CXX_FLAGS=-fprofile-generate"]):
        print("PGO instrumented build failed.", file=sys.stderr)
        return 1
    if not publish_name(build, a.target, a.exe_basename):
        return 1
    exe = os.path.join(build, a.exe_basename)
    if not os.path.isfile(exe):
        exe = os.path.join(build, a.target)
    print("PGO stage 2 of 3: training run on the disc", flush=True)
    train = [exe, "--headless", "--disc", os.path.abspath(a.disc)]
    if a.pgo_video:
        train.append("--pgo-video")
    if run(train, cwd=root) != 0:
        print("PGO training run failed.", file=sys.stderr)
        return 1
    if not profiles(build):
        print("PGO training run left no profile.", file=sys.stderr)
        return 1
    print("PGO stage 3 of 3: optimised rebuild", flush=True)
    flags = "-fprofile-use -fprofile-correction -Wno-missing-profile"
    if not configure_and_build(cmake, root, build, a.target, common + ["-DCMAKE_CXX_FLAGS=" + flags]):
        print("PGO optimised build failed.", file=sys.stderr)
        return 1
    if not publish_name(build, a.target, a.exe_basename):
        return 1
    print("PGO build complete.", flush=True)
    return 0


# The checkout this script lies in, and the rebuilt game of its build (cmake/GameProduct.cmake).
TREE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TREE_TARGET = "whirlkart_native"
TREE_GAME = os.path.join("games", "whirlkart", "game.toml")
# The file that tells the setup program the game's code was generated (its record's game_dispatch).
TREE_MARKER = "SKTW_402.17_dispatch.c"
TREE_PROGRAM = "runtime/host/whirlkart-native"


def main(argv):
    p = argparse.ArgumentParser(prog="vessik_cli.py")
    sub = p.add_subparsers(dest="command", required=True)
    g = sub.add_parser("generate")
    g.add_argument("--project-root", default=TREE)
    g.add_argument("--config", help="default: the game's description (see above)")
    g.add_argument("--disc", required=True)
    g.add_argument("--rebuild", action="store_true", help="then rebuild the game (the rebuild's defaults)")
    g.add_argument("--bios")
    g.add_argument("--gen-marker")
    g.add_argument("--json-progress", action="store_true")
    trained = g.add_mutually_exclusive_group()
    trained.add_argument("--training-capture")
    trained.add_argument("--training-frames", type=int)
    g.add_argument("--training-program")
    g.add_argument("--files", type=int)
    r = sub.add_parser("rebuild")
    r.add_argument("--project-root", default=TREE)
    r.add_argument("--config")
    r.add_argument("--build-dir", help="default: build in the project root")
    r.add_argument("--target", default=TREE_TARGET)
    r.add_argument("--exe-basename", default=TREE_PROGRAM)
    r.add_argument("--no-pgo", action="store_true")
    r.add_argument("--force-pgo", action="store_true")
    r.add_argument("--pgo-video", action="store_true")
    r.add_argument("--disc")
    r.add_argument("--prune-after")
    r.add_argument("--toolchain-zip")
    t = sub.add_parser("ensure-toolchain")
    t.add_argument("--project-root")
    a = p.parse_args(argv)
    if a.command in ("generate", "rebuild") and not a.config:
        a.config = os.path.join(a.project_root, TREE_GAME)
        if not os.path.isfile(a.config):
            a.config = os.path.join(a.project_root, "game.toml")
    if a.command == "rebuild" and not a.build_dir:
        a.build_dir = os.path.join(a.project_root, "build")
    if a.command == "generate" and a.training_frames is not None:
        if a.training_frames <= 0:
            p.error("--training-frames needs a number of frames above 0")
        if not a.training_program:
            p.error("--training-frames needs --training-program, the runtime program that plays the disc")
    if a.command == "generate":
        code = cmd_generate(a)
        if code == 0 and a.rebuild:
            later = argparse.Namespace(project_root=a.project_root, config=a.config,
                                       build_dir=os.path.join(a.project_root, "build"), target=TREE_TARGET,
                                       exe_basename=TREE_PROGRAM, force_pgo=False, pgo_video=False, disc=None,
                                       prune_after=None)
            code = timed_rebuild(later)
    elif a.command == "rebuild":
        code = timed_rebuild(a)
    else:
        code = cmd_ensure_toolchain(a)
    return code


def timed_rebuild(a):
    started = time.time()
    code = cmd_rebuild(a)
    print("rebuild finished in %.1f s (exit %d)" % (time.time() - started, code), flush=True)
    return code


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
