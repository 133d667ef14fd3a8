"""A host without Qt of its own: python/cronal.py shows the driver's property page under Xvfb.

The page is closed from outside with xdotool, as a user would close it; ShowProperties returns 0
each time, the host's C locale is as it was, and the process ends cleanly. Needs Xvfb and xdotool
(scripts/bootstrap installs them) and CRONALDRV_PATH; CTest sets it.
"""

import os
import select
import shutil
import subprocess
import sys
import tempfile
import unittest

XVFB = shutil.which("Xvfb")
XDOTOOL = shutil.which("xdotool")
TITLE = "Свойства: Драйвер ЭКЛЗ"

# Opens the page twice: the second time Qt is started again in the same process.
HOST = """
import locale
import cronal
before = locale.setlocale(locale.LC_ALL)
d = cronal.CronalDrv()
for _ in range(2):
    print(d.ShowProperties(), d.ResultDescription, flush=True)
print("locale kept" if locale.setlocale(locale.LC_ALL) == before else "locale changed", flush=True)
d.close()
"""


def _stop(process):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


@unittest.skipUnless(XVFB and XDOTOOL, "needs Xvfb and xdotool")
class PythonHostTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="cronal-ui-py-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        runtime = os.path.join(self.dir, "run")
        os.mkdir(runtime, 0o700)
        # Xvfb picks a free display and writes its number into the pipe.
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(
            [XVFB, "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
            pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        self.addCleanup(_stop, self.xvfb)
        number = b""
        while not number.endswith(b"\n"):
            ready, _, _ = select.select([read_end], [], [], 20)
            chunk = os.read(read_end, 16) if ready else b""
            if not chunk:
                break
            number += chunk
        os.close(read_end)
        self.assertTrue(number.strip(), "Xvfb did not start")
        self.env = dict(os.environ, DISPLAY=":" + number.decode().strip(), XDG_RUNTIME_DIR=runtime,
                        CRONAL_SETTINGS=os.path.join(self.dir, "Settings.xml"),
                        CRONAL_LOG_DIR=os.path.join(self.dir, "log"))
        # With LANG set, Qt would move the C locale away from the one Python starts with.
        self.env["LANG"] = "C.UTF-8"
        for name in ("QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "LC_ALL"):
            self.env.pop(name, None)

    def xdotool(self, *args):
        return subprocess.run([XDOTOOL, *args], env=self.env, capture_output=True, text=True, timeout=30,
                              check=True).stdout

    def test_the_page_opens_and_closes_in_a_plain_python_host(self):
        host = subprocess.Popen([sys.executable, "-c", HOST], env=self.env, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True)
        self.addCleanup(_stop, host)
        for _ in range(2):
            try:
                window = self.xdotool("search", "--sync", "--onlyvisible", "--name", TITLE).split()[0]
            except subprocess.TimeoutExpired:
                _stop(host)
                out, err = host.stdout.read(), host.stderr.read()
                self.fail("the page did not show; the host wrote: %s %s" % (out, err))
            self.xdotool("windowfocus", "--sync", window, "key", "Escape")
            # The call returns once the page is closed; only then is the next one looked for.
            self.assertEqual(host.stdout.readline().strip(), "0 Ошибок нет")
        self.assertEqual(host.stdout.readline().strip(), "locale kept")
        self.assertEqual(host.wait(timeout=30), 0, host.stderr.read())
        host.stdout.close()
        host.stderr.close()


if __name__ == "__main__":
    unittest.main()
