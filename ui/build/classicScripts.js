// The shell serves the page from a URI scheme of its own, whose origin a browser engine may
// treat as opaque: module scripts and `crossorigin` loads would then need CORS answers from
// the scheme. The bundle is one self-contained IIFE, so it is loaded as a classic deferred
// script, and the style sheet as a plain one.
export function classicScripts() {
  return {
    name: 'tessarine-classic-scripts',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      handler(html) {
        return html
          .replace(/<script type="module" crossorigin src=/g, '<script defer src=')
          .replace(/<link rel="stylesheet" crossorigin href=/g, '<link rel="stylesheet" href=')
      },
    },
  }
}
