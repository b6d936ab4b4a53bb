// The update banner's texts: release notes as headings and bullets, download progress.
import { t, locale } from './i18n'

export type NoteLine = { heading: true; text: string } | { heading: false; text: string }

export function noteLines(notes: string | null | undefined): NoteLine[] {
  return (notes ?? '')
    .split(/\r?\n/)
    .map((l) => l.trim())
    .filter((l) => l !== '')
    .map((l) => (l.startsWith('## ') ? { heading: true, text: l.slice(3).trim() } : { heading: false, text: `• ${l.replace(/^[-*]\s*/, '')}` }))
}

export function progressPercent(got: number, total: number): number {
  return total > 0 ? Math.round((got / total) * 100) : 0
}

function megabytes(bytes: number): string {
  return new Intl.NumberFormat(locale(), { maximumFractionDigits: 1 }).format(bytes / 1_048_576)
}

export function progressText(got: number, total: number): string {
  const head = t('Téléchargement… {n} %', { n: progressPercent(got, total) })
  if (!(total > 0)) return head
  return `${head} · ${megabytes(got)} / ${megabytes(total)} ${t('Mo')}`
}
