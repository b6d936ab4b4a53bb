import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h, nextTick, ref } from 'vue'
import UpdateBanner from '../../src/components/frame/UpdateBanner.vue'
import { useFrame, useLayer } from '../../src/state/frame'
import { applyLang } from '../../src/state/i18n'
import { useUpdate } from '../../src/state/update'

beforeEach(() => {
  setActivePinia(createPinia())
  applyLang('fr')
})
afterEach(() => {
  document.body.innerHTML = ''
})

function buttons(w: ReturnType<typeof mount>): string[] {
  return w.findAll('button').map((b) => b.text().trim())
}

describe('UpdateBanner', () => {
  it('is hidden without an offer, then names the version', async () => {
    const w = mount(UpdateBanner)
    expect(w.find('section').exists()).toBe(false)
    useUpdate().info = { version: '1.4.0', notes: '' }
    await flushPromises()
    expect(w.text().replace(/\s+/g, ' ')).toContain('Remdex 1.4.0 est disponible')
    expect(w.find('strong').text()).toBe('Remdex 1.4.0')
    // No notes: no toggle.
    expect(buttons(w)).toEqual(['Mettre à jour', 'Plus tard'])
  })

  it('shows the notes as a heading and bullets behind the toggle', async () => {
    useUpdate().info = { version: '1.4.0', notes: '## Nouveautés\n- Rapide' }
    const w = mount(UpdateBanner)
    expect(w.find('.update__notes').exists()).toBe(false)
    await w.get('button.update__toggle').trigger('click')
    expect(w.findAll('.update__notes p').map((p) => [p.classes()[0], p.text()])).toEqual([
      ['update__heading', 'Nouveautés'],
      ['update__bullet', '• Rapide'],
    ])
    expect(w.get('button.update__toggle').text()).toBe('Masquer les nouveautés')
  })

  it('"Plus tard" hides that version for the page’s life; a newer one shows again', async () => {
    const update = useUpdate()
    update.info = { version: '1.4.0', notes: '' }
    const w = mount(UpdateBanner)
    await w.findAll('button').find((b) => b.text() === 'Plus tard')?.trigger('click')
    expect(w.find('section').exists()).toBe(false)
    update.info = { version: '1.4.0', notes: 'again' }
    await flushPromises()
    expect(w.find('section').exists()).toBe(false)
    update.info = { version: '1.5.0', notes: '' }
    await flushPromises()
    expect(w.find('strong').text()).toBe('Remdex 1.5.0')
  })

  it('follows the phases: progress while downloading, the turning sign while installing, the error in red', async () => {
    const update = useUpdate()
    update.info = { version: '1.4.0', notes: '' }
    update.phase = 'downloading'
    update.progress = { got: 1_572_864, total: 3_145_728 }
    const w = mount(UpdateBanner)
    expect(w.get('[role="progressbar"]').attributes('aria-valuenow')).toBe('50')
    expect(w.get('.update__progress').text()).toBe('Téléchargement… 50 % · 1,5 / 3 Mo')
    expect(buttons(w)).toEqual([])
    update.phase = 'installing'
    await flushPromises()
    expect(w.get('.update__progress').text()).toBe('Installation… Remdex va redémarrer')
    update.phase = 'error'
    update.error = 'Signature invalide'
    await flushPromises()
    expect(buttons(w)).toEqual(['Mettre à jour', 'Plus tard'])
    expect(w.get('[role="alert"]').text()).toBe('Signature invalide')
  })
})

// A layer covers the page while it stands and gives the focus back where it came from, or to what
// stands in its place, or to the page's heading; never to the body.
describe('a layer over the page', () => {
  const open = ref(false)
  const Layer = defineComponent({
    setup() {
      const layer = useLayer('test', () => open.value)
      return () => h('div', { role: 'dialog' }, [h('button', { onClick: () => layer.restoreFocus() }, 'Fermer')])
    },
  })
  function page(html: string): void {
    document.body.innerHTML = `<main>${html}</main>`
  }
  async function openThenClose(from: string, change: () => void = () => {}) {
    document.querySelector<HTMLElement>(from)?.focus()
    mount(Layer, { attachTo: document.body })
    open.value = true
    await nextTick()
    expect(useFrame().covered).toBe(true)
    document.querySelector<HTMLElement>('[role="dialog"] button')?.focus()
    change()
    open.value = false
    await nextTick()
    expect(useFrame().covered).toBe(false)
    document.querySelector<HTMLElement>('[role="dialog"] button')?.click()
    await nextTick()
    await nextTick()
    return document.activeElement
  }

  beforeEach(() => {
    open.value = false
    // jsdom lays nothing out: every element counts as shown.
    vi.spyOn(Element.prototype, 'getClientRects').mockReturnValue([{}] as unknown as DOMRectList)
  })
  afterEach(() => vi.restoreAllMocks())

  it.each<[string, string, string, (() => void) | undefined, string]>([
    ['the control it came from', '<h1>Liste</h1><button id="a">Ouvrir</button>', '#a', undefined, 'a'],
    [
      'the row drawn again in its place',
      '<h1>Liste</h1><div id="g1"><button id="old" data-focus-key="row-4">CT</button></div><div id="g2"></div>',
      '#old',
      () => {
        document.getElementById('old')?.remove()
        document.getElementById('g2')!.innerHTML = '<button id="new" data-focus-key="row-4">CT</button>'
      },
      'new',
    ],
    ['the page heading when the control is gone', '<h1 id="t">Liste</h1><button id="a">Ouvrir</button>', '#a', () => document.getElementById('a')?.remove(), 't'],
    ['the page heading when nothing had the focus', '<h1 id="t">Accueil</h1>', 'body', undefined, 't'],
  ])('gives the focus back to %s', async (_name, html, from, change, expected) => {
    page(html)
    const back = await openThenClose(from, change)
    expect((back as HTMLElement | null)?.id).toBe(expected)
  })

  it('never to a control left disabled or inert', async () => {
    page('<h1 id="t">Liste</h1><button id="a">Ouvrir</button>')
    const back = await openThenClose('#a', () => document.getElementById('a')?.setAttribute('disabled', ''))
    expect((back as HTMLElement | null)?.id).toBe('t')
    expect(document.getElementById('t')?.getAttribute('tabindex')).toBe('-1')
  })
})
