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

/** Decodes an image file and redraws it as a JPEG data URL, longer side at most 1,800 px. */
export async function photoDataUrl(file: Blob): Promise<string> {
  const img = await decode(file)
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
  return canvas.toDataURL('image/jpeg', PHOTO_QUALITY)
}
