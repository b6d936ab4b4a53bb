// @vitest-environment node
import { readFileSync } from 'node:fs'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { applyLang, type Lang } from '../../src/state/i18n'
import {
  agendaPhase,
  dayMonth,
  eur,
  formatLong,
  formatRange,
  formatShort,
  formatWeekday,
  greeting,
  heureFr,
  monthYear,
  offsetLabel,
  parseAmount,
  relativeLabel,
  dayCount,
  spanDays,
  weekdaysShort,
  weeklyLabel,
} from '../../src/state/format'

beforeEach(() => applyLang('fr'))
afterEach(() => {
  applyLang('fr')
  vi.useRealTimers()
})

function inLang<T>(l: Lang, f: () => T): T {
  applyLang(l)
  return f()
}

describe('relativeLabel', () => {
  it.each([
    [-5, 'En retard de 5 jours', '5 days overdue', '5 dagen te laat'],
    [-2, 'En retard de 2 jours', '2 days overdue', '2 dagen te laat'],
    [-1, 'En retard depuis hier', 'Overdue since yesterday', 'Te laat sinds gisteren'],
    [0, "Aujourd'hui", 'Today', 'Vandaag'],
    [1, 'Demain', 'Tomorrow', 'Morgen'],
    [2, 'Dans 2 jours', 'In 2 days', 'Over 2 dagen'],
    [29, 'Dans 29 jours', 'In 29 days', 'Over 29 dagen'],
    [30, 'Dans un mois', 'In a month', 'Over een maand'],
    [59, 'Dans un mois', 'In a month', 'Over een maand'],
    [60, 'Dans 2 mois', 'In 2 months', 'Over 2 maanden'],
    // 76 ÷ 30.4 = 2.5 rounds up
    [76, 'Dans 3 mois', 'In 3 months', 'Over 3 maanden'],
    // Twelve months are a year.
    [349, 'Dans 11 mois', 'In 11 months', 'Over 11 maanden'],
    [364, 'Dans 1 an', 'In 1 year', 'Over 1 jaar'],
    [365, 'Dans 1 an', 'In 1 year', 'Over 1 jaar'],
    [400, 'Dans 1 an et 1 mois', 'In 1 year and 1 month', 'Over 1 jaar en 1 maand'],
    [715, 'Dans 2 ans', 'In 2 years', 'Over 2 jaar'],
    [729, 'Dans 2 ans', 'In 2 years', 'Over 2 jaar'],
    [760, 'Dans 2 ans et 1 mois', 'In 2 years and 1 month', 'Over 2 jaar en 1 maand'],
    [800, 'Dans 2 ans et 2 mois', 'In 2 years and 2 months', 'Over 2 jaar en 2 maanden'],
    [730, 'Dans 2 ans', 'In 2 years', 'Over 2 jaar'],
    [1080, 'Dans 3 ans', 'In 3 years', 'Over 3 jaar'],
    [1200, 'Dans 3 ans', 'In 3 years', 'Over 3 jaar'],
  ])('%i days', (days, fr, en, nl) => {
    expect(inLang('fr', () => relativeLabel(days))).toBe(fr)
    expect(inLang('en', () => relativeLabel(days))).toBe(en)
    expect(inLang('nl', () => relativeLabel(days))).toBe(nl)
  })
})

// The ring, the heading beside it, the rows and the cards all read this one count.
describe('dayCount', () => {
  const TODAY = '2026-03-10'
  it.each<[string, { dueDate: string; status?: string; completedAt?: string | null }, [number, string, string, string, string]]>([
    // A sheet once read "24 jours" in its ring while its heading said "En retard de 25 jours".
    ['late by 25 days', { dueDate: '2026-02-13' }, [-25, '25', 'jours', 'En retard de 25 jours', 'overdue']],
    ['late since yesterday', { dueDate: '2026-03-09' }, [-1, '1', 'jour', 'En retard depuis hier', 'overdue']],
    ['due today', { dueDate: '2026-03-10' }, [0, '0', 'jour', "Aujourd'hui", 'urgent']],
    ['across the change to summer time', { dueDate: '2026-04-03' }, [24, '24', 'jours', 'Dans 24 jours', 'soon']],
    ['across the turn of the year', { dueDate: '2027-01-01' }, [297, '297', 'jours', 'Dans 10 mois', 'calm']],
    ['settled, whatever its date', { dueDate: '2026-04-03', status: 'done', completedAt: '2026-03-08T18:20:00' }, [0, '', 'Réglé', 'Réglé le 8 mars 2026', 'settled']],
    ['settled without a stamp', { dueDate: '2026-04-03', status: 'done', completedAt: null }, [0, '', 'Réglé', 'Réglé', 'settled']],
  ])('%s', (_name, item, [days, number, unit, label, tone]) => {
    expect(inLang('fr', () => dayCount(item, TODAY))).toEqual({ days, number, unit, label, tone })
  })

  it('says the same in English and Dutch', () => {
    expect(inLang('en', () => dayCount({ dueDate: '2026-02-13' }, TODAY).label)).toBe('25 days overdue')
    expect(inLang('nl', () => dayCount({ dueDate: '2026-04-03', status: 'done', completedAt: '2026-03-08' }, TODAY).label)).toBe('Geregeld op 8 mrt. 2026')
  })
})

