import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { handAngles } from '../../src/state/home'
import { everyMinute, pageSeen, watchAttention } from '../../src/state/motion'

function setHidden(hidden: boolean): void {
  Object.defineProperty(document, 'visibilityState', { value: hidden ? 'hidden' : 'visible', configurable: true })
  document.dispatchEvent(new Event('visibilitychange'))
}

describe('a page nobody looks at', () => {
  let stop: () => void = () => {}
  beforeEach(() => {
    vi.useFakeTimers()
    vi.setSystemTime(new Date(2026, 2, 10, 9, 41, 30))
    stop = watchAttention()
  })
  afterEach(() => {
    stop()
    setHidden(false)
    window.dispatchEvent(new Event('focus'))
    vi.useRealTimers()
  })

  it.each([
    ['hidden', () => setHidden(true), () => setHidden(false)],
    ['out of focus', () => window.dispatchEvent(new Event('blur')), () => window.dispatchEvent(new Event('focus'))],
  ])('%s: is marked resting, and seen again once back', (_, leave, come) => {
    expect([pageSeen(), document.documentElement.classList.contains('resting')]).toEqual([true, false])
    leave()
    expect([pageSeen(), document.documentElement.classList.contains('resting')]).toEqual([false, true])
    come()
    expect([pageSeen(), document.documentElement.classList.contains('resting')]).toEqual([true, false])
  })

  it('ticks as each minute begins, not while hidden, and at once when shown again', () => {
    const ticks: string[] = []
    const end = everyMinute((now) => ticks.push(`${now.getHours()}:${now.getMinutes()}`))
    expect(ticks).toEqual(['9:41'])
    vi.advanceTimersByTime(29_000)
    expect(ticks).toEqual(['9:41'])
    vi.advanceTimersByTime(1_100)
    expect(ticks).toEqual(['9:41', '9:42'])
    setHidden(true)
    vi.advanceTimersByTime(5 * 60_000)
    expect(ticks).toEqual(['9:41', '9:42'])
    setHidden(false)
    expect(ticks).toEqual(['9:41', '9:42', '9:47'])
    end()
    vi.advanceTimersByTime(5 * 60_000)
    expect(ticks).toHaveLength(3)
    expect(vi.getTimerCount()).toBe(0)
  })
})

describe('the clock drawing', () => {
  it.each([
    [0, 0, 0, 0],
    [3, 0, 90, 0],
    [9, 41, 290.5, 246],
    [15, 30, 105, 180],
    [23, 59, 359.5, 354],
  ])('%i:%i puts the hours at %f° and the minutes at %f°', (h, m, hours, minutes) => {
    expect(handAngles(new Date(2026, 2, 10, h, m))).toEqual({ hours, minutes })
  })
})
