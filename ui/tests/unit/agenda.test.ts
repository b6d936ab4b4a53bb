import fc from 'fast-check'
import { describe, expect, it } from 'vitest'
import { addDays, addMonths, daysBetween, weekday } from '../../src/state/dates'
import {
  assignLanes,
  buildEntries,
  effectiveFilter,
  fold,
  gridStart,
  matchScore,
  monthGrid,
  NO_THEME,
  occurrences,
  parseFilter,
  planning,
  REMINDED_KIND,
  reminderInput,
  searchAgenda,
  type BuildContext,
  type ExternalEvent,
} from '../../src/state/agenda'
import type { Subscription } from '../../src/state/subscriptions'
import { occurrencesBetween, readOccurrences, subscriptionList } from '../../src/state/agendaView'
import { setTransport } from '../../src/state/call'
import { cellHtml, gridHtml } from '../../src/components/agenda/cellHtml'
import { entryLabel } from '../../src/components/agenda/entryLabel'
import { easter, holidays } from '../../src/state/holidays'
import type { Deadline, HistoryEntry, Theme } from '../../src/state/types'
import { completions, deadline } from './helpers'

const TODAY = '2026-03-10'
const ctx = (over: Partial<BuildContext>): BuildContext => ({ items: [], history: [], themes: [], filter: [], today: TODAY, ...over })
const starts = (list: { start: string }[]) => list.map((o) => o.start)

