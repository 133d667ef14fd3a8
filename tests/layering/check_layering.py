#!/usr/bin/env python3
"""Checks the include edges between the folders of the source tree against the allowed layering.

Every #include "..." of a C++ file is resolved as the compiler finds it (beside the including file,
then from the top of the tree, then from include/), and the folder of the including file and the
folder (or file) it reaches must be an edge of ALLOWED below. Includes that resolve to no file of
the tree (system headers written with quotes, generated files) are not ours and are skipped.

  check_layering.py [--root DIR]          report forbidden edges; exit 1 if there are any
  check_layering.py [--root DIR] --edges  list every folder-to-folder edge of the tree, with counts
"""

import argparse
import fnmatch
import os
import re
import sys
from collections import defaultdict

SOURCE_SUFFIXES = ('.h', '.hpp', '.cpp', '.cc', '.c')
SKIPPED_DIRS = {'.git', '.ci', 'build', 'corpus'}

# The libraries of the product, lowest first. A folder may always include its own files.
COMMON = ['common']
PROTOCOL = COMMON + ['driver/protocol']
CONNECTIONS = PROTOCOL + ['driver/connections']
OBJECT = CONNECTIONS + ['driver/object', 'include/cronal']
# The test program's core reaches the driver only through its public interface.
TESTPROG = COMMON + ['include/cronal', 'testprog']
PRODUCT = ['common', 'driver/*', 'include/cronal', 'emulator/**', 'testprog', 'testprog/*']

# Including folder -> what it may include: folders (a trailing /* takes the folders one level down)
# or single files, for a folder that may reach one piece of another and no more.
ALLOWED = {
    'common': COMMON,
    'include/cronal': ['include/cronal'],
    'driver/protocol': PROTOCOL,
    'driver/connections': CONNECTIONS,
    'driver/object': OBJECT,
    # The driver's dialogs reach the driver as a host does, and implement the dialogs plugin entry
    # points that the object declares and loads.
    'driver/ui': COMMON + ['include/cronal', 'driver/object/DriverUiPlugin.h'],
    # The emulator shares the frame codec and the command-name table with the driver, nothing else.
    'emulator/**': COMMON + ['emulator/**', 'driver/protocol/CronalFrame.h', 'driver/protocol/CommandNames.h'],
    'testprog': TESTPROG,
    'testprog/console': TESTPROG,
    'testprog/dump': TESTPROG,
    'testprog/print': TESTPROG,
    'testprog/ui': TESTPROG + ['testprog/*'],
    'cli': TESTPROG + ['testprog/*'],
    # Tests and fuzz targets may use what they test; tests share their helpers.
    'tests/**': PRODUCT + ['tests/**'],
    'fuzz': PRODUCT,
    # Benchmarks measure the product, with the test-support library's helpers and nothing else of
    # the tests.
    'bench/**': PRODUCT + ['tests/support'],
}

INCLUDE_RE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def matches(pattern, path):
    """A folder pattern: exact, 'x/*' (one level below x), 'x/**' (x and everything below it)."""
    if pattern.endswith('/**'):
        base = pattern[:-3]
        return path == base or path.startswith(base + '/')
    if pattern.endswith('/*'):
        return fnmatch.fnmatchcase(path, pattern) and '/' not in path[len(pattern) - 1:]
    return path == pattern


def rule_for(folder):
    for pattern, targets in ALLOWED.items():
        if matches(pattern, folder):
            return targets
    return None


def allowed(folder, target_file):
    targets = rule_for(folder)
    target_folder = os.path.dirname(target_file)
    if target_folder == folder:
        return True
    return any(t == target_file or matches(t, target_folder) for t in targets)


def resolve(root, folder, name):
    for base in (folder, '', 'include'):
        candidate = os.path.normpath(os.path.join(base, name))
        if candidate.startswith('..'):
            continue
        if os.path.isfile(os.path.join(root, candidate)):
            return candidate.replace(os.sep, '/')
    return None


def source_files(root):
    for dirpath, dirnames, filenames in os.walk(root):
        dirnames[:] = sorted(d for d in dirnames if d not in SKIPPED_DIRS and not d.startswith('build'))
        for name in sorted(filenames):
            if name.endswith(SOURCE_SUFFIXES):
                path = os.path.relpath(os.path.join(dirpath, name), root).replace(os.sep, '/')
                yield path


def includes(root):
    """Yields (file, line number, folder of the file, resolved included file) for the tree."""
    for path in source_files(root):
        folder = os.path.dirname(path)
        with open(os.path.join(root, path), encoding='utf-8', errors='replace') as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE_RE.match(line)
                if not m:
                    continue
                target = resolve(root, folder, m.group(1))
                if target is not None:
                    yield path, number, folder, target


def check(root):
    """Returns the list of problems: forbidden edges and folders the table does not know."""
    problems = []
    unknown = set()
    for path, number, folder, target in includes(root):
        if rule_for(folder) is None:
            if folder not in unknown:
                unknown.add(folder)
                problems.append(f'{path}: folder "{folder}" is not in the layering table')
            continue
        if not allowed(folder, target):
            problems.append(f'{path}:{number}: {folder} may not include {target}')
    return problems


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--root', default=os.path.join(os.path.dirname(__file__), '..', '..'))
    parser.add_argument('--edges', action='store_true', help='list the folder edges of the tree')
    args = parser.parse_args(argv)
    root = os.path.abspath(args.root)

    if args.edges:
        edges = defaultdict(int)
        for _, _, folder, target in includes(root):
            target_folder = os.path.dirname(target)
            if target_folder != folder:
                edges[(folder, target_folder)] += 1
        for (a, b), n in sorted(edges.items()):
            print(f'{a} -> {b} ({n})')
        return 0

    problems = check(root)
    for p in problems:
        print(p)
    if problems:
        print(f'{len(problems)} include(s) against the layering', file=sys.stderr)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