describe('relativeLabel over its whole range', () => {
  // A reference written apart from the code, as ranges of days with their three labels.
  const RANGES = JSON.parse(readFileSync(new URL('./fixtures/relative_labels.json', import.meta.url), 'utf8')) as Array<{ from: number; to: number; labels: [string, string, string] }>

  it('the reference covers every day from 0 to 4,000 once', () => {
    expect(RANGES[0]?.from).toBe(0)
    expect(RANGES.at(-1)?.to).toBe(4000)
    RANGES.forEach((r, i) => i > 0 && expect(r.from).toBe(RANGES[i - 1]!.to + 1))
  })

  it.each([['fr', 0], ['en', 1], ['nl', 2]] as const)('every day count reads as the reference in %s', (l, col) => {
    applyLang(l)
    const wrong: string[] = []
    for (const r of RANGES) {
      for (let days = r.from; days <= r.to; days++) {
        const got = relativeLabel(days)
        if (got !== r.labels[col]) wrong.push(`${days}: ${got} ≠ ${r.labels[col]}`)
      }
    }
    expect(wrong.slice(0, 10)).toEqual([])
  })
})

describe('offsetLabel', () => {
  it.each([
    [0, 'le jour même', 'on the day', 'op de dag zelf'],
    [1, 'la veille', 'the day before', 'de dag ervoor'],
    [7, '1 semaine avant', '1 week before', '1 week vooraf'],
    [14, '2 semaines avant', '2 weeks before', '2 weken vooraf'],
    [30, '1 mois avant', '1 month before', '1 maand vooraf'],
    [60, '2 mois avant', '2 months before', '2 maanden vooraf'],
    [180, '6 mois avant', '6 months before', '6 maanden vooraf'],
    [45, '45 jours avant', '45 days before', '45 dagen vooraf'],
    [3, '3 jours avant', '3 days before', '3 dagen vooraf'],
  ])('%i', (offset, fr, en, nl) => {
    expect(inLang('fr', () => offsetLabel(offset))).toBe(fr)
    expect(inLang('en', () => offsetLabel(offset))).toBe(en)
    expect(inLang('nl', () => offsetLabel(offset))).toBe(nl)
  })
})

describe('greeting', () => {
  it.each([
    [0, 'Bonne nuit', 'Good night'],
    [4, 'Bonne nuit', 'Good night'],
    [5, 'Bonjour', 'Good morning'],
    [11, 'Bonjour', 'Good morning'],
    [12, 'Bon après-midi', 'Good afternoon'],
    [17, 'Bon après-midi', 'Good afternoon'],
    [18, 'Bonsoir', 'Good evening'],
  ])('at %ih', (h, fr, en) => {
    const at = new Date(2026, 2, 10, h, 59)
    expect(inLang('fr', () => greeting(at))).toBe(fr)
    expect(inLang('en', () => greeting(at))).toBe(en)
  })
})

describe('date formats', () => {
  it.each<[Lang, string, string, string, string, string, string]>([
    ['fr', '1er mars 2026', 'Dimanche 1er mars', '1 mars 2026', '1 mars', 'Mars 2026', 'Mercredi 11 février'],
    ['en', '1 March 2026', 'Sunday 1 March', '1 Mar 2026', '1 Mar', 'March 2026', 'Wednesday 11 February'],
    ['nl', '1 maart 2026', 'Zondag 1 maart', '1 mrt. 2026', '1 mrt.', 'Maart 2026', 'Woensdag 11 februari'],
  ])('%s', (l, long, weekday, short, dm, my, weekday2) => {
    applyLang(l)
    expect(formatLong('2026-03-01')).toBe(long)
    expect(formatWeekday('2026-03-01')).toBe(weekday)
    expect(formatShort('2026-03-01')).toBe(short)
    expect(dayMonth('2026-03-01')).toBe(dm)
    expect(monthYear('2026-03-01')).toBe(my)
    expect(formatWeekday('2026-02-11')).toBe(weekday2)
  })

  it('writes short months with their abbreviations', () => {
    expect(formatShort('2026-02-05')).toBe('5 févr. 2026')
    expect(inLang('nl', () => formatShort('2026-06-05'))).toBe('5 jun. 2026')
    expect(inLang('en', () => dayMonth('2026-09-30'))).toBe('30 Sep')
  })

  it('weekday column heads start on Monday', () => {
    expect(weekdaysShort()).toEqual(['Lun', 'Mar', 'Mer', 'Jeu', 'Ven', 'Sam', 'Dim'])
    expect(inLang('en', weekdaysShort)).toEqual(['Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat', 'Sun'])
    expect(inLang('nl', weekdaysShort)).toEqual(['Ma', 'Di', 'Wo', 'Do', 'Vr', 'Za', 'Zo'])
  })
})

