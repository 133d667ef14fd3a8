"""A Python host for the EKLZ driver libCronalDrv.so.

The driver object "Addin.CronalDrv" is reached through its late-bound dispatch, so every method
and property of ICronal_1_0 is available by name, in any letter case:

    import cronal
    d = cronal.CronalDrv()
    d.PortName = "tcp://127.0.0.1:7777"
    if d.ReadStatus1() == 0:
        print(d.DocTotal, d.IsDayOpened)
    code, data = d.SerialRead(5)        # out parameters come back after the result

Methods that talk to the device return the driver's result code and never raise; property
accessors and the few methods without a result code raise CronalError when the driver reports
an automation error. After a failure without the device's answer (-1 above all), the property
CommandAcknowledged (added to the driver after its specified members) tells whether the command
reached the device and may have run, so that a sale is not registered twice:

    if d.Sale(1, 2, 10.5) != 0 and d.CommandAcknowledged:
        d.ReadStatus1()                 # the sale may be in the open document already

Text travels as str, byte strings (Answer, RxData, TxData, DumpData, serial data) as bytes,
dates as datetime.datetime. FragmentText is bytes after every command: UTF-8 text after the text
commands (ReadJournalTxt and the other ...Txt methods: d.FragmentText.decode()), the device's own
bytes after the binary ones (reports, ReadDayResult, ReadTextLine).

When the driver's settings file could not be applied in full, the property LoadParamsError says
why (the file, the element and its value), and the object works with the defaults instead:

    if d.LoadParamsError:
        print("Предупреждение:", d.LoadParamsError)

The library is looked for in this order: CRONALDRV_PATH (the file, or a folder holding
libCronalDrv.so.1 or libCronalDrv.so), beside this module, then the loader's search path (where
an installed driver is). Standard library only.
"""

import ctypes
import datetime
import os
import threading

__all__ = ["CronalDrv", "CronalError", "load_library"]

PROGID = "Addin.CronalDrv"
LIBRARY_NAME = "libCronalDrv.so"
LIBRARY_SONAME = "libCronalDrv.so.1"
IID_DISPATCH = "{00020400-0000-0000-C000-000000000046}"

S_OK = 0
E_EXCEPTION = -2147352567  # 0x80020009
E_UNKNOWNNAME = -2147352570  # 0x80020006

VT_EMPTY, VT_BOOL, VT_I4, VT_I8, VT_R8, VT_TEXT, VT_BYTES, VT_DATE, VT_UNKNOWN = range(9)
MEMBER_METHOD, MEMBER_PROPERTY = 1, 2
PARAM_OUT = 2
DISPATCH_METHOD, DISPATCH_PROPERTYGET, DISPATCH_PROPERTYPUT = 1, 2, 4

_OLE_EPOCH = datetime.datetime(1899, 12, 30)


class CronalError(Exception):
    """An automation error of the driver: its message, the driver's result code of the failure
    (-2 cancelled, -1 no link, -100 any other failure, or a device code) and the ABI status."""

    def __init__(self, message, code=-100, status=E_EXCEPTION):
        super().__init__(message)
        self.message = message
        self.code = code
        self.status = status


# ---- The C structures of cronal/CronalAbi.h ----

class _Str(ctypes.Structure):
    _fields_ = [("data", ctypes.c_void_p), ("size", ctypes.c_int64)]


class _Value(ctypes.Union):
    _fields_ = [("boolValue", ctypes.c_int32), ("i4", ctypes.c_int32), ("i8", ctypes.c_int64),
                ("r8", ctypes.c_double), ("date", ctypes.c_double), ("str", _Str),
                ("unknown", ctypes.c_void_p)]


class _Variant(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int32), ("reserved", ctypes.c_int32), ("value", _Value)]


class _ExcepInfo(ctypes.Structure):
    _fields_ = [("code", ctypes.c_int32), ("description", _Variant)]


class _MemberInfo(ctypes.Structure):
    _fields_ = [("dispid", ctypes.c_int32), ("kind", ctypes.c_int32), ("writable", ctypes.c_int32),
                ("valueType", ctypes.c_int32), ("paramCount", ctypes.c_int32), ("name", ctypes.c_char_p),
                ("paramNames", ctypes.POINTER(ctypes.c_char_p)), ("paramTypes", ctypes.POINTER(ctypes.c_int32)),
                ("paramFlags", ctypes.POINTER(ctypes.c_int32))]


