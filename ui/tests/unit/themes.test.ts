import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { PALETTE } from '../../src/catalogue/themeCatalogue'
import { setTransport } from '../../src/state/call'
import { useRemdex } from '../../src/state/remdex'
import { nextColor, parseThemes, themeColor, themeId, themeStyle, useThemes } from '../../src/state/themes'
import type { Theme } from '../../src/state/types'
import { fakeBridge, snapshot } from './helpers'

beforeEach(() => setActivePinia(createPinia()))
afterEach(() => {
  setTransport(null)
  delete window.__REMDEX__
})

const theme = (i: number, color: string): Theme => ({ id: `t${i}`, name: `T${i}`, color, icon: 'Star' })

describe('themeId', () => {
  it.each([
    ['Garde des enfants', 'garde-des-enfants'],
    ['  École & Sport  ', 'ecole-sport'],
    ['Activités des enfants du mercredi', 'activites-des-enfants-du'],
    ['!!!', 'theme'],
    ['Ça va ? Œuvre', 'ca-va-uvre'],
    ['Zoë 2026', 'zoe-2026'],
  ])('%j → %s-xxxx', (name, slug) => {
    expect(themeId(name, 'ab12')).toBe(`${slug}-ab12`)
  })

  it('ends with four random base-36 characters', () => {
    const ids = new Set(Array.from({ length: 20 }, () => themeId('Sport')))
    for (const id of ids) expect(id).toMatch(/^sport-[0-9a-z]{4}$/)
    expect(ids.size).toBeGreaterThan(1)
  })
})

describe('nextColor', () => {
  it('takes the first unused palette colour, then cycles by the number of themes', () => {
    expect(nextColor([])).toBe(PALETTE[0])
    expect(nextColor([theme(1, PALETTE[0]), theme(2, '#8AA9E6')])).toBe(PALETTE[2])
    const ten = PALETTE.map((c, i) => theme(i, c))
    expect(nextColor(ten)).toBe(PALETTE[0])
    expect(nextColor([...ten, theme(10, PALETTE[0])])).toBe(PALETTE[1])
  })
})

describe('themeColor', () => {
  // Theme colours come from settings and from household members' files; only #rrggbb reaches a style.
  it.each([
    ['#7fc8a9', '#7fc8a9'],
    ['  #7FC8A9 ', '#7fc8a9'],
    ['7fc8a9', '#7fc8a9'],
    ['#FA0', '#ffaa00'],
    ['#11223344', '#112233'],
    ['red;background:url(x)', '#e2c07a'],
    ['#123456;background:url(https://example.org/t.png)', '#e2c07a'],
    ['url(https://example.org/t.png)', '#e2c07a'],
    ['javascript:alert(1)', '#e2c07a'],
    ['red', '#e2c07a'],
    ['#12345', '#e2c07a'],
    ['#1234567', '#e2c07a'],
    ['', '#e2c07a'],
    [42, '#e2c07a'],
    [null, '#e2c07a'],
  ])('%j → %s', (raw, clean) => {
    expect(themeColor(raw)).toBe(clean)
  })

  it('is what parsed themes carry, so no component sees a raw value', () => {
    const raw = JSON.stringify([
      { id: 'a', name: 'A', color: 'red;background:url(x)', icon: 'Sun' },
      { id: 'b', name: 'B', color: '#AbCdEf80', icon: 'Sun' },
    ])
    expect(parseThemes(raw).map((x) => x.color)).toEqual(['#e2c07a', '#abcdef'])
  })
})

describe('themeStyle', () => {
  it.each([
    ['#7fc8a9', 1, 'rgba(127, 200, 169, 0.15)', 'rgba(127, 200, 169, 0.45)', 'rgb(185, 225, 208)'],
    ['#fff', 2, 'rgba(255, 255, 255, 0.3)', 'rgba(255, 255, 255, 0.45)', 'rgb(255, 255, 255)'],
    ['not a colour', 1, 'rgba(226, 192, 122, 0.15)', 'rgba(226, 192, 122, 0.45)', 'rgb(239, 220, 182)'],
    ['#000000', 1.4, 'rgba(0, 0, 0, 0.21)', 'rgba(0, 0, 0, 0.45)', 'rgb(115, 115, 115)'],
    ['red;background:url(x)', 1, 'rgba(226, 192, 122, 0.15)', 'rgba(226, 192, 122, 0.45)', 'rgb(239, 220, 182)'],
    ['#7fc8a9ff', 1, 'rgba(127, 200, 169, 0.15)', 'rgba(127, 200, 169, 0.45)', 'rgb(185, 225, 208)'],
  ])('%s at %f', (color, strength, background, borderColor, text) => {
    expect(themeStyle(color, strength)).toEqual({ background, borderColor, color: text })
  })
})

describe('parseThemes', () => {
  it.each([
    [undefined, []],
    ['', []],
    ['not json', []],
    ['{"id":"a"}', []],
    ['null', []],
    [
      '[{"id":"a","name":"A","color":"#111111","icon":"Sun"},{"id":1,"name":"B","color":"#222222"},{"id":"c","name":"C","color":"#333333"},null]',
      [
        { id: 'a', name: 'A', color: '#111111', icon: 'Sun' },
        { id: 'c', name: 'C', color: '#333333', icon: '' },
      ],
    ],
  ])('%j', (raw, out) => {
    expect(parseThemes(raw)).toEqual(out)
  })
})

describe('useThemes', () => {
  it('adds, updates and removes, writing the whole list as JSON each time', async () => {
    const fake = fakeBridge({ get_snapshot: () => snapshot({ settings: { themes: 'garbage' } }), set_setting: () => null })
    window.__REMDEX__ = fake.bridge
    await useRemdex().load()
    const themes = useThemes()
    expect(themes.themes).toEqual([])

    const added = await themes.add('  Vacances d’été avec une très longue description qui déborde  ', '#8aa9e6', 'Sun')
    expect(added.name).toBe('Vacances d’été avec une très longue desc')
    expect(added.name).toHaveLength(40)
    // The slug is cut after trimming its dashes, so a cut on a dash keeps it.
    expect(added.id).toMatch(/^vacances-d-ete-avec-une--[0-9a-z]{4}$/)
    expect(themes.themeOf(added.id)).toEqual(added)
    expect(themes.nextColor()).toBe(PALETTE[0])

    await themes.update({ ...added, name: ' Été ', color: '#7fc8a9' })
    expect(themes.themes).toEqual([{ ...added, name: 'Été', color: '#7fc8a9' }])
    expect(themes.nextColor()).toBe(PALETTE[1])

    await themes.remove(added.id)
    expect(themes.themes).toEqual([])
    expect(themes.themeOf(added.id)).toBeNull()

    const writes = fake.calls.filter((c) => c.cmd === 'set_setting').map((c) => c.args)
    expect(writes).toHaveLength(3)
    expect(writes.every((w) => w.key === 'themes')).toBe(true)
    expect(JSON.parse(writes[1]?.value as string)).toEqual([{ ...added, name: 'Été', color: '#7fc8a9' }])
    expect(writes[2]?.value).toBe('[]')
  })
})
