// Update offer, download progress and installation, as the native side reports them.
import { defineStore } from 'pinia'
import { ref } from 'vue'
import { errorText, isNative, listenNative } from './bridge'
import { call } from './call'
import type { UpdateInfo } from './types'

export type UpdatePhase = 'idle' | 'checking' | 'downloading' | 'installing' | 'error'

export const useUpdate = defineStore('update', () => {
  const info = ref<UpdateInfo | null>(null)
  const phase = ref<UpdatePhase>('idle')
  const progress = ref({ got: 0, total: 0 })
  const error = ref('')
  const version = ref('')
  const kind = ref<'installer' | 'portable'>('installer')
  let started = false

  async function init(): Promise<void> {
    if (started || !isNative()) return
    started = true
    listenNative('update-available', (payload) => {
      info.value = payload as UpdateInfo
    })
    listenNative('update-progress', (payload) => {
      const [got = 0, total = 0] = Array.isArray(payload) ? (payload as number[]) : []
      phase.value = 'downloading'
      progress.value = { got, total }
    })
    listenNative('update-installing', () => {
      phase.value = 'installing'
    })
    const app = await call<{ version: string; installKind: 'installer' | 'portable' }>('app_info')
    version.value = app.version
    kind.value = app.installKind === 'portable' ? 'portable' : 'installer'
    const pending = await call<UpdateInfo | null>('pending_update')
    if (pending) info.value = pending
  }

  async function check(): Promise<boolean> {
    if (!isNative()) return false
    phase.value = 'checking'
    error.value = ''
    try {
      info.value = await call<UpdateInfo | null>('check_update')
      phase.value = 'idle'
      return info.value !== null
    } catch (e) {
      error.value = errorText(e)
      phase.value = 'error'
      throw e
    }
  }

  async function install(): Promise<void> {
    if (!info.value) return
    error.value = ''
    phase.value = 'downloading'
    progress.value = { got: 0, total: 0 }
    try {
      await call('install_update')
    } catch (e) {
      error.value = errorText(e)
      phase.value = 'error'
    }
  }

  return { info, phase, progress, error, version, kind, init, check, install }
})
