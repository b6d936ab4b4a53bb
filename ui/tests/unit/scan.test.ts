// @vitest-environment node
import { describe, expect, it } from 'vitest'
import { findDates, findTimes, pickTime, rankDates, rankScan } from '../../src/state/scan'
import { readZone, zoneLine } from '../../src/state/mrz'
import { reduced } from '../../src/state/ocr'

describe('findDates', () => {
  it.each([
    ['31/02/2024', []],
    ['1/3/24', ['2024-03-01']],
    ['12.O3.2031', ['2031-03-12']],
    ['l2 - 03 - 2O31', ['2031-03-12']],
    ['05/06.2031', []],
    ['2026-03-12 et 2026/3/5', ['2026-03-12', '2026-03-05']],
    ['le 3 mars 2026', ['2026-03-03']],
    ['1er Janv. 2027', ['2027-01-01']],
    ['14 FÉVRIER 2028', ['2028-02-14']],
    ['2nd of nothing, March 5, 2026', ['2026-03-05']],
    ['mei 2, 2026 en 7 juli 2026', ['2026-07-07', '2026-05-02']],
    ['13/13/2026 and 12/12/1899', []],
    ['123/04/2026', []],
    ['date 29.02.2028 ok, 29.02.2027 pas', ['2028-02-29']],
  ])('%s', (text, dates) => {
    expect(findDates(text).map((f) => f.date)).toEqual(dates)
  })

  it('reads the context and hint from the previous line', () => {
    expect(findDates("CARTE D'IDENTITÉ\nVALABLE JUSQU'AU\n12.O3.2031")).toEqual([
      { date: '2031-03-12', context: "VALABLE JUSQU'AU 12.O3.2031", hint: 'due' },
    ])
    const two = findDates('  délivrée le 05/06/2021 \n\n valable jusqu’au 05/06/2031')
    expect(two.map((f) => [f.date, f.hint])).toEqual([
      ['2021-06-05', 'past'],
      // The previous line's "délivrée" does not beat this line's "valable": due words come first.
      ['2031-06-05', 'due'],
    ])
    expect(findDates('Rien\n01/01/2030')[0]?.hint).toBeNull()
  })

  it('keeps the first 90 characters of the context and every repeat', () => {
    const long = 'x'.repeat(100)
    const found = findDates(`${long}\n01/01/2030 01/01/2030`)
    expect(found).toHaveLength(2)
    expect(found[0]?.context).toBe('x'.repeat(90))
  })
})

describe('findTimes', () => {
  it.each([
    ['le 3 mars 2026 à 14h30', ['14:30']],
    ['2.50 €', []],
    ['2 h de route', []],
    ['Rendez-vous 9h', ['09:00']],
    ['9:', []],
    ['7.30 pm', ['19:30']],
    ['12:15 AM', ['00:15']],
    ['10 u 30 en 18u.45', ['10:30', '18:45']],
    ['om 8 uur', ['08:00']],
    ['om 8u', ['08:00']],
    ['15 min de pause, 5h d’attente', []],
    ['RDV 12.03.2026 10:00', ['10:00']],
    ['25h ou 1.5', []],
    ['de 9h à 17 h 45', ['09:00', '17:45']],
  ])('%s', (text, times) => {
    expect(findTimes(text).map((x) => x.time)).toEqual(times)
  })
})

describe('pickTime', () => {
  const text = 'Garage Dupont\nOuvert 8h à 18h\nRendez-vous le 12/03/2026\nà 14h30'
  it('takes the time on the line that holds the best date’s context', () => {
    const best = rankDates(text, 'due', '2026-03-01')[0]
    // Context "Rendez-vous le 12/03/2026 à 14h30": its first 20 characters are on the third line, which holds no time;
    // no line holds them together with a time, so the first time of all wins.
    expect(pickTime(text, best)).toBe('08:00')
    expect(pickTime('Ouvert 8h\nRDV le 12/03/2026 à 10h15', { context: 'RDV le 12/03/2026 à 10h15' })).toBe('10:15')
  })
  it('gives none without a time', () => {
    expect(pickTime('12/03/2026', { context: '12/03/2026' })).toBeNull()
    expect(pickTime('à 9h', null)).toBe('09:00')
  })
})

