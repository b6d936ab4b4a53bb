// Icons drawn by CSS (a mask over the text colour on ::before) where a month shows dozens of them:
// an inline SVG costs several elements and two components each. Each icon is one rule of a shared
// style sheet, so its image is read once rather than once per element.
import type { FunctionalComponent, VNode } from 'vue'
import { ICONS } from '../../catalogue/icons'
import { escapeHtml } from './markup'

type IconNode = Array<[string, Record<string, string | number>]>

const FALLBACK = 'Sparkles'
const known = new Map<string, string>()
let sheet: CSSStyleSheet | null = null

/** The icon's shapes: a line icon is a functional component whose node list travels in its props. */
function shapesOf(icon: FunctionalComponent): IconNode {
  const vnode = icon({}, { slots: {}, attrs: {}, emit: () => {} }) as VNode | null
  const node = (vnode?.props as { iconNode?: unknown } | null)?.iconNode
  return Array.isArray(node) ? (node as IconNode) : []
}

/** `url(...)` of an icon of the set as an SVG image for `mask-image`. */
export function iconUrl(name: string, stroke: number): string {
  const shapes = shapesOf(ICONS[name] as FunctionalComponent)
    .map(([tag, attrs]) => {
      const list = Object.entries(attrs)
        .filter(([k]) => k !== 'key')
        .map(([k, v]) => `${k}="${escapeHtml(String(v))}"`)
      return `<${tag} ${list.join(' ')}/>`
    })
    .join('')
  const svg = `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="#000" stroke-width="${stroke}" stroke-linecap="round" stroke-linejoin="round">${shapes}</svg>`
  return `url("data:image/svg+xml,${encodeURIComponent(svg)}")`
}

/**
 * The class that draws the named icon on an element's ::before (size and colour are the element's
 * own rules). Names outside the set draw the fallback; only the set's own names reach the sheet.
 */
export function iconClass(name: string, stroke: number): string {
  const key = Object.prototype.hasOwnProperty.call(ICONS, name) ? name : FALLBACK
  const id = `${key}|${stroke}`
  let cls = known.get(id)
  if (cls === undefined) {
    cls = `icon-mask-${key}-${Math.round(stroke * 10)}`
    if (!sheet) {
      const el = document.createElement('style')
      el.dataset.icons = 'agenda'
      document.head.append(el)
      sheet = el.sheet
    }
    sheet?.insertRule(`.${cls}::before { mask-image: ${iconUrl(key, stroke)}; }`, sheet.cssRules.length)
    known.set(id, cls)
  }
  return cls
}
