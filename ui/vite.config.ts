import { readFileSync } from 'node:fs'
import { createRequire } from 'node:module'
import { dirname, join } from 'node:path'
import { defineConfig, type Plugin } from 'vitest/config'
import vue from '@vitejs/plugin-vue'

const require = createRequire(import.meta.url)
const packageDir = (name: string) => dirname(require.resolve(`${name}/package.json`))

/**
 * The page's OCR engine, served by the interface itself under /ocr/: the worker script, the
 * engine builds it chooses from (plain, SIMD, relaxed SIMD; recognition only) and the French data.
 */
export const OCR_FILES: Record<string, string> = {
  'worker.min.js': join(packageDir('tesseract.js'), 'dist/worker.min.js'),
  'tesseract-core-lstm.wasm.js': join(packageDir('tesseract.js-core'), 'tesseract-core-lstm.wasm.js'),
  'tesseract-core-simd-lstm.wasm.js': join(packageDir('tesseract.js-core'), 'tesseract-core-simd-lstm.wasm.js'),
  'tesseract-core-relaxedsimd-lstm.wasm.js': join(packageDir('tesseract.js-core'), 'tesseract-core-relaxedsimd-lstm.wasm.js'),
  'fra.traineddata.gz': join(packageDir('@tesseract.js-data/fra'), '4.0.0_best_int/fra.traineddata.gz'),
}

function ocrFiles(): Plugin {
  return {
    name: 'remdex-ocr-files',
    configureServer(server) {
      server.middlewares.use((req, res, next) => {
        const name = req.url?.startsWith('/ocr/') ? req.url.slice(5).split('?')[0] : undefined
        const file = name ? OCR_FILES[name] : undefined
        if (!file) return next()
        res.setHeader('Content-Type', name?.endsWith('.gz') ? 'application/gzip' : 'text/javascript')
        res.end(readFileSync(file))
      })
    },
    generateBundle() {
      for (const [name, file] of Object.entries(OCR_FILES)) {
        this.emitFile({ type: 'asset', fileName: `ocr/${name}`, source: readFileSync(file) })
      }
    },
  }
}

export default defineConfig({
  base: '/',
  plugins: [vue(), ocrFiles()],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // Fonts stay separate files: the page policy allows font-src 'self' and data:, either works.
    assetsInlineLimit: 0,
    // The window's web view fetched a lazy file twice (once for the preload link, once for the
    // import). Its files come from the program's memory: the import fetching what it needs is as quick.
    modulePreload: false,
  },
  test: {
    environment: 'jsdom',
    include: ['tests/unit/**/*.test.ts', 'tests/components/**/*.test.ts'],
    env: { TZ: 'Europe/Brussels' },
    setupFiles: ['tests/unit/setup.ts'],
  },
})
