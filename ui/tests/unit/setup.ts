// Every test file may switch the language: the English and Dutch tables are there from the start,
// as they are on a page that starts in either language.
import { loadLangTables } from '../../src/state/i18n'

await loadLangTables()
