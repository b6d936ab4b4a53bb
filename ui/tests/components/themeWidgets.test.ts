import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia, type Pinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import AgendaChips from '../../src/components/agenda/AgendaChips.vue'
import DeadlineRow from '../../src/components/rows/DeadlineRow.vue'
import ListChips from '../../src/components/list/ListChips.vue'
import ThemeEditor from '../../src/components/themes/ThemeEditor.vue'
import ThemeManager from '../../src/components/themes/ThemeManager.vue'
import ThemePicker from '../../src/components/themes/ThemePicker.vue'
import { PALETTE } from '../../src/catalogue/themeCatalogue'
import { setTransport } from '../../src/state/call'
import { applyLang } from '../../src/state/i18n'
import { useRemdex } from '../../src/state/remdex'
import { useToasts } from '../../src/state/toasts'
import type { Theme } from '../../src/state/types'
import { deadline, fakeBridge, snapshot } from '../unit/helpers'

let pinia: Pinia
let wrappers: VueWrapper[] = []

const holidays: Theme = { id: 'vacances-aaaa', name: 'vacances', color: PALETTE[0], icon: 'TreePalm' }
const custody: Theme = { id: 'garde-bbbb', name: 'Garde alternée', color: PALETTE[1], icon: 'Users' }

async function withData(themes: Theme[], items = [deadline({ id: 1 })]) {
  const fake = fakeBridge({
    get_snapshot: () => snapshot({ deadlines: items, settings: { themes: JSON.stringify(themes) } }),
    set_setting: () => null,
  })
  window.__REMDEX__ = fake.bridge
  setTransport(null)
  await useRemdex().load()
  return fake
}

function track<T extends VueWrapper>(w: T): T {
  wrappers.push(w)
  return w
}

const opts = () => ({ global: { plugins: [pinia] }, attachTo: document.body })

const byLabel = (w: VueWrapper, label: string) => w.findAll(`[aria-label="${label}"]`)
const button = (w: VueWrapper, text: string) => {
  const b = w.findAll('button').find((x) => x.text() === text)
  if (!b) throw new Error(`no button ${text}`)
  return b
}
const savedThemes = (fake: ReturnType<typeof fakeBridge>): Theme[] => {
  const writes = fake.calls.filter((c) => c.cmd === 'set_setting' && c.args.key === 'themes')
  return JSON.parse(String(writes.at(-1)?.args.value ?? '[]')) as Theme[]
}

beforeEach(() => {
  pinia = createPinia()
  setActivePinia(pinia)
  applyLang('fr')
})
afterEach(() => {
  wrappers.forEach((w) => w.unmount())
  wrappers = []
  setTransport(null)
  delete window.__REMDEX__
  document.body.innerHTML = ''
})

