// How an entry is coloured: its theme's style (stripes for the other parent's days), else its tone.
import type { CalEntry } from '../../state/agenda'
import { themeStyle } from '../../state/themes'

type Style = Readonly<Record<string, string>>

// A month draws hundreds of entries in a handful of colours: one style object per colour, so a
// redrawn cell keeps the same object and its style is left alone.
const known = new Map<string, Style>()

export function entryStyle(e: CalEntry, strength = 1.4): Style | undefined {
  if (!e.color) return undefined
  const key = `${e.color}|${e.other ? 1 : 0}|${strength}`
  let style = known.get(key)
  if (!style) {
    const s = themeStyle(e.color, strength)
    style = Object.freeze(e.other ? { ...s, background: `repeating-linear-gradient(135deg, ${s.background} 0 6px, transparent 6px 11px)` } : { ...s })
    known.set(key, style)
  }
  return style
}
