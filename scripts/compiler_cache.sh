# Sourced by build.sh and fuzz_build.sh once they have set $root: the compiler cache (ccache, which
# the build uses when it is installed) is told to read the checkout's paths in every compile line
# as relative ones and to leave the build folder's path out of its keys, so that a clone in any
# other folder (CI's fresh clone, another worktree) hits what an earlier build of the same sources
# stored, instead of compiling everything again.
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
