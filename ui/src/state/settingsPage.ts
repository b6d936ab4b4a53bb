// What the settings page shows that a table test can check: short folder names, counted texts,
// the feed's token and the phone page's address, the version line's platform.
import { t } from './i18n'

export const HOURS = [7, 8, 9, 10, 12, 14, 18, 20] as const

/** The reminder hour the setting holds (9 when missing or unreadable). */
export function notifyHour(setting: string | undefined): number {
  const n = Number(setting)
  return setting !== undefined && setting.trim() !== '' && Number.isInteger(n) ? n : 9
}

const ICLOUD = 'Mobile Documents/com~apple~CloudDocs'

/** A folder as the household card shows it: iCloud named, long paths cut to their last three parts. */
export function shortFolder(path: string): string {
  let p = path
  const at = p.indexOf(ICLOUD)
  if (at >= 0) p = 'iCloud Drive' + p.slice(at + ICLOUD.length)
  const parts = p.split(/[\\/]+/).filter((x) => x !== '')
  return parts.length > 3 ? `…/${parts.slice(-3).join('/')}` : p
}

/** The toast of a household sync: title and body. */
export function syncToast(counts: { added?: number; updated?: number; deleted?: number }): { title: string; body: string } {
  const n = (counts.added ?? 0) + (counts.updated ?? 0) + (counts.deleted ?? 0)
  const title = n > 1 ? t('{n} changements reçus', { n }) : n === 1 ? t('1 changement reçu') : t('Tout est à jour')
  const body = n > 0 ? t('Les échéances du foyer ont été mises à jour.') : t('Aucun changement des autres ordinateurs.')
  return { title, body }
}

export function restoredBody(n: number): string {
  return n > 1 ? t('{n} échéances récupérées.', { n }) : t('{n} échéance récupérée.', { n })
}

/** The 32 lowercase hex characters after "calendar/" in the feed address, or null. */
export function feedToken(url: string | null | undefined): string | null {
  const m = /calendar\/([0-9a-f]{32})(?![0-9a-f])/.exec(url ?? '')
  return m?.[1] ?? null
}

/** The phone page the QR code leads to, on the maker's site. */
export function phonePageAddress(serverUrl: string, token: string, lang: string): string {
  return `${serverUrl.replace(/\/+$/, '')}/agenda/${token}?lang=${lang}`
}

/** The domain name the consent and the disabling toast name. */
export function serverDomain(serverUrl: string): string {
  try {
    return new URL(serverUrl).host
  } catch {
    return serverUrl
  }
}

/** The platform on the version line. */
export function platformLabel(kind: string): string {
  return kind === 'portable' ? t('Linux (portable)') : 'Linux'
}

/** The lines of the reset dialog about what goes. */
export function resetLines(active: number, history: number): string[] {
  return [
    active > 1 ? t('vos {n} échéances en cours et leurs photos', { n: active }) : t('votre échéance en cours et sa photo'),
    history > 1 ? t('votre historique ({n} éléments)', { n: history }) : t('votre historique ({n} élément)', { n: history }),
    t('• vos préférences (prénom, heure des rappels…)'),
  ]
}