class _Dispatch(ctypes.Structure):
    pass


_P = ctypes.POINTER(_Dispatch)


class _EventSink(ctypes.Structure):
    _fields_ = [("context", ctypes.c_void_p),
                ("logEvent", ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_char_p, ctypes.c_char_p)),
                ("release", ctypes.CFUNCTYPE(None, ctypes.c_void_p))]


class _Vtbl(ctypes.Structure):
    _fields_ = [
        ("AddRef", ctypes.CFUNCTYPE(ctypes.c_uint32, _P)),
        ("Release", ctypes.CFUNCTYPE(ctypes.c_uint32, _P)),
        ("QueryInterface", ctypes.CFUNCTYPE(ctypes.c_int32, _P, ctypes.c_char_p, ctypes.POINTER(ctypes.c_void_p))),
        ("GetIDsOfNames", ctypes.CFUNCTYPE(ctypes.c_int32, _P, ctypes.c_char_p, ctypes.POINTER(ctypes.c_int32))),
        ("GetMemberCount", ctypes.CFUNCTYPE(ctypes.c_int32, _P)),
        ("GetMemberInfo", ctypes.CFUNCTYPE(ctypes.c_int32, _P, ctypes.c_int32, ctypes.POINTER(_MemberInfo))),
        ("Invoke", ctypes.CFUNCTYPE(ctypes.c_int32, _P, ctypes.c_int32, ctypes.c_int32, ctypes.POINTER(_Variant),
                                    ctypes.c_int32, ctypes.POINTER(_Variant), ctypes.POINTER(_ExcepInfo))),
        ("VariantClear", ctypes.CFUNCTYPE(None, ctypes.POINTER(_Variant))),
        ("Advise", ctypes.CFUNCTYPE(ctypes.c_int32, _P, ctypes.POINTER(_EventSink))),
    ]


_Dispatch._fields_ = [("vtbl", ctypes.POINTER(_Vtbl))]

# ---- Loading ----

_library = None
_library_lock = threading.Lock()


def _candidates():
    env = os.environ.get("CRONALDRV_PATH", "")
    if env:
        if os.path.isdir(env):
            yield os.path.join(env, LIBRARY_SONAME)
            yield os.path.join(env, LIBRARY_NAME)
        else:
            yield env
    here = os.path.dirname(os.path.abspath(__file__))
    yield os.path.join(here, LIBRARY_SONAME)
    yield os.path.join(here, LIBRARY_NAME)
    yield LIBRARY_SONAME
    yield LIBRARY_NAME


def load_library():
    """The driver library, loaded once; CronalError when it cannot be found."""
    global _library
    with _library_lock:
        if _library is not None:
            return _library
        reasons = []
        for path in _candidates():
            if os.sep in path and not os.path.exists(path):
                continue
            try:
                lib = ctypes.CDLL(path)
                factory = lib.CronalCreateObject
            except (OSError, AttributeError) as e:
                reasons.append(str(e))
                continue
            factory.restype = ctypes.c_int32
            factory.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.POINTER(ctypes.c_void_p)]
            _library = lib
            return lib
        raise CronalError("%s not found%s" % (LIBRARY_NAME, (": " + "; ".join(reasons)) if reasons else ""))


# ---- Variants ----

def _to_variant(value, slot):
    """Fills a _Variant from a Python value; returns what must stay alive during the call."""
    ctypes.memset(ctypes.byref(slot), 0, ctypes.sizeof(slot))
    keep = None
    if value is None:
        slot.type = VT_EMPTY
    elif isinstance(value, bool):
        slot.type, slot.value.boolValue = VT_BOOL, int(value)
    elif isinstance(value, int):
        if -2 ** 31 <= value < 2 ** 31:
            slot.type, slot.value.i4 = VT_I4, value
        elif -2 ** 63 <= value < 2 ** 63:
            slot.type, slot.value.i8 = VT_I8, value
        else:
            raise OverflowError("integer out of range: %d" % value)
    elif isinstance(value, float):
        slot.type, slot.value.r8 = VT_R8, value
    elif isinstance(value, datetime.datetime):
        slot.type, slot.value.date = VT_DATE, _to_ole_date(value)
    elif isinstance(value, datetime.date):
        slot.type, slot.value.date = VT_DATE, _to_ole_date(datetime.datetime(value.year, value.month, value.day))
    elif isinstance(value, str):
        keep = ctypes.create_string_buffer(value.encode("utf-8"))
        slot.type = VT_TEXT
        slot.value.str.data, slot.value.str.size = ctypes.addressof(keep), len(keep.raw) - 1
    elif isinstance(value, (bytes, bytearray, memoryview)):
        raw = bytes(value)
        keep = ctypes.create_string_buffer(raw, len(raw) + 1)
        slot.type = VT_BYTES
        slot.value.str.data, slot.value.str.size = ctypes.addressof(keep), len(raw)
    else:
        raise TypeError("cannot pass %s to the driver" % type(value).__name__)
    return keep


