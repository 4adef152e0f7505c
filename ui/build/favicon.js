import { readFileSync } from 'node:fs'

// Wraps a PNG image in an ICO container (one image, stored as PNG), which every current
// browser and Windows itself read as an icon.
export function pngToIco(png) {
  if (png.length < 24 || png.toString('latin1', 1, 4) !== 'PNG') {
    throw new Error('application icon is not a PNG file')
  }
  const width = png.readUInt32BE(16)
  const height = png.readUInt32BE(20)
  const header = Buffer.alloc(6)
  header.writeUInt16LE(0, 0) // reserved
  header.writeUInt16LE(1, 2) // type: icon
  header.writeUInt16LE(1, 4) // one image
  const entry = Buffer.alloc(16)
  entry.writeUInt8(width >= 256 ? 0 : width, 0)
  entry.writeUInt8(height >= 256 ? 0 : height, 1)
  entry.writeUInt8(0, 2) // no palette
  entry.writeUInt8(0, 3) // reserved
  entry.writeUInt16LE(1, 4) // colour planes
  entry.writeUInt16LE(32, 6) // bits per pixel
  entry.writeUInt32LE(png.length, 8)
  entry.writeUInt32LE(header.length + entry.length, 12)
  return Buffer.concat([header, entry, png])
}

// Vite plugin: emits favicon.ico, made from the application icon, beside index.html,
// and serves it from the development server too.
export function faviconFromPng(pngPath) {
  const ico = () => pngToIco(readFileSync(pngPath))
  return {
    name: 'tessarine-favicon',
    configureServer(server) {
      server.middlewares.use('/favicon.ico', (_req, res) => {
        res.setHeader('Content-Type', 'image/x-icon')
        res.end(ico())
      })
    },
    buildStart() {
      this.addWatchFile(pngPath)
    },
    generateBundle() {
      this.emitFile({ type: 'asset', fileName: 'favicon.ico', source: ico() })
    },
  }
}
