// What the desktop sees of the program, read the way a panel, a dock or a
// notification daemon would: on the session bus and on the X display.
import { execFileSync, spawn } from 'node:child_process';
import { readFileSync, existsSync } from 'node:fs';
import { join } from 'node:path';

import { Driver, waitFor } from './driver.mjs';

const TRAY_ITEM = '/org/ayatana/NotificationItem/velna_tray';
const TRAY_MENU = `${TRAY_ITEM}/Menu`;

export function busCall(dest, path, method, ...args) {
  return execFileSync('gdbus', ['call', '--session', '--dest', dest, '--object-path', path, '--method', method, '--', ...args],
    { stdio: ['ignore', 'pipe', 'ignore'] })
    .toString().trim();
}

const hasOwner = (name) =>
  busCall('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus.NameHasOwner', name).includes('true');

// Removes a test home once the program's helper processes have stopped
// writing into it.
export const removeHome = (home) => waitFor(() => {
  try {
    home.remove();
    return true;
  } catch {
    return false;
  }
}, { what: 'the test home to be removed' });

// The program's own connection, found through its single-instance name.
export function programBus() {
  const out = busCall('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus.GetNameOwner',
    'com.dunmarrow.velna.SingleInstance');
  return /'([^']+)'/.exec(out)[1];
}

// The tray menu as the indicator exports it: [{id, label}] with '---' for separators.
export function trayMenu(bus = programBus()) {
  const layout = busCall(bus, TRAY_MENU, 'com.canonical.dbusmenu.GetLayout', '0', '-1', '[]');
  return [...layout.matchAll(/<\((\d+), \{([^}]*)\}, @av \[\]\)>/g)].map(([, id, props]) => ({
    id: Number(id),
    label: props.includes("'type': <'separator'>") ? '---' : /'label': <'([^']*)'>/.exec(props)?.[1],
  }));
}

// Chooses the entry as a panel does when the user clicks it.
export function chooseTrayEntry(label, bus = programBus()) {
  const entry = trayMenu(bus).find((e) => e.label === label);
  if (!entry) throw new Error(`no tray entry "${label}"`);
  busCall(bus, TRAY_MENU, 'com.canonical.dbusmenu.Event', String(entry.id), 'clicked', '<0>', '0');
}

export function trayTitle(bus = programBus()) {
  const out = busCall(bus, TRAY_ITEM, 'org.freedesktop.DBus.Properties.Get', 'org.kde.StatusNotifierItem', 'Title');
  return /<'([^']*)'>/.exec(out)[1];
}

// Records the bus messages that match a dbus-monitor rule.
export function watchBus(rule) {
  const monitor = spawn('dbus-monitor', ['--session', rule], { stdio: ['ignore', 'pipe', 'ignore'] });
  monitor.text = '';
  monitor.stdout.on('data', (chunk) => (monitor.text += chunk));
  return monitor;
}

// The launcher-entry updates seen so far: [[appUri, count, visible]].
export function badgeUpdates(monitor) {
  return [...monitor.text.matchAll(/member=Update\n\s+string "([^"]+)"[\s\S]*?int64 (\d+)[\s\S]*?boolean (true|false)/g)]
    .map(([, uri, count, visible]) => [uri, Number(count), visible === 'true']);
}

// A notification daemon on the bus that logs each call it gets. It reads
// markup in bodies, like most desktops' daemons.
export async function mockNotifications(dir) {
  const log = join(dir, 'notifications.log');
  const daemon = spawn('/usr/bin/python3', ['-m', 'dbusmock', '--template', 'notification_daemon', '-l', log],
    { stdio: 'ignore' });
  await waitFor(() => hasOwner('org.freedesktop.Notifications'), { what: 'the notification daemon' });
  return {
    calls: () => (existsSync(log) ? readFileSync(log, 'utf8').trim().split('\n').filter(Boolean) : [])
      .map((line) => line.replace(/^[\d.]+ /, '')),
    stop: () => new Promise((done) => {
      daemon.once('exit', done);
      daemon.kill();
    }),
  };
}

