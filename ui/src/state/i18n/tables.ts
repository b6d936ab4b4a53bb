// English and Dutch tables keyed by the French text. A text missing from a table stays French.
import type { Row } from './row'
import { ROWS as common } from './common'
import { ROWS as frame } from './frame'
import { ROWS as list } from './list'
import { ROWS as add } from './add'
import { ROWS as agenda } from './agenda'
import { ROWS as budget } from './budget'
import { ROWS as settings } from './settings'
import { ROWS as scan } from './scan'
import { ROWS as sheet } from './sheet'
import { ROWS as catalogue } from './catalogue'
import { ROWS as custody } from './custody'
import { ROWS as welcome } from './welcome'
import { ROWS as fields } from './fields'
import { ROWS as themes } from './themes'
import { ROWS as subscriptions } from './subscriptions'
import { ROWS as household } from './household'
import { ROWS as layers } from './layers'
import { ROWS as words } from './words'

export const ALL_ROWS: readonly Row[] = [
  ...common,
  ...frame,
  ...list,
  ...add,
  ...agenda,
  ...budget,
  ...settings,
  ...scan,
  ...sheet,
  ...catalogue,
  ...custody,
  ...welcome,
  ...fields,
  ...themes,
  ...subscriptions,
  ...household,
  ...layers,
  ...words,
]

export const EN: ReadonlyMap<string, string> = new Map(ALL_ROWS.map(([fr, en]) => [fr, en]))
export const NL: ReadonlyMap<string, string> = new Map(ALL_ROWS.map(([fr, , nl]) => [fr, nl]))

/** Texts deliberately shown in French whatever the language: two rating words. */
export const KEEP_FRENCH: ReadonlySet<string> = new Set(['Correct', 'Excellent'])
