// Icons drawn by CSS (a small picture on ::before) where a month shows dozens of them: an inline SVG
// costs several elements and two components each, and an SVG image, as a mask or a background, is
// drawn anew for every element at each paint (a mask also gives each element a layer of its own).
// Each icon is drawn once per colour and size into a picture, one rule of a shared style sheet.
import type { FunctionalComponent, VNode } from 'vue'
import { ICONS } from '../../catalogue/icons'

type IconNode = Array<[string, Record<string, string | number>]>

const FALLBACK = 'Sparkles'
const known = new Map<string, string>()
let sheet: CSSStyleSheet | null = null

/** The icon's shapes: a line icon is a functional component whose node list travels in its props. */
export function shapesOf(name: string): IconNode {
  const icon = ICONS[name] as FunctionalComponent
  const vnode = icon({}, { slots: {}, attrs: {}, emit: () => {} }) as VNode | null
  const node = (vnode?.props as { iconNode?: unknown } | null)?.iconNode
  return Array.isArray(node) ? (node as IconNode) : []
}

function num(v: string | number | undefined): number {
  return Number(v ?? 0)
}

/** The shapes of a 24-unit line icon as one path. */
export function iconPath(shapes: IconNode): Path2D {
  const path = new Path2D()
  for (const [tag, a] of shapes) {
    if (tag === 'path') path.addPath(new Path2D(String(a.d ?? '')))
    else if (tag === 'circle') {
      path.moveTo(num(a.cx) + num(a.r), num(a.cy))
      path.arc(num(a.cx), num(a.cy), num(a.r), 0, 2 * Math.PI)
    } else if (tag === 'ellipse') {
      path.moveTo(num(a.cx) + num(a.rx), num(a.cy))
      path.ellipse(num(a.cx), num(a.cy), num(a.rx), num(a.ry), 0, 0, 2 * Math.PI)
    } else if (tag === 'rect') {
      const r = num(a.rx ?? a.ry)
      // Older web views lack rounded rectangles in paths; square corners there.
      if (typeof path.roundRect === 'function') path.roundRect(num(a.x), num(a.y), num(a.width), num(a.height), r)
      else path.rect(num(a.x), num(a.y), num(a.width), num(a.height))
    } else if (tag === 'line') {
      path.moveTo(num(a.x1), num(a.y1))
      path.lineTo(num(a.x2), num(a.y2))
    } else if (tag === 'polyline' || tag === 'polygon') {
      const pts = String(a.points ?? '')
        .trim()
        .split(/[\s,]+/)
        .map(Number)
      for (let i = 0; i + 1 < pts.length; i += 2) {
        if (i === 0) path.moveTo(pts[0]!, pts[1]!)
        else path.lineTo(pts[i]!, pts[i + 1]!)
      }
      if (tag === 'polygon') path.closePath()
    }
  }
  return path
}

/** A PNG data URL of the icon stroked in the colour, `size` CSS pixels wide; null without a canvas. */
function picture(name: string, stroke: number, color: string, size: number, density: number): string | null {
  if (typeof Path2D === 'undefined') return null
  const canvas = document.createElement('canvas')
  canvas.width = canvas.height = size * density
  let ctx: CanvasRenderingContext2D | null = null
  try {
    ctx = canvas.getContext('2d')
  } catch {
    ctx = null
  }
  if (!ctx) return null
  ctx.scale((size * density) / 24, (size * density) / 24)
  ctx.lineWidth = stroke
  ctx.lineCap = 'round'
  ctx.lineJoin = 'round'
  ctx.strokeStyle = color
  ctx.stroke(iconPath(shapesOf(name)))
  return canvas.toDataURL('image/png')
}

/**
 * The class that draws the named icon in the colour on an element's ::before, `size` CSS pixels
 * wide (its box and position are the element's own rules). Names outside the set draw the fallback;
 * only the set's own names and colours as the page writes them reach the sheet.
 */
export function iconClass(name: string, stroke: number, color: string, size: number): string {
  const key = Object.prototype.hasOwnProperty.call(ICONS, name) ? name : FALLBACK
  // One picture pixel per screen pixel, as sharp as the line icons elsewhere.
  const density = Math.max(1, Math.ceil(window.devicePixelRatio || 1))
  const id = `${key}|${stroke}|${color}|${size}|${density}`
  let cls = known.get(id)
  if (cls === undefined) {
    cls = `icon-img-${known.size}`
    const url = picture(key, stroke, color, size, density)
    if (!sheet) {
      const el = document.createElement('style')
      el.dataset.icons = 'agenda'
      document.head.append(el)
      sheet = el.sheet
    }
    if (url) sheet?.insertRule(`.${cls}::before { background-image: url("${url}"); }`, sheet.cssRules.length)
    known.set(id, cls)
  }
  return cls
}
