"""Xvfb's own keyboard device ("Xvfb keyboard") as the user's physical keyboard: a keyboard of its
own beside the XTest device, driven through XTest's device request; and the keys down on every
keyboard device, each as the device itself holds them."""
import ctypes

IS_X_EXTENSION_KEYBOARD = 3
KEY_CLASS = 0


class _DeviceInfo(ctypes.Structure):
    _fields_ = [("id", ctypes.c_ulong), ("type", ctypes.c_ulong), ("name", ctypes.c_char_p),
                ("num_classes", ctypes.c_int), ("use", ctypes.c_int),
                ("inputclassinfo", ctypes.c_void_p)]


class _DeviceState(ctypes.Structure):
    _fields_ = [("device_id", ctypes.c_ulong), ("num_classes", ctypes.c_int),
                ("data", ctypes.c_void_p)]


class _KeyState(ctypes.Structure):
    _fields_ = [("c_class", ctypes.c_ubyte), ("length", ctypes.c_ubyte),
                ("num_keys", ctypes.c_short), ("keys", ctypes.c_ubyte * 32)]


def _libraries():
    x = ctypes.cdll.LoadLibrary("libX11.so.6")
    xi = ctypes.cdll.LoadLibrary("libXi.so.6")
    xtst = ctypes.cdll.LoadLibrary("libXtst.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    x.XStringToKeysym.restype = ctypes.c_ulong
    x.XStringToKeysym.argtypes = [ctypes.c_char_p]
    x.XKeysymToKeycode.restype = ctypes.c_ubyte
    x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x.XKeysymToString.restype = ctypes.c_char_p
    x.XKeysymToString.argtypes = [ctypes.c_ulong]
    x.XkbKeycodeToKeysym.restype = ctypes.c_ulong
    x.XkbKeycodeToKeysym.argtypes = [ctypes.c_void_p, ctypes.c_ubyte, ctypes.c_int, ctypes.c_int]
    xi.XListInputDevices.restype = ctypes.POINTER(_DeviceInfo)
    xi.XListInputDevices.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int)]
    xi.XFreeDeviceList.argtypes = [ctypes.POINTER(_DeviceInfo)]
    xi.XOpenDevice.restype = ctypes.c_void_p
    xi.XOpenDevice.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    xi.XCloseDevice.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
    xi.XQueryDeviceState.restype = ctypes.POINTER(_DeviceState)
    xi.XQueryDeviceState.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
    xi.XFreeDeviceState.argtypes = [ctypes.POINTER(_DeviceState)]
    xtst.XTestFakeDeviceKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_uint,
                                             ctypes.c_int, ctypes.c_void_p, ctypes.c_int,
                                             ctypes.c_ulong]
    return x, xi, xtst


def _keyboards(xi, display):
    """(id, name) of every keyboard device beside the core one."""
    count = ctypes.c_int()
    devices = xi.XListInputDevices(display, ctypes.byref(count))
    found = [(devices[i].id, devices[i].name.decode()) for i in range(count.value)
             if devices[i].use == IS_X_EXTENSION_KEYBOARD]
    xi.XFreeDeviceList(devices)
    return found


class PhysicalKeyboard:
    def __init__(self):
        self.x, self.xi, self.xtst = _libraries()
        self.display = self.x.XOpenDisplay(None)
        assert self.display, "no X display"
        ids = [id_ for id_, name in _keyboards(self.xi, self.display) if name == "Xvfb keyboard"]
        assert ids, "no \"Xvfb keyboard\" device"
        self.device = self.xi.XOpenDevice(self.display, ids[0])

    def _send(self, key, press):
        code = self.x.XKeysymToKeycode(self.display, self.x.XStringToKeysym(key.encode()))
        self.xtst.XTestFakeDeviceKeyEvent(self.display, self.device, code, int(press), None, 0, 0)
        self.x.XSync(self.display, 0)

    def press(self, *keys):
        for key in keys:
            self._send(key, True)

    def release(self, *keys):
        for key in keys:
            self._send(key, False)

    def keys_down_on_every_keyboard(self):
        """["device: key", ...] for every key down on every keyboard device."""
        down = []
        for id_, name in _keyboards(self.xi, self.display):
            device = self.xi.XOpenDevice(self.display, id_)
            state = self.xi.XQueryDeviceState(self.display, device)
            address = state.contents.data
            for _ in range(state.contents.num_classes):
                keys = _KeyState.from_address(address)
                if keys.c_class == KEY_CLASS:
                    for code in range(8, 256):
                        if keys.keys[code // 8] & (1 << (code % 8)):
                            sym = self.x.XkbKeycodeToKeysym(self.display, code, 0, 0)
                            label = self.x.XKeysymToString(sym) or b"?"
                            down.append(f"{name}: {label.decode()}")
                address += keys.length
            self.xi.XFreeDeviceState(state)
            self.xi.XCloseDevice(self.display, device)
        return down

    def close(self):
        if self.display:
            self.xi.XCloseDevice(self.display, self.device)
            self.x.XCloseDisplay(self.display)
            self.display = None
