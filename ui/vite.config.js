import { defineConfig } from 'vite'
import vue from '@vitejs/plugin-vue'
import tailwindcss from '@tailwindcss/vite'
import { fileURLToPath } from 'node:url'
import { faviconFromPng } from './build/favicon.js'
import { classicScripts } from './build/classicScripts.js'

const applicationIcon = fileURLToPath(new URL('../resources/profile.png', import.meta.url))

export default defineConfig({
  // The shell serves the page from its own URI scheme, so every asset address is relative.
  base: './',
  plugins: [vue(), tailwindcss(), faviconFromPng(applicationIcon), classicScripts()],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // The drawings are small SVG files: keep them inside the script so the page needs no
    // image/svg+xml responses from the shell.
    assetsInlineLimit: (file) => (file.endsWith('.svg') ? true : undefined),
    // One classic script: no module loading, no preload helper.
    modulePreload: false,
    rolldownOptions: {
      output: { format: 'iife', codeSplitting: false },
    },
  },
  test: {
    environment: 'happy-dom',
    include: ['tests/**/*.test.js'],
    setupFiles: ['tests/setup.js'],
    restoreMocks: true,
  },
})
