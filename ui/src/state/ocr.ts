// Reading the text of a photographed document: the native engine first, the page's own Tesseract
// when the native one answers nothing. The page engine's files are served by the interface under /ocr/.
import type { Worker as PageWorker } from 'tesseract.js'
import { isNative } from './bridge'
import { call } from './call'

export const NATIVE_MAX_SIDE = 3000
export const PAGE_MAX_SIDE = 2200
export const NATIVE_QUALITY = 0.92
/** Contrast of the page engine's grey image, in percent. */
export const PAGE_CONTRAST = 125

export const OCR_BASE = '/ocr/'

/** Sizes an image is redrawn at: the longer side at most `max`, never enlarged. */
export function reduced(width: number, height: number, max: number): { width: number; height: number } {
  const longer = Math.max(width, height)
  if (longer <= max) return { width, height }
  const k = max / longer
  return { width: Math.round(width * k), height: Math.round(height * k) }
}

export type Drawable = HTMLImageElement | HTMLVideoElement | HTMLCanvasElement | ImageBitmap

function sizeOf(source: Drawable): { width: number; height: number } {
  if (source instanceof HTMLImageElement) return { width: source.naturalWidth, height: source.naturalHeight }
  if (source instanceof HTMLVideoElement) return { width: source.videoWidth, height: source.videoHeight }
  return { width: source.width, height: source.height }
}

/** Draws a picture turned by `rotation` degrees (0, 90, 180, 270), its longer side at most `max`. */
export function drawTurned(source: Drawable, rotation: number, max: number, canvas = document.createElement('canvas')): HTMLCanvasElement {
  const { width, height } = sizeOf(source)
  const fit = reduced(width, height, max)
  const quarter = rotation === 90 || rotation === 270
  canvas.width = quarter ? fit.height : fit.width
  canvas.height = quarter ? fit.width : fit.height
  const ctx = canvas.getContext('2d')
  if (!ctx) throw new Error('canvas')
  ctx.save()
  ctx.fillStyle = '#fff'
  ctx.fillRect(0, 0, canvas.width, canvas.height)
  ctx.translate(canvas.width / 2, canvas.height / 2)
  ctx.rotate((rotation * Math.PI) / 180)
  ctx.drawImage(source, -fit.width / 2, -fit.height / 2, fit.width, fit.height)
  ctx.restore()
  return canvas
}

/** Grey scale with the contrast raised: what the page engine reads best. */
export function greyContrast(canvas: HTMLCanvasElement, percent = PAGE_CONTRAST): HTMLCanvasElement {
  const ctx = canvas.getContext('2d')
  if (!ctx || canvas.width === 0 || canvas.height === 0) return canvas
  const img = ctx.getImageData(0, 0, canvas.width, canvas.height)
  const px = img.data
  const k = percent / 100
  for (let i = 0; i < px.length; i += 4) {
    const grey = 0.299 * (px[i] ?? 0) + 0.587 * (px[i + 1] ?? 0) + 0.114 * (px[i + 2] ?? 0)
    const v = Math.max(0, Math.min(255, (grey - 128) * k + 128))
    px[i] = v
    px[i + 1] = v
    px[i + 2] = v
  }
  ctx.putImageData(img, 0, 0)
  return canvas
}

/** Decodes an image file. */
export function loadImage(file: Blob): Promise<HTMLImageElement> {
  const url = URL.createObjectURL(file)
  return new Promise<HTMLImageElement>((resolve, reject) => {
    const img = new Image()
    img.onload = () => resolve(img)
    img.onerror = () => reject(new Error('Image illisible'))
    img.src = url
  }).finally(() => URL.revokeObjectURL(url))
}

/** The native engine's text, trimmed; the empty text when it fails or reads nothing. */
export async function nativeText(dataUrl: string): Promise<string> {
  try {
    const text = await call<string>('ocr_image', { data: dataUrl })
    return typeof text === 'string' ? text.trim() : ''
  } catch {
    return ''
  }
}

// The page engine: created once per page life, kept; a failed creation is forgotten.
let engine: Promise<PageWorker> | null = null
let onEngineProgress: ((fraction: number) => void) | null = null

export function pageEngine(): Promise<PageWorker> {
  engine ??= (async () => {
    const { createWorker, OEM } = await import('tesseract.js')
    return createWorker('fra', OEM.LSTM_ONLY, {
      workerPath: `${OCR_BASE}worker.min.js`,
      // A folder: the engine picks the plain or the SIMD build itself.
      corePath: OCR_BASE,
      langPath: OCR_BASE.replace(/\/$/, ''),
      gzip: true,
      cacheMethod: 'none',
      // The worker script is loaded from its own address, not wrapped in a blob.
      workerBlobURL: false,
      logger: (m: { status: string; progress: number }) => {
        if (m.status === 'recognizing text') onEngineProgress?.(m.progress)
      },
      errorHandler: () => {},
    })
  })().catch((e: unknown) => {
    engine = null
    throw e
  })
  return engine
}

/** Reads a picture with the page engine; `progress` follows the recognition from 0 to 1. */
export async function pageText(picture: HTMLCanvasElement | Promise<HTMLCanvasElement>, progress?: (fraction: number) => void): Promise<string> {
  const [worker, canvas] = await Promise.all([pageEngine(), picture])
  onEngineProgress = progress ?? null
  try {
    const { data } = await worker.recognize(canvas)
    return data.text
  } finally {
    onEngineProgress = null
  }
}

/** The text of a photo. `progress` goes from 0 to 100 while it works. */
export async function readText(file: Blob, progress: (n: number) => void = () => {}): Promise<string> {
  progress(0)
  const image = loadImage(file)
  // An unreadable file fails here, whichever engine would have read it.
  await image
  if (isNative()) {
    progress(30)
    const data = drawTurned(await image, 0, NATIVE_MAX_SIDE).toDataURL('image/jpeg', NATIVE_QUALITY)
    const text = await nativeText(data)
    if (text !== '') {
      progress(100)
      return text
    }
  }
  const picture = image.then((img) => greyContrast(drawTurned(img, 0, PAGE_MAX_SIDE)))
  const text = await pageText(picture, (f) => progress(Math.round(f * 100)))
  progress(100)
  return text
}