describe('formatRange', () => {
  it.each([
    ['2026-03-02', '2026-03-06', '2026-01-10', '2 → 6 mars'],
    ['2026-03-02', '2026-03-06', '2025-12-31', '2 → 6 mars 2026'],
    ['2026-02-28', '2026-03-03', '2026-06-01', '28 févr. → 3 mars'],
    // Across the new year, seen in the old one: only the end's year is written.
    ['2026-12-28', '2027-01-03', '2026-12-20', '28 déc. → 3 janv. 2027'],
    ['2026-12-28', '2027-01-03', '2027-01-01', '28 déc. → 3 janv.'],
    // Same month number in two different years is not "within one month".
    ['2025-03-30', '2026-03-02', '2026-01-01', '30 mars → 2 mars'],
  ])('%s → %s seen on %s', (a, b, today, out) => {
    expect(formatRange(a, b, today)).toBe(out)
  })

  it('uses the current year by default and translates the month', () => {
    vi.useFakeTimers({ now: new Date(2026, 0, 5, 12) })
    expect(inLang('en', () => formatRange('2026-03-02', '2026-03-06'))).toBe('2 → 6 Mar')
    expect(inLang('nl', () => formatRange('2027-03-02', '2027-03-06'))).toBe('2 → 6 mrt. 2027')
  })
})

describe('heureFr', () => {
  it.each([
    ['09:00', '9h', '9:00'],
    ['14:30', '14h30', '14:30'],
    ['00:05', '0h05', '0:05'],
    [null, '', ''],
    ['', '', ''],
  ])('%s', (time, fr, other) => {
    expect(inLang('fr', () => heureFr(time))).toBe(fr)
    expect(inLang('en', () => heureFr(time))).toBe(other)
    expect(inLang('nl', () => heureFr(time))).toBe(other)
  })
})

describe('eur and parseAmount', () => {
  const clean = (s: string) => s.replace(/[\u00a0\u202f]/g, ' ')

  it('formats euros in the locale of the language', () => {
    expect(clean(inLang('fr', () => eur(1234.5)))).toBe('1 234,50 €')
    expect(clean(inLang('fr', () => eur(167.88, 0)))).toBe('168 €')
    expect(inLang('en', () => eur(13.99))).toBe('€13.99')
    expect(clean(inLang('nl', () => eur(13.99)))).toBe('€ 13,99')
  })

  it.each([
    ['  1 234,5  ', 1234.5],
    ['12.5', 12.5],
    ['3,456', 3.456],
    ['0', null],
    ['0,00', null],
    ['-4', null],
    ['abc', null],
    ['', null],
    ['   ', null],
    [null, null],
    ['1,2,3', null],
  ])('%j', (text, out) => {
    expect(parseAmount(text)).toBe(out)
  })
})

describe('agendaPhase, weeklyLabel and spanDays', () => {
  const trip = { dueDate: '2026-03-02', endDate: '2026-03-06' }
  const single = { dueDate: '2026-03-02', endDate: null }

  it.each([
    [trip, '2026-02-28', 'later', 'Dans 2 jours'],
    [trip, '2026-03-02', 'now', 'En cours · jusqu’au 6 mars'],
    [trip, '2026-03-05', 'now', 'En cours · jusqu’au 6 mars'],
    [trip, '2026-03-06', 'now', 'Se termine aujourd’hui'],
    [trip, '2026-03-07', 'past', 'Terminé'],
    [single, '2026-03-01', 'later', 'Demain'],
    [single, '2026-03-02', 'now', "Aujourd'hui"],
    [single, '2026-03-03', 'past', 'Terminé'],
  ])('%j on %s', (item, day, phase, label) => {
    expect(agendaPhase(item, day)).toEqual({ phase, label })
  })

  it('speaks the current language', () => {
    expect(inLang('en', () => agendaPhase(trip, '2026-03-03').label)).toBe('Ongoing · until 6 Mar')
    expect(inLang('nl', () => agendaPhase(trip, '2026-03-06').label)).toBe('Eindigt vandaag')
  })

  it.each([
    [1, 'Chaque semaine', 'Every week', 'Elke week'],
    [2, 'Une semaine sur deux', 'Every other week', 'Om de twee weken'],
    [3, 'Toutes les 3 semaines', 'Every 3 weeks', 'Om de 3 weken'],
  ])('weeklyLabel(%i)', (n, fr, en, nl) => {
    expect(inLang('fr', () => weeklyLabel(n))).toBe(fr)
    expect(inLang('en', () => weeklyLabel(n))).toBe(en)
    expect(inLang('nl', () => weeklyLabel(n))).toBe(nl)
  })

  it('spanDays counts first and last day', () => {
    expect(spanDays(trip)).toBe(5)
    expect(spanDays(single)).toBe(1)
    expect(spanDays({ dueDate: '2026-03-27', endDate: '2026-04-02' })).toBe(7)
  })
})
