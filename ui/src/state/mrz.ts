// The machine-readable zone of identity cards and passports: its dates are protected by check
// digits, so a zone that checks out is the surest reading of a document.
import { parse, type ParseResult } from 'mrz'

export type ZoneFormat = 'TD1' | 'TD2' | 'TD3'

export interface Zone {
  format: ZoneFormat
  /** Date of birth, when its check digit holds. */
  birth: string | null
  /** Date of expiry, when its check digit holds. */
  expiry: string | null
}

// Two-line zones: width of a line, and where the dates and the composite digit sit on the second.
const LAYOUTS: Record<ZoneFormat, { width: number; lines: number; numeric: ReadonlyArray<readonly [number, number]> }> = {
  TD1: { width: 30, lines: 3, numeric: [[0, 7], [8, 15], [29, 30]] },
  TD2: { width: 36, lines: 2, numeric: [[13, 20], [21, 28], [35, 36]] },
  TD3: { width: 44, lines: 2, numeric: [[13, 20], [21, 28], [43, 44]] },
}

// Letters a scan gives for digits where the zone can only hold digits.
const AS_DIGIT: Record<string, string> = { O: '0', Q: '0', D: '0', U: '0', I: '1', L: '1', Z: '2', S: '5', G: '6', B: '8' }

/** A scanned line in the zone's alphabet: capitals, digits and the filler "<" (with its usual misreadings). */
export function zoneLine(line: string): string {
  let s = line
    .normalize('NFKD')
    .replace(/\p{M}/gu, '')
    .toUpperCase()
    .replace(/\s+/g, '')
    .replace(/«/g, '<<')
    .replace(/[‹〈(\[{]/g, '<')
  // Fillers read as K: a lone K between fillers, or K runs against a filler or the line's end.
  s = s.replace(/(?<=<)K(?=<)/g, '<').replace(/(?<=<)K{2,}|K{2,}(?=<|$)/g, (k) => '<'.repeat(k.length))
  return s.replace(/[^A-Z0-9<]/g, '')
}

/** A line brought to `width` by widening or narrowing its longest run of fillers; null when it cannot be. */
function fitRun(line: string, width: number): string | null {
  if (line.length === width) return line
  let best: { at: number; len: number } | null = null
  for (const m of line.matchAll(/<+/g)) {
    if (!best || m[0].length > best.len) best = { at: m.index ?? 0, len: m[0].length }
  }
  if (!best) return null
  const len = best.len + (width - line.length)
  if (len < 1) return null
  return line.slice(0, best.at) + '<'.repeat(len) + line.slice(best.at + best.len)
}

/** A name line: only its length matters to the parser, fillers at the end make it up. */
function fitName(line: string, width: number): string {
  return line.length >= width ? line.slice(0, width) : line + '<'.repeat(width - line.length)
}

function digitsAt(line: string, ranges: ReadonlyArray<readonly [number, number]>): string {
  const chars = [...line]
  for (const [from, to] of ranges) {
    for (let i = from; i < to; i++) chars[i] = AS_DIGIT[chars[i] ?? ''] ?? chars[i] ?? ''
  }
  return chars.join('')
}

function detail(result: ParseResult, field: string) {
  return result.details.find((d) => d.field === field)
}

function valid(result: ParseResult, field: string): boolean {
  return detail(result, field)?.valid === true
}

function pad(n: number): string {
  return String(n).padStart(2, '0')
}

/** YYMMDD as a real date; `past` puts it on or before today (births), else in the 2000s (expiries). */
function zoneDate(yymmdd: string, past: boolean, today: string): string | null {
  if (!/^\d{6}$/.test(yymmdd)) return null
  const yy = Number(yymmdd.slice(0, 2))
  const m = Number(yymmdd.slice(2, 4))
  const d = Number(yymmdd.slice(4, 6))
  if (m < 1 || m > 12 || d < 1 || d > new Date(2000 + yy, m, 0).getDate()) return null
  const late = `20${pad(yy)}-${pad(m)}-${pad(d)}`
  if (!past || late <= today) return late
  // 29 February of a 2000s leap year may not exist a century earlier.
  return d > new Date(1900 + yy, m, 0).getDate() ? null : `19${pad(yy)}-${pad(m)}-${pad(d)}`
}

function read(lines: string[], format: ZoneFormat, today: string): Zone | null {
  let result: ParseResult
  try {
    result = parse(lines, { autocorrect: true })
  } catch {
    return null
  }
  if (result.format !== format) return null
  const composite = valid(result, 'compositeCheckDigit')
  const birthOk = valid(result, 'birthDate') && valid(result, 'birthDateCheckDigit')
  const expiryOk = valid(result, 'expirationDate') && valid(result, 'expirationDateCheckDigit')
  // Each date needs its own digit and one more independent check: the composite, or the other date.
  const birth = birthOk && (composite || expiryOk) ? zoneDate(result.fields.birthDate ?? '', true, today) : null
  const expiry = expiryOk && (composite || birthOk) ? zoneDate(result.fields.expirationDate ?? '', false, today) : null
  return birth || expiry ? { format, birth, expiry } : null
}

function attempt(raw: string[], format: ZoneFormat, today: string): Zone | null {
  const { width, lines, numeric } = LAYOUTS[format]
  if (raw.length < lines) return null
  // TD1: document line, dates line, name line. TD2 and TD3: name line, then the data line.
  const fitted =
    format === 'TD1'
      ? [fitRun(raw[0] ?? '', width), fitRun(raw[1] ?? '', width), fitName(raw[2] ?? '', width)]
      : [fitName(raw[0] ?? '', width), fitRun(raw[1] ?? '', width)]
  if (fitted.some((l) => l === null)) return null
  const ready = fitted as string[]
  ready[1] = digitsAt(ready[1] ?? '', numeric)
  return read(ready, format, today)
}

/** The machine-readable zone of a scanned text, when one checks out; `today` places two-digit birth years. */
export function readZone(text: string, today: string): Zone | null {
  const lines = text
    .split(/\r\n|\r|\n/)
    .map(zoneLine)
    .filter((l) => (l.length >= 10 && l.includes('<')) || l.length === 36 || l.length === 44)
  for (let i = 0; i < lines.length; i++) {
    const here = lines.slice(i, i + 3)
    const next = here[1]?.length ?? 0
    for (const format of ['TD1', 'TD2', 'TD3'] as const) {
      // Only the lengths near a format's width are worth a parse.
      if (Math.abs(next - LAYOUTS[format].width) > 3) continue
      const zone = attempt(here, format, today)
      if (zone) return zone
    }
  }
  return null
}