describe('occurrences', () => {
  it.each([
    ['single item inside', { dueDate: '2026-03-10' }, '2026-03-01', '2026-03-31', ['2026-03-10']],
    ['single item outside', { dueDate: '2026-05-10' }, '2026-03-01', '2026-03-31', []],
    ['multi-day entry overlapping the start', { dueDate: '2026-02-27', endDate: '2026-03-02' }, '2026-03-01', '2026-03-31', ['2026-02-27']],
    ['renewal every 12 months', { dueDate: '2026-03-10', recurrenceMonths: 12 }, '2027-03-01', '2027-03-31', ['2027-03-10']],
    ['renewal clamped to month end', { dueDate: '2026-03-31', recurrenceMonths: 1 }, '2026-04-01', '2026-04-30', ['2026-04-30']],
    ['weekly series forward', { dueDate: '2026-03-06', repeatWeeks: 2, createdAt: '2026-03-01T10:00:00' }, '2026-03-01', '2026-04-05', ['2026-03-06', '2026-03-20', '2026-04-03']],
    [
      'weekly series back to its creation',
      { dueDate: '2026-03-06', repeatWeeks: 1, createdAt: '2026-02-20T08:00:00' },
      '2026-02-01',
      '2026-03-08',
      ['2026-02-27', '2026-02-20', '2026-03-06'],
    ],
    ['weekly series never before creation', { dueDate: '2026-03-13', repeatWeeks: 2, createdAt: '2026-03-10T08:00:00' }, '2026-01-01', '2026-02-28', []],
  ])('%s', (_name, over, from, to, expected) => {
    expect(starts(occurrences(deadline({ id: 1, ...over }), from, to, TODAY))).toEqual(expected)
  })

  it('numbers the past occurrences -1, -2 and the next 0, 1', () => {
    const item = deadline({ id: 1, dueDate: '2026-03-06', repeatWeeks: 1, createdAt: '2026-01-01T00:00:00' })
    expect(occurrences(item, '2026-02-25', '2026-03-14', TODAY).map((o) => o.n)).toEqual([-1, 0, 1])
    expect(occurrences(item, '2026-02-15', '2026-03-07', TODAY).map((o) => o.n)).toEqual([-1, -2, 0])
  })

  it('keeps a projection a year later as a dashed "prevision"', () => {
    const item = deadline({ id: 1, dueDate: '2026-03-10', recurrenceMonths: 12 })
    const now = buildEntries(ctx({ items: [item] }), '2026-03-10', '2026-03-10').get('2026-03-10')
    const later = buildEntries(ctx({ items: [item] }), '2027-03-10', '2027-03-10').get('2027-03-10')
    expect(now?.[0]).toMatchObject({ sort: 'echeance', tone: 'amber' })
    expect(later?.[0]).toMatchObject({ sort: 'prevision', tone: 'calm' })
  })

  const dayArb = fc.integer({ min: 0, max: 365 * 60 }).map((n) => addDays('1990-01-01', n))

  it('weekly occurrences lie on the period grid, inside the range, after creation', () => {
    fc.assert(
      fc.property(dayArb, fc.integer({ min: 1, max: 4 }), fc.integer({ min: 0, max: 6 }), fc.integer({ min: -400, max: 400 }), fc.integer({ min: 0, max: 90 }), fc.integer({ min: 0, max: 120 }), (due, w, len, fromShift, span, createdBack) => {
        const item = deadline({ id: 1, dueDate: due, endDate: len ? addDays(due, len) : null, repeatWeeks: w, createdAt: `${addDays(due, -createdBack)}T09:00:00` })
        const from = addDays(due, fromShift)
        const to = addDays(from, span)
        const list = occurrences(item, from, to, TODAY)
        const created = addDays(due, -createdBack)
        const seen = new Set<string>()
        for (const o of list) {
          expect(((daysBetween(due, o.start) % (7 * w)) + 7 * w) % (7 * w)).toBe(0)
          expect(o.end >= from && o.start <= to).toBe(true)
          expect(daysBetween(o.start, o.end)).toBe(len)
          if (o.n < 0) expect(o.end >= created).toBe(true)
          expect(seen.has(o.start)).toBe(false)
          seen.add(o.start)
        }
        // Nothing missed between creation and the range's end, within the walk's limits.
        for (let k = -Math.floor(createdBack / (7 * w)); k < 6; k++) {
          const s = addDays(due, k * 7 * w)
          const e = addDays(s, len)
          if (e >= from && s <= to && e >= created) expect(seen.has(s)).toBe(true)
        }
      }),
      { numRuns: 300 },
    )
  })

  // Each row: the item, today, the days shown, and what they show (P: a projected renewal).
  it.each([
    ['monthly on 31 January, not yet due', { dueDate: '2026-01-31', recurrenceMonths: 1 }, '2026-01-20', '2026-01-01', '2026-05-31', ['2026-01-31', 'P2026-02-28', 'P2026-03-28', 'P2026-04-28', 'P2026-05-28']],
    ['monthly on 31 January, overdue: nothing in February', { dueDate: '2026-01-31', recurrenceMonths: 1 }, TODAY, '2026-01-01', '2026-04-30', ['2026-01-31', 'P2026-03-28', 'P2026-04-28']],
    ['yearly, a year overdue: not on the day already past', { dueDate: '2025-03-05', recurrenceMonths: 12 }, TODAY, '2026-01-01', '2027-12-31', ['P2027-03-05']],
    ['monthly, overdue by a week', { dueDate: '2026-03-03', recurrenceMonths: 1 }, TODAY, '2026-03-01', '2026-04-30', ['2026-03-03', 'P2026-04-03']],
    ['from the completion day, overdue', { dueDate: '2026-02-15', recurrenceMonths: 1, renewFrom: 'done' as const }, TODAY, '2026-02-01', '2026-05-31', ['2026-02-15', 'P2026-04-10', 'P2026-05-10']],
    ['from the completion day, not yet due', { dueDate: '2026-03-20', recurrenceMonths: 3, renewFrom: 'done' as const }, TODAY, '2026-03-01', '2026-12-31', ['2026-03-20', 'P2026-06-20', 'P2026-09-20', 'P2026-12-20']],
    ['a multi-day renewal keeps its length', { dueDate: '2026-01-31', endDate: '2026-02-02', recurrenceMonths: 1 }, TODAY, '2026-03-01', '2026-03-31', ['P2026-03-28']],
  ])('renewals as completing gives them: %s', (_name, over, today, from, to, expected) => {
    const item = deadline({ id: 1, ...over })
    const list = occurrences(item, from, to, today)
    expect(list.map((o) => `${o.n > 0 ? 'P' : ''}${o.start}`)).toEqual(expected)
    for (const o of list) expect(daysBetween(o.start, o.end)).toBe(daysBetween(item.dueDate, item.endDate ?? item.dueDate))
  })

  it('the month grid marks the renewals as projections and the item as its own date', () => {
    const item = deadline({ id: 1, dueDate: '2026-01-31', recurrenceMonths: 1 })
    const byDay = buildEntries(ctx({ items: [item] }), '2026-01-01', '2026-04-30')
    expect([...byDay].map(([day, list]) => `${day} ${list.map((e) => `${e.sort}/${e.tone}`).join()}`)).toEqual([
      '2026-01-31 echeance/ruby',
      '2026-03-28 prevision/calm',
      '2026-04-28 prevision/calm',
    ])
  })

  it('projections are the dates completing gives, never on or before today', () => {
    fc.assert(
      fc.property(dayArb, fc.integer({ min: 1, max: 36 }), fc.integer({ min: -2000, max: 400 }), fc.integer({ min: -60, max: 1200 }), fc.constantFrom('due', 'done', null), (due, m, todayShift, fromShift, rule) => {
        const today = addDays(due, -todayShift)
        const from = addDays(today, fromShift)
        const to = addDays(from, 120)
        const item = deadline({ id: 1, dueDate: due, recurrenceMonths: m, renewFrom: rule })
        const shown = occurrences(item, from, to, today)
          .filter((o) => o.n > 0)
          .map((o) => o.start)
        expect(shown.every((d) => d > today)).toBe(true)
        // Completing again and again: the dates in the range are exactly those shown.
        const expected: string[] = []
        for (const d of completions(item, today, 600)) {
          if (d > to) break
          if (d >= from) expected.push(d)
        }
        expect(shown).toEqual(expected)
      }),
      { numRuns: 300 },
    )
  })

  it('leaves out an item or a settled entry whose date cannot be read', () => {
    const bad = [
      deadline({ id: 1, title: 'Cotisation', dueDate: "2026-03-1'1" }),
      deadline({ id: 2, title: 'Cotisation club', dueDate: '2026-03-12', endDate: '2026-03-1"4' }),
      deadline({ id: 3, title: 'Cotisation annuelle', dueDate: '2026-02-30', recurrenceMonths: 12 }),
    ]
    const history: HistoryEntry[] = [{ id: 7, deadlineId: null, kind: 'autre', title: 'Cotisation payée', category: 'autre', dueDate: "2026-03-0'9", doneAt: '2026-03-09T10:00:00' }]
    const c = ctx({ items: [...bad, deadline({ id: 4, title: 'Cotisation lisible', dueDate: '2026-03-11' })], history })
    const { byDay } = monthGrid(c, '2026-03-01')
    expect([...byDay.values()].flat().map((e) => e.title)).toEqual(['Cotisation lisible'])
    expect(searchAgenda('cotisation', c).map((h) => h.title)).toEqual(['Cotisation lisible'])
    expect(planning(c).flatMap((d) => d.entries.map((e) => e.title))).toEqual(['Cotisation lisible'])
  })
})

