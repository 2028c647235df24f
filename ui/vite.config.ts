import react from '@vitejs/plugin-react';
import { defineConfig } from 'vitest/config';
import { refuseInlineScripts } from './build/inline-scripts.ts';
import { soundAssets } from './build/sounds.ts';

// The built files are compiled into the program and served from memory at
// velna-app://localhost/. Its content security policy allows scripts from
// 'self' only (no inline script) and fonts from 'self' only (no data: fonts),
// so nothing may be inlined into index.html or into the styles.
export default defineConfig({
  base: '/',
  plugins: [react(), refuseInlineScripts(), soundAssets()],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsDir: 'assets',
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    sourcemap: false,
  },
  test: {
    environment: 'node',
    include: ['src/**/*.test.ts', 'src/**/*.test.tsx', 'build/**/*.test.ts'],
  },
});
