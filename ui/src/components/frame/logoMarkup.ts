// The logo's drawing, shared by the Vue mark and the opening splash (drawn before Vue is loaded).

/** The inner markup of the logo's 48 × 48 SVG; `gradientId` must be unique on the page. */
export function logoMarkup(gradientId: string): string {
  const sheen = `url(#${gradientId})`
  return (
    `<defs><linearGradient id="${gradientId}" x1="0" y1="0" x2="1" y2="1">` +
    '<stop offset="0" stop-color="#f8ecc9"/><stop offset="0.45" stop-color="#e2c07a"/><stop offset="1" stop-color="#b88a3e"/>' +
    '</linearGradient></defs>' +
    `<circle cx="24" cy="24" r="19" fill="none" stroke="${sheen}" stroke-width="2.4"/>` +
    '<circle cx="24" cy="24" r="14.5" fill="none" stroke="rgba(226,192,122,0.25)" stroke-width="1"/>' +
    `<path d="M24 24 L24 12.5" stroke="${sheen}" stroke-width="2.4" stroke-linecap="round"/>` +
    `<path d="M24 24 L31.5 28.5" stroke="${sheen}" stroke-width="2.4" stroke-linecap="round"/>` +
    '<circle cx="24" cy="24" r="2.6" fill="#f8ecc9"/>' +
    `<path d="M24 1.8 L26.4 5 L24 8.2 L21.6 5 Z" fill="${sheen}"/>`
  )
}
