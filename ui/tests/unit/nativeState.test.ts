import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { setTransport } from '../../src/state/call'
import { useNotifications } from '../../src/state/notifications'
import { useToasts } from '../../src/state/toasts'
import { useUpdate } from '../../src/state/update'
import { fakeBridge, type Handler } from './helpers'

beforeEach(() => setActivePinia(createPinia()))
afterEach(() => {
  vi.useRealTimers()
  setTransport(null)
  delete window.__REMDEX__
})

function install(handlers: Record<string, Handler>) {
  const fake = fakeBridge(handlers)
  window.__REMDEX__ = fake.bridge
  setTransport(null)
  return fake
}

describe('useUpdate', () => {
  it('does nothing outside the native shell', async () => {
    const u = useUpdate()
    await u.init()
    expect(await u.check()).toBe(false)
    expect(u.phase).toBe('idle')
  })

  it('initialises once, follows the events and takes the pending offer', async () => {
    const fake = install({
      app_info: () => ({ version: '1.3.0', installKind: 'portable' }),
      pending_update: () => ({ version: '1.4.0', notes: '## Nouveau' }),
    })
    const u = useUpdate()
    await u.init()
    await u.init()
    expect(fake.calls.map((c) => c.cmd)).toEqual(['app_info', 'pending_update'])
    expect([u.version, u.kind, u.info?.version]).toEqual(['1.3.0', 'portable', '1.4.0'])
    fake.emit('update-available', { version: '1.5.0', notes: '' })
    expect(u.info?.version).toBe('1.5.0')
    fake.emit('update-progress', [1024, 4096])
    expect([u.phase, u.progress]).toEqual(['downloading', { got: 1024, total: 4096 }])
    fake.emit('update-installing', '1.5.0')
    expect(u.phase).toBe('installing')
  })

  it('check reports the offer or the failure', async () => {
    let answer: unknown = { version: '1.4.0', notes: '' }
    install({
      check_update: () => {
        if (answer instanceof Error) throw answer
        return answer
      },
    })
    const u = useUpdate()
    expect(await u.check()).toBe(true)
    expect(u.phase).toBe('idle')
    answer = null
    expect(await u.check()).toBe(false)
    answer = new Error('Pas de connexion à Internet')
    await expect(u.check()).rejects.toThrow('Pas de connexion à Internet')
    expect([u.phase, u.error]).toEqual(['error', 'Pas de connexion à Internet'])
  })

  it('install needs an offer, starts the download and reports a failure', async () => {
    const fake = install({ install_update: () => Promise.reject('Signature invalide') })
    const u = useUpdate()
    await u.install()
    expect(fake.calls).toEqual([])
    u.info = { version: '1.4.0', notes: '' }
    u.error = 'old'
    await u.install()
    expect([u.phase, u.error]).toEqual(['error', 'Signature invalide'])
  })
})

describe('useNotifications', () => {
  it('starts granted and asks the native side only inside the shell', async () => {
    const n = useNotifications()
    await n.check()
    expect(n.permission).toBe('granted')
    install({ notification_permission: () => 'denied' })
    await n.check()
    expect(n.permission).toBe('denied')
  })

  it.each([
    [null, true, 'granted', 'gold', 'Alerte envoyée', 'Elle apparaît dans le coin de votre écran.', 5200],
    [
      'NOTIFICATIONS_DENIED',
      false,
      'denied',
      'ruby',
      'Les notifications de Remdex sont bloquées',
      'Autorisez-les dans les Réglages pour être prévenu à temps.',
      12000,
    ],
    ['D-Bus indisponible', false, 'granted', 'ruby', 'Alerte impossible', 'D-Bus indisponible', 5200],
  ])('test with failure %j', async (failure, ok, permission, tone, title, body, duration) => {
    vi.useFakeTimers()
    const fake = install({
      test_notification: () => {
        if (failure) throw new Error(failure)
        return null
      },
      open_notification_settings: () => null,
    })
    const n = useNotifications()
    const toasts = useToasts()
    expect(await n.test()).toBe(ok)
    expect(n.permission).toBe(permission)
    expect(toasts.toasts).toMatchObject([{ tone, title, body }])
    const action = toasts.toasts[0]?.action
    if (failure === 'NOTIFICATIONS_DENIED') {
      expect(action?.label).toBe('Ouvrir les Réglages')
      await action?.run()
      expect(fake.calls.map((c) => c.cmd)).toEqual(['test_notification', 'open_notification_settings'])
    } else {
      expect(action).toBeUndefined()
    }
    // Shown for exactly its duration.
    vi.advanceTimersByTime(duration - 1)
    expect(toasts.toasts).toHaveLength(1)
    vi.advanceTimersByTime(1)
    expect(toasts.toasts).toEqual([])
  })
})
