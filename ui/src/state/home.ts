// What the home page says, from the store's lists.
import { t } from './i18n'
import type { Deadline } from './types'

export function statusSentence(counts: { active: number; overdue: number; within30: number }): string {
  if (counts.active === 0) return t('Ajoutez votre première date : Remdex s’occupe du reste.')
  if (counts.overdue === 1) return t('Une échéance est dépassée : jetons-y un œil ensemble.')
  if (counts.overdue > 1) return t('{n} échéances sont dépassées : jetons-y un œil ensemble.', { n: counts.overdue })
  if (counts.within30 === 1) return t('Une échéance arrive dans les 30 prochains jours.')
  if (counts.within30 > 1) return t('{n} échéances arrivent dans les 30 prochains jours.', { n: counts.within30 })
  return t('Tout est en ordre. Profitez, Remdex veille.')
}

/** The six items after `next`: agenda entries before it stay, `next` itself never repeats. */
export function ensuite(active: readonly Deadline[], next: Deadline | null, count = 6): Deadline[] {
  const out: Deadline[] = []
  for (const d of active) {
    if (out.length >= count) break
    if (next && d.id === next.id) continue
    out.push(d)
  }
  return out
}

/** The word under the hero's count of days. */
export function daysWord(days: number): string {
  if (days < 0) return t('de retard')
  return Math.abs(days) <= 1 ? t('jour') : t('jours')
}

/** The clock drawing's hands at that time, in degrees from twelve o'clock. */
export function handAngles(at: Date): { hours: number; minutes: number } {
  const m = at.getMinutes()
  return { hours: (at.getHours() % 12) * 30 + m / 2, minutes: m * 6 }
}
