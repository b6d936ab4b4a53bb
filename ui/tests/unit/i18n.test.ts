import { readFileSync, readdirSync, statSync } from 'node:fs'
import { join, relative } from 'node:path'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { CATEGORIES, KINDS } from '../../src/catalogue'
import { SUGGESTED_THEMES } from '../../src/catalogue/themeCatalogue'
import { applyLang, chooseLang, fill, LANG_KEY, LANGS, lang, locale, setLang, t } from '../../src/state/i18n'
import { ALL_ROWS, EN, KEEP_FRENCH, NL } from '../../src/state/i18n/tables'
import { hourLabel, hourPart } from '../../src/state/hours'

afterEach(() => {
  applyLang('fr')
  localStorage.clear()
  vi.restoreAllMocks()
})

describe('language at page start', () => {
  it.each([
    ['nl', 'en-GB', 'nl'],
    ['en', 'nl-BE', 'en'],
    ['fr', 'en-US', 'fr'],
    ['de', 'nl-BE', 'nl'],
    [null, 'nl', 'nl'],
    [null, 'en-US', 'en'],
    [null, 'fr-BE', 'fr'],
    [null, 'de-DE', 'fr'],
    [null, undefined, 'fr'],
  ])('stored %s, browser %s → %s', (stored, browser, out) => {
    expect(chooseLang(stored, browser)).toBe(out)
  })

  it('lists the languages in order with their locales', () => {
    expect(LANGS.map((l) => [l.id, l.label])).toEqual([
      ['fr', 'Français'],
      ['nl', 'Nederlands'],
      ['en', 'English'],
    ])
    const locales = (['fr', 'nl', 'en'] as const).map((id) => {
      applyLang(id)
      return locale()
    })
    expect(locales).toEqual(['fr-BE', 'nl-BE', 'en-GB'])
  })
})

describe('t', () => {
  it('returns the key in French, the table entry otherwise, and French when the table has none', () => {
    expect(t('Réglages')).toBe('Réglages')
    applyLang('en')
    expect(t('Réglages')).toBe('Settings')
    expect(t('Correct')).toBe('Correct')
    expect(t('Un texte que personne ne traduit')).toBe('Un texte que personne ne traduit')
    applyLang('nl')
    expect(t('Réglages')).toBe('Instellingen')
  })

  it('fills every placeholder, leaves unknown ones, and does not re-read filled values', () => {
    applyLang('en')
    expect(t('Partagé entre {me} et {others}', { me: 'PC', others: 'Mac, Tablet' })).toBe('Shared between PC and Mac, Tablet')
    expect(fill('{a} and {b}', { a: '{b}' })).toBe('{b} and {b}')
    expect(fill('{n} jours', {})).toBe('{n} jours')
    expect(fill('{n}/{n}', { n: 3 })).toBe('3/3')
  })

  it('gives the navigation labels their fixed values', () => {
    const nav: Array<[string, string, string]> = [
      ['Accueil', 'Home', 'Overzicht'],
      ['Agenda', 'Calendar', 'Agenda'],
      ['Mes échéances', 'My deadlines', 'Mijn vervaldagen'],
      ['Échéances', 'Deadlines', 'Vervaldagen'],
      ['Historique', 'History', 'Geschiedenis'],
      ['Réglages', 'Settings', 'Instellingen'],
      ['Budget', 'Budget', 'Budget'],
    ]
    for (const [fr, en, nl] of nav) {
      expect([EN.get(fr), NL.get(fr)]).toEqual([en, nl])
    }
  })
})

describe('setLang', () => {
  it('stores the choice, waits for persist, and reloads only when the language changes', async () => {
    const reload = vi.fn()
    vi.spyOn(window, 'location', 'get').mockReturnValue({ ...window.location, reload } as Location)
    const order: string[] = []
    await setLang('fr', async (id) => {
      order.push(`persist ${id}`)
    })
    expect(localStorage.getItem(LANG_KEY)).toBe('fr')
    expect(reload).not.toHaveBeenCalled()

    await setLang('nl', async (id) => {
      expect(localStorage.getItem(LANG_KEY)).toBe('nl')
      order.push(`persist ${id}`)
    })
    expect(order).toEqual(['persist fr', 'persist nl'])
    expect(reload).toHaveBeenCalledTimes(1)
    expect(lang.value).toBe('fr')
  })

  it('ignores a storage that refuses writes', async () => {
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('quota')
    })
    await expect(setLang('fr')).resolves.toBeUndefined()
  })
})

