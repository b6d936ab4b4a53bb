// The month grid as one piece of markup: heads, rows, and each cell's day number, bands and one-day
// entries; an entry that opens is a button of its own, reached from its day with the keyboard. A month draws several hundred of these small elements; the browser's parser
// builds them many times faster than one virtual node each, and a new month replaces them whole
// anyway. Every text is escaped.
import type { BandCell, CalEntry, GridDay } from '../../state/agenda'
import { heureFr } from '../../state/format'
import { entryInk, entryStyle } from './entryStyle'
import { iconClass } from './iconImage'
import { escapeHtml } from './markup'

/** A band slot is 20 px high with 3 px above it; a free lane is left as a margin above the next band or the list. */
const SLOT_PX = 23
const GAP_PX = 3

function styleAttr(style: string): string {
  return style ? ` style="${escapeHtml(style)}"` : ''
}

function freeBefore(bands: ReadonlyArray<BandCell | null>, lane: number): number {
  let n = 0
  while (lane - n - 1 >= 0 && !bands[lane - n - 1]) n++
  return n
}

function margin(free: number): string {
  return free ? `margin-top: ${free * SLOT_PX + GAP_PX}px;` : ''
}

/** The attributes of an entry that opens (the user's own item, another calendar's event). */
function opener(e: CalEntry): string {
  return e.source || e.external ? ` role="button" tabindex="-1" data-key="${escapeHtml(e.key)}"` : ''
}

function band(b: BandCell, free: number): string {
  const e = b.entry
  let cls = `band tone-bg-${e.tone}`
  if (b.joinLeft) cls += ' band--join-left'
  if (b.joinRight) cls += ' band--join-right'
  if (e.color) cls += ' band--themed'
  if (e.other) cls += ' band--other'
  const label = b.labelDays
    ? `<span class="band__label ${iconClass(e.icon, 1.5, entryInk(e), 12)}"${styleAttr(`width: calc(${b.labelDays * 100}% + ${b.labelDays - 1}px - 12px);`)}>${escapeHtml(e.title)}</span>`
    : ''
  const name = e.source || e.external ? ` aria-label="${escapeHtml(b.tip)}"` : ''
  return `<div class="${cls}"${styleAttr((entryStyle(e) ?? '') + margin(free))} title="${escapeHtml(b.tip)}"${opener(e)}${name}>${label}</div>`
}

function pill(e: CalEntry): string {
  const cls = `pill tone-bg-${e.tone} pill--${e.sort}${e.weekly ? ` pill--weekly ${iconClass('Repeat', 2, entryInk(e), 10)}` : ''}`
  const time = e.time ? `<span class="pill__time">${escapeHtml(heureFr(e.time))}</span> ` : ''
  return `<div class="${cls}"${styleAttr(entryStyle(e) ?? '')}${opener(e)}>${time}${escapeHtml(e.title)}</div>`
}

/** The cell's content below its button; the holiday's name shows on wide screens only. */
export function cellHtml(d: GridDay, today: string, wide: boolean): string {
  const holiday = wide && d.holiday ? `<span class="cell__holiday">${escapeHtml(d.holiday)}</span>` : ''
  let html = `<div class="cell__top"><span class="cell__num${d.date === today ? ' cell__num--today' : ''}">${Number(d.date.slice(8))}</span>${holiday}</div>`
  d.bands.forEach((b, lane) => {
    if (b) html += band(b, freeBefore(d.bands, lane))
  })
  const more = d.more ? `<div class="cell__more">+${d.more}</div>` : ''
  html += `<div class="cell__list"${styleAttr(margin(freeBefore(d.bands, d.bands.length)))}>${d.singles.map(pill).join('')}${more}</div>`
  return html
}

/** The day that takes the grid's one Tab stop: the selected one, else the month's first. */
export function tabDay(days: readonly GridDay[], selected: string | null): string {
  return days.find((d) => d.date === selected)?.date ?? days.find((d) => d.inMonth)?.date ?? days[0]?.date ?? ''
}

/** Column heads, then six rows of seven cells; `selected` and `glowing` name a day or none. */
export function gridHtml(heads: readonly string[], days: readonly GridDay[], today: string, wide: boolean, selected: string | null, glowing: string | null): string {
  const tab = tabDay(days, selected)
  let html = '<div class="grid__heads" role="row">'
  heads.forEach((h, i) => {
    html += `<span role="columnheader" class="grid__head${i >= 5 ? ' grid__head--weekend' : ''}">${escapeHtml(h)}</span>`
  })
  html += '</div>'
  for (let r = 0; r < 6; r++) {
    html += '<div class="grid__row" role="row">'
    for (let col = 0; col < 7; col++) {
      const d = days[r * 7 + col]
      if (!d) continue
      let cls = 'cell'
      if (!d.inMonth) cls += ' cell--out'
      if (col >= 5) cls += ' cell--weekend'
      if (d.holiday) cls += ' cell--holiday'
      if (d.date === selected) cls += ' cell--selected'
      if (d.date === glowing) cls += ' cell--glow'
      html += `<div role="gridcell" tabindex="${d.date === tab ? 0 : -1}" data-day="${escapeHtml(d.date)}" class="${cls}" aria-selected="${d.date === selected}" aria-label="${escapeHtml(d.label)}">`
      html += `<div class="cell__body">${cellHtml(d, today, wide)}</div></div>`
    }
    html += '</div>'
  }
  return html
}
