// The object the window shell (or the devbridge) puts on the page before the bundle runs.

export interface RemdexAutostart {
  isEnabled(): Promise<boolean>
  enable(): Promise<void>
  disable(): Promise<void>
}

export interface RemdexBridge {
  /** Resolves with the command's JSON result; rejects with an Error (or a plain string) holding the error text. */
  invoke(cmd: string, args?: object): Promise<unknown>
  /** Subscribes to a native event; returns the unlisten function. */
  listen(event: string, cb: (payload: unknown) => void): () => void
  openUrl(url: string): Promise<void>
  autostart: RemdexAutostart
}

declare global {
  interface Window {
    __REMDEX__?: RemdexBridge
  }
}

export type NativeEvent =
  | 'alerts-updated'
  | 'data-changed'
  | 'update-available'
  | 'update-progress'
  | 'update-installing'
  | 'backup-progress'
  | 'open-deadline'

/** The shell's bridge, or undefined outside the native shell. */
export function getBridge(): RemdexBridge | undefined {
  return typeof window === 'undefined' ? undefined : window.__REMDEX__
}

/** True inside the native shell (or the devbridge). */
export function isNative(): boolean {
  return getBridge() !== undefined
}

/** The text of a failure, whatever shape the bridge rejected with. */
export function errorText(e: unknown): string {
  if (e instanceof Error) return e.message
  if (typeof e === 'string') return e
  if (e && typeof e === 'object' && 'message' in e && typeof (e as { message: unknown }).message === 'string') {
    return (e as { message: string }).message
  }
  return String(e)
}

/** Subscribes to a native event when the bridge is there; otherwise a no-op. */
export function listenNative(event: NativeEvent, cb: (payload: unknown) => void): () => void {
  const b = getBridge()
  return b ? b.listen(event, cb) : () => {}
}
