import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import UpdateBanner from '../../src/components/UpdateBanner.vue'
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
