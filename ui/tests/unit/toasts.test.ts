import { describe, expect, it } from 'vitest'
import { toastPlace, type Box } from '../../src/state/toasts'

const WIDE = { width: 1440, height: 900 }
const NARROW = { width: 800, height: 1000 }
const PHONE = { width: 390, height: 844 }
const sideSheet: Box = { left: 900, top: 0, width: 540, height: 900 }
const centred: Box = { left: 510, top: 250, width: 420, height: 400 }
const bottomSheet = (view: { width: number; height: number }): Box => ({ left: 0, top: 120, width: view.width, height: view.height - 120 })

const overlaps = (a: Box, b: Box) =>
  a.left < b.left + b.width && b.left < a.left + a.width && a.top < b.top + b.height && b.top < a.top + a.height

describe('where the toasts stand', () => {
  it.each<[string, { width: number; height: number }, Box[], boolean, Partial<Box>]>([
    ['bottom right on a wide window', WIDE, [], true, { left: 996, top: 900 - 24 - 80, width: 420 }],
    ['across the top on a narrow one', NARROW, [], false, { left: 12, top: 12, width: 776 }],
    ['beside the side sheet, not over its buttons', WIDE, [sideSheet], true, { left: 900 - 24 - 420, top: 796, width: 420 }],
    ['bottom right still, beside a centred dialog', WIDE, [centred], true, { left: 996, top: 796 }],
    ['above a bottom sheet that leaves the room', NARROW, [bottomSheet(NARROW)], false, { left: 12, top: 12, width: 776 }],
    ['above a bottom sheet on a phone', PHONE, [bottomSheet(PHONE)], false, { left: 12, top: 12, width: 366 }],
  ])('%s', (_name, view, layers, wide, expected) => {
    const place = toastPlace(view, layers, 80, wide)
    expect(place).toMatchObject(expected)
    for (const l of layers) expect(overlaps(place, l)).toBe(false)
  })

  it('goes above a narrow-window dialog when the top is free of it, below when only the bottom is', () => {
    const low: Box = { left: 12, top: 400, width: 776, height: 560 }
    const high: Box = { left: 12, top: 12, width: 776, height: 700 }
    expect(toastPlace(NARROW, [low], 80, false)).toMatchObject({ top: 12 })
    expect(toastPlace(NARROW, [high], 80, false)).toMatchObject({ top: 724 })
  })

  it('keeps its usual place when no free spot exists', () => {
    const full: Box = { left: 0, top: 0, width: 800, height: 1000 }
    expect(toastPlace(NARROW, [full], 80, false)).toMatchObject({ left: 12, top: 12 })
  })
})
