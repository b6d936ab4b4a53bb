import fc from 'fast-check'
import { afterEach, describe, expect, it } from 'vitest'
import {
  buildDate,
  dateFieldParts,
  fitWithin,
  maskAmount,
  minuteOptions,
  reminderOptions,
  timeFieldParts,
  toggleOffset,
  yearOptions,
} from '../../src/state/fields'
import { cacheKey, previewKind, sizeLabel } from '../../src/state/documents'
import { applyLang } from '../../src/state/i18n'
import { parseAmount } from '../../src/state/format'

afterEach(() => applyLang('fr'))

describe('amount mask', () => {
  it.each([
    ['12.5', '12,5'],
    ['3,456', '3,45'],
    ['1.234,56', '1,23'],
    ['12 345', '12345'],
    ['abc', ''],
    ['-7,5€', '7,5'],
    ['0,', '0,'],
    [',5', ',5'],
    ['1,2,3', '1,23'],
  ])('%j shows %j', (typed, shown) => {
    expect(maskAmount(typed)).toBe(shown)
  })

  it('always leaves digits with at most one comma and two decimals, and is stable', () => {
    fc.assert(
      fc.property(fc.string(), (s) => {
        const out = maskAmount(s)
        expect(out).toMatch(/^\d*(,\d{0,2})?$/)
        expect(maskAmount(out)).toBe(out)
      }),
    )
  })

  it('gives what parseAmount reads back as the typed number', () => {
    fc.assert(
      fc.property(fc.integer({ min: 1, max: 10_000_000 }), fc.integer({ min: 0, max: 99 }), (units, cents) => {
        const typed = `${units}.${String(cents).padStart(2, '0')}`
        expect(parseAmount(maskAmount(typed))).toBeCloseTo(units + cents / 100, 6)
      }),
    )
  })
})

describe('date field rules', () => {
  it('reads an empty value as 1 January of the current year', () => {
    expect(dateFieldParts('', 2026)).toEqual({ y: 2026, m: 1, d: 1 })
    expect(dateFieldParts('2031-07-04', 2026)).toEqual({ y: 2031, m: 7, d: 4 })
  })

  it.each([
    [2026, 2, 31, '2026-02-28'],
    [2028, 2, 31, '2028-02-29'],
    [2026, 4, 31, '2026-04-30'],
    [2026, 12, 31, '2026-12-31'],
  ])('clamps %i-%i-%i to %s', (y, m, d, out) => {
    expect(buildDate(y, m, d)).toBe(out)
  })

  it('offers 12 years each side, plus the value’s own year in order', () => {
    const plain = yearOptions(2026, 2026)
    expect([plain.length, plain[0], plain.at(-1)]).toEqual([25, 2014, 2038])
    expect(yearOptions(1996, 2026).slice(0, 2)).toEqual([1996, 2014])
    expect(yearOptions(2050, 2026).at(-1)).toBe(2050)
    expect(yearOptions(2000, 2026, 30, 0)).toHaveLength(31)
  })
})

describe('time field rules', () => {
  it.each([
    ['09:20', { h: 9, m: 20 }, [0, 15, 20, 30, 45]],
    ['14:30', { h: 14, m: 30 }, [0, 15, 30, 45]],
    ['', { h: 9, m: 0 }, [0, 15, 30, 45]],
    ['25:00', { h: 9, m: 0 }, [0, 15, 30, 45]],
    ['midi', { h: 9, m: 0 }, [0, 15, 30, 45]],
  ])('%j reads as %j with minutes %j', (value, parts, minutes) => {
    const read = timeFieldParts(value)
    expect(read).toEqual(parts)
    expect(minuteOptions(read.m)).toEqual(minutes)
  })
})

describe('reminder offsets', () => {
  it('adds the value’s own offsets among the usual ones, largest first', () => {
    expect(reminderOptions([45, 14, 3, 0])).toEqual([180, 90, 60, 45, 30, 14, 7, 3, 1, 0])
    expect(reminderOptions([])).toEqual([180, 90, 60, 30, 14, 7, 3, 1, 0])
  })

  it('toggling keeps the list sorted, without repeats, and twice gives the list back', () => {
    fc.assert(
      fc.property(fc.uniqueArray(fc.integer({ min: 0, max: 400 })), fc.integer({ min: 0, max: 400 }), (list, o) => {
        const sorted = [...list].sort((a, b) => b - a)
        const once = toggleOffset(sorted, o)
        expect(once).toEqual([...new Set(once)].sort((a, b) => b - a))
        expect(once.includes(o)).toBe(!sorted.includes(o))
        expect(toggleOffset(once, o)).toEqual(sorted)
      }),
    )
  })
})

describe('photo size', () => {
  it.each([
    [4000, 3000, 1800, 1350],
    [3000, 4000, 1350, 1800],
    [1800, 900, 1800, 900],
    [640, 480, 640, 480],
  ])('%i × %i is kept at %i × %i', (w, h, ow, oh) => {
    expect(fitWithin(w, h)).toEqual({ width: ow, height: oh })
  })
})

describe('documents', () => {
  it.each([
    ['fr', 100, '1 Ko'],
    ['fr', 1536, '2 Ko'],
    ['fr', 1_048_575, '1024 Ko'],
    ['fr', 1_048_576, '1 Mo'],
    ['fr', 1_572_864, '1,5 Mo'],
    ['fr', 15 * 1_048_576 + 100_000, '15,1 Mo'],
    ['en', 1_572_864, '1.5 MB'],
    ['nl', 2048, '2 kB'],
  ] as const)('in %s, %i bytes read %s', (lang, bytes, text) => {
    applyLang(lang)
    expect(sizeLabel(bytes)).toBe(text)
  })

  it.each([
    ['facture.PDF', 'application/octet-stream', 'pdf'],
    ['scan', 'application/pdf', 'pdf'],
    ['photo.HEIC', '', 'image'],
    ['plan', 'image/png', 'image'],
    ['notes.md', 'application/octet-stream', 'text'],
    ['export', 'text/csv', 'text'],
    ['agenda.ics', null, 'text'],
    ['archive.zip', 'application/zip', 'other'],
    ['sans-extension', null, 'other'],
  ] as const)('%s of type %j previews as %s', (name, type, kind) => {
    expect(previewKind(name, type)).toBe(kind)
  })

  it('tells apart two documents that share an id after a reset', () => {
    const a = { id: 1, deadlineId: 1, name: 'a.pdf', mime: 'application/pdf', size: 5, createdAt: '2026-03-01T10:00:00' }
    expect(cacheKey(a)).not.toBe(cacheKey({ ...a, createdAt: '2026-03-02T10:00:00' }))
  })
})