describe('holidays', () => {
  it.each([
    [2024, '2024-03-31'],
    [2025, '2025-04-20'],
    [2026, '2026-04-05'],
    [2027, '2027-03-28'],
    [2038, '2038-04-25'],
    [2285, '2285-03-22'],
  ])('Easter %i is %s', (y, date) => expect(easter(y)).toBe(date))

  it('lists the ten Belgian holidays of 2026', () => {
    expect([...holidays(2026)]).toEqual([
      ['2026-01-01', ['Nouvel An']],
      ['2026-04-06', ['Lundi de Pâques']],
      ['2026-05-01', ['Fête du Travail']],
      ['2026-05-14', ['Ascension']],
      ['2026-05-25', ['Lundi de Pentecôte']],
      ['2026-07-21', ['Fête nationale']],
      ['2026-08-15', ['Assomption']],
      ['2026-11-01', ['Toussaint']],
      ['2026-11-11', ['Armistice']],
      ['2026-12-25', ['Noël']],
    ])
  })

  it('keeps both names when Ascension falls on 1 May (2008)', () => {
    expect(holidays(2008).get('2008-05-01')).toEqual(['Fête du Travail', 'Ascension'])
  })

  it('Easter is a Sunday between 22 March and 25 April, with its Monday, Ascension and Whit Monday after it', () => {
    fc.assert(
      fc.property(fc.integer({ min: 1600, max: 4000 }), (y) => {
        const e = easter(y)
        expect(weekday(e)).toBe(0)
        expect(e.slice(5) >= '03-22' && e.slice(5) <= '04-25').toBe(true)
        const h = holidays(y)
        expect([...h.values()].flat()).toHaveLength(10)
        expect(weekday(addDays(e, 1))).toBe(1)
        expect(weekday(addDays(e, 39))).toBe(4)
        for (const date of h.keys()) expect(date.slice(0, 4)).toBe(String(y))
      }),
      { numRuns: 500 },
    )
  })
})

describe('month grid', () => {
  const span = (id: number, from: string, to: string, extra = {}) => deadline({ id, title: `E${id}`, category: 'agenda', dueDate: from, endDate: to, ...extra })

  it.each([
    ['2026-03-01', '2026-02-23'],
    ['2026-06-15', '2026-06-01'],
    ['2026-02-01', '2026-01-26'],
  ])('the grid of %s starts on %s', (month, start) => expect(gridStart(month)).toBe(start))

  it('gives the lowest free lane, longest first among equal starts', () => {
    const lanes = assignLanes([
      { occKey: 'a', first: '2026-03-02', last: '2026-03-04' },
      { occKey: 'b', first: '2026-03-02', last: '2026-03-08' },
      { occKey: 'c', first: '2026-03-05', last: '2026-03-06' },
      { occKey: 'd', first: '2026-03-04', last: '2026-03-05' },
    ])
    expect(Object.fromEntries(lanes)).toEqual({ b: 0, a: 1, d: 2, c: 1 })
  })

  it('four overlapping bands and three one-day entries: three bands, three entries and +1', () => {
    const day = '2026-03-11'
    const items = [1, 2, 3, 4].map((id) => span(id, '2026-03-10', '2026-03-12'))
    const singles = [5, 6, 7].map((id) => deadline({ id, title: `S${id}`, category: 'agenda', dueDate: day }))
    const withSingles = monthGrid(ctx({ items: [...items, ...singles] }), '2026-03-01').days.find((d) => d.date === day)!
    expect(withSingles.bands.filter(Boolean)).toHaveLength(3)
    expect(withSingles.singles).toHaveLength(3)
    expect(withSingles.more).toBe(1)
    const alone = monthGrid(ctx({ items }), '2026-03-01').days.find((d) => d.date === day)!
    expect(alone.bands.filter(Boolean)).toHaveLength(3)
    expect(alone.more).toBe(0)
  })

  it('a Thursday-to-Wednesday band is split over two rows with its title at each row start', () => {
    const { days } = monthGrid(ctx({ items: [span(1, '2026-03-12', '2026-03-18')] }), '2026-03-01')
    const cells = days.filter((d) => d.bands[0]).map((d) => [d.date, d.bands[0]!.labelDays, d.bands[0]!.joinLeft, d.bands[0]!.joinRight])
    expect(cells).toEqual([
      ['2026-03-12', 4, false, true],
      ['2026-03-13', 0, true, true],
      ['2026-03-14', 0, true, true],
      ['2026-03-15', 0, true, false],
      ['2026-03-16', 3, false, true],
      ['2026-03-17', 0, true, true],
      ['2026-03-18', 0, true, false],
    ])
  })

  it('bands line up across a week row: every day has the row’s slot count', () => {
    const { days } = monthGrid(ctx({ items: [span(1, '2026-03-09', '2026-03-13'), span(2, '2026-03-11', '2026-03-12')] }), '2026-03-01')
    const row = days.slice(14, 21)
    expect(row.map((d) => d.bands.length)).toEqual([2, 2, 2, 2, 2, 2, 2])
    expect(row[3]!.bands[1]?.entry.title).toBe('E2')
    expect(days[0]!.bands).toHaveLength(0)
  })

  it('orders a day by time, untimed last, then by title', () => {
    const items = [
      deadline({ id: 1, title: 'Zèbre', dueDate: TODAY, dueTime: '09:00' }),
      deadline({ id: 2, title: 'abricot', dueDate: TODAY }),
      deadline({ id: 3, title: 'Émile', dueDate: TODAY }),
      deadline({ id: 4, title: 'Banque', dueDate: TODAY, dueTime: '08:30' }),
    ]
    expect(buildEntries(ctx({ items }), TODAY, TODAY).get(TODAY)!.map((e) => e.title)).toEqual(['Banque', 'Zèbre', 'abricot', 'Émile'])
  })
})

