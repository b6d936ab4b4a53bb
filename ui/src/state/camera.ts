// The camera dialog's rules: which camera, how it is turned, when a live reading is sure enough.
import { findDates } from './scan'

export const ROTATION_PREFIX = 'remdex-cam-rot-'
export const LIVE_MAX_SIDE = 1280
export const PASS_MAX_SIDE = 1600
export const PASS_QUALITY = 0.85
export const PHOTO_MAX_SIDE = 4000
export const PHOTO_QUALITY = 0.92
export const PASS_PAUSE_MS = 900
export const TAKE_DELAY_MS = 450
/** The dashed frame's inset, as a share of each side. */
export const FRAME_INSET = 0.12

export type Rotation = 0 | 90 | 180 | 270

export function rotationKey(deviceId: string | null | undefined): string {
  return ROTATION_PREFIX + (deviceId || 'defaut')
}

function asRotation(n: number): Rotation {
  const r = ((Math.round(n / 90) * 90) % 360 + 360) % 360
  return r as Rotation
}

/** The stored rotation of a camera, 0 when none or unreadable. */
export function loadRotation(deviceId: string | null | undefined, storage: Storage | null = safeStorage()): Rotation {
  const raw = storage?.getItem(rotationKey(deviceId))
  const n = Number(raw)
  return raw !== null && raw !== undefined && [0, 90, 180, 270].includes(n) ? (n as Rotation) : 0
}

export function saveRotation(deviceId: string | null | undefined, rotation: number, storage: Storage | null = safeStorage()): void {
  try {
    storage?.setItem(rotationKey(deviceId), String(asRotation(rotation)))
  } catch {
    // Storage may be full or refused: the rotation then lasts for this opening only.
  }
}

export function turned(rotation: number, quarters = 1): Rotation {
  return asRotation(rotation + 90 * quarters)
}

function safeStorage(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage
  } catch {
    return null
  }
}

/** What the system's refusal means for the user. */
export type CameraFailure = { kind: 'denied' } | { kind: 'none' } | { kind: 'other'; message: string }

export function cameraFailure(e: unknown): CameraFailure {
  const name = e && typeof e === 'object' && 'name' in e ? String((e as { name: unknown }).name) : ''
  if (name === 'NotAllowedError' || name === 'SecurityError' || name === 'PermissionDeniedError') return { kind: 'denied' }
  if (name === 'NotFoundError' || name === 'DevicesNotFoundError' || name === 'OverconstrainedError') return { kind: 'none' }
  const message = e instanceof Error ? e.message : e && typeof e === 'object' && 'message' in e ? String((e as { message: unknown }).message) : String(e)
  return { kind: 'other', message: message || name }
}

/** The camera request: the chosen camera, or else the rear-facing one; ideally 1920 × 1080, no sound. */
export function cameraConstraints(deviceId: string | null): MediaStreamConstraints {
  const size = { width: { ideal: 1920 }, height: { ideal: 1080 } }
  return {
    audio: false,
    video: deviceId ? { deviceId: { exact: deviceId }, ...size } : { facingMode: { ideal: 'environment' }, ...size },
  }
}

/** Letters and digits of a text. */
export function signCount(text: string): number {
  return (text.match(/[\p{L}\p{N}]/gu) ?? []).length
}

/** A pass's date key: its distinct dates, sorted, joined by ",". */
export function dateKey(text: string): string {
  return [...new Set(findDates(text).map((f) => f.date))].sort().join(',')
}

/** How well a rotation reads: dates weigh far more than letters. */
export function rotationScore(text: string): number {
  return 100 * findDates(text).length + signCount(text)
}

export const MIN_ROTATION_SCORE = 12
export const FEW_SIGNS = 8

/** The rotations tried when the picture reads as nothing: a quarter, three quarters, then a half turn. */
export function otherRotations(current: Rotation): Rotation[] {
  return [turned(current, 1), turned(current, 3), turned(current, 2)]
}

/** Follows the passes of the automatic reading and says when to take the photo. */
export class LiveReading {
  private lastKey = ''
  private blankPasses = 0

  /** True when the picture read as nothing often enough that other rotations are worth a try. */
  blank(text: string): boolean {
    if (findDates(text).length === 0 && signCount(text) < FEW_SIGNS) {
      this.blankPasses += 1
      if (this.blankPasses >= 2) {
        this.blankPasses = 0
        return true
      }
      return false
    }
    if (signCount(text) >= FEW_SIGNS) this.blankPasses = 0
    return false
  }

  /** The dates of a pass; the first date when this pass read the same dates as the one before. */
  settle(text: string): string | null {
    const key = dateKey(text)
    if (key !== '' && key === this.lastKey) return key.split(',')[0] ?? null
    this.lastKey = key
    return null
  }

  reset(): void {
    this.lastKey = ''
    this.blankPasses = 0
  }
}