describe('rankDates', () => {
  const card = 'délivrée le 05/06/2021\nvalable jusqu’au 05/06/2031'
  it('scores issue and expiry dates by mode', () => {
    const due = rankDates(card, 'due', '2026-06-20')
    expect(due.map((r) => r.date)).toEqual(['2031-06-05', '2021-06-05'])
    expect(due[0]?.score).toBeCloseTo(50 + 40 - 1811 / 400, 5)
    expect(due[1]?.score).toBeCloseTo(-20 - 1841 / 400, 5)
    const since = rankDates(card, 'since', '2026-06-20')
    expect(since[0]).toEqual({ date: '2021-06-05', context: 'délivrée le 05/06/2021', score: 40 + 40 - 1841 / 200 })
  })

  it('caps the distance penalty', () => {
    expect(rankDates('01/01/1950', 'due', '2026-01-01')[0]?.score).toBe(-15)
    expect(rankDates('01/01/1950', 'since', '2026-01-01')[0]?.score).toBe(20)
  })

  it('prefers a birth date over a recent issue date for birthdays', () => {
    const ranked = rankDates('Né le 14/05/1986\nDélivré le 02/02/2025', 'birth', '2026-03-01')
    expect(ranked.map((r) => [r.date, r.score])).toEqual([
      ['1986-05-14', 60],
      ['2025-02-02', 40],
    ])
    expect(rankDates('01/06/2026', 'birth', '2026-03-01')[0]?.score).toBe(-50)
  })

  it('keeps one entry a date at its best score, ties in first-found order', () => {
    const text = 'Facture 01/02/2027\nrien\nValable jusqu’au 01/02/2027\n03/03/2027\n02/03/2027'
    const ranked = rankDates(text, 'due', '2027-01-01')
    expect(ranked.map((r) => r.date)).toEqual(['2027-02-01', '2027-03-03', '2027-03-02'])
    expect(ranked[0]?.context).toBe('rien Valable jusqu’au 01/02/2027')
    // Equal scores: the first found of the two stays first.
    expect(rankDates('05/05/2030 05/05/2030', 'birth', '2026-01-01')).toHaveLength(1)
    expect(rankDates('01/01/2020\n01/01/2019', 'birth', '2026-01-01').map((r) => r.date)).toEqual(['2020-01-01', '2019-01-01'])
  })
})

// Check digits of the zone: weights 7, 3, 1; "<" is 0, letters A=10…
function digit(s: string): string {
  let sum = 0
  for (let i = 0; i < s.length; i++) {
    const c = s[i] ?? '<'
    const v = c === '<' ? 0 : /[0-9]/.test(c) ? Number(c) : c.charCodeAt(0) - 55
    sum += v * [7, 3, 1][i % 3]!
  }
  return String(sum % 10)
}

/** A Belgian identity card's three-line zone with real check digits. */
function td1(birth: string, expiry: string, doc = '592123456'): string[] {
  const l1 = `IDBEL${doc}${digit(doc)}<<<<<<<<<<<<<<<`
  const l2head = `${birth}${digit(birth)}F${expiry}${digit(expiry)}BEL`
  const l2body = `${l2head}<<<<<<<<<<<`
  const composite = digit(l1.slice(5, 30) + l2body.slice(0, 7) + l2body.slice(8, 15) + l2body.slice(18, 29))
  return [l1, l2body + composite, 'DUPONT<<MARIE<LOUISE<<<<<<<<<']
}

/** A passport's two-line zone. */
function td3(birth: string, expiry: string): string[] {
  const doc = 'EH1234567'
  const personal = '<<<<<<<<<<<<<<'
  const head = `${doc}${digit(doc)}BEL${birth}${digit(birth)}M${expiry}${digit(expiry)}${personal}${digit(personal)}`
  const composite = digit(head.slice(0, 10) + head.slice(13, 20) + head.slice(21, 43))
  return ['P<BELPEETERS<<JAN<<<<<<<<<<<<<<<<<<<<<<<<<<<', head + composite]
}

/** A two-line identity card zone (36 characters). */
function td2(birth: string, expiry: string): string[] {
  const doc = 'AB1234567'
  const head = `${doc}${digit(doc)}BEL${birth}${digit(birth)}F${expiry}${digit(expiry)}<<<<<<<`
  const composite = digit(head.slice(0, 10) + head.slice(13, 20) + head.slice(21, 35))
  return ['I<BELJANSSENS<<ANNE<<<<<<<<<<<<<<<<<', head + composite]
}

