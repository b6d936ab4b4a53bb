// Date, number and label wording shared by every page, in the current language.
import { classify, daysBetween, daysLeft, parts, todayLocal, weekday, type Classification } from './dates'
import { lang, locale, t, type Lang } from './i18n'
import { lastDay } from './types'

const MONTHS: Record<Lang, readonly string[]> = {
  fr: ['janvier', 'février', 'mars', 'avril', 'mai', 'juin', 'juillet', 'août', 'septembre', 'octobre', 'novembre', 'décembre'],
  en: ['January', 'February', 'March', 'April', 'May', 'June', 'July', 'August', 'September', 'October', 'November', 'December'],
  nl: ['januari', 'februari', 'maart', 'april', 'mei', 'juni', 'juli', 'augustus', 'september', 'oktober', 'november', 'december'],
}

const SHORT_MONTHS: Record<Lang, readonly string[]> = {
  fr: ['janv.', 'févr.', 'mars', 'avr.', 'mai', 'juin', 'juil.', 'août', 'sept.', 'oct.', 'nov.', 'déc.'],
  en: ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'],
  nl: ['jan.', 'feb.', 'mrt.', 'apr.', 'mei', 'jun.', 'jul.', 'aug.', 'sep.', 'okt.', 'nov.', 'dec.'],
}

const WEEKDAYS: Record<Lang, readonly string[]> = {
  fr: ['dimanche', 'lundi', 'mardi', 'mercredi', 'jeudi', 'vendredi', 'samedi'],
  en: ['Sunday', 'Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday'],
  nl: ['zondag', 'maandag', 'dinsdag', 'woensdag', 'donderdag', 'vrijdag', 'zaterdag'],
}

const COLUMN_HEADS: Record<Lang, readonly string[]> = {
  fr: ['Lun', 'Mar', 'Mer', 'Jeu', 'Ven', 'Sam', 'Dim'],
  en: ['Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat', 'Sun'],
  nl: ['Ma', 'Di', 'Wo', 'Do', 'Vr', 'Za', 'Zo'],
}

function capitalise(s: string): string {
  return s.charAt(0).toLocaleUpperCase(locale()) + s.slice(1)
}

/** Month name (1-12) in the current language. */
export function monthName(m: number): string {
  return MONTHS[lang.value][m - 1] ?? ''
}

export function shortMonthName(m: number): string {
  return SHORT_MONTHS[lang.value][m - 1] ?? ''
}

/** Weekday name, 0 = Sunday, lower case where the language writes it so. */
export function weekdayName(day: number): string {
  return WEEKDAYS[lang.value][day] ?? ''
}

/** Column heads of a calendar, Monday first. */
export function weekdaysShort(): string[] {
  return [...COLUMN_HEADS[lang.value]]
}

function dayNumber(d: number): string {
  return lang.value === 'fr' && d === 1 ? '1er' : String(d)
}

/** 1er mars 2026 */
export function formatLong(date: string): string {
  const { y, m, d } = parts(date)
  return `${dayNumber(d)} ${monthName(m)} ${y}`
}

/** Dimanche 1er mars */
export function formatWeekday(date: string): string {
  const { m, d } = parts(date)
  return capitalise(`${weekdayName(weekday(date))} ${dayNumber(d)} ${monthName(m)}`)
}

/** 1 mars 2026 */
export function formatShort(date: string): string {
  const { y, m, d } = parts(date)
  return `${d} ${shortMonthName(m)} ${y}`
}

/** 28 févr. */
export function dayMonth(date: string): string {
  const { m, d } = parts(date)
  return `${d} ${shortMonthName(m)}`
}

/** 2 → 6 mars, or 28 févr. → 3 mars; the end's year when it is not the current one. */
export function formatRange(start: string, end: string | null, today: string = todayLocal()): string {
  const last = end ?? start
  const a = parts(start)
  const b = parts(last)
  const body = a.y === b.y && a.m === b.m ? `${a.d} → ${b.d} ${shortMonthName(b.m)}` : `${dayMonth(start)} → ${dayMonth(last)}`
  return b.y === parts(today).y ? body : `${body} ${b.y}`
}

/** Mars 2026 */
export function monthYear(date: string): string {
  const { y, m } = parts(date)
  return `${capitalise(monthName(m))} ${y}`
}

/** 9h, 14h30 in French; 9:30 in English and Dutch; empty without a time. */
export function heureFr(time: string | null | undefined): string {
  if (!time) return ''
  const match = /^(\d{1,2}):(\d{2})/.exec(time)
  if (!match) return ''
  const h = Number(match[1])
  const mm = match[2] ?? '00'
  if (lang.value === 'fr') return mm === '00' ? `${h}h` : `${h}h${mm}`
  return `${h}:${mm}`
}

/** Euros in the interface locale with exactly `digits` decimals. */
export function eur(amount: number, digits = 2): string {
  return new Intl.NumberFormat(locale(), {
    style: 'currency',
    currency: 'EUR',
    minimumFractionDigits: digits,
    maximumFractionDigits: digits,
  }).format(amount)
}

