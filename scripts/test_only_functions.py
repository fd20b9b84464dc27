#!/usr/bin/env python3
"""Lists the functions of the program's own libraries that no program a user runs reaches.

    scripts/test_only_functions.py [BUILD_DIR] > list.tsv

Run after a build; it takes several minutes (objdump of each program). Each line: what names the
function ("test" when a test or benchmark object calls it, "none" otherwise), "inline?" when product
sources other than its own definition name it (a call the compiler inlined may hide there),
"same-name" when they do but a function the programs reach has the same name (an overload, or a C
function of that name), the source file, the symbol and its demangled name.

Reachability runs over each linked program: from main and the static constructors, along every
call, jump and address taken in code, through the data objects code refers to (vtables, tables of
callbacks) and the pointers those hold (their dynamic relocations; the programs are PIE). Only
strong (T) definitions count: inline and template copies are left out.
"""
import bisect
import os
import re
import subprocess
import sys
from collections import defaultdict

src_root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(src_root, 'build')

PRODUCTS = ['whirlkart', 'vessik-bios', 'vessik-game', 'vessik-bios-layout', 'vessik-kanji-font',
            'vessik-music-module', 'vessik-env-page', 'launcher_font_ranges', 'launcher_flag_sheet']


def find_exe(name):
    for d, _, files in os.walk(build):
        if name in files and '/CMakeFiles' not in d:
            p = os.path.join(d, name)
            if os.access(p, os.X_OK):
                return p
    return None


def run(*args):
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout


def symbols(exe):
    """(starts, ends, names) of sized symbols sorted by address, and the set of function names."""
    items = []
    funcs = set()
    for line in run('nm', '-S', '--defined-only', exe).splitlines():
        parts = line.split()
        if len(parts) != 4:
            continue
        addr, size, kind, name = parts
        a, s = int(addr, 16), int(size, 16)
        if s == 0:
            continue
        items.append((a, a + s, name))
        if kind in 'TtWwi':
            funcs.add(name)
    items.sort()
    return items, funcs


CALL_RE = re.compile(r'\s([0-9a-f]+) <([^>]+)>')
HEAD_RE = re.compile(r'^([0-9a-f]+) <(.+)>:$')


def reach_exe(exe):
    items, funcs = symbols(exe)
    starts = [i[0] for i in items]

    def owner(addr):
        k = bisect.bisect_right(starts, addr) - 1
        # Symbols may nest (a local inside a bigger one): walk back to the innermost covering one.
        while k >= 0:
            a, e, n = items[k]
            if a <= addr < e:
                return n
            if addr - a > (1 << 24):
                break
            k -= 1
        return None

    edges = defaultdict(set)
    # Code: every address an instruction names.
    cur = None
    proc = subprocess.Popen(['objdump', '-d', '--no-show-raw-insn', '-j', '.text', exe],
                            stdout=subprocess.PIPE, text=True, bufsize=1 << 20)
    for line in proc.stdout:
        m = HEAD_RE.match(line)
        if m:
            cur = m.group(2)
            continue
        if cur is None or '<' not in line:
            continue
        for addr, _ in CALL_RE.findall(line):
            t = owner(int(addr, 16))
            if t and t != cur:
                edges[cur].add(t)
    proc.wait()
    # Data: each pointer a dynamic relocation stores, from the object that holds it.
    roots = {'main', '_start'}
    init = []
    for line in run('readelf', '-SW', exe).splitlines():
        m = re.search(r'\]\s+(\.init_array|\.fini_array|\.preinit_array)\s+\S+\s+([0-9a-f]+)\s+[0-9a-f]+\s+([0-9a-f]+)', line)
        if m:
            a = int(m.group(2), 16)
            init.append((a, a + int(m.group(3), 16)))
    for line in run('readelf', '-rW', exe).splitlines():
        parts = line.split()
        if len(parts) < 4 or not re.fullmatch(r'[0-9a-f]{8,16}', parts[0]):
            continue
        off = int(parts[0], 16)
        if 'R_X86_64_RELATIVE' in parts[2]:
            target = int(parts[3], 16)
        else:
            continue
        t = owner(target)
        if not t:
            continue
        if any(a <= off < e for a, e in init):
            roots.add(t)
            continue
        src = owner(off)
        if src:
            edges[src].add(t)
        else:
            roots.add(t)  # a pointer in no named object: kept
    seen = set()
    stack = [r for r in roots]
    while stack:
        n = stack.pop()
        if n in seen:
            continue
        seen.add(n)
        stack.extend(edges.get(n, ()))
    return seen, funcs


