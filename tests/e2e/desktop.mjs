// What the desktop sees of the program, read the way a panel, a dock or a
// notification daemon would: on the session bus and on the X display.
import { execFileSync, spawn } from 'node:child_process';
import { readFileSync, existsSync } from 'node:fs';
import { join } from 'node:path';

import { waitFor } from './driver.mjs';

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

// The main window when it is shown (the legacy tray's icon has the same name).
export const mainWindow = () => visibleWindows().find((w) => w.name === 'Velna' && w.width >= 380);

// Whether the window asks for attention: the urgency bit of its WM_HINTS.
export function urgent(id) {
  const out = execFileSync('xprop', ['-id', id, '-notype', '-f', 'WM_HINTS', '32i', ' $0\n', 'WM_HINTS']).toString();
  return (Number(/WM_HINTS (\d+)/.exec(out)[1]) & 256) !== 0;
}
