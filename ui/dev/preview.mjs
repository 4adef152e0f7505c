// Serves the built page (ui/dist) on 127.0.0.1 with the development stand-in for the window
// shell injected before the page's own scripts, so the screens can be looked at in a plain
// browser. Usage: npm run build && node dev/preview.mjs [port]
import { createServer } from 'node:http'
import { readFile } from 'node:fs/promises'
import { extname, join, normalize } from 'node:path'
import { fileURLToPath } from 'node:url'

const here = fileURLToPath(new URL('.', import.meta.url))
const dist = join(here, '..', 'dist')
const port = Number(process.argv[2] ?? 4173)

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.ico': 'image/x-icon',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
}

createServer(async (req, res) => {
  const url = new URL(req.url, 'http://127.0.0.1')
  try {
    if (url.pathname === '/__dev/mock-host.js') {
      res.writeHead(200, { 'Content-Type': TYPES['.js'] })
      res.end(await readFile(join(here, 'mock-host.js')))
      return
    }
    const name = url.pathname === '/' ? '/index.html' : url.pathname
    const file = normalize(join(dist, name))
    if (!file.startsWith(dist)) throw new Error('outside dist')
    let body = await readFile(file)
    if (name === '/index.html') {
      body = body
        .toString()
        .replace('<head>', '<head>\n    <script src="/__dev/mock-host.js"></script>')
    }
    res.writeHead(200, { 'Content-Type': TYPES[extname(file)] ?? 'application/octet-stream' })
    res.end(body)
  } catch {
    res.writeHead(404)
    res.end('not found')
  }
}).listen(port, '127.0.0.1', () => {
  console.log(`Preview with the stand-in host: http://127.0.0.1:${port}/`)
})
