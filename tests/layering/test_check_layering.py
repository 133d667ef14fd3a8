"""The layering checker itself, over small trees built in a temporary folder: a tree that keeps the
layers passes, and each wrong include is reported with its file and line."""

import contextlib
import io
import os
import tempfile
import unittest

import check_layering

# A small tree that keeps the layers: each library includes only what lies below it, the emulator
# only the frame codec, the test program only the public interface.
GOOD_TREE = {
    'common/Errors.h': '#pragma once\n',
    'driver/protocol/CronalFrame.h': '#include "common/Errors.h"\n',
    'driver/protocol/CrDevice.h': '#include "CronalFrame.h"\n',
    'driver/connections/SerialPort.h': '#include "driver/protocol/CrDevice.h"\n#include <vector>\n',
    'driver/object/CronalDrv.cpp': '#include "driver/connections/SerialPort.h"\n#include "cronal/Cronal.h"\n',
    'include/cronal/Cronal.h': '#pragma once\n#include "Missing.h"\n',
    'emulator/EmuLine.cpp': '#include "driver/protocol/CronalFrame.h"\n',
    'testprog/CrDevice.cpp': '#include "cronal/Cronal.h"\n#include "common/Errors.h"\n',
    'cli/main.cpp': '#include "testprog/CrDevice.cpp"\n',
    'tests/object/Test.cpp': '#include "driver/object/CronalDrv.cpp"\n#include "../common/TempDir.h"\n',
    'tests/common/TempDir.h': '#pragma once\n',
}

# One wrong include added to the good tree: (file, its text, the edge the checker must report).
WRONG_INCLUDES = [
    ('common/Log.cpp', '#include "driver/protocol/CrDevice.h"\n', 'common may not include driver/protocol/CrDevice.h'),
    ('common/Up.cpp', '  #  include "../driver/object/CronalDrv.cpp"\n',
     'common may not include driver/object/CronalDrv.cpp'),
    ('driver/protocol/Up.cpp', '#include "driver/connections/SerialPort.h"\n',
     'driver/protocol may not include driver/connections/SerialPort.h'),
    ('testprog/Drv.cpp', '#include "driver/object/CronalDrv.cpp"\n',
     'testprog may not include driver/object/CronalDrv.cpp'),
    ('cli/Frame.cpp', '#include "driver/protocol/CronalFrame.h"\n',
     'cli may not include driver/protocol/CronalFrame.h'),
    ('emulator/Dev.cpp', '#include "driver/protocol/CrDevice.h"\n',
     'emulator may not include driver/protocol/CrDevice.h'),
    ('emulator/i2c/Cable.cpp', '#include "driver/connections/SerialPort.h"\n',
     'emulator/i2c may not include driver/connections/SerialPort.h'),
    ('bench/find.cpp', '#include "tests/object/Test.cpp"\n', 'bench may not include tests/object/Test.cpp'),
    ('driver/object/Help.cpp', '#include "tests/common/TempDir.h"\n',
     'driver/object may not include tests/common/TempDir.h'),
]


class LayeringCheckerTest(unittest.TestCase):
    def make_tree(self, files):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        for path, text in files.items():
            full = os.path.join(folder.name, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, 'w', encoding='utf-8') as f:
                f.write(text)
        return folder.name

    def run_main(self, root):
        with contextlib.redirect_stdout(io.StringIO()), contextlib.redirect_stderr(io.StringIO()):
            return check_layering.main(['--root', root])

    def test_tree_that_keeps_the_layers_passes(self):
        root = self.make_tree(GOOD_TREE)
        self.assertEqual(check_layering.check(root), [])
        self.assertEqual(self.run_main(root), 0)

    def test_wrong_include_is_reported_with_its_line(self):
        for path, text, edge in WRONG_INCLUDES:
            with self.subTest(path=path):
                root = self.make_tree({**GOOD_TREE, path: '// the first line\n' + text})
                self.assertEqual(check_layering.check(root), [f'{path}:2: {edge}'])
                self.assertEqual(self.run_main(root), 1)

    def test_folder_missing_from_the_table_is_reported(self):
        root = self.make_tree({**GOOD_TREE, 'newpart/Thing.cpp': '#include "common/Errors.h"\n'})
        self.assertEqual(check_layering.check(root),
                         ['newpart/Thing.cpp: folder "newpart" is not in the layering table'])


if __name__ == '__main__':
    unittest.main()