describe('machine-readable zone', () => {
  const today = '2026-03-01'
  it.each([
    ['TD1', td1('850312', '310715'), { format: 'TD1', birth: '1985-03-12', expiry: '2031-07-15' }],
    ['TD2', td2('040229', '290101'), { format: 'TD2', birth: '2004-02-29', expiry: '2029-01-01' }],
    ['TD3', td3('600101', '300630'), { format: 'TD3', birth: '1960-01-01', expiry: '2030-06-30' }],
  ])('reads a valid %s zone', (_name, lines, zone) => {
    expect(readZone(['ROYAUME DE BELGIQUE', ...lines, ''].join('\n'), today)).toEqual(zone)
  })

  it('refuses a date whose check digit is wrong', () => {
    const lines = td1('850312', '310715')
    const l2 = lines[1]!
    // Expiry digit wrong: the expiry fails, and with it the composite, so the birth date has no second check.
    const bad = [lines[0]!, `${l2.slice(0, 14)}${(Number(l2[14]) + 1) % 10}${l2.slice(15)}`, lines[2]!]
    expect(readZone(bad.join('\n'), today)).toBeNull()
    // A wrong document-number digit leaves the composite whole: both dates still hold.
    const doc = [`${lines[0]!.slice(0, 14)}${(Number(lines[0]![14]) + 1) % 10}${lines[0]!.slice(15)}`, l2, lines[2]!]
    expect(readZone(doc.join('\n'), today)).toEqual({ format: 'TD1', birth: '1985-03-12', expiry: '2031-07-15' })
    // A changed expiry digit with its check digit left as it was.
    const changed = [lines[0]!, `${l2.slice(0, 13)}6${l2.slice(14)}`, lines[2]!]
    expect(readZone(changed.join('\n'), today)?.expiry ?? null).toBeNull()
    expect(readZone('P<BEL\nL898902C36UTO7408122F1204159ZE184226B<<<<<11', today)).toBeNull()
  })

  it('tolerates the usual misreadings of the zone', () => {
    const [l1, l2, l3] = td1('850312', '310715')
    const misread = [
      // Spaces inside, lower case, « for two fillers, K for fillers.
      `${l1!.slice(0, 15).toLowerCase()} ${l1!.slice(15).replace(/<<<<</, 'KKKK«')}`,
      // O for 0 and S for 5 in the dates, two fillers lost in the middle.
      l2!.replace('850312', '8SO312').replace('<<<<<<<<<<<', '<<<<<<<<<'),
      // The name line comes back short.
      l3!.slice(0, 22),
    ]
    expect(readZone(misread.join('\n'), today)).toEqual({ format: 'TD1', birth: '1985-03-12', expiry: '2031-07-15' })
    const [p1, p2] = td3('600101', '300630')
    expect(readZone(`${p1!.replace(/<{10}/, '‹‹‹‹‹‹‹‹‹‹')}\n${p2!.replace('300630', '3OO63O')}`, today)?.expiry).toBe('2030-06-30')
  })

  it('keeps a line in the zone’s alphabet', () => {
    expect(zoneLine(' idbel5921 « k ')).toBe('IDBEL5921<<K')
    expect(zoneLine('<K<KKK')).toBe('<<<<<<')
  })

  it('ranks the zone first for due and birth kinds', () => {
    const text = ['CARTE D’IDENTITÉ', 'délivrée le 12/07/2021', 'valable jusqu’au 15/07/2030', ...td1('850312', '310715')].join('\n')
    expect(rankScan(text, 'due', today)[0]).toMatchObject({ date: '2031-07-15', context: 'Zone lisible par machine' })
    expect(rankScan(text, 'birth', today)[0]).toMatchObject({ date: '1985-03-12', context: 'Zone lisible par machine' })
    expect(rankScan(text, 'since', today)[0]?.date).toBe('2021-07-12')
    // Without a zone, the plain ranking.
    expect(rankScan('valable jusqu’au 15/07/2030', 'due', today)).toEqual(rankDates('valable jusqu’au 15/07/2030', 'due', today))
  })
})

describe('image sizes for the engines', () => {
  it.each([
    [6000, 4000, 3000, [3000, 2000]],
    [6000, 4000, 2200, [2200, 1467]],
    [4000, 6000, 1600, [1067, 1600]],
    [800, 600, 2200, [800, 600]],
  ])('%i × %i within %i', (w, h, max, out) => {
    const r = reduced(w, h, max)
    expect([r.width, r.height]).toEqual(out)
  })
})
