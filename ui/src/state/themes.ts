// Agenda themes, kept as JSON in the setting "themes".
import { defineStore } from 'pinia'
import { computed } from 'vue'
import { PALETTE } from '../catalogue/themeCatalogue'
import { useRemdex } from './remdex'
import type { Theme } from './types'

export const THEME_NAME_MAX = 40

/** The valid themes of a setting value; anything unreadable gives none. */
export function parseThemes(raw: string | undefined): Theme[] {
  if (!raw) return []
  let list: unknown
  try {
    list = JSON.parse(raw)
  } catch {
    return []
  }
  if (!Array.isArray(list)) return []
  return list
    .filter(
      (x): x is Record<string, unknown> =>
        !!x && typeof x === 'object' && typeof x.id === 'string' && typeof x.name === 'string' && typeof x.color === 'string',
    )
    .map((x) => ({
      id: x.id as string,
      name: x.name as string,
      color: themeColor(x.color),
      icon: typeof x.icon === 'string' ? x.icon : '',
    }))
}

function randomSuffix(): string {
  let s = ''
  for (let i = 0; i < 4; i++) s += Math.floor(Math.random() * 36).toString(36)
  return s
}

/** Theme id from its name: a readable slug plus 4 random base-36 characters. */
export function themeId(name: string, suffix: string = randomSuffix()): string {
  const slug =
    name
      .normalize('NFD')
      .replace(/\p{M}/gu, '')
      .toLowerCase()
      .replace(/[^a-z0-9]+/g, '-')
      .replace(/^-+|-+$/g, '')
      .slice(0, 24) || 'theme'
  return `${slug}-${suffix}`
}

/** First palette colour no theme uses; when all are taken, cycle by the number of themes. */
export function nextColor(themes: readonly Theme[]): string {
  const used = new Set(themes.map((x) => x.color.toLowerCase()))
  const free = PALETTE.find((c) => !used.has(c))
  return free ?? PALETTE[themes.length % PALETTE.length] ?? PALETTE[0]
}

/** The gold a colour that cannot be read falls back to. */
const FALLBACK = '#e2c07a'

/**
 * A theme colour as #rrggbb, the only form ever put in a style: themes come from settings and from
 * household members' files, and anything else (a second declaration, a url(), a keyword) falls back
 * to gold. #rgb is widened; #rrggbbaa loses its alpha, as every theme colour is drawn opaque.
 */
export function themeColor(color: unknown): string {
  if (typeof color !== 'string') return FALLBACK
  const hex = color.trim().replace(/^#/, '')
  if (/^[0-9a-f]{3}$/i.test(hex)) return `#${hex.replace(/./g, (c) => c + c).toLowerCase()}`
  if (/^([0-9a-f]{6}|[0-9a-f]{8})$/i.test(hex)) return `#${hex.slice(0, 6).toLowerCase()}`
  return FALLBACK
}

function rgbOf(color: string): [number, number, number] {
  const n = parseInt(themeColor(color).slice(1), 16)
  return [(n >> 16) & 255, (n >> 8) & 255, n & 255]
}

export type ThemeStyle = {
  background: string
  borderColor: string
  color: string
}

/** Tinted background, border and text for a theme colour. */
export function themeStyle(color: string, strength = 1): ThemeStyle {
  const [r, g, b] = rgbOf(color)
  const alpha = Math.round(0.15 * strength * 1000) / 1000
  const light = (c: number) => Math.round(c + (255 - c) * 0.45)
  return {
    background: `rgba(${r}, ${g}, ${b}, ${alpha})`,
    borderColor: `rgba(${r}, ${g}, ${b}, 0.45)`,
    color: `rgb(${light(r)}, ${light(g)}, ${light(b)})`,
  }
}

function cleanName(name: string): string {
  return name.trim().slice(0, THEME_NAME_MAX)
}

export const useThemes = defineStore('themes', () => {
  const remdex = useRemdex()
  const themes = computed(() => parseThemes(remdex.settings.themes))

  function themeOf(id: string | null | undefined): Theme | null {
    if (!id) return null
    return themes.value.find((x) => x.id === id) ?? null
  }

  async function write(list: Theme[]): Promise<void> {
    await remdex.setSetting('themes', JSON.stringify(list))
  }

  async function add(name: string, color: string, icon: string): Promise<Theme> {
    const clean = cleanName(name)
    const theme: Theme = { id: themeId(clean), name: clean, color, icon }
    await write([...themes.value, theme])
    return theme
  }

  async function update(theme: Theme): Promise<void> {
    const clean = { ...theme, name: cleanName(theme.name) }
    await write(themes.value.map((x) => (x.id === theme.id ? clean : x)))
  }

  async function remove(id: string): Promise<void> {
    await write(themes.value.filter((x) => x.id !== id))
  }

  return {
    themes,
    themeOf,
    nextColor: () => nextColor(themes.value),
    add,
    update,
    remove,
  }
})
