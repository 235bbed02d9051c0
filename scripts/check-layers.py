#!/usr/bin/env python3
"""Checks the libraries against the graph in ARCHITECTURE.md.

  check-layers.py [--root DIR]
      The table itself (every folder of src/ has a row, unless it only groups
      libraries nested in it, such as src/shell/shellcore, and so has every
      library folder of apps/; every row a folder, a row names only the
      libraries its library uses directly (none that another of its entries
      already brings), no library uses itself, directly or through others, no
      library of src/ uses one of apps/); each folder's quillon_subsystem
      DEPS against everything its row lets it use, directly or not;
      every '#include "<folder>/' of every source against the row of its
      folder (a test source, *_test.cpp or *_test.h, may also include the
      libraries its folder's TEST_LIBS name).

  The libraries of apps/ hold the programs' own code: a folder there is a
  library when its CMakeLists.txt calls quillon_subsystem(<folder> ...).

  check-layers.py [--root DIR] --nm NM --symbols NAME=ARCHIVE...
      The same graph against the symbols: every symbol an archive needs and
      another archive defines must be defined by a library its row names.

Prints one line per fault and exits 1 when there is any.
"""

import argparse
import os
import re
import subprocess
import sys

SOURCE_SUFFIXES = ('.h', '.hpp', '.cpp', '.cc', '.c')
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def read_graph(root):
    """The rows of the table in ARCHITECTURE.md: {library: set of the
    libraries it uses directly}."""
    path = os.path.join(root, 'ARCHITECTURE.md')
    graph = {}
    with open(path, encoding='utf-8') as f:
        for line in f:
            cells = [c.strip() for c in line.strip().strip('|').split('|')]
            if len(cells) < 3:
                continue
            name = re.fullmatch(r'`([a-z0-9_]+)`', cells[0])
            if not name:
                continue
            graph[name.group(1)] = set(re.findall(r'`([a-z0-9_]+)`', cells[-1]))
    return graph


def derive(direct):
    """{library: every library it may use}: the libraries its row names and,
    through them, everything they may use. A cycle leaves each library on it
    among its own uses, which check_table reports."""
    reach = {}
    for library in direct:
        seen, todo = set(), list(direct[library])
        while todo:
            used = todo.pop()
            if used in seen:
                continue
            seen.add(used)
            todo.extend(direct.get(used, ()))
        reach[library] = seen
    return reach


def library_folders(root):
    """{library: folder}: src/<name> for every folder of src/,
    src/<group>/<name> for a library nested in the folder of its group, and
    apps/<name> for a program's library and apps/<program>/<name> for a
    second library of a program (their CMakeLists.txt calls
    quillon_subsystem(<name> ...))."""
    def makes_library(path, name):
        cmake = os.path.join(path, 'CMakeLists.txt')
        if not os.path.isfile(cmake):
            return False
        with open(cmake, encoding='utf-8') as f:
            return name in subsystem_deps(f.read())

    src = os.path.join(root, 'src')
    folders = {}
    for top in sorted(os.listdir(src)):
        path = os.path.join(src, top)
        if not os.path.isdir(path):
            continue
        folders.setdefault(top, path)
        for sub in sorted(os.listdir(path)):
            if makes_library(os.path.join(path, sub), sub):
                folders[sub] = os.path.join(path, sub)
    apps = os.path.join(root, 'apps')
    if os.path.isdir(apps):
        for name in sorted(os.listdir(apps)):
            path = os.path.join(apps, name)
            if name not in folders and makes_library(path, name):
                folders[name] = path
            # A program's library may keep a second one in a folder of its own.
            if os.path.isdir(path):
                for sub in sorted(os.listdir(path)):
                    if sub not in folders and makes_library(os.path.join(path, sub), sub):
                        folders[sub] = os.path.join(path, sub)
    return folders


def in_apps(root, folders, library):
    """True for a library of apps/."""
    path = folders.get(library)
    return path is not None and os.path.relpath(path, root).startswith('apps' + os.sep)


def is_group(folders, library):
    """True for a folder of src/ that holds nested libraries and no source of its own."""
    path = folders[library]
    nested = any(os.path.dirname(other) == path for other in folders.values())
    own = any(name.endswith(SOURCE_SUFFIXES) for name in os.listdir(path))
    return nested and not own


def check_table(root, direct, graph, faults):
    folders = library_folders(root)
    for folder in sorted(folders.keys() - graph.keys()):
        if not is_group(folders, folder):
            faults.append(f'{os.path.relpath(folders[folder], root)}: no row in ARCHITECTURE.md')
    for library in sorted(graph.keys() - folders.keys()):
        faults.append(f'ARCHITECTURE.md: {library} has no folder in src/ or apps/')
    for library, uses in sorted(direct.items()):
        for used in sorted(uses):
            if used not in direct:
                faults.append(f'ARCHITECTURE.md: {library} may use {used}, which has no row')
            elif used == library:
                faults.append(f'ARCHITECTURE.md: {library} names itself')
            else:
                for other in sorted(uses - {used}):
                    if used in graph.get(other, ()):
                        faults.append(f'ARCHITECTURE.md: {library} names {used}, which {other} already brings')
                        break
        if library in graph[library] and library not in uses:
            faults.append(f'ARCHITECTURE.md: {library} uses itself through others (a cycle)')
    for library, uses in sorted(graph.items()):
        for used in sorted(uses):
            if library in folders and not in_apps(root, folders, library) and in_apps(root, folders, used):
                faults.append(f'ARCHITECTURE.md: {library} of src/ may not use {used}, a program\'s own code')


