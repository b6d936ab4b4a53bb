// One way to reach the native commands: the shell's bridge when it is there, else the offline preview.
import { errorText, getBridge } from './bridge'
import type { PreviewEnv } from './preview'

type Transport = (cmd: string, args: Record<string, unknown>) => Promise<unknown>

let transport: Transport | null = null

function nativeTransport(): Transport | null {
  const bridge = getBridge()
  if (!bridge) return null
  return async (cmd, args) => {
    try {
      return await bridge.invoke(cmd, args)
    } catch (e) {
      // The bridge may reject with an Error or with the bare text; pages always get an Error.
      throw new Error(errorText(e))
    }
  }
}

export function previewTransport(env?: Partial<PreviewEnv>): Transport {
  const full: PreviewEnv = {
    storage: env?.storage ?? window.localStorage,
    now: env?.now ?? (() => new Date()),
    address: env?.address ?? window.location.href,
  }
  // The preview comes in a file of its own: the desktop window never needs it.
  return async (cmd, args) => (await import('./preview')).previewCommand(full, cmd, args)
}

function chosen(): Transport {
  transport ??= nativeTransport() ?? previewTransport()
  return transport
}

/** Sends one native command; rejects with an Error holding the command's error text. */
export async function call<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  return (await chosen()(cmd, args)) as T
}

/** Replaces the transport (tests); null chooses again at the next call. */
export function setTransport(t: Transport | null): void {
  transport = t
}
