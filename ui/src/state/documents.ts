// Sizes, kinds and data of attached documents, shared by the sheet's list, the pending list and the preview.
import { locale, t } from './i18n'
import type { Attachment } from './types'

export const MAX_DOCUMENT_BYTES = 20_971_520
export const MAX_PENDING_DOCUMENTS = 20
/** Images above this size get no thumbnail: fetching them only to shrink them is not worth it. */
export const THUMBNAIL_LIMIT_BYTES = 12_582_912
export const MAX_THUMBNAILS = 12
/** A text preview shows at most this many bytes. */
export const TEXT_PREVIEW_BYTES = 300_000

const MIB = 1_048_576

/** "12 Ko", "1,5 Mo" in the interface locale. */
export function sizeLabel(bytes: number): string {
  if (bytes < MIB) return `${Math.max(1, Math.round(bytes / 1024))}${t(' Ko')}`
  const mb = new Intl.NumberFormat(locale(), { maximumFractionDigits: 1 }).format(bytes / MIB)
  return `${mb}${t(' Mo')}`
}

export type PreviewKind = 'image' | 'pdf' | 'text' | 'other'

const IMAGE_EXT = new Set(['jpg', 'jpeg', 'png', 'gif', 'webp', 'heic', 'heif', 'bmp', 'svg'])
const TEXT_EXT = new Set(['txt', 'csv', 'md', 'json', 'log', 'xml', 'ics', 'tsv'])

function extension(name: string): string {
  const dot = name.lastIndexOf('.')
  return dot < 0 ? '' : name.slice(dot + 1).toLowerCase()
}

/** How a document is previewed, from its media type or, failing that, its extension. */
export function previewKind(name: string, type: string | null | undefined): PreviewKind {
  const mime = (type ?? '').toLowerCase()
  const ext = extension(name)
  if (mime.startsWith('image/') || IMAGE_EXT.has(ext)) return 'image'
  if (mime === 'application/pdf' || ext === 'pdf') return 'pdf'
  if (mime.startsWith('text/') || TEXT_EXT.has(ext)) return 'text'
  return 'other'
}

/** Whether a listed document is an image (for thumbnails and its sign). */
export function isImage(name: string, type: string | null | undefined): boolean {
  return previewKind(name, type) === 'image'
}

/** The media type written in a data URL's header, or the empty text. */
export function dataUrlType(url: string): string {
  const m = /^data:([^;,]*)/.exec(url)
  return m?.[1] ?? ''
}

/** The octets of a data URL (Base64 or percent-encoded). */
export function dataUrlBytes(url: string): Uint8Array<ArrayBuffer> {
  const comma = url.indexOf(',')
  const header = url.slice(0, comma)
  const body = url.slice(comma + 1)
  if (header.endsWith(';base64')) {
    const bin = atob(body)
    const out = new Uint8Array(bin.length)
    for (let i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i)
    return out
  }
  return new TextEncoder().encode(decodeURIComponent(body))
}

/** Reads a file into a data URL, as documents and photos cross to the core. */
export function readDataUrl(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader()
    reader.onload = () => resolve(String(reader.result))
    reader.onerror = () => reject(reader.error ?? new Error('read failed'))
    reader.readAsDataURL(file)
  })
}

const CACHE_ENTRIES = 40
const cached = new Map<string, string>()

/** Cache key of a document: ids come back after a reset, so the stamp and size go with it. */
export function cacheKey(d: Attachment): string {
  return `${d.id}/${d.createdAt}/${d.size}`
}

/** Contents already fetched; the oldest are let go past a few dozen. */
export const attachmentCache = {
  get(id: string): string | undefined {
    return cached.get(id)
  },
  set(id: string, data: string): void {
    cached.delete(id)
    cached.set(id, data)
    while (cached.size > CACHE_ENTRIES) {
      const oldest = cached.keys().next().value
      if (oldest === undefined) break
      cached.delete(oldest)
    }
  },
  delete(id: string): void {
    cached.delete(id)
  },
}