describe('month cell markup', () => {
  const parse = (html: string) => {
    const el = document.createElement('div')
    el.innerHTML = html
    return el
  }
  const THEME: Theme = { id: 't1', name: 'Garde', color: '#7fc8a9', icon: 'Users' }

  it('keeps titles and tooltips as text, whatever they hold', () => {
    const title = `<img src=x onerror="alert(1)"> & 'Léo' "chez moi"`
    const items = [
      deadline({ id: 1, title, category: 'agenda', dueDate: '2026-03-11', endDate: '2026-03-12' }),
      deadline({ id: 2, title, category: 'agenda', dueDate: '2026-03-11', dueTime: '17:00' }),
    ]
    const day = monthGrid(ctx({ items }), '2026-03-01').days.find((d) => d.date === '2026-03-11')!
    const el = parse(cellHtml(day, TODAY, true))
    expect(el.querySelector('img')).toBeNull()
    expect(el.querySelector('.band__label')!.textContent).toBe(title)
    expect(el.querySelector('.band')!.getAttribute('title')).toBe(day.bands[0]!.tip)
    expect(el.querySelector('.pill')!.textContent).toBe(`17h ${title}`)
    expect(el.querySelector('.pill__time')!.textContent).toBe('17h')
  })

  it('leaves free lanes as room above the next band and the list, so a row lines up', () => {
    // Lanes: Long (Mon–Fri) 0, Court (Wed–Thu) 1, Tard (Thu–Sat) 2.
    const items = [
      deadline({ id: 1, title: 'Long', category: 'agenda', dueDate: '2026-03-09', endDate: '2026-03-13' }),
      deadline({ id: 2, title: 'Court', category: 'agenda', dueDate: '2026-03-11', endDate: '2026-03-12' }),
      deadline({ id: 3, title: 'Tard', category: 'agenda', dueDate: '2026-03-12', endDate: '2026-03-14' }),
    ]
    const { days } = monthGrid(ctx({ items }), '2026-03-01')
    const cell = (date: string) => parse(cellHtml(days.find((d) => d.date === date)!, TODAY, true))
    const margins = (el: HTMLElement) => [...el.querySelectorAll<HTMLElement>('.band, .cell__list')].map((x) => x.style.marginTop)
    expect(margins(cell('2026-03-10'))).toEqual(['', '49px'])
    expect(margins(cell('2026-03-11'))).toEqual(['', '', '26px'])
    expect(margins(cell('2026-03-14'))).toEqual(['49px', ''])
    expect(margins(cell('2026-03-16'))).toEqual(['']) // the next row has no bands
  })

  it('shows the day number, today marked, and the holiday on wide screens only', () => {
    const { days } = monthGrid(ctx({}), '2026-04-01')
    const easterMonday = days.find((d) => d.date === '2026-04-06')!
    const wide = parse(cellHtml(easterMonday, '2026-04-06', true))
    expect(wide.querySelector('.cell__num')!.textContent).toBe('6')
    expect(wide.querySelector('.cell__num--today')).not.toBeNull()
    expect(wide.querySelector('.cell__holiday')!.textContent).toBe(easterMonday.holiday)
    const narrow = parse(cellHtml(easterMonday, TODAY, false))
    expect(narrow.querySelector('.cell__holiday')).toBeNull()
    expect(narrow.querySelector('.cell__num--today')).toBeNull()
  })

  it('marks weekly, settled, themed and joined entries with their classes and colours', () => {
    const items = [
      deadline({ id: 1, title: 'Garde', category: 'agenda', dueDate: '2026-03-09', endDate: '2026-03-10', repeatWeeks: 1, theme: 't1' }),
      deadline({ id: 2, title: 'Piscine', category: 'agenda', dueDate: '2026-03-10', repeatWeeks: 1 }),
    ]
    const day = monthGrid(ctx({ items, themes: [THEME] }), '2026-03-01').days.find((d) => d.date === '2026-03-10')!
    const el = parse(cellHtml(day, TODAY, true))
    const band = el.querySelector<HTMLElement>('.band')!
    expect([...band.classList]).toEqual(expect.arrayContaining(['band--join-left', 'band--themed']))
    expect(band.classList.contains('band--join-right')).toBe(false)
    expect(band.style.background).toContain('rgba(127, 200, 169')
    expect(band.querySelector('.band__label')).toBeNull()
    expect(el.querySelector('.pill')!.classList.contains('pill--weekly')).toBe(true)
  })
})

