// Icons drawn by CSS (a mask over the text colour) where a month shows dozens of them: an inline
// SVG costs several elements and two components each, a mask costs nothing in the page.
import type { FunctionalComponent, VNode } from 'vue'
import { iconFor } from '../../catalogue/icons'

type IconNode = Array<[string, Record<string, string | number>]>

const known = new Map<string, string>()

function escapeAttr(v: string | number): string {
  return String(v).replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;')
}

/** The icon's shapes: a line icon is a functional component whose node list travels in its props. */
function shapesOf(name: string): IconNode {
  const icon = iconFor(name) as FunctionalComponent
  const vnode = icon({}, { slots: {}, attrs: {}, emit: () => {} }) as VNode | null
  const node = (vnode?.props as { iconNode?: unknown } | null)?.iconNode
  return Array.isArray(node) ? (node as IconNode) : []
}

/** `url(...)` of the named icon as an SVG image, for `mask-image`; one text per icon and stroke. */
export function iconMask(name: string, stroke: number): string {
  const id = `${name}|${stroke}`
  let url = known.get(id)
  if (url === undefined) {
    const shapes = shapesOf(name)
      .map(([tag, attrs]) => `<${tag} ${Object.entries(attrs)
        .filter(([k]) => k !== 'key')
        .map(([k, v]) => `${k}="${escapeAttr(v)}"`)
        .join(' ')}/>`)
      .join('')
    const svg = `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="#000" stroke-width="${stroke}" stroke-linecap="round" stroke-linejoin="round">${shapes}</svg>`
    url = `url("data:image/svg+xml,${encodeURIComponent(svg)}")`
    known.set(id, url)
  }
  return url
}
