// The month grid's icons as CSS masks: one element per icon, no SVG tree, each icon drawn once
// into a rule shared by every band and pill that shows it.
import { h, type FunctionalComponent, type VNode } from 'vue'
import { Repeat } from 'lucide-vue-next'
import { iconFor } from '../../catalogue/icons'

const made = new Map<string, string>()
let sheet: CSSStyleSheet | null = null

function escapeAttr(v: string): string {
  return v.replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;')
}

/** SVG text of an icon component: its functional layers called down to plain elements. */
export function svgMarkup(node: VNode): string {
  let v: VNode = node
  for (let i = 0; i < 4 && typeof v.type === 'function'; i++) {
    v = (v.type as FunctionalComponent)(v.props ?? {}, { slots: {}, attrs: {}, emit: () => {} }) as VNode
  }
  if (typeof v.type !== 'string') return ''
  const attrs = Object.entries(v.props ?? {})
    .filter(([k, val]) => k !== 'key' && val !== null && val !== undefined && val !== false && typeof val !== 'object')
    .map(([k, val]) => ` ${k}="${escapeAttr(String(val))}"`)
    .join('')
  const kids = Array.isArray(v.children) ? (v.children as VNode[]).map((c) => svgMarkup(c)).join('') : ''
  return `<${v.type}${attrs}>${kids}</${v.type}>`
}

function rules(): CSSStyleSheet | null {
  if (sheet || typeof document === 'undefined') return sheet
  const el = document.createElement('style')
  el.dataset.owner = 'agenda-grid-icons'
  document.head.append(el)
  sheet = el.sheet
  return sheet
}

function make(key: string, node: VNode): string {
  const known = made.get(key)
  if (known) return known
  const cls = `gi-${made.size}`
  made.set(key, cls)
  const svg = svgMarkup(node)
  const css = rules()
  if (svg && css) {
    const url = `url("data:image/svg+xml,${encodeURIComponent(svg)}")`
    css.insertRule(`.${cls}{background-color:currentColor;-webkit-mask-image:${url};mask-image:${url}}`, css.cssRules.length)
  }
  return cls
}

/** Class of a theme or kind icon, drawn with the page's usual stroke. */
export function gridIconClass(name: string): string {
  return make(`icon:${name}`, h(iconFor(name), { size: 24, strokeWidth: 1.5 }))
}

/** Class of the repeat sign of weekly entries. */
export function repeatIconClass(): string {
  return make('repeat', h(Repeat, { size: 24 }))
}