/** A typed amount ("1 234,5") as a number above 0, or null. */
export function parseAmount(text: string | null | undefined): number | null {
  if (!text) return null
  const compact = text.replace(/\s+/g, '').replace(',', '.')
  if (compact === '') return null
  const n = Number(compact)
  return Number.isFinite(n) && n > 0 ? n : null
}

/** Days in months of 30.4 days, rounded half up; in whole numbers, so that 76 days are 2.5 months exactly. */
function roundMonths(days: number): number {
  return Math.floor((10 * days + 152) / 304)
}

/** "Dans 3 jours", "En retard depuis hier"… */
export function relativeLabel(days: number): string {
  if (days < -1) return t('En retard de {n} jours', { n: -days })
  if (days === -1) return t('En retard depuis hier')
  if (days === 0) return t("Aujourd'hui")
  if (days === 1) return t('Demain')
  if (days < 30) return t('Dans {n} jours', { n: days })
  if (days < 60) return t('Dans un mois')
  let y = Math.floor(days / 365)
  let m = roundMonths(days - 365 * y)
  // Twelve months are a year; from three years on, only whole years are said.
  if (m === 12 && y < 3) {
    y++
    m = 0
  }
  if (y === 0) return t('Dans {n} mois', { n: m })
  if (m > 0 && y < 3) {
    if (y === 1) return m === 1 ? t('Dans 1 an et 1 mois') : t('Dans 1 an et {m} mois', { m })
    return m === 1 ? t('Dans {n} ans et 1 mois', { n: y }) : t('Dans {n} ans et {m} mois', { n: y, m })
  }
  return y === 1 ? t('Dans 1 an') : t('Dans {n} ans', { n: y })
}

/** What a deadline's count says wherever it is shown: the ring's number and unit, the heading, the row's badge. */
export interface DayCount {
  /** Whole days to the due date, negative when late (0 once settled: nothing is counted down). */
  days: number
  /** The ring's number: the days without their sign, empty once settled. */
  number: string
  /** The word under the ring's number. */
  unit: string
  /** The heading beside the ring and the row's badge. */
  label: string
  tone: Classification | 'settled'
}

/** The one count of days of a deadline, for its ring, its heading, its rows and its cards. */
export function dayCount(item: { dueDate: string; status?: string; completedAt?: string | null }, today: string): DayCount {
  if (item.status === 'done') {
    const on = item.completedAt?.slice(0, 10)
    return { days: 0, number: '', unit: t('Réglé'), label: on ? t('Réglé le {date}', { date: formatShort(on) }) : t('Réglé'), tone: 'settled' }
  }
  const days = daysLeft(item.dueDate, today)
  const n = Math.abs(days)
  return { days, number: String(n), unit: n <= 1 ? t('jour') : t('jours'), label: relativeLabel(days), tone: classify(days) }
}

/** "la veille", "2 semaines avant"… */
export function offsetLabel(offset: number): string {
  if (offset === 0) return t('le jour même')
  if (offset === 1) return t('la veille')
  if (offset === 7) return t('1 semaine avant')
  if (offset === 14) return t('2 semaines avant')
  if (offset >= 30 && offset % 30 === 0) {
    return offset === 30 ? t('1 mois avant') : t('{n} mois avant', { n: offset / 30 })
  }
  return t('{n} jours avant', { n: offset })
}

/** Greeting by the local hour. */
export function greeting(now: Date = new Date()): string {
  const h = now.getHours()
  if (h < 5) return t('Bonne nuit')
  if (h < 12) return t('Bonjour')
  if (h < 18) return t('Bon après-midi')
  return t('Bonsoir')
}

export function weeklyLabel(n: number): string {
  if (n === 1) return t('Chaque semaine')
  if (n === 2) return t('Une semaine sur deux')
  return t('Toutes les {n} semaines', { n })
}

interface Dated {
  dueDate: string
  endDate: string | null
}

/** Number of days an item covers, first and last included. */
export function spanDays(item: Dated): number {
  return daysBetween(item.dueDate, lastDay(item)) + 1
}

export type AgendaPhase = 'later' | 'now' | 'past'

/** Where an agenda entry stands on a day, with its label. */
export function agendaPhase(item: Dated, day: string): { phase: AgendaPhase; label: string } {
  const last = lastDay(item)
  if (day < item.dueDate) return { phase: 'later', label: relativeLabel(daysBetween(day, item.dueDate)) }
  if (day <= last) {
    if (last === item.dueDate) return { phase: 'now', label: t("Aujourd'hui") }
    if (day === last) return { phase: 'now', label: t('Se termine aujourd’hui') }
    return { phase: 'now', label: t('En cours · jusqu’au {date}', { date: dayMonth(last) }) }
  }
  return { phase: 'past', label: t('Terminé') }
}