describe('month grid markup', () => {
  it('lays out heads and six rows of seven days, marking the selected and glowing days and the faded ones', () => {
    const { days } = monthGrid(ctx({}), '2026-04-01')
    const el = document.createElement('div')
    el.innerHTML = gridHtml(['L', 'M', 'M', 'J', 'V', 'S', 'D'], days, TODAY, true, '2026-04-06', '2026-04-10')
    expect(el.querySelectorAll('[role="columnheader"]')).toHaveLength(7)
    expect(el.querySelectorAll('[role="row"]')).toHaveLength(7)
    const cells = [...el.querySelectorAll<HTMLElement>('[role="gridcell"]')]
    expect(cells.map((c) => c.dataset.day)).toEqual(days.map((d) => d.date))
    expect(el.querySelectorAll('.cell--selected')).toHaveLength(1)
    const easterMonday = el.querySelector<HTMLElement>('[data-day="2026-04-06"]')!
    expect(easterMonday.getAttribute('aria-selected')).toBe('true')
    expect(easterMonday.classList.contains('cell--holiday')).toBe(true)
    expect(easterMonday.getAttribute('aria-label')).toBe(days.find((d) => d.date === '2026-04-06')!.label)
    expect(el.querySelector('[data-day="2026-04-10"]')!.classList.contains('cell--glow')).toBe(true)
    expect(cells.filter((c) => c.classList.contains('cell--out')).map((c) => c.dataset.day)).toEqual(days.filter((d) => !d.inMonth).map((d) => d.date))
    expect(cells.filter((c) => c.classList.contains('cell--weekend'))).toHaveLength(12)
  })

  // The grid is one Tab stop: the selected day, else the month's first day (a selected day of
  // another month, or none).
  it.each([
    ['the selected day', '2026-04-06', '2026-04-06'],
    ['a faded selected day', '2026-03-30', '2026-03-30'],
    ['a day outside the grid', '2026-07-14', '2026-04-01'],
    ['no day', null, '2026-04-01'],
  ])('gives the one Tab stop to %s', (_name, selected, tab) => {
    const { days } = monthGrid(ctx({}), '2026-04-01')
    const el = document.createElement('div')
    el.innerHTML = gridHtml(['L', 'M', 'M', 'J', 'V', 'S', 'D'], days, TODAY, true, selected, null)
    expect([...el.querySelectorAll<HTMLElement>('[tabindex="0"]')].map((c) => c.dataset.day)).toEqual([tab])
    expect(el.querySelectorAll('[tabindex]')).toHaveLength(42)
    expect(el.querySelector('button')).toBeNull()
  })

  it('makes each entry that opens a button of its own, named, keyed to its entry; settled history stays text', () => {
    const items = [
      deadline({ id: 1, title: 'Stage', category: 'agenda', dueDate: '2026-03-09', endDate: '2026-03-11' }),
      deadline({ id: 2, title: 'Dentiste', category: 'agenda', dueDate: '2026-03-10', dueTime: '09:30' }),
    ]
    const history: HistoryEntry[] = [{ id: 8, deadlineId: null, kind: 'autre', title: 'Payé', category: 'autre', dueDate: TODAY, doneAt: `${TODAY}T09:00:00` }]
    const external = [occ({ title: 'Match', date: TODAY })]
    const { days } = monthGrid(ctx({ items, history, external }), '2026-03-01')
    const day = days.find((d) => d.date === TODAY)!
    const el = document.createElement('div')
    el.innerHTML = cellHtml(day, TODAY, true)
    const buttons = [...el.querySelectorAll<HTMLElement>('[role="button"]')]
    expect(buttons.map((b) => b.getAttribute('aria-label') ?? b.textContent)).toEqual(['Stage · 9 → 11 mars', '9h30 Dentiste', 'Match'])
    const drawn = [...day.bands.map((b) => b?.entry), ...day.singles].filter((e) => e && e.sort !== 'regle')
    expect(buttons.map((b) => b.dataset.key)).toEqual(drawn.map((e) => e!.key))
    expect(buttons.every((b) => b.getAttribute('tabindex') === '-1')).toBe(true)
    expect(el.querySelector('.pill--regle')!.hasAttribute('role')).toBe(false)
  })
})

