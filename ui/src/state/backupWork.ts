// A backup being written or restored: which one runs, and how far it is, as the core reports it
// ("backup-progress": octets done and their total). Kept in a store so that the data card finds
// the work again when the page comes back to it.
import { defineStore } from 'pinia'
import { computed, ref } from 'vue'
import { isNative, listenNative } from './bridge'
import { call } from './call'
import { t } from './i18n'

export type BackupWorkKind = 'export' | 'restore'

/** The share done, 0 to 1, or null while the total is unknown. */
export function progressShare(done: number, total: number): number | null {
  if (!(total > 0) || !Number.isFinite(done)) return null
  return Math.min(1, Math.max(0, done / total))
}

/** The payload of "backup-progress": [done, total]; anything else reads as nothing done of nothing known. */
export function readProgress(payload: unknown): { done: number; total: number } {
  const [done, total] = Array.isArray(payload) ? payload : []
  return { done: typeof done === 'number' ? done : 0, total: typeof total === 'number' ? total : 0 }
}

export const useBackupWork = defineStore('backupWork', () => {
  const running = ref<BackupWorkKind | null>(null)
  const done = ref(0)
  const total = ref(0)
  let listening = false

  function listen(): void {
    if (listening || !isNative()) return
    listening = true
    listenNative('backup-progress', (payload) => {
      const p = readProgress(payload)
      done.value = p.done
      total.value = p.total
    })
  }

  const share = computed(() => progressShare(done.value, total.value))

  /** Runs one piece of work at a time; the caller's second start while one runs is refused. */
  async function run<T>(kind: BackupWorkKind, work: () => Promise<T>): Promise<T> {
    if (running.value) throw new Error(t('Une sauvegarde ou une restauration est déjà en cours.'))
    listen()
    running.value = kind
    done.value = 0
    total.value = 0
    try {
      return await work()
    } finally {
      running.value = null
    }
  }

  /** Writes the backup file; its path. */
  function exportBackup(): Promise<string> {
    return run('export', () => call<string>('export_backup'))
  }

  /** The native chooser's file, or null when the user closed it. */
  async function chooseFile(): Promise<string | null> {
    try {
      return await call<string>('backup_choose')
    } catch (e) {
      if (e instanceof Error && e.message === 'CANCELLED') return null
      throw e
    }
  }

  /** Restores the file at `path`, read by the core as a stream; the number of deadlines restored. */
  function restoreFile(path: string): Promise<number> {
    return run('restore', () => call<number>('import_backup_file', { path }))
  }

  /** Restores a backup's whole text (the offline preview's file input). */
  function restoreText(json: string): Promise<number> {
    return run('restore', () => call<number>('import_backup', { json }))
  }

  return { running, done, total, share, listen, exportBackup, chooseFile, restoreFile, restoreText }
})
