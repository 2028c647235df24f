// Runs synchronously before the stylesheet and the app, so the very first frame
// already has the right background: a dark desktop must never flash the light
// colour. "velna.theme" holds "light" or "dark"; anything else (usually
// nothing) follows the system. Kept as a plain classic script because the page
// allows no inline scripts.
(function () {
  var colours = { light: '#F8F7F3', dark: '#121419' };
  var choice = null;
  try {
    choice = window.localStorage.getItem('velna.theme');
  } catch (e) {
    // Storage can be unavailable; the system's choice still applies.
  }
  var theme;
  if (choice === 'light' || choice === 'dark') {
    theme = choice;
  } else {
    var prefersDark = typeof window.matchMedia === 'function' &&
      window.matchMedia('(prefers-color-scheme: dark)').matches;
    theme = prefersDark ? 'dark' : 'light';
  }
  var root = document.documentElement;
  root.dataset.theme = theme;
  root.style.colorScheme = theme;
  root.style.backgroundColor = colours[theme];
})();