describe('ThemeEditor', () => {
  it('starts empty with the next colour and Star, focuses the name and waits for a name', async () => {
    await withData([holidays])
    const w = track(mount(ThemeEditor, opts()))
    const input = w.get('input')
    expect(document.activeElement).toBe(input.element)
    expect(input.attributes('placeholder')).toBe('Nom du thème (ex. Garde des enfants)')
    expect(input.attributes('aria-label')).toBe('Nom du thème')
    expect(input.attributes('maxlength')).toBe('40')
    const checkedColour = w.findAll('.swatch[role="radio"]').filter((x) => x.attributes('aria-checked') === 'true')
    expect(checkedColour.map((x) => x.attributes('aria-label'))).toEqual(['Bleu ciel'])
    expect(w.get('[role="radio"][aria-label="Étoile"]').attributes('aria-checked')).toBe('true')
    const submit = button(w, 'Créer le thème')
    expect(submit.attributes('disabled')).toBeDefined()
    await input.setValue('   ')
    expect(submit.attributes('disabled')).toBeDefined()
  })

  it('suggests up to six themes not already there, without case', async () => {
    await withData([holidays])
    const w = track(mount(ThemeEditor, opts()))
    const chips = w.findAll('.theme-editor__suggestions button').map((b) => b.text())
    expect(chips).toEqual(['Garde des enfants', 'Activités des enfants', 'École', 'Sport', 'Travail', 'Santé'])
    await w.findAll('.theme-editor__suggestions button')[2]?.trigger('click')
    expect((w.get('input').element as HTMLInputElement).value).toBe('École')
    expect(w.get('[role="radio"][aria-label="École"]').attributes('aria-checked')).toBe('true')
  })

  it('names every colour and every icon in words, different ones, in the three languages', async () => {
    for (const lang of ['fr', 'en', 'nl'] as const) {
      applyLang(lang)
      await withData([])
      const w = track(mount(ThemeEditor, opts()))
      const colours = w.findAll('.swatch').map((x) => x.attributes('aria-label') ?? '')
      const icons = w.findAll('.icon-choice').map((x) => x.attributes('aria-label') ?? '')
      expect(new Set(colours).size, lang).toBe(PALETTE.length)
      expect(new Set(icons).size, lang).toBe(icons.length)
      // No code names ("TreePalm", "#7fc8a9") and no generic word left.
      for (const n of [...colours, ...icons]) expect(n, lang).not.toMatch(/^#|[a-z][A-Z]|^(Couleur|Colour|Kleur|Icône|Icon|Pictogram)$/)
      w.unmount()
    }
    applyLang('en')
    await withData([])
    const en = track(mount(ThemeEditor, opts()))
    expect(['Sky blue', 'Palm tree', 'Video games'].every((n) => en.find(`[aria-label="${n}"]`).exists())).toBe(true)
    applyLang('nl')
    await withData([])
    const nl = track(mount(ThemeEditor, opts()))
    expect(['Hemelsblauw', 'Palmboom', 'Videospelletjes'].every((n) => nl.find(`[aria-label="${n}"]`).exists())).toBe(true)
  })

  it('suggests in the current language', async () => {
    applyLang('en')
    await withData([{ ...holidays, name: 'HOLIDAYS' }])
    const w = track(mount(ThemeEditor, opts()))
    const chips = w.findAll('.theme-editor__suggestions button').map((b) => b.text())
    expect(chips).toEqual(['Child custody', 'Children’s activities', 'School', 'Sport', 'Work', 'Health'])
    expect(button(w, 'Create the theme').exists()).toBe(true)
  })

  it('emits the trimmed name with the chosen colour and icon, or cancel', async () => {
    await withData([])
    const w = track(mount(ThemeEditor, opts()))
    await w.get('input').setValue('  Judo  ')
    await w.get('[role="radio"][aria-label="Mauve"]').trigger('click')
    await w.get('[role="radio"][aria-label="Trophée"]').trigger('click')
    await w.get('form').trigger('submit')
    expect(w.emitted('save')).toEqual([[{ name: 'Judo', color: PALETTE[3], icon: 'Trophy' }]])
    await button(w, 'Annuler').trigger('click')
    expect(w.emitted('cancel')).toHaveLength(1)
  })

  it('edits a given theme with its own button label and no suggestions', async () => {
    await withData([custody])
    const w = track(mount(ThemeEditor, { ...opts(), props: { initial: custody, submitLabel: 'Enregistrer' } }))
    expect((w.get('input').element as HTMLInputElement).value).toBe('Garde alternée')
    expect(w.find('.theme-editor__suggestions').exists()).toBe(false)
    await button(w, 'Enregistrer').trigger('click')
    expect(w.emitted('save')).toEqual([[{ name: 'Garde alternée', color: PALETTE[1], icon: 'Users' }]])
  })
})

describe('ThemePicker', () => {
  it('shows none, each theme and new; a theme id that no longer exists counts as none', async () => {
    await withData([holidays, custody])
    const w = track(mount(ThemePicker, { ...opts(), props: { modelValue: 'deleted-zzzz' } }))
    const chips = w.findAll('.chips > button')
    expect(chips.map((c) => c.text())).toEqual(['Aucun', 'vacances', 'Garde alternée', 'Nouveau thème'])
    expect(chips.map((c) => c.attributes('aria-pressed'))).toEqual(['true', 'false', 'false', undefined])
    await w.setProps({ modelValue: custody.id })
    const chosen = w.findAll('.chips > button')[2]
    expect(chosen?.attributes('aria-pressed')).toBe('true')
    expect(chosen?.attributes('style')).toContain('background: rgba(138, 169, 230, 0.24)')
    await w.findAll('.chips > button')[1]?.trigger('click')
    await button(w, 'Aucun').trigger('click')
    expect(w.emitted('update:modelValue')).toEqual([[holidays.id], [null]])
  })

  it('creates a theme from "Nouveau thème" and chooses it; cancel and Escape close the editor', async () => {
    const fake = await withData([holidays])
    const w = track(mount(ThemePicker, { ...opts(), props: { modelValue: null } }))
    await button(w, 'Nouveau thème').trigger('click')
    expect(w.find('form').exists()).toBe(true)
    await w.get('form input').trigger('keydown', { key: 'Escape' })
    expect(w.find('form').exists()).toBe(false)
    await button(w, 'Nouveau thème').trigger('click')
    await button(w, 'Annuler').trigger('click')
    expect(w.find('form').exists()).toBe(false)

    await button(w, 'Nouveau thème').trigger('click')
    await w.get('form input').setValue('Judo')
    await w.get('form').trigger('submit')
    await flushPromises()
    const themes = savedThemes(fake)
    expect(themes).toHaveLength(2)
    expect(themes[1]).toMatchObject({ name: 'Judo', color: PALETTE[1], icon: 'Star' })
    expect(w.emitted('update:modelValue')).toEqual([[themes[1]?.id]])
    expect(w.find('form').exists()).toBe(false)
    expect(document.activeElement?.textContent?.trim()).toBe('Nouveau thème')
  })
})

describe('ThemeManager', () => {
  const agenda = [
    deadline({ id: 1, category: 'agenda', theme: holidays.id, dueDate: '2026-07-01' }),
    deadline({ id: 2, category: 'agenda', theme: custody.id, dueDate: '2026-03-13' }),
    deadline({ id: 3, category: 'agenda', theme: custody.id, dueDate: '2026-03-20' }),
    deadline({ id: 4, category: 'agenda', theme: custody.id, status: 'done' }),
  ]

  it('is a named dialog listing each theme with its number of events', async () => {
    await withData([holidays, custody, { id: 'x', name: 'Vide', color: PALETTE[2], icon: 'Sun' }], agenda)
    const w = track(mount(ThemeManager, opts()))
    await flushPromises()
    const dialog = w.get('[role="dialog"]')
    expect(dialog.attributes('aria-label')).toBe('Mes thèmes')
    expect(dialog.attributes('aria-modal')).toBe('true')
    expect(w.text()).toContain('Votre agenda')
    expect(w.text()).toContain('Classez vos événements par sujet, puis affichez-en un seul d’un geste.')
    const rows = w.findAll('li').map((li) => li.text())
    expect(rows[0]).toContain('vacances')
    expect(rows[0]).toContain('1 événement')
    expect(rows[1]).toContain('2 événements')
    expect(rows[2]).toContain('Aucun événement')
    expect(document.activeElement).toBe(dialog.element)
    // Each row's buttons say which theme they act on.
    const names = w.findAll('li').at(2)?.findAll('button').map((b) => b.attributes('aria-label'))
    expect(names).toEqual(['Modifier le thème Vide', 'Supprimer le thème Vide'])
  })

  it('closes with Escape, a click outside or "Fermer"', async () => {
    await withData([holidays])
    const w = track(mount(ThemeManager, opts()))
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))
    await w.get('.overlay').trigger('click')
    await w.get('[role="dialog"]').trigger('click')
    await byLabel(w, 'Fermer')[0]?.trigger('click')
    expect(w.emitted('close')).toHaveLength(3)
  })

  it('edits a row and saves with update', async () => {
    const fake = await withData([holidays, custody])
    const w = track(mount(ThemeManager, opts()))
    await w.findAll('li')[1]?.findAll('button').find((b) => b.text() === 'Modifier')?.trigger('click')
    const form = w.get('li form')
    expect((form.get('input').element as HTMLInputElement).value).toBe('Garde alternée')
    await form.get('input').setValue('Garde')
    await button(w, 'Enregistrer').trigger('click')
    await flushPromises()
    expect(savedThemes(fake)).toEqual([holidays, { ...custody, name: 'Garde' }])
    expect(w.find('li form').exists()).toBe(false)
  })

  it('asks before deleting, then removes and says the events stay', async () => {
    const fake = await withData([holidays, custody], agenda)
    const w = track(mount(ThemeManager, opts()))
    const row = () => w.findAll('li')[0]
    await row()?.findAll('button').find((b) => b.text() === 'Supprimer')?.trigger('click')
    await row()?.findAll('button').find((b) => b.text() === 'Annuler')?.trigger('click')
    expect(fake.calls.some((c) => c.cmd === 'set_setting')).toBe(false)
    await row()?.findAll('button').find((b) => b.text() === 'Supprimer')?.trigger('click')
    await row()?.findAll('button').find((b) => b.text() === 'Supprimer')?.trigger('click')
    await flushPromises()
    expect(savedThemes(fake)).toEqual([custody])
    expect(useToasts().toasts).toMatchObject([
      { title: 'Thème supprimé', body: 'Ses événements restent dans l’agenda, sans couleur.' },
    ])
    expect(w.findAll('li')).toHaveLength(1)
  })

  it('opens on the editor when there is no theme, and adds the new one', async () => {
    const fake = await withData([])
    const w = track(mount(ThemeManager, opts()))
    await flushPromises()
    const input = w.get('form input')
    expect(document.activeElement).toBe(input.element)
    await input.setValue('Sport')
    await w.get('form').trigger('submit')
    await flushPromises()
    expect(savedThemes(fake)).toMatchObject([{ name: 'Sport', color: PALETTE[0], icon: 'Star' }])
    expect(w.findAll('li')).toHaveLength(1)
    expect(button(w, 'Nouveau thème').exists()).toBe(true)
  })
})

