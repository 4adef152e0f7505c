import { defineConfig } from 'vite'

export default defineConfig({
  // The shell serves the page from its own URI scheme, so every asset address is relative.
  base: './',
  build: { outDir: 'dist', emptyOutDir: true },
})
