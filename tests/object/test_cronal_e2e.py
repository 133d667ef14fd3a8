"""cronal.py against the emulator over TCP: activation, a receipt, the day closed, the totals.

Needs EKLZ_EMU (the eklz-emu program) and the driver library where cronal.py finds it
(CRONALDRV_PATH); CTest sets both.
"""

import datetime
import os
import shutil
import socket
import subprocess
import tempfile
import unittest

import cronal


class EmulatorTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="cronal-py-")
        os.environ["CRONAL_SETTINGS"] = os.path.join(self.dir, "Settings.xml")
        os.environ["CRONAL_LOG_DIR"] = os.path.join(self.dir, "log")
        self.control_path = os.path.join(self.dir, "emu.ctl")
        self.emulator = subprocess.Popen([os.environ["EKLZ_EMU"], "--tcp", "127.0.0.1:0",
                                          "--control", self.control_path],
                                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.addCleanup(self._stop_emulator)
        self.address = self.emulator.stdout.readline().strip()
        self.assertTrue(self.address.startswith("tcp://"), self.address)
        self.d = cronal.CronalDrv()
        self.addCleanup(self.d.close)
        self.d.PortName = self.address

    def _stop_emulator(self):
        self.emulator.terminate()
        try:
            self.emulator.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.emulator.kill()
            self.emulator.wait()
        self.emulator.stdout.close()
        shutil.rmtree(self.dir, ignore_errors=True)

    def control(self, command):
        """One command to the emulator's control socket; its reply line."""
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as sock:
            sock.connect(self.control_path)
            sock.sendall((command + "\n").encode("ascii"))
            return sock.makefile("r", encoding="utf-8").readline().strip()

    def ok(self, code):
        self.assertEqual(code, 0, "%d %s" % (code, self.d.ResultDescription))

    def test_activation_receipt_and_day_close(self):
        d = self.d
        self.ok(d.ReadStatus1())
        self.assertFalse(d.IsActivated)

        self.ok(d.ActivateBin("150600100900", 123456, 7701234567, 12345678, 0, 20, "ККМ Питон"))
        self.assertEqual(d.MacNumber, 1)

        # A receipt of two lines (the amount is the line's sum) with a discount, closed with its KPK.
        self.ok(d.Sale(1, 2, 10.25))
        self.ok(d.Sale(2, 1.5, 100))
        self.ok(d.Discount(0.5))
        self.ok(d.ReadStatus1())
        self.assertTrue(d.IsDocOpened)
        self.assertAlmostEqual(d.DocTotal, 109.75)  # line amounts less the discount
        self.ok(d.CloseDocument("150600101000", 1))
        self.assertEqual(d.MacNumber, 2)

        self.ok(d.ReadStatus2())
        self.assertEqual(d.DayNumber, 1)
        self.assertAlmostEqual(d.SaleTotal, 109.75)
        self.assertAlmostEqual(d.BuyTotal, 0.0)

        self.ok(d.CloseDay("150600102000", 1))
        self.ok(d.ReadStatus1())
        self.assertFalse(d.IsDayOpened)
        self.ok(d.ReadStatus2())
        self.assertEqual(d.DayNumber, 2)

        # The day's totals as the device keeps them, in text.
        self.ok(d.ReadDayResultTxt(0, 1))
        # FragmentText is bytes after every command: the text ones hold UTF-8, the binary ones the
        # device's own bytes (here BCD, no UTF-8 at all).
        self.assertIsInstance(d.FragmentText, bytes)
        self.assertTrue(d.FragmentText.decode("utf-8"))
        self.ok(d.ReadDayResult(0, 1))
        self.assertIsInstance(d.FragmentText, bytes)

    def test_failures_reach_python_as_codes_and_errors(self):
        d = self.d
        self.assertEqual(d.CloseDay("150600102000", 1), 2)  # not activated
        self.assertEqual(d.ResultDescription, "Некорректное состояние ЭКЛЗ")
        self.assertEqual(d.Sale(1, 100000, 1), 106)
        # A department beyond its byte is refused as given, not sent as its low byte (44).
        self.assertEqual(d.Sale(300, 1, 1), 106)
        self.assertEqual(d.ResultDescription, 'Неверное значение параметра "Department". 300 > 255')
        with self.assertRaises(cronal.CronalError) as caught:
            d.ConnectionIndex = 7
        self.assertEqual(str(caught.exception), "Invalid connection index, 7")
        self.assertEqual(d.ResultCode, 106)
        with self.assertRaises(AttributeError):
            d.NoSuchMethod()

    def test_a_lost_answer_is_told_from_a_command_never_sent(self):
        d = self.d
        self.ok(d.ActivateBin("150600100900", 123456, 7701234567, 12345678, 0, 20, "ККМ"))
        self.assertIs(d.CommandAcknowledged, True)
        self.assertEqual(d.Sale(300, 1, 1), 106)
        self.assertIs(d.CommandAcknowledged, False)  # nothing was sent

        # The device takes the sale, its answer never comes: -1, but the sale is registered.
        self.assertTrue(self.control("fault drop:3").startswith("OK"))
        self.assertEqual(d.Sale(1, 1, 10), -1)
        self.assertIs(d.CommandAcknowledged, True)
        self.ok(d.ReadStatus1())
        self.assertTrue(d.IsDocOpened)
        self.assertAlmostEqual(d.DocTotal, 10.0)

        # Every frame refused: the command never reached the device.
        self.assertTrue(self.control("fault nak:100").startswith("OK"))
        self.assertEqual(d.CancelDocument(), -1)
        self.assertIs(d.CommandAcknowledged, False)
        self.control("fault clear")
        self.ok(d.ReadStatus1())
        self.assertTrue(d.IsDocOpened)

    def test_values_cross_in_their_python_types(self):
        d = self.d
        self.assertEqual(d.readstatus1(), 0)  # names in any case
        self.assertIsInstance(d.DumpData, bytes)
        self.ok(d.ReadDump(0))
        self.assertEqual(len(d.DumpData), 512)
        self.assertEqual(d.DateToString(datetime.datetime(2010, 6, 15, 9, 30)), "150620100930")
        self.assertEqual(d.StringToDate("150620100930"), datetime.datetime(2010, 6, 15, 9, 30))
        self.assertIs(d.Succeeded(128), True)
        code, state = d.SerialReadDTR()
        self.assertEqual((code, state), (0, False))
        self.assertEqual(d.GetBaudRates().split("\r\n")[0], "2400")


if __name__ == "__main__":
    unittest.main()
