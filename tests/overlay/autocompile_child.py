"""A scripted compile command for the automatic compiler's tests: prints what a real one would, as
the first argument asks, and writes the variables it was given to the file named by the second."""
import os
import sys

mode, env_out = sys.argv[1], sys.argv[2]
with open(env_out, "w") as f:
    for key in ("PSX_OVERLAY_CACHE_DIR", "PSX_OVERLAY_CAPTURES", "PSX_OVERLAY_LIVE_AUTOCOMPILE",
                "PSX_OVERLAY_FLAVOR", "PSX_OVERLAY_ARCH_ABI", "TMPDIR", "TMP", "TEMP"):
        f.write("%s=%s\n" % (key, os.environ.get(key, "-")))
    f.write("nice=%d\n" % os.nice(0))
    f.write("group=%d\n" % (os.getpgid(0) == os.getpid()))
    f.write("cpus=%s\n" % ",".join(str(c) for c in sorted(os.sched_getaffinity(0))))
out = sys.stdout
if mode == "publish":
    for path in sys.argv[3:]:
        out.write("PSX_SHARD_PUBLISHED %s\n" % path)
    out.write("PSX_SHARD_RESULT ok=%d failed=0 skipped=0 units=%d\n" % (len(sys.argv) - 3, len(sys.argv) - 3))
elif mode == "failures":
    out.write("COMPILE ERROR: unit_a.c\n  unit_a.c:3: warning: unused\n  unit_a.c:4: error: bad\n")
    out.write("  SHARD FAIL [gcc] unit_a\n SHARD FAIL [gcc] unit_b\n")
    out.write("PSX_SHARD_RESULT ok=1 failed=2 skipped=0\n")
elif mode == "no-result":
    out.write("nothing to say\n")
elif mode == "tail-result":
    out.write("PSX_SHARD_RESULT ok=3 failed=0 skipped=1")
elif mode == "overlong":
    out.write("x" * 3000 + "\nPSX_SHARD_RESULT ok=0 failed=0 skipped=0\n")
elif mode == "bytes":
    out.flush()
    sys.stdout.buffer.write(b'caf\xc3\xa9 "q" \\ \x01\ttab\r\n')
    sys.stdout.buffer.flush()
    out.write("PSX_SHARD_RESULT ok=0 failed=0 skipped=0\n")
elif mode == "exit-3":
    out.write("PSX_SHARD_RESULT ok=0 failed=0 skipped=0\n")
    sys.exit(3)
out.flush()
