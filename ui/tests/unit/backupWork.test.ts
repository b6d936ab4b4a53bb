import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { progressShare, readProgress, useBackupWork } from '../../src/state/backupWork'
import { setTransport } from '../../src/state/call'
import { fakeBridge, type Handler } from './helpers'

beforeEach(() => setActivePinia(createPinia()))
afterEach(() => {
  setTransport(null)
  delete window.__REMDEX__
})

function install(handlers: Record<string, Handler>) {
  const fake = fakeBridge(handlers)
  window.__REMDEX__ = fake.bridge
  setTransport(null)
  return fake
}

describe('progress of a backup', () => {
  it.each([
    [0, 100, 0],
    [50, 200, 0.25],
    [300, 200, 1],
    [5, 0, null],
    [Number.NaN, 10, null],
  ])('%s of %s is %s', (done, total, share) => {
    expect(progressShare(done, total)).toBe(share)
  })

  it.each([
    [[3, 9], { done: 3, total: 9 }],
    [null, { done: 0, total: 0 }],
    [['3', 9], { done: 0, total: 9 }],
  ])('reads %j', (payload, read) => {
    expect(readProgress(payload)).toEqual(read)
  })
})

describe('useBackupWork', () => {
  it('follows the core’s progress while a restore runs, refuses a second start, and ends', async () => {
    let finish: (n: number) => void = () => {}
    const fake = install({
      import_backup_file: () => new Promise((resolve) => (finish = resolve)),
      export_backup: () => '/tmp/x.json',
    })
    const work = useBackupWork()
    const restoring = work.restoreFile('/tmp/b.json')
    expect(work.running).toBe('restore')
    fake.emit('backup-progress', [40, 160])
    expect(work.share).toBe(0.25)
    await expect(work.exportBackup()).rejects.toThrow('Une sauvegarde ou une restauration est déjà en cours.')
    finish(2)
    expect(await restoring).toBe(2)
    expect(work.running).toBe(null)
    expect(fake.calls.map((c) => [c.cmd, c.args])).toEqual([['import_backup_file', { path: '/tmp/b.json' }]])
    expect(fake.count('backup-progress')).toBe(1)
  })

  it('answers null when the chooser is closed, and passes other failures on', async () => {
    let answer: () => unknown = () => {
      throw new Error('CANCELLED')
    }
    install({ backup_choose: () => answer() })
    const work = useBackupWork()
    expect(await work.chooseFile()).toBe(null)
    answer = () => {
      throw new Error('Portail indisponible')
    }
    await expect(work.chooseFile()).rejects.toThrow('Portail indisponible')
    answer = () => '/home/a/Remdex-sauvegarde.json'
    expect(await work.chooseFile()).toBe('/home/a/Remdex-sauvegarde.json')
  })
})