const xdotool = (...args) => execFileSync('xdotool', args, { stdio: ['ignore', 'pipe', 'ignore'] }).toString().trim();

// The mapped windows on the display: [{id, name, x, y, width, height}].
// Windows that go away while they are read are left out.
export function visibleWindows() {
  let ids = [];
  try {
    ids = xdotool('search', '--onlyvisible', '--name', '.*').split('\n').filter(Boolean);
  } catch {
    return [];  // xdotool exits 1 when nothing matches
  }
  return ids.flatMap((id) => {
    try {
      const geometry = xdotool('getwindowgeometry', '--shell', id);
      const field = (name) => Number(new RegExp(`${name}=(-?\\d+)`).exec(geometry)[1]);
      return [{ id, name: xdotool('getwindowname', id), x: field('X'), y: field('Y'), width: field('WIDTH'),
        height: field('HEIGHT') }];
    } catch {
      return [];
    }
  });
}

// Asks a window to close, as a window manager's close button does: the
// WM_DELETE_WINDOW message of ICCCM (the bare display has no manager, and
// this xdotool cannot send it).
const CLOSE_WINDOW = `
import ctypes, sys
x = ctypes.CDLL('libX11.so.6')
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x.XFlush.argtypes = [ctypes.c_void_p]
class ClientMessage(ctypes.Structure):
    _fields_ = [('type', ctypes.c_int), ('serial', ctypes.c_ulong), ('send_event', ctypes.c_int),
                ('display', ctypes.c_void_p), ('window', ctypes.c_ulong), ('message_type', ctypes.c_ulong),
                ('format', ctypes.c_int), ('data', ctypes.c_long * 5)]
class Event(ctypes.Union):
    _fields_ = [('xclient', ClientMessage), ('pad', ctypes.c_long * 24)]
display = x.XOpenDisplay(None)
window = int(sys.argv[1])
event = Event()
event.xclient.type = 33  # ClientMessage
event.xclient.window = window
event.xclient.message_type = x.XInternAtom(display, b'WM_PROTOCOLS', 0)
event.xclient.format = 32
event.xclient.data[0] = x.XInternAtom(display, b'WM_DELETE_WINDOW', 0)
x.XSendEvent(display, window, 0, 0, ctypes.byref(event))
x.XFlush(display)
`;

export function closeWindow(id) {
  execFileSync('/usr/bin/python3', ['-c', CLOSE_WINDOW, String(id)]);
}

// The main window when it is shown (the legacy tray's icon has the same name).
export const mainWindow = () => visibleWindows().find((w) => w.name === 'Velna' && w.width >= 380);

// Whether the window asks for attention: the urgency bit of its WM_HINTS.
export function urgent(id) {
  const out = execFileSync('xprop', ['-id', id, '-notype', '-f', 'WM_HINTS', '32i', ' $0\n', 'WM_HINTS']).toString();
  return (Number(/WM_HINTS (\d+)/.exec(out)[1]) & 256) !== 0;
}


// The windows on the display, by id.
export const windowIds = () => new Set(visibleWindows().map((w) => w.id));

// Presses `keys` in the save dialog, the first new window of some size.
export async function answerDialog(shown, keys, screenshot) {
  let id;
  try {
    ({ id } = await waitFor(() => visibleWindows().find((w) => !shown.has(w.id) && w.width > 1),
      { what: 'the save dialog' }));
    xdotool('windowfocus', '--sync', id);
    for (const step of keys) xdotool(...step);
    await waitFor(() => !windowIds().has(id), { what: 'the dialog to close' });
  } catch (failure) {
    Driver.captureDisplay(screenshot);
    throw failure;
  }
}

// Types a whole path over the preset name; the dialog takes a path there.
export const chooseFile = (shown, path) =>
  answerDialog(shown, [['key', 'ctrl+a'], ['type', '--delay', '20', path], ['key', 'Return']], 'saves-choose.png');