// Another calendar's occurrence as the core answers it; calendar 7 is "École", themed.
function occ(over: Partial<ExternalEvent>): ExternalEvent {
  return { subscriptionId: 7, uid: 'u1@ecole', title: 'Spectacle', date: TODAY, time: null, endDate: null, endTime: null, location: null, description: null, ...over }
}
const SCHOOL_THEME: Theme = { id: 'ecole-t', name: 'École', color: '#f0b37e', icon: 'School' }
const SUBS: Subscription[] = [
  { id: 7, name: 'École Saint-Joseph', url: 'https://ecole.example/agenda.ics', themeId: 'ecole-t', eventCount: 3, lastRead: '2026-03-10T08:00:00', error: null },
  { id: 8, name: 'Club', url: null, themeId: 'gone', eventCount: 1, lastRead: null, error: null },
]

describe('other calendars', () => {
  const withSubs = (over: Partial<BuildContext>) => ctx({ themes: [SCHOOL_THEME], subscriptions: SUBS, ...over })

  it('draws an event like an entry of its calendar’s theme, read-only, its calendar named', () => {
    const [e] = buildEntries(withSubs({ external: [occ({ time: '18:00' })] }), TODAY, TODAY).get(TODAY) ?? []
    expect(e).toMatchObject({ title: 'Spectacle', time: '18:00', color: '#f0b37e', themeKey: 'ecole-t', themeName: 'École', icon: 'School', source: null })
    expect(e!.external).toMatchObject({ calendar: 'École Saint-Joseph' })
    expect(entryLabel(e!, TODAY)).toBe("Aujourd'hui · École Saint-Joseph")
  })

  it.each([
    ['a calendar whose theme is gone', occ({ subscriptionId: 8 }), NO_THEME, 'Club'],
    ['a calendar the list does not know', occ({ subscriptionId: 99 }), NO_THEME, null],
    ['an id given as text', occ({ subscriptionId: '7' }), 'ecole-t', 'École Saint-Joseph'],
  ])('reads %s', (_name, event, themeKey, calendar) => {
    const [e] = buildEntries(withSubs({ external: [event] }), TODAY, TODAY).get(TODAY) ?? []
    expect([e?.themeKey, e?.external?.calendar]).toEqual([themeKey, calendar])
  })

  it('spans a multi-day event as a band, its start time on the first day and its end time on the last', () => {
    const external = [occ({ date: '2026-03-12', time: '18:00', endDate: '2026-03-14', endTime: '11:00' })]
    const byDay = buildEntries(withSubs({ external }), '2026-03-01', '2026-03-31')
    const days = ['2026-03-12', '2026-03-13', '2026-03-14'].map((d) => byDay.get(d)?.[0])
    expect(days.map((e) => [e?.time, e?.span?.index])).toEqual([
      ['18:00', 0],
      [null, 1],
      ['11:00', 2],
    ])
    expect(new Set(days.map((e) => e?.occKey)).size).toBe(1)
    const grid = monthGrid(withSubs({ external }), '2026-03-01')
    expect(grid.days.find((d) => d.date === '2026-03-13')!.bands[0]?.entry.title).toBe('Spectacle')
  })

  it.each([
    [[], ['Mine', 'Spectacle', 'Tournoi']],
    [['ecole-t'], ['Spectacle']],
    [[NO_THEME], ['Mine', 'Tournoi']],
  ])('follows the theme chips: filter %j shows %j', (filter, titles) => {
    const external = [occ({}), occ({ subscriptionId: 8, uid: 'c1', title: 'Tournoi' })]
    const items = [deadline({ id: 1, title: 'Mine', dueDate: TODAY })]
    const got = buildEntries(withSubs({ items, external, filter }), TODAY, TODAY).get(TODAY) ?? []
    expect(got.map((e) => e.title).sort()).toEqual(titles)
  })

  it('leaves out events outside the days asked and events whose date cannot be read', () => {
    const external = [occ({ date: '2026-04-02' }), occ({ date: '2026-03-1"0' }), occ({ date: '2026-03-08', endDate: '2026-03-09' })]
    expect(buildEntries(withSubs({ external }), TODAY, '2026-03-31').size).toBe(0)
  })

  it('finds an event once, at its occurrence nearest to today, by its title or its calendar’s name', () => {
    const weekly = [-14, -7, 3, 10].map((n) => occ({ uid: 'match', title: 'Match de foot', date: addDays(TODAY, n), time: '10:00' }))
    const external = [...weekly, occ({ uid: 'fete', title: 'Fête', date: addDays(TODAY, 30) })]
    const hits = searchAgenda('foot', withSubs({ external }))
    expect(hits.map((h) => [h.key, h.date, h.time])).toEqual([['x7:match', addDays(TODAY, 3), '10:00']])
    expect(searchAgenda('saint-joseph', withSubs({ external })).map((h) => h.title).sort()).toEqual(['Fête', 'Match de foot'])
    expect(searchAgenda('foot', withSubs({ external, filter: [NO_THEME] }))).toEqual([])
  })

  it('prefers the coming occurrence when two are as near', () => {
    const external = [-4, 4].map((n) => occ({ uid: 'm', title: 'Match', date: addDays(TODAY, n) }))
    expect(searchAgenda('match', withSubs({ external })).map((h) => h.date)).toEqual([addDays(TODAY, 4)])
  })

  it('shows events in the planning', () => {
    const external = [occ({ date: addDays(TODAY, 2), title: 'Réunion' })]
    expect(planning(withSubs({ external })).find((d) => d.date === addDays(TODAY, 2))?.entries.map((e) => e.title)).toEqual(['Réunion'])
  })

  it.each([
    ['an answer that is not a list', { error: 'x' }, []],
    ['null', null, []],
    ['members missing or of the wrong type', [{ uid: 'a', title: 'T', date: TODAY }, { ...occ({}), date: 20260310 }, { ...occ({}), title: null }, 'text'], []],
    ['optional members absent', [{ subscriptionId: 7, uid: 'a', title: 'T', date: TODAY }], [occ({ uid: 'a', title: 'T' })]],
    ['a whole occurrence', [occ({ time: '09:00', location: 'Salle', description: 'Venez' })], [occ({ time: '09:00', location: 'Salle', description: 'Venez' })]],
  ])('reads the core’s answer: %s', (_name, answer, expected) => expect(readOccurrences(answer)).toEqual(expected))

  // An older core, or the offline preview, does not know the commands: the page draws none.
  it.each([
    ['an unknown command', () => Promise.reject(new Error('Commande inconnue : calendar_occurrences'))],
    ['a range the core refuses', () => Promise.reject(new Error('Période trop longue'))],
    ['no answer', () => Promise.resolve(null)],
  ])('shows no other calendar after %s, without an error', async (_name, answer) => {
    const asked: string[] = []
    setTransport((cmd, args) => {
      asked.push(`${cmd} ${JSON.stringify(args)}`)
      return answer()
    })
    try {
      expect(await occurrencesBetween('2026-02-23', '2026-04-05')).toEqual([])
      expect(await subscriptionList()).toEqual([])
      expect(asked).toEqual(['calendar_occurrences {"from":"2026-02-23","to":"2026-04-05"}', 'calendar_subscriptions {}'])
    } finally {
      setTransport(null)
    }
  })

  it.each([
    ['a timed event', occ({ title: 'Spectacle', date: '2026-06-19', time: '18:30' }), { title: 'Spectacle', dueDate: '2026-06-19', dueTime: '18:30' }],
    ['an all-day event', occ({ title: 'Journée pédagogique', date: '2026-05-04' }), { title: 'Journée pédagogique', dueDate: '2026-05-04', dueTime: null }],
    ['a time with seconds', occ({ date: '2026-05-04', time: '08:15:00' }), { dueTime: '08:15' }],
    ['a multi-day event, its first day', occ({ date: '2026-07-01', endDate: '2026-07-05' }), { dueDate: '2026-07-01', endDate: null }],
    ['an event without a title', occ({ title: '  ' }), { title: 'Événement' }],
  ])('makes an ordinary item of %s, with the kind’s usual reminders', (_name, event, expected) => {
    const input = reminderInput(event)
    expect(input).toMatchObject({ kind: REMINDED_KIND, category: 'agenda', recurrenceMonths: null, repeatWeeks: null, ...expected })
    expect(input.reminders).toEqual([1, 0])
  })
})

