// The line under an entry's title in the day panel and the hover card.
import type { CalEntry } from '../../state/agenda'
import { daysLeft } from '../../state/dates'
import { relativeLabel } from '../../state/format'
import { t } from '../../state/i18n'

export function entryLabel(e: CalEntry, today: string): string {
  if (e.sort === 'regle') return t('Réglé')
  if (e.note) return e.note
  if (e.sort === 'prevision') return t('Prochaine fois')
  return relativeLabel(daysLeft(e.date, today))
}
