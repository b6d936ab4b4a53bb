import { beforeEach, describe, expect, it } from 'vitest'
import { applyLang } from '../../src/state/i18n'
import { categoryChips, emptyLine, filterItems, firstItems, groupItems, tabOf, themeChips, type ListFilter } from '../../src/state/listView'
import { deadline } from './helpers'

const TODAY = '2026-03-10'
const all: ListFilter = { tab: 'tout', category: '', theme: '', search: '' }

beforeEach(() => applyLang('fr'))

// In the order the store gives `active` (by due date).
const late = deadline({ id: 1, title: 'Contrôle technique', category: 'vehicule', dueDate: '2026-03-01' })
const ongoing = deadline({ id: 2, title: 'Vacances', category: 'agenda', dueDate: '2026-03-03', endDate: '2026-03-11', theme: 'famille' })
const today = deadline({ id: 3, title: 'Assurance', category: 'vehicule', dueDate: '2026-03-10', notes: 'Police AX-778 chez Ethias' })
const in30 = deadline({ id: 4, title: 'Passeport', category: 'papiers', dueDate: '2026-04-09' })
const in31 = deadline({ id: 5, title: 'Chaudière', category: 'maison', dueDate: '2026-04-10', theme: 'famille' })
const active = [late, ongoing, today, in30, in31]
const settled = deadline({ id: 9, title: 'Impôts', category: 'finances', dueDate: '2025-06-30', status: 'done' })
const school = deadline({ id: 6, title: 'Fête de l’École', category: 'agenda', dueDate: '2026-06-20' })
const lists = { active: [...active, school], done: [settled] }

const ids = (f: Partial<ListFilter>) => filterItems(lists, { ...all, ...f }, TODAY).map((d) => d.id)

describe('list tabs and filters', () => {
  it.each([
    ['retard', 'retard'],
    ['30', '30'],
    ['reglees', 'reglees'],
    [undefined, 'tout'],
    ['nimporte', 'tout'],
    [['30', 'retard'], '30'],
  ])('f=%j opens on %s', (f, tab) => expect(tabOf(f)).toBe(tab))

  it.each<[Partial<ListFilter>, number[]]>([
    [{}, [1, 2, 3, 4, 5, 6]],
    // An ongoing agenda entry whose start is past is never overdue.
    [{ tab: 'retard' }, [1]],
    // Overdue deadlines and agenda entries count as "this month".
    [{ tab: '30' }, [1, 2, 3, 4]],
    [{ tab: 'reglees' }, [9]],
    [{ category: 'vehicule' }, [1, 3]],
    [{ theme: 'famille' }, [2, 5]],
    [{ tab: '30', theme: 'famille' }, [2]],
    // Search over the title and the notes, trimmed and in any case.
    [{ search: '  ax-778 ' }, [3]],
    [{ search: 'PASSE' }, [4]],
    [{ search: 'technique chez' }, []],
    [{ search: 'impôts' }, []],
    [{ tab: 'reglees', search: 'impôts' }, [9]],
    // Accents, case and the kind of apostrophe do not matter, as in the agenda's search.
    [{ tab: 'reglees', search: 'IMPOTS' }, [9]],
    [{ search: 'ecole' }, [6]],
    [{ search: "l'ecole" }, [6]],
    [{ search: 'chaudiere' }, [5]],
    [{ search: 'Fête de l’' }, [6]],
  ])('%j keeps %j', (f, expected) => expect(ids(f)).toEqual(expected))
})

describe('an empty list', () => {
  it.each([
    ['', 'Remdex veille, vous pouvez souffler.'],
    ['   ', 'Remdex veille, vous pouvez souffler.'],
    [' ecole ', 'Aucun résultat pour «\u00a0ecole\u00a0»'],
  ])('with the search %j says %s', (search, line) => expect(emptyLine(search)).toBe(line))

  it('says so in English and Dutch', () => {
    applyLang('en')
    expect(emptyLine('ecole')).toBe('No results for “ecole”')
    applyLang('nl')
    expect(emptyLine('ecole')).toBe('Geen resultaten voor ‘ecole’')
  })
})

describe('list groups', () => {
  it('puts overdue deadlines under "En retard", an ongoing agenda entry under the current month', () => {
    const groups = groupItems(active, 'tout', TODAY)
    expect(groups.map((g) => [g.title, g.overdue, g.items.map((d) => d.id)])).toEqual([
      ['En retard', true, [1]],
      ['Mars 2026', false, [2, 3]],
      ['Avril 2026', false, [4, 5]],
    ])
  })

  it('groups settled items by the month of their due date, even when it is past', () => {
    expect(groupItems([settled], 'reglees', TODAY).map((g) => [g.title, g.overdue])).toEqual([['Juin 2025', false]])
  })

  it('titles the overdue group in English', () => {
    applyLang('en')
    expect(groupItems([late], 'retard', TODAY)[0]?.title).toBe('Overdue')
  })
})

describe('list chips', () => {
  it('shows categories only when two or more have items, in catalogue order', () => {
    expect(categoryChips(lists).map((c) => c.id)).toEqual(['agenda', 'vehicule', 'maison', 'papiers', 'finances'])
    expect(categoryChips({ active: [late, today], done: [] })).toEqual([])
  })

  it('shows the themes that items wear, in the order of the themes list', () => {
    const themes = [
      { id: 'sport', name: 'Sport', color: '#7fc8a9', icon: 'Dumbbell' },
      { id: 'famille', name: 'Famille', color: '#e57a7e', icon: 'Heart' },
    ]
    expect(themeChips(themes, { active: [late, today], done: [] })).toEqual([])
    expect(themeChips(themes, { active: [late, in31], done: [] }).map((th) => th.id)).toEqual(['famille'])
  })
})

describe('long lists', () => {
  it('draws the first items of the groups in order and keeps each group’s full count', () => {
    const groups = groupItems(active, 'tout', TODAY)
    expect(firstItems(groups, 2).map((g) => [g.title, g.items.map((d) => d.id), g.total])).toEqual([
      ['En retard', [1], 1],
      ['Mars 2026', [2], 2],
    ])
    expect(firstItems(groups, 100).flatMap((g) => g.items.map((d) => d.id))).toEqual([1, 2, 3, 4, 5])
    expect(firstItems(groups, 0)).toEqual([])
  })
})