describe('filter', () => {
  const themes: Theme[] = [{ id: 'garde-x', name: 'Garde', color: '#7fc8a9', icon: 'Users' }]
  const history: HistoryEntry[] = [{ id: 9, deadlineId: 1, kind: 'autre', title: 'Réglé avant', category: 'autre', dueDate: TODAY, doneAt: `${TODAY}T10:00:00` }]
  const items = [deadline({ id: 1, title: 'Avec', theme: 'garde-x' }), deadline({ id: 2, title: 'Sans' }), deadline({ id: 3, title: 'Disparu', theme: 'gone-1' })]

  it.each([
    ['[]', []],
    ['["a","__none"]', ['a', '__none']],
    ['{"a":1}', []],
    ['[1,2]', []],
    ['pas du json', []],
  ])('reads the saved filter %s', (raw, expected) => expect(parseFilter(raw)).toEqual(expected))

  it('drops deleted themes from the effective filter', () => expect(effectiveFilter(['gone-1', 'garde-x', NO_THEME], themes)).toEqual(['garde-x', NO_THEME]))

  it.each([
    [[], ['Avec', 'Disparu', 'Réglé avant', 'Sans']],
    [[NO_THEME], ['Disparu', 'Réglé avant', 'Sans']],
    [['garde-x'], ['Avec']],
  ])('filter %j shows %j', (filter, titles) => {
    const got = buildEntries(ctx({ items, history, themes, filter }), TODAY, TODAY).get(TODAY) ?? []
    expect(got.map((e) => e.title).sort()).toEqual(titles)
  })
})