def _to_ole_date(value):
    delta = value - _OLE_EPOCH
    return delta.days + (delta.seconds + delta.microseconds / 1e6) / 86400.0


def _from_ole_date(value):
    days = int(value) if value >= 0 else -int(-value)
    fraction = abs(value - days)
    ms = round(fraction * 86400000)
    return _OLE_EPOCH + datetime.timedelta(days=days, milliseconds=ms)


class SerialPortHandle:
    """The serial port GetSerialPort hands out; Python reaches the port through the driver's
    Serial* methods instead, so this only holds the reference until it is released."""

    def __init__(self, owner, variant):
        self._owner = owner
        self._variant = variant

    def release(self):
        if self._variant is not None:
            self._owner._clear(self._variant)
            self._variant = None

    def __del__(self):
        try:
            self.release()
        except Exception:
            pass


# ---- The object ----

class _Member:
    __slots__ = ("dispid", "name", "kind", "writable", "value_type", "params")

    def __init__(self, info):
        self.dispid = info.dispid
        self.name = info.name.decode("ascii")
        self.kind = info.kind
        self.writable = bool(info.writable)
        self.value_type = info.valueType
        self.params = [(info.paramNames[i].decode("ascii"), info.paramTypes[i], info.paramFlags[i])
                       for i in range(info.paramCount)]


