// Custody planner: from a rhythm and an exchange day to the weekly series to save.
import { addDays, daysBetween, weekday } from './dates'
import { t } from './i18n'
import type { Theme } from './types'

export type Rhythm = 'semaine' | 'weekend' | 'weekend-mercredi' | 'mercredi' | 'perso'

export const RHYTHMS: ReadonlyArray<{ id: Rhythm; label: string; help: string }> = [
  { id: 'semaine', label: 'Une semaine sur deux', help: 'Les enfants changent de maison chaque semaine.' },
  { id: 'weekend', label: 'Un week-end sur deux', help: 'Du vendredi au dimanche, toutes les deux semaines.' },
  { id: 'weekend-mercredi', label: 'Un week-end sur deux + le mercredi', help: 'Le week-end en alternance, et chaque mercredi après-midi.' },
  { id: 'mercredi', label: 'Chaque mercredi', help: 'Un jour par semaine, toujours le même.' },
  { id: 'perso', label: 'Autre rythme', help: 'Choisissez l’écart et la durée.' },
]

export const QUESTIONS: Readonly<Record<Rhythm, string>> = {
  semaine: 'Quand a lieu le prochain échange ?',
  weekend: 'Quel est votre prochain week-end avec les enfants ?',
  'weekend-mercredi': 'Quel est votre prochain week-end avec les enfants ?',
  mercredi: 'À partir de quelle semaine ?',
  perso: 'Quel est le premier jour chez vous ?',
}

export interface Planner {
  rhythm: Rhythm
  arriving: boolean
  kids: string
  other: string
  showOther: boolean
  everyWeeks: number
  lengthDays: number
}

export function initialPlanner(): Planner {
  return { rhythm: 'semaine', arriving: true, kids: '', other: '', showOther: true, everyWeeks: 2, lengthDays: 7 }
}

export interface Period {
  title: string
  start: string
  end: string | null
  weeks: number
  mine: boolean
}

/** First Wednesday on or after a day. */
export function wednesdayFrom(day: string): string {
  return addDays(day, (3 - weekday(day) + 7) % 7)
}

/** The day the periods hang on, or null without an answer. */
export function anchorDay(rhythm: Rhythm, answer: string | null | undefined): string | null {
  if (!answer) return null
  if (rhythm === 'weekend' || rhythm === 'weekend-mercredi') {
    const w = weekday(answer)
    if (w === 6) return addDays(answer, -1)
    if (w === 0) return addDays(answer, -2)
    return addDays(answer, 5 - w)
  }
  if (rhythm === 'mercredi') return wednesdayFrom(answer)
  return answer
}

export function kidsName(p: Planner): string {
  return p.kids.trim() || t('Les enfants')
}

export function atOther(p: Planner): string {
  const name = p.other.trim()
  return name ? t('chez {name}', { name }) : t('chez l’autre parent')
}

/** Longest stay of the free rhythm: one day short of its cycle. */
export function maxLength(everyWeeks: number): number {
  return Math.max(1, 7 * everyWeeks - 1)
}

/** The series to save, home periods first. */
export function periods(p: Planner, anchor: string | null, today: string): Period[] {
  if (!anchor) return []
  const kids = kidsName(p)
  const home = t('{kids} chez moi', { kids })
  const weekend = (): Period => ({ title: t('{kids} chez moi (week-end)', { kids }), start: anchor, end: addDays(anchor, 2), weeks: 2, mine: true })
  const wednesday = (start: string): Period => ({ title: t('{kids} chez moi (mercredi)', { kids }), start, end: null, weeks: 1, mine: true })
  switch (p.rhythm) {
    case 'semaine': {
      const mine = p.arriving ? anchor : addDays(anchor, 7)
      const list: Period[] = [{ title: home, start: mine, end: addDays(mine, 6), weeks: 2, mine: true }]
      if (p.showOther) {
        const theirs = p.arriving ? addDays(anchor, 7) : anchor
        list.push({ title: `${kids} ${atOther(p)}`, start: theirs, end: addDays(theirs, 6), weeks: 2, mine: false })
      }
      return list
    }
    case 'weekend':
      return [weekend()]
    case 'weekend-mercredi':
      return [weekend(), wednesday(wednesdayFrom(today))]
    case 'mercredi':
      return [wednesday(anchor)]
    case 'perso': {
      const e = p.everyWeeks
      const d = Math.min(Math.max(1, p.lengthDays), 7 * e - 1)
      return [{ title: home, start: anchor, end: d > 1 ? addDays(anchor, d - 1) : null, weeks: e, mine: true }]
    }
  }
}

/** Whether a day falls in one of a period's stays. */
export function inPeriod(day: string, p: Period): boolean {
  if (day < p.start) return false
  const n = daysBetween(p.start, p.end ?? p.start)
  const cycle = 7 * p.weeks
  const cycleStart = addDays(p.start, Math.floor(daysBetween(p.start, day) / cycle) * cycle)
  return day >= cycleStart && day <= addDays(cycleStart, n)
}

export type DayMark = 'mine' | 'other' | 'none'

export function markOf(day: string, list: readonly Period[]): DayMark {
  if (list.some((p) => p.mine && inPeriod(day, p))) return 'mine'
  if (list.some((p) => !p.mine && inPeriod(day, p))) return 'other'
  return 'none'
}

/** The preview's 56 days from the Monday of the anchor's (else the answer's, else today's) week. */
export function previewDays(anchor: string | null, answer: string | null, today: string): string[] {
  const base = anchor ?? answer ?? today
  const monday = addDays(base, -((weekday(base) + 6) % 7))
  return Array.from({ length: 56 }, (_, i) => addDays(monday, i))
}

/** The month a preview day opens, 1-12: its first day and the preview's first day; else null. */
export function monthOpened(days: readonly string[], i: number): number | null {
  const d = days[i]
  if (!d) return null
  return i === 0 || d.endsWith('-01') ? Number(d.slice(5, 7)) : null
}

export const CUSTODY_THEME = { name: 'Garde des enfants', color: '#7fc8a9', icon: 'Users' } as const

/** The theme the series get: the chosen one, else an existing "garde" theme, else null (one is to be created). */
export function custodyTheme(chosen: string | null, themes: readonly Theme[]): Theme | null {
  const picked = chosen ? themes.find((x) => x.id === chosen) : undefined
  if (picked) return picked
  return themes.find((x) => x.name.toLowerCase().includes('garde')) ?? null
}
