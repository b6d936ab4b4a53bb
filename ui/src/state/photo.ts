// The photo of an item is kept as a JPEG no larger than needed to read an invoice.
import { fitWithin } from './fields'

export const PHOTO_MAX_SIDE = 1800
export const PHOTO_QUALITY = 0.86

export class UnreadableImage extends Error {}

function decode(file: Blob): Promise<HTMLImageElement> {
  const url = URL.createObjectURL(file)
  return new Promise<HTMLImageElement>((resolve, reject) => {
    const img = new Image()
    img.onload = () => resolve(img)
    img.onerror = () => reject(new UnreadableImage())
    img.src = url
  }).finally(() => URL.revokeObjectURL(url))
}

/** How far the reading has come, from 0 to 1. */
export type PhotoProgress = (done: number) => void

// Shares of the whole: reading the bytes, then decoding, then drawing and encoding.
const READ_SHARE = 0.5
const DECODED_AT = 0.8
const DRAWN_AT = 0.9

/** Reads the file's bytes with their progress, so that a large photo from a slow disk shows it. */
function readBytes(file: Blob, progress: PhotoProgress): Promise<Blob> {
  if (typeof FileReader === 'undefined') return Promise.resolve(file)
  return new Promise<Blob>((resolve, reject) => {
    const reader = new FileReader()
    reader.onprogress = (ev) => {
      if (ev.lengthComputable && ev.total > 0) progress((READ_SHARE * ev.loaded) / ev.total)
    }
    reader.onload = () => {
      progress(READ_SHARE)
      resolve(new Blob([reader.result as ArrayBuffer], { type: file.type }))
    }
    reader.onerror = () => reject(new UnreadableImage())
    reader.readAsArrayBuffer(file)
  })
}

/** Lets the page draw the progress before a step that holds the page's thread. */
function letItShow(): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, 0))
}

/**
 * Decodes an image file and redraws it as a JPEG data URL, longer side at most 1,800 px; `progress`
 * hears how far it has come.
 */
export async function photoDataUrl(file: Blob, progress: PhotoProgress = () => {}): Promise<string> {
  const bytes = await readBytes(file, progress)
  const img = await decode(bytes)
  // The load only reads the header: the pixels are decoded here, not in the drawing below.
  if (typeof img.decode === 'function') await img.decode().catch(() => {})
  progress(DECODED_AT)
  await letItShow()
  if (!img.naturalWidth || !img.naturalHeight) throw new UnreadableImage()
  const { width, height } = fitWithin(img.naturalWidth, img.naturalHeight, PHOTO_MAX_SIDE)
  const canvas = document.createElement('canvas')
  canvas.width = width
  canvas.height = height
  const ctx = canvas.getContext('2d')
  if (!ctx) throw new UnreadableImage()
  // JPEG has no transparency: paint what was transparent white, as paper.
  ctx.fillStyle = '#fff'
  ctx.fillRect(0, 0, width, height)
  ctx.drawImage(img, 0, 0, width, height)
  progress(DRAWN_AT)
  await letItShow()
  const url = canvas.toDataURL('image/jpeg', PHOTO_QUALITY)
  progress(1)
  return url
}
