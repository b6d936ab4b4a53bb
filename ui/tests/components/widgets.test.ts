import { mount } from '@vue/test-utils'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { h } from 'vue'
import AppIcon from '../../src/components/common/AppIcon.vue'
import CountUp from '../../src/components/home/CountUp.vue'
import DaysRing from '../../src/components/rows/DaysRing.vue'

function reduceMotion(on: boolean) {
  window.matchMedia = ((q: string) => ({ matches: on && q.includes('reduce'), media: q })) as unknown as typeof window.matchMedia
}

afterEach(() => {
  vi.unstubAllGlobals()
  reduceMotion(false)
})

describe('DaysRing', () => {
  it.each([
    [-3, '1.000', '#e57a7e'],
    [0, '1.000', '#eab65a'],
    [7, '0.883', '#eab65a'],
    [30, '0.500', '#e2c07a'],
    [59, '0.040', '#b88a3e'],
    [400, '0.040', '#b88a3e'],
  ])('%i days fills %s in %s', (days, fraction, colour) => {
    reduceMotion(true)
    const w = mount(DaysRing, { props: { days }, slots: { default: '<b>centre</b>' } })
    expect(w.attributes('data-fraction')).toBe(fraction)
    expect(w.findAll('stop')[0]?.attributes('stop-color')).toBe('#f8ecc9')
    expect(w.findAll('stop')[1]?.attributes('stop-color')).toBe(colour)
    expect(w.get('b').text()).toBe('centre')
    const arc = w.get('.days-ring__arc')
    const c = Number(arc.attributes('stroke-dasharray'))
    expect(Number(arc.attributes('stroke-dashoffset'))).toBeCloseTo(c * (1 - Number(fraction)), 0)
  })

  it('uses its size and horizon, and gives each ring its own gradient', () => {
    reduceMotion(true)
    const pair = mount(() => [h(DaysRing, { days: 10, size: 128, stroke: 5, horizon: 20 }), h(DaysRing, { days: 10 })])
    const [a, b] = pair.findAllComponents(DaysRing)
    expect(a?.attributes('data-fraction')).toBe('0.500')
    expect(a?.get('svg').attributes('width')).toBe('128')
    expect(a?.get('circle').attributes('stroke-width')).toBe('5')
    expect(a?.get('linearGradient').attributes('id')).not.toBe(b?.get('linearGradient').attributes('id'))
  })

  it('starts empty and fills on the next frame when motion is allowed', async () => {
    let frame: FrameRequestCallback | null = null
    vi.stubGlobal('requestAnimationFrame', (cb: FrameRequestCallback) => {
      frame = cb
      return 1
    })
    const w = mount(DaysRing, { props: { days: 0 } })
    await w.vm.$nextTick()
    const arc = () => w.get('.days-ring__arc')
    expect(arc().attributes('stroke-dashoffset')).toBe(arc().attributes('stroke-dasharray'))
    ;(frame as unknown as FrameRequestCallback)(0)
    await w.vm.$nextTick()
    expect(Number(arc().attributes('stroke-dashoffset'))).toBeCloseTo(0)
    expect(arc().classes()).toContain('days-ring__arc--animate')
  })
})

describe('CountUp', () => {
  it('shows the value at once under reduced motion', async () => {
    reduceMotion(true)
    const w = mount(CountUp, { props: { value: 42 } })
    expect(w.text()).toBe('42')
    await w.setProps({ value: 7 })
    expect(w.text()).toBe('7')
  })

  it('runs from the previous value to the new one, slowing at the end', async () => {
    const frames: FrameRequestCallback[] = []
    vi.stubGlobal('requestAnimationFrame', (cb: FrameRequestCallback) => frames.push(cb))
    vi.stubGlobal('cancelAnimationFrame', () => {})
    const w = mount(CountUp, { props: { value: 100, duration: 1 } })
    const run = async (t: number) => {
      const cb = frames.shift()
      cb?.(t)
      await w.vm.$nextTick()
      return Number(w.text())
    }
    expect(await run(0)).toBe(0)
    const half = await run(500)
    expect(half).toBeGreaterThan(50)
    expect(half).toBeLessThan(100)
    expect(await run(1000)).toBe(100)
    expect(frames).toHaveLength(0)
    await w.setProps({ value: 40 })
    await run(2000)
    expect(await run(3000)).toBe(40)
  })
})

describe('AppIcon', () => {
  it('draws the named icon, and Sparkles for an unknown name', () => {
    const known = mount(AppIcon, { props: { name: 'Cake', size: 30 } })
    const unknown = mount(AppIcon, { props: { name: 'Nope' } })
    expect(known.classes()).toContain('lucide-cake-icon')
    expect(known.attributes('width')).toBe('30')
    expect(known.attributes('stroke-width')).toBe('1.5')
    expect(unknown.classes()).toContain('lucide-sparkles-icon')
    expect(unknown.attributes('width')).toBe('22')
  })
})