def objects(tops):
    """(object, source path) of the objects CMake built for sources under the folders `tops`."""
    for d, _, files in os.walk(build):
        rel = os.path.relpath(d, build)
        if '/CMakeFiles/' not in '/' + rel + '/':
            continue
        before, after = ('/' + rel + '/').split('/CMakeFiles/', 1)
        before = before.strip('/')
        # CMake writes a source outside the target's folder with each "../" as "__/".
        inner = (after.split('/', 1)[1] if '/' in after else '').replace('__/', '../')
        if before.split('/', 1)[0] not in tops:
            continue
        for f in files:
            if f.endswith('.o'):
                yield os.path.join(d, f), os.path.normpath(os.path.join(before, inner, f[:-2]))


def project_definitions():
    """Strong function definitions of the project's own objects (not tests/, bench/)."""
    defs = {}
    for obj, src in objects(('runtime', 'libs', 'launcher', 'games', 'tools', 'generated')):
        for line in run('nm', '--defined-only', obj).splitlines():
            p = line.split()
            if len(p) == 3 and p[1] == 'T':
                defs.setdefault(p[2], src)
    return defs


def test_references():
    refs = set()
    for obj, _ in objects(('tests', 'bench')):
        for line in run('nm', '-u', obj).splitlines():
            p = line.split()
            if p:
                refs.add(p[-1])
    return refs


reached = set()
linked = set()
for name in PRODUCTS:
    exe = find_exe(name)
    if not exe:
        print(f'reach: no program {name}', file=sys.stderr)
        continue
    seen, funcs = reach_exe(exe)
    reached |= seen
    linked |= funcs
    print(f'reach: {name}: {len(seen)} reached of {len(funcs)} functions', file=sys.stderr)

defs = project_definitions()
tests = test_references()
rows = []
for sym, src in defs.items():
    if sym in reached:
        continue
    kind = 'test' if sym in tests else 'none'
    rows.append((src, sym, kind))
rows.sort()
names = subprocess.run(['c++filt'], input='\n'.join(r[1] for r in rows) + '\n', check=True,
                       capture_output=True, text=True).stdout.splitlines()


def base_name(demangled):
    """The function's own name: without arguments, template arguments or qualifiers."""
    depth, out = 0, ''
    for ch in demangled:
        if ch in '(<':
            depth += 1
        elif ch in ')>':
            depth -= 1
        elif depth == 0:
            out += ch
    # A member's qualifiers follow its arguments ("f(int) const"); they are not its name.
    out = re.sub(r'\[abi:\w+\]', '', out).strip()
    out = re.sub(r'(\s*(\bconst\b|\bvolatile\b|&&|&))+$', '', out)
    return out.split(' ')[-1].split('::')[-1]


def declares(code, word):
    """Whether a source line starts the definition or a declaration of `word`, not a call of it.

    A definition or declaration begins at the first column, and before the name stand only its
    type and qualifiers; the opening brace may come lines later. A call there has an argument list
    or an assignment before the name."""
    if code.startswith((' ', '\t')):
        return False
    m = re.search(r'\b' + word + r'\s*\(', code)
    if not m:
        return False
    head = code[:m.start()]
    return not re.search(r'[(=]|\breturn\b', head)


# Product sources that name a function outside its definition (and outside headers).
bases = {base_name(dm) for dm in names}
words = [b for b in bases if re.fullmatch(r'[A-Za-z_]\w*', b)]
named_in = defaultdict(set)
for i in range(0, len(words), 400):
    found = subprocess.run(['grep', '-rnwE', '--include=*.cpp', '--include=*.c', '--include=*.inc',
                            '|'.join(words[i:i + 400]), 'runtime', 'libs', 'launcher', 'games', 'tools'],
                           cwd=src_root, capture_output=True, text=True).stdout
    for line in found.splitlines():
        path, _, text = line.split(':', 2)
        code = text.split('//')[0]
        for w in set(re.findall(r'\w+', code)) & bases:
            if not declares(code, w):
                named_in[w].add(path)
# The names of the functions the programs reach: where an unreached function shares its name with
# one of them (an overload, or a C function beside a C++ one), a source naming it proves nothing.
reached_names = subprocess.run(['c++filt'], input='\n'.join(sorted(reached & linked)) + '\n', check=True,
                               capture_output=True, text=True).stdout.splitlines()
reached_bases = {base_name(dm) for dm in reached_names}
for (src, sym, kind), dm in zip(rows, names):
    own = dm.split('(')[0].split('::')
    if own[-1].startswith('~') or (len(own) > 1 and own[-1] == own[-2]):
        continue  # constructors and destructors: their several symbols share one body
    base = base_name(dm)
    inline = '-'
    if named_in.get(base):
        inline = 'same-name' if base in reached_bases else 'inline?'
    print(f'{kind}\t{inline}\t{src}\t{sym}\t{dm}')
print(f'reach: {sum(1 for r in rows if r[2] == "test")} called by tests only, '
      f'{sum(1 for r in rows if r[2] == "none")} by nothing', file=sys.stderr)
