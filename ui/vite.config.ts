import { defineConfig } from 'vitest/config';

// The program embeds exactly what this build writes: index.html, one script, one stylesheet and
// the two images of public/. Everything must therefore land in one script and one stylesheet,
// with no preload helper files and no images pulled out of the sources.
export default defineConfig({
  base: '/',
  esbuild: { jsx: 'automatic' },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: 'es2020',
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    sourcemap: false,
    reportCompressedSize: false,
    rollupOptions: {
      output: { inlineDynamicImports: true },
    },
  },
  server: { port: 5173, strictPort: true },
  test: {
    environment: 'node',
    include: ['src/**/*.test.ts'],
    // The suite runs beside the page and end-to-end tests; a test's time there says nothing about
    // its outcome, so the limit only catches a test that never ends.
    testTimeout: 60_000,
  },
});