def subsystem_words(cmake_text, wanted):
    """{name: set of the words after the keyword wanted} of the
    quillon_subsystem calls of one CMakeLists."""
    found = {}
    for call in re.finditer(r'quillon_subsystem\s*\(([^)]*)\)', cmake_text):
        words = re.findall(r'"[^"]*"|[^\s"]+', call.group(1))
        chosen, keyword = set(), None
        for word in words[1:]:
            if word in ('DEPS', 'LIBS', 'TEST_LIBS', 'SHARDS'):
                keyword = word
            elif keyword == wanted:
                chosen.add(word)
        found[words[0]] = chosen
    return found


def subsystem_deps(cmake_text):
    """{name: set of DEPS} of the quillon_subsystem calls of one CMakeLists."""
    return subsystem_words(cmake_text, 'DEPS')


def test_libraries(folders, library):
    """What the TEST_LIBS of library name (libraries of the graph among other
    targets)."""
    path = os.path.join(folders[library], 'CMakeLists.txt')
    if not os.path.isfile(path):
        return set()
    with open(path, encoding='utf-8') as f:
        return subsystem_words(f.read(), 'TEST_LIBS').get(library, set())


def is_test_source(name):
    return any(name.endswith('_test' + suffix) for suffix in SOURCE_SUFFIXES)


def check_cmake(root, graph, faults):
    folders = library_folders(root)
    for library, uses in sorted(graph.items()):
        if library not in folders:
            continue
        path = os.path.join(folders[library], 'CMakeLists.txt')
        shown = os.path.relpath(path, root)
        if not os.path.exists(path):
            faults.append(f'{os.path.dirname(shown)}: no CMakeLists.txt')
            continue
        with open(path, encoding='utf-8') as f:
            calls = subsystem_deps(f.read())
        if library not in calls:
            faults.append(f'{shown}: no quillon_subsystem({library} ...)')
            continue
        deps = calls[library]
        if deps != uses:
            missing = ' '.join(sorted(uses - deps)) or '-'
            extra = ' '.join(sorted(deps - uses)) or '-'
            faults.append(f'{shown}: DEPS differ from ARCHITECTURE.md '
                          f'(missing: {missing}; not in the row: {extra})')


def check_includes(root, graph, faults):
    folders = library_folders(root)
    for library in sorted(graph):
        if library not in folders:
            continue
        top = folders[library]
        for_tests = graph[library] | test_libraries(folders, library)
        for folder, subfolders, files in os.walk(top):
            # A nested library is checked against its own row.
            subfolders[:] = [d for d in subfolders if os.path.join(folder, d) not in folders.values()]
            for name in sorted(files):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(folder, name)
                shown = os.path.relpath(path, root)
                with open(path, 'rb') as f:
                    lines = f.read().decode('utf-8', 'replace').splitlines()
                for number, line in enumerate(lines, 1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    target = match.group(1)
                    if target.startswith('../') or '/../' in target:
                        faults.append(f'{shown}:{number}: includes "{target}" by a relative path')
                        continue
                    first = target.split('/', 1)[0]
                    if '/' not in target or first == library:
                        continue
                    allowed = for_tests if is_test_source(name) else graph[library]
                    if first in graph and first not in allowed:
                        faults.append(f'{shown}:{number}: {library} may not include "{target}"')
                    elif first not in graph and first in folders:
                        faults.append(f'{shown}:{number}: "{target}" is in no library')


def archive_symbols(nm, archive):
    """(defined, needed) global symbols of a static library."""
    out = subprocess.run([nm, '--defined-only', '--extern-only', '-P', archive],
                         check=True, capture_output=True, text=True).stdout
    defined = set()
    for line in out.splitlines():
        parts = line.split()
        if len(parts) >= 2 and not parts[0].endswith(':') and not parts[0].endswith(']'):
            defined.add(parts[0])
    out = subprocess.run([nm, '--undefined-only', '-P', archive],
                         check=True, capture_output=True, text=True).stdout
    needed = set()
    for line in out.splitlines():
        parts = line.split()
        if len(parts) >= 2 and parts[1] in ('U', 'w', 'v') and not parts[0].endswith(':'):
            needed.add(parts[0])
    return defined, needed - defined


def check_symbols(graph, nm, archives, faults):
    defined, needed = {}, {}
    for item in archives:
        library, _, archive = item.partition('=')
        defined[library], needed[library] = archive_symbols(nm, archive)
    for library in sorted(needed):
        allowed = graph.get(library, set())
        edges = {}
        for symbol in needed[library]:
            owners = {other for other in defined if other != library and symbol in defined[other]}
            # A symbol that a library below also defines (an inline function
            # or template emitted in several archives) resolves there.
            if not owners or owners & allowed:
                continue
            for owner in owners:
                edges.setdefault(owner, []).append(symbol)
        for owner, symbols in sorted(edges.items()):
            sample = ', '.join(sorted(symbols)[:3])
            faults.append(f'{library} calls {owner}, which it may not use ({len(symbols)} symbols: {sample})')


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('--root', default=os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
    parser.add_argument('--nm', default='nm')
    parser.add_argument('--symbols', nargs='+', metavar='NAME=ARCHIVE')
    args = parser.parse_args()

    direct = read_graph(args.root)
    graph = derive(direct)
    faults = []
    if not graph:
        faults.append('ARCHITECTURE.md: no library table')
    elif args.symbols:
        check_symbols(graph, args.nm, args.symbols, faults)
    else:
        check_table(args.root, direct, graph, faults)
        check_cmake(args.root, graph, faults)
        check_includes(args.root, graph, faults)
    for fault in faults:
        print(fault)
    if faults:
        return 1
    print(f'{len(graph)} libraries, no fault')
    return 0


if __name__ == '__main__':
    sys.exit(main())
