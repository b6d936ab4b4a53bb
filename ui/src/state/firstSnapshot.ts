// The first snapshot, asked for by the page's first script while the app's code is still loading;
// the store's first load takes it up. No Vue here.
import { call } from './call'
import type { Snapshot } from './types'

let early: Promise<Snapshot> | null = null

/** Asks for the snapshot now. */
export function askFirstSnapshot(): void {
  early = call<Snapshot>('get_snapshot')
  // Reported where it is taken up.
  early.catch(() => undefined)
}

/** The snapshot asked for early, once; null when none was asked for or it was taken already. */
export function takeFirstSnapshot(): Promise<Snapshot> | null {
  const taken = early
  early = null
  return taken
}
