import { describe, expect, it } from 'vitest'
import { anchorDay, custodyTheme, initialPlanner, inPeriod, markOf, maxLength, monthOpened, periods, previewDays, type Planner, type Rhythm } from '../../src/state/custody'
import type { Theme } from '../../src/state/types'
import { custodyFeedName } from '../../src/state/sharedFeeds'

const TODAY = '2026-03-10' // a Tuesday
const plan = (over: Partial<Planner>): Planner => ({ ...initialPlanner(), ...over })
const brief = (list: ReturnType<typeof periods>) => list.map((p) => [p.title, p.start, p.end, p.weeks, p.mine])

describe('anchor day', () => {
  it.each<[Rhythm, string, string | null]>([
    ['weekend', '2026-03-10', '2026-03-13'], // Tuesday → Friday
    ['weekend', '2026-03-13', '2026-03-13'],
    ['weekend', '2026-03-14', '2026-03-13'], // Saturday back one
    ['weekend-mercredi', '2026-03-15', '2026-03-13'], // Sunday back two
    ['weekend', '2026-03-09', '2026-03-13'], // Monday forward
    ['mercredi', '2026-03-11', '2026-03-11'],
    ['mercredi', '2026-03-12', '2026-03-18'],
    ['semaine', '2026-03-12', '2026-03-12'],
    ['perso', '2026-03-14', '2026-03-14'],
    ['semaine', '', null],
  ])('%s from %s is %s', (rhythm, answer, anchor) => expect(anchorDay(rhythm, answer)).toBe(anchor))
})

describe('periods', () => {
  it.each<[string, Partial<Planner>, string, unknown[]]>([
    [
      'alternate weeks, arriving on a Friday',
      { rhythm: 'semaine', kids: ' Léo et Emma ', other: 'Thomas' },
      '2026-03-13',
      [
        ['Léo et Emma chez moi', '2026-03-13', '2026-03-19', 2, true],
        ['Léo et Emma chez Thomas', '2026-03-20', '2026-03-26', 2, false],
      ],
    ],
    [
      'alternate weeks, leaving',
      { rhythm: 'semaine', arriving: false },
      '2026-03-13',
      [
        ['Les enfants chez moi', '2026-03-20', '2026-03-26', 2, true],
        ['Les enfants chez l’autre parent', '2026-03-13', '2026-03-19', 2, false],
      ],
    ],
    ['alternate weeks without the other parent', { rhythm: 'semaine', showOther: false }, '2026-03-13', [['Les enfants chez moi', '2026-03-13', '2026-03-19', 2, true]]],
    ['weekend from a Tuesday', { rhythm: 'weekend' }, '2026-03-10', [['Les enfants chez moi (week-end)', '2026-03-13', '2026-03-15', 2, true]]],
    [
      'weekend and Wednesday',
      { rhythm: 'weekend-mercredi', kids: 'Léo' },
      '2026-03-21',
      [
        ['Léo chez moi (week-end)', '2026-03-20', '2026-03-22', 2, true],
        ['Léo chez moi (mercredi)', '2026-03-11', null, 1, true],
      ],
    ],
    ['every Wednesday', { rhythm: 'mercredi' }, '2026-03-12', [['Les enfants chez moi (mercredi)', '2026-03-18', null, 1, true]]],
    ['free rhythm, 1 week for 7 days gives 6 days', { rhythm: 'perso', everyWeeks: 1, lengthDays: 7 }, '2026-03-10', [['Les enfants chez moi', '2026-03-10', '2026-03-15', 1, true]]],
    ['free rhythm, one day every 3 weeks', { rhythm: 'perso', everyWeeks: 3, lengthDays: 1 }, '2026-03-10', [['Les enfants chez moi', '2026-03-10', null, 3, true]]],
    ['free rhythm, 4 days every 2 weeks', { rhythm: 'perso', everyWeeks: 2, lengthDays: 4 }, '2026-03-10', [['Les enfants chez moi', '2026-03-10', '2026-03-13', 2, true]]],
  ])('%s', (_n, over, answer, expected) => {
    const p = plan(over)
    expect(brief(periods(p, anchorDay(p.rhythm, answer), TODAY))).toEqual(expected)
  })

  it('has no period without an answer', () => expect(periods(plan({}), anchorDay('semaine', ''), TODAY)).toEqual([]))

  it.each([
    [1, 6],
    [2, 13],
    [4, 27],
  ])('free rhythm every %i weeks lasts at most %i days', (e, max) => expect(maxLength(e)).toBe(max))
})

describe('preview', () => {
  const list = periods(plan({ rhythm: 'semaine' }), '2026-03-13', TODAY)

  it('colours home weeks and hatches the other parent’s, nothing before the start', () => {
    const days = previewDays('2026-03-13', '2026-03-13', TODAY)
    expect(days[0]).toBe('2026-03-09')
    expect(days).toHaveLength(56)
    const marks = days.slice(0, 21).map((d) => markOf(d, list)[0]).join('')
    expect(marks).toBe('nnnnmmmmmmmooooooommm')
  })

  it.each([
    ['2026-03-27', true],
    ['2026-04-02', true],
    ['2026-04-03', false],
    ['2026-03-12', false],
  ])('%s in the home period: %s', (day, inside) => expect(inPeriod(day, list[0]!)).toBe(inside))

  it('names the month over the first day shown and over each first of a month', () => {
    const days = previewDays('2026-03-13', '2026-03-13', TODAY)
    const opened = days.flatMap((d, i) => (monthOpened(days, i) === null ? [] : [`${d}:${monthOpened(days, i)}`]))
    expect(opened).toEqual(['2026-03-09:3', '2026-04-01:4', '2026-05-01:5'])
    expect(monthOpened(days, 56)).toBeNull()
  })

  it('starts on the Monday of today’s week without an answer', () => expect(previewDays(null, null, TODAY)[0]).toBe('2026-03-09'))
})

describe('theme', () => {
  const themes: Theme[] = [
    { id: 'sport', name: 'Sport', color: '#8aa9e6', icon: 'Dumbbell' },
    { id: 'ga', name: 'Garde alternée', color: '#f0b37e', icon: 'House' },
  ]
  it.each([
    ['sport', 'sport'],
    [null, 'ga'],
    ['deleted', 'ga'],
  ])('chosen %j gives %j', (chosen, id) => expect(custodyTheme(chosen, themes)?.id).toBe(id))
  it('asks for a new theme when none fits', () => expect(custodyTheme(null, [themes[0]!])).toBeNull())
})

describe('shared calendar name', () => {
  const forName = (name: string) => `Pour ${name}`
  it.each([
    ['Thomas', 'Garde alternée', 'Pour Thomas'],
    ['  Thomas  ', 'Garde alternée', 'Pour Thomas'],
    ['', 'Garde alternée', 'Garde alternée'],
    ['   ', 'Garde des enfants', 'Garde des enfants'],
  ])('other parent %j, theme %j → %j', (other, theme, want) => {
    expect(custodyFeedName(other, theme, forName)).toBe(want)
  })
})
