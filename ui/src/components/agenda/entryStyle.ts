// How an entry is coloured: its theme's style (stripes for the other parent's days), else its tone.
import type { CalEntry } from '../../state/agenda'
import { themeStyle } from '../../state/themes'

export function entryStyle(e: CalEntry, strength = 1.4): Record<string, string> | undefined {
  if (!e.color) return undefined
  const s = themeStyle(e.color, strength)
  if (!e.other) return { ...s }
  return {
    ...s,
    background: `repeating-linear-gradient(135deg, ${s.background} 0 6px, transparent 6px 11px)`,
  }
}
