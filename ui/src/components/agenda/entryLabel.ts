// The line under an entry's title in the day panel and the hover card.
import type { CalEntry } from '../../state/agenda'
import { daysLeft } from '../../state/dates'
import { agendaPhase, relativeLabel } from '../../state/format'
import { t } from '../../state/i18n'
import { isAgenda } from '../../state/types'

export function entryLabel(e: CalEntry, today: string): string {
  if (e.external) {
    const when = e.note ?? agendaPhase({ dueDate: e.date, endDate: null }, today).label
    return e.external.calendar ? `${when} · ${e.external.calendar}` : when
  }
  if (e.sort === 'regle') return t('Réglé')
  if (e.note) return e.note
  if (e.sort === 'prevision') return t('Prochaine fois')
  // An agenda entry is never late: a past one is over, as the list and the sheet say.
  if (e.source && isAgenda(e.source)) return agendaPhase({ dueDate: e.date, endDate: null }, today).label
  return relativeLabel(daysLeft(e.date, today))
}
