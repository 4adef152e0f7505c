// Test stand-in for src/host.js. Tests load it with
//   vi.mock('../src/host.js', () => import('./fakeHost.js'))
// and steer it through `commands`, `http`, `files` and `emit`.
import { vi } from 'vitest'

export const API = 'https://api.test/v2'
export const PROJECT = 'tSsRn8pk'

/** Back-end commands by name: a function of the arguments (throw a string to fail). */
export const commands = {}
/** HTTP answers by URL: `{ status, data }`, or a function returning one (throw to fail). */
export const http = {}
/** Directory listings and text files by path; a missing path fails like the shell's scope. */
export const files = { dirs: {}, texts: {} }

const subscribers = new Map()

export function emit(event, payload) {
  for (const handler of [...(subscribers.get(event) ?? [])]) handler({ event, payload })
}

export function subscriberCount(event) {
  return subscribers.get(event)?.length ?? 0
}

/** Calls of one command, as their argument objects. */
export function callsOf(command) {
  return invoke.mock.calls.filter(([name]) => name === command).map(([, args]) => args)
}

export const invoke = vi.fn(async (command, args = {}) => {
  const fn = commands[command]
  if (!fn) throw `command ${command} not found`
  return fn(args)
})

export const listen = vi.fn((event, handler) => {
  if (!subscribers.has(event)) subscribers.set(event, [])
  subscribers.get(event).push(handler)
  return () => {
    subscribers.set(
      event,
      (subscribers.get(event) ?? []).filter((h) => h !== handler),
    )
  }
})

export const hostConfig = () => ({
  apiBase: API,
  projectId: PROJECT,
  appVersion: '0.1.0',
  communityInvite: 'https://discord.test/invite',
})

export const httpGet = vi.fn(async (url) => {
  const answer = typeof http[url] === 'function' ? http[url]() : http[url]
  if (!answer) throw `url not allowed on the configured scope: ${url}`
  const { status = 200, data = null } = answer
  return { status, ok: status >= 200 && status < 300, data }
})

export const joinPath = vi.fn(async (...parts) => parts.join('/'))
export const readDir = vi.fn(async (path) => {
  if (!(path in files.dirs)) throw `path not allowed on the configured scope: ${path}`
  return files.dirs[path]
})
export const readTextFile = vi.fn(async (path) => {
  if (!(path in files.texts)) throw `path not allowed on the configured scope: ${path}`
  return files.texts[path]
})
export const pathExists = vi.fn(async (path) => path in files.texts || path in files.dirs)

export const getVersion = vi.fn(async () => '0.1.0')
export const setWindowTitle = vi.fn(async () => {})
export const closeWindow = vi.fn(async () => {})
export const openDirectoryDialog = vi.fn(async () => null)
export const openWithDefaultApp = vi.fn(async () => {})
export const relaunch = vi.fn(async () => {})
export const checkForUpdate = vi.fn(async () => ({
  available: false,
  currentVersion: '0.1.0',
  version: '',
  notes: '',
}))
export const installUpdate = vi.fn(async () => {
  throw 'No update available'
})

const mocks = [
  invoke,
  listen,
  httpGet,
  joinPath,
  readDir,
  readTextFile,
  pathExists,
  getVersion,
  setWindowTitle,
  closeWindow,
  openDirectoryDialog,
  openWithDefaultApp,
  relaunch,
  checkForUpdate,
  installUpdate,
]

/** Forgets every command, answer, file, subscription and recorded call. */
export function resetHost() {
  for (const table of [commands, http, files.dirs, files.texts]) {
    for (const key of Object.keys(table)) delete table[key]
  }
  subscribers.clear()
  for (const mock of mocks) mock.mockClear()
}

/** Modrinth answers for a project with the given versions (newest first). */
export function modrinthAnswers(versions, project = { title: 'Tessarine', description: 'D' }) {
  http[`${API}/project/${PROJECT}`] = { data: project }
  http[`${API}/project/${PROJECT}/version`] = { data: versions }
}

/** A ModpackInfo entry of the test project (latest 1.3.0, not installed), with changes. */
export function modpackEntry(overrides = {}) {
  return {
    id: PROJECT,
    name: 'Tessarine',
    description: 'D',
    version: '1.3.0',
    changelog: '',
    isInstalled: false,
    installedVersion: null,
    ...overrides,
  }
}