describe('search', () => {
  it.each([
    ['ecole', 'École du soir', 0],
    ['soir', 'École du soir', 1],
    ['aire', 'Anniversaire', 2],
    ['  ECOLE  ', "L'école", 1],
    ['ecole', 'Après-école', 1],
    ['xyz', 'École', null],
    ['', 'École', null],
  ])('%j in %j scores %j', (q, c, score) => expect(matchScore(q, c)).toBe(score))

  it('folds accents and case', () => expect(fold(' Crèche Noël ')).toBe('creche noel'))

  it('orders not done first, nearest, future before past, then by score', () => {
    const items = [
      deadline({ id: 1, title: 'Dentiste', dueDate: addDays(TODAY, 5) }),
      deadline({ id: 2, title: 'Le dentiste', dueDate: addDays(TODAY, -5) }),
      deadline({ id: 3, title: 'Chez le dentiste', dueDate: addDays(TODAY, 1) }),
      deadline({ id: 4, title: 'Dentisterie', dueDate: addDays(TODAY, 5) }),
      deadline({ id: 5, title: 'Mon-dentiste', dueDate: addDays(TODAY, 5) }),
    ]
    const history: HistoryEntry[] = [{ id: 8, deadlineId: null, kind: 'autre', title: 'Dentiste', category: 'autre', dueDate: TODAY, doneAt: `${TODAY}T09:00:00` }]
    const hits = searchAgenda('dent', ctx({ items, history }))
    expect(hits.map((h) => h.key)).toEqual(['d3', 'd1', 'd4', 'd5', 'd2', 'h8'])
    expect(hits.at(-1)!.done).toBe(true)
  })

  it('matches the theme name and skips history under a theme filter', () => {
    const themes: Theme[] = [{ id: 'sport-1', name: 'Sport', color: '#8aa9e6', icon: 'Dumbbell' }]
    const items = [deadline({ id: 1, title: 'Mardi soir', theme: 'sport-1' })]
    const history: HistoryEntry[] = [{ id: 8, deadlineId: null, kind: 'autre', title: 'Sport ancien', category: 'autre', dueDate: TODAY, doneAt: `${TODAY}T09:00:00` }]
    expect(searchAgenda('sport', ctx({ items, history, themes, filter: ['sport-1'] })).map((h) => h.key)).toEqual(['d1'])
  })
})

describe('planning', () => {
  it('shows a multi-day occurrence once, on its first day in range, without history', () => {
    const items = [deadline({ id: 1, category: 'agenda', title: 'Vacances', dueDate: addDays(TODAY, -2), endDate: addDays(TODAY, 3) }), deadline({ id: 2, dueDate: addDays(TODAY, 70) })]
    const history: HistoryEntry[] = [{ id: 8, deadlineId: null, kind: 'autre', title: 'Fait', category: 'autre', dueDate: TODAY, doneAt: `${TODAY}T09:00:00` }]
    const days = planning(ctx({ items, history })).filter((d) => d.entries.length)
    expect(days.map((d) => [d.date, d.entries.map((e) => e.title)])).toEqual([[TODAY, ['Vacances']]])
  })

  it('lists the holidays of the eight weeks in date order, with or without entries that day', () => {
    const items = [deadline({ id: 1, category: 'agenda', title: 'Chasse aux œufs', dueDate: '2026-04-06' }), deadline({ id: 2, category: 'agenda', title: 'Piscine', dueDate: '2026-04-08' })]
    const days = planning(ctx({ items }))
    expect(days.map((d) => [d.date, d.holiday, d.entries.map((e) => e.title)])).toEqual([
      ['2026-04-06', 'Lundi de Pâques', ['Chasse aux œufs']],
      ['2026-04-08', '', ['Piscine']],
      ['2026-05-01', 'Fête du Travail', []],
    ])
    // Christmas and New Year's Day from 20 December.
    expect(planning(ctx({ today: '2026-12-20' })).map((d) => [d.date, d.holiday])).toEqual([
      ['2026-12-25', 'Noël'],
      ['2027-01-01', 'Nouvel An'],
    ])
  })
})

describe('entry label', () => {
  // The line under an entry in the day panel and the hover card, today 10 March 2026.
  const agenda = (over: Partial<Deadline>) => deadline({ id: 1, category: 'agenda', kind: 'rdv', ...over })
  it.each([
    ['a one-off agenda entry three days ago', agenda({ dueDate: '2026-03-07' }), '2026-03-07', 'Terminé'],
    ['a one-off agenda entry yesterday', agenda({ dueDate: '2026-03-09' }), '2026-03-09', 'Terminé'],
    ['a one-off agenda entry today', agenda({ dueDate: TODAY }), TODAY, "Aujourd'hui"],
    ['a one-off agenda entry in two days', agenda({ dueDate: '2026-03-12' }), '2026-03-12', 'Dans 2 jours'],
    ['a deadline three days ago', deadline({ id: 1, dueDate: '2026-03-07' }), '2026-03-07', 'En retard de 3 jours'],
    ['a weekly agenda entry', agenda({ dueDate: '2026-03-03', repeatWeeks: 1 }), '2026-03-03', 'Chaque semaine'],
    ['a renewal ahead', deadline({ id: 1, dueDate: TODAY, recurrenceMonths: 12 }), '2027-03-10', 'Prochaine fois'],
  ])('%s', (_name, item, day, label) => {
    const [e] = buildEntries(ctx({ items: [item] }), day, day).get(day) ?? []
    expect(e && entryLabel(e, TODAY)).toBe(label)
  })

  it('reads "Réglé" for settled history', () => {
    const history: HistoryEntry[] = [{ id: 8, deadlineId: 1, kind: 'autre', title: 'Fait', category: 'autre', dueDate: '2026-03-03', doneAt: '2026-03-03T09:00:00' }]
    const [e] = buildEntries(ctx({ history }), '2026-03-03', '2026-03-03').get('2026-03-03') ?? []
    expect(e && entryLabel(e, TODAY)).toBe('Réglé')
  })
})