class CronalDrv:
    """The driver object "Addin.CronalDrv" with attribute access through its dispatch."""

    def __init__(self, prog_id=PROGID):
        lib = load_library()
        obj = ctypes.c_void_p()
        status = lib.CronalCreateObject(prog_id.encode("ascii"), IID_DISPATCH.encode("ascii"), ctypes.byref(obj))
        if status != S_OK or not obj.value:
            raise CronalError("cannot create %s (status 0x%08X)" % (prog_id, status & 0xFFFFFFFF), -100, status)
        object.__setattr__(self, "_lib", lib)
        object.__setattr__(self, "_d", ctypes.cast(obj, _P))
        object.__setattr__(self, "_vtbl", ctypes.cast(obj, _P).contents.vtbl.contents)
        object.__setattr__(self, "_members", self._read_members())
        object.__setattr__(self, "_sink", None)

    # -- life --

    def close(self):
        """Releases the object (the driver closes its connection when the last reference goes)."""
        d = self.__dict__.get("_d")
        if d:
            self._vtbl.Release(d)
            object.__setattr__(self, "_d", None)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __del__(self):
        try:
            self.close()
        except Exception:
            pass

    # -- type information --

    def _read_members(self):
        members = {}
        count = self._vtbl.GetMemberCount(self._d)
        for i in range(count):
            info = _MemberInfo()
            if self._vtbl.GetMemberInfo(self._d, i, ctypes.byref(info)) == S_OK:
                member = _Member(info)
                members[member.name.lower()] = member
        return members

    def members(self):
        """The names of every method and property, in the interface's order."""
        return [m.name for m in sorted(self._members.values(), key=lambda m: (m.kind, m.dispid))]

    def dispid(self, name):
        value = ctypes.c_int32()
        status = self._vtbl.GetIDsOfNames(self._d, name.encode("utf-8"), ctypes.byref(value))
        if status != S_OK:
            raise AttributeError("%s has no member %r" % (PROGID, name))
        return value.value

    def _member(self, name):
        member = self._members.get(name.lower())
        if member is None:
            raise AttributeError("%s has no member %r" % (PROGID, name))
        return member

    # -- calls --

    def _clear(self, variant):
        self._vtbl.VariantClear(ctypes.byref(variant))

    def _result(self, variant):
        t = variant.type
        if t == VT_EMPTY:
            return None
        if t == VT_BOOL:
            return bool(variant.value.boolValue)
        if t == VT_I4:
            return variant.value.i4
        if t == VT_I8:
            return variant.value.i8
        if t == VT_R8:
            return variant.value.r8
        if t == VT_DATE:
            return _from_ole_date(variant.value.date)
        if t in (VT_TEXT, VT_BYTES):
            raw = ctypes.string_at(variant.value.str.data, variant.value.str.size) if variant.value.str.size else b""
            return raw.decode("utf-8") if t == VT_TEXT else raw
        if t == VT_UNKNOWN:
            handle = _Variant()
            ctypes.memmove(ctypes.byref(handle), ctypes.byref(variant), ctypes.sizeof(variant))
            ctypes.memset(ctypes.byref(variant), 0, ctypes.sizeof(variant))
            return SerialPortHandle(self, handle)
        raise CronalError("unknown variant type %d" % t)

    def invoke(self, dispid, flags, args=()):
        """Calls a member by dispid; returns the result and the values of the argument slots."""
        if not self._d:
            raise CronalError("the driver object has been released")
        count = len(args)
        slots = (_Variant * max(count, 1))()
        keep = [_to_variant(a, slots[i]) for i, a in enumerate(args)]
        before = [bytes(slots[i]) for i in range(count)]
        result = _Variant()
        info = _ExcepInfo()
        status = self._vtbl.Invoke(self._d, dispid, flags, slots, count, ctypes.byref(result), ctypes.byref(info))
        try:
            outs = []
            for i in range(count):
                if bytes(slots[i]) != before[i]:  # an out slot the driver filled
                    outs.append(self._result(slots[i]))
                    self._clear(slots[i])
                else:
                    outs.append(args[i])
            if status != S_OK:
                message = self._result(info.description) or "automation error 0x%08X" % (status & 0xFFFFFFFF)
                if isinstance(message, bytes):
                    message = message.decode("utf-8", "replace")
                raise CronalError(message, info.code if status == E_EXCEPTION else -100, status)
            return self._result(result), outs
        finally:
            self._clear(info.description)
            self._clear(result)
            del keep

    def call(self, name, *args):
        """Calls a method by name. Out parameters may be left out; when the method has any, the
        result is a tuple of the result and the out values."""
        member = self._member(name)
        params = member.params
        full = list(args)
        if len(full) < len(params):
            for _, _, flags in params[len(full):]:
                if not flags & PARAM_OUT:
                    raise TypeError("%s takes %d arguments" % (member.name, len(params)))
                full.append(None)
        value, slots = self.invoke(member.dispid, DISPATCH_METHOD, full)
        out_indexes = [i for i, (_, _, flags) in enumerate(params) if flags & PARAM_OUT]
        if not out_indexes:
            return value
        return (value,) + tuple(slots[i] for i in out_indexes)

    def __getattr__(self, name):
        if name.startswith("_"):
            raise AttributeError(name)
        member = self._member(name)
        if member.kind == MEMBER_PROPERTY:
            return self.invoke(member.dispid, DISPATCH_PROPERTYGET)[0]

        def method(*args):
            return self.call(member.name, *args)

        method.__name__ = member.name
        return method

    def __setattr__(self, name, value):
        if name.startswith("_"):
            object.__setattr__(self, name, value)
            return
        member = self._member(name)
        if member.kind != MEMBER_PROPERTY or not member.writable:
            raise AttributeError("%s.%s cannot be assigned" % (PROGID, member.name))
        self.invoke(member.dispid, DISPATCH_PROPERTYPUT, [value])

    def __dir__(self):
        return list(super().__dir__()) + self.members()

    # -- events --

    def advise(self, handler):
        """Connects handler(tag, data) as the event sink (None disconnects). The driver declares
        LogEvent but does not raise it."""
        if handler is None:
            self._vtbl.Advise(self._d, None)
            object.__setattr__(self, "_sink", None)
            return

        def on_log(_context, tag, data):
            handler(tag.decode("utf-8", "replace"), data.decode("utf-8", "replace"))

        sink = _EventSink()
        sink.context = None
        sink.logEvent = sink._fields_[1][1](on_log)
        sink.release = sink._fields_[2][1](lambda _context: None)
        object.__setattr__(self, "_sink", sink)  # the callbacks must outlive the connection
        self._vtbl.Advise(self._d, ctypes.byref(sink))
