/** One interface text: the French text (the key), its English and its Dutch (Belgium) wording. */
export type Row = readonly [fr: string, en: string, nl: string]