describe('theme colours in chips and rows', () => {
  // A household member's file can carry any text as a colour: only the cleaned #rrggbb is drawn.
  const hostile: Theme = { id: 'h-1', name: 'Hostile', color: 'red;background:url(https://example.org/t.png)', icon: 'Sun' }
  const script: Theme = { id: 's-1', name: 'Script', color: 'javascript:alert(1)', icon: 'Sun' }
  const alpha: Theme = { id: 'a-1', name: 'Alpha', color: '#11223344', icon: 'Sun' }
  const themes = [hostile, script, alpha]
  const dots = (w: VueWrapper) => w.findAll('.dot').map((d) => (d.element as HTMLElement).style.background)
  const noUrl = (w: VueWrapper) => expect(w.html()).not.toMatch(/url\(|javascript:/)

  it('AgendaChips and ListChips draw the cleaned colour', () => {
    const chips = track(mount(AgendaChips, { ...opts(), props: { themes, filter: ['h-1', 'a-1'], counts: new Map(), showNone: false } }))
    const list = track(mount(ListChips, { ...opts(), props: { categories: [], themes, category: '', theme: 'h-1' } }))
    for (const w of [chips, list]) {
      expect(dots(w)).toEqual(['rgb(226, 192, 122)', 'rgb(226, 192, 122)', 'rgb(17, 34, 51)'])
      noUrl(w)
    }
  })

  it('ThemePicker and DeadlineRow draw the cleaned colour of a stored theme', async () => {
    await withData(themes, [deadline({ id: 1, theme: 'h-1' })])
    const picker = track(mount(ThemePicker, { ...opts(), props: { modelValue: 'h-1' } }))
    expect(dots(picker)).toEqual(['rgb(226, 192, 122)', 'rgb(226, 192, 122)', 'rgb(17, 34, 51)'])
    noUrl(picker)
    // The theme's name shows on wide windows.
    const matchMedia = window.matchMedia
    window.matchMedia = ((q: string) => ({ matches: q.includes('min-width'), media: q, addEventListener() {}, removeEventListener() {} })) as unknown as typeof window.matchMedia
    const row = track(mount(DeadlineRow, { ...opts(), props: { d: deadline({ id: 1, theme: 'h-1' }) } }))
    window.matchMedia = matchMedia
    expect(row.findAll('span').some((s) => s.text() === 'Hostile' && (s.element as HTMLElement).style.color === 'rgb(226, 192, 122)')).toBe(true)
    noUrl(row)
  })
})