// Every French text the interface shows must have its English and Dutch wording.
describe('translation tables', () => {
  const srcDir = join(__dirname, '../../src')

  function files(dir: string): string[] {
    return readdirSync(dir).flatMap((name) => {
      const p = join(dir, name)
      if (statSync(p).isDirectory()) return name === 'i18n' ? [] : files(p)
      return /\.(ts|vue)$/.test(name) ? [p] : []
    })
  }

  function unquote(body: string): string {
    return body.replace(/\\u([0-9a-fA-F]{4})/g, (_, h: string) => String.fromCharCode(parseInt(h, 16))).replace(/\\(.)/g, '$1')
  }

  function literalsPassedToT(): Array<{ file: string; text: string }> {
    const out: Array<{ file: string; text: string }> = []
    const re = /\bt\(\s*(?:'((?:[^'\\\n]|\\.)*)'|"((?:[^"\\\n]|\\.)*)")/g
    for (const file of files(srcDir)) {
      const code = readFileSync(file, 'utf8')
      for (const m of code.matchAll(re)) out.push({ file: relative(srcDir, file), text: unquote(m[1] ?? m[2] ?? '') })
    }
    return out
  }

  function catalogueTexts(): string[] {
    const texts: string[] = [...CATEGORIES.map((c) => c.label), ...SUGGESTED_THEMES.map((s) => s.name)]
    for (const k of KINDS) {
      texts.push(k.label, k.short, k.question)
      for (const x of [k.help, k.askName, k.namePlaceholder, k.hint]) if (x) texts.push(x)
      texts.push(...(k.steps ?? []))
    }
    texts.push('Garantie', 'Vaccin', 'Abonnement', 'Vacances')
    return texts
  }

  function untranslated(texts: string[]): string[] {
    return texts.filter((x) => !KEEP_FRENCH.has(x) && (!EN.has(x) || !NL.has(x)))
  }

  it('cover every literal text passed to t in the sources', () => {
    const found = literalsPassedToT()
    expect(found.length).toBeGreaterThan(0)
    expect(found.filter((f) => untranslated([f.text]).length > 0)).toEqual([])
  })

  it('cover every text of the kinds, categories, theme suggestions and page titles', () => {
    expect(untranslated(catalogueTexts())).toEqual([])
  })

  it('never elide before the product name: "de Remdex", not "d’Remdex"', () => {
    const elided = /\b(?:d|l|qu|jusqu|lorsqu|puisqu)['’]\s?Remdex/i
    const texts = [...ALL_ROWS.map(([fr]) => fr), ...literalsPassedToT().map((f) => f.text)]
    expect(texts.filter((x) => elided.test(x))).toEqual([])
  })

  it('hold each French text once, with the same placeholders and no empty value', () => {
    const seen = new Set<string>()
    const problems: string[] = []
    const names = (s: string) => (s.match(/\{\w+\}/g) ?? []).sort().join()
    for (const [fr, en, nl] of ALL_ROWS) {
      if (seen.has(fr)) problems.push(`twice: ${fr}`)
      seen.add(fr)
      if (!en.trim() || !nl.trim()) problems.push(`empty: ${fr}`)
      if (names(fr) !== names(en) || names(fr) !== names(nl)) problems.push(`placeholders: ${fr}`)
      if (KEEP_FRENCH.has(fr)) problems.push(`kept French but translated: ${fr}`)
    }
    expect(problems).toEqual([])
  })
})

describe('hours in each language', () => {
  it.each([
    ['fr', ['7 h', '14 h', '0 h'], ['7 h', '14 h', '0 h']],
    ['en', ['07:00', '14:00', '00:00'], ['07', '14', '00']],
    ['nl', ['7 uur', '14 uur', '0 uur'], ['07', '14', '00']],
  ] as const)('%s: a chip reads %j, the hours before the minutes %j', (id, chips, parts) => {
    applyLang(id)
    expect([7, 14, 0].map(hourLabel)).toEqual(chips)
    expect([7, 14, 0].map(hourPart)).toEqual(parts)
  })

  it('gives the first of the month, the interval chips and the send button their words', () => {
    const texts = ['1er', '2 ans', '1 an', 'Envoyer']
    applyLang('en')
    expect(texts.map((x) => t(x))).toEqual(['1', '2 years', '1 year', 'Send'])
    applyLang('nl')
    expect(texts.map((x) => t(x))).toEqual(['1', '2 jaar', '1 jaar', 'Versturen'])
  })
})
