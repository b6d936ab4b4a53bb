import type { RemdexBridge } from './bridge'

// Window-drag areas: inside the desktop window, a primary-button press on them moves the window.

const INTERACTIVE = 'a, button, input, select, textarea, label, summary, [role="button"], [role="link"], [tabindex]'

/** Pointer-down handler for a drag area; presses on its buttons and links stay theirs. */
export function onDragAreaPointerDown(ev: PointerEvent): void {
  if (ev.button !== 0 || !ev.isPrimary) return
  const target = ev.target
  const area = ev.currentTarget
  if (target instanceof Element && area instanceof Element) {
    const hit = target.closest(INTERACTIVE)
    if (hit && area.contains(hit) && hit !== area) return
  }
  // Only the desktop window offers it; in a browser the press does nothing.
  const bridge = window.__REMDEX__ as (RemdexBridge & { startWindowDrag?: () => void }) | undefined
  bridge?.startWindowDrag?.()
}
