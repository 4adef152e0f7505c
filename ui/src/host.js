// The one door to the window shell. The shell injects `window.__TESSARINE__` before any page
// script runs; everything the page asks of the back end or of the host goes through the
// functions below, and nothing else in the front end touches that object.
//
// Every function returns a promise. A failure rejects with a plain text, exactly as the
// command or the host reported it.

const HOST_MISSING = 'Tessarine host is not available'

function host() {
  const bridge = typeof window === 'undefined' ? undefined : window.__TESSARINE__
  if (!bridge) throw HOST_MISSING
  return bridge
}

// Calls one host function as a method of its group (`null` for the top level); a host that
// is missing, or that throws instead of rejecting, still gives a rejected promise.
async function call(group, name, ...args) {
  const bridge = host()
  const owner = group ? bridge[group] : bridge
  const fn = owner?.[name]
  if (typeof fn !== 'function') throw HOST_MISSING
  return fn.apply(owner, args)
}

/** Runs a back-end command. Fulfilled with its JSON result, rejected with its failure text. */
export function invoke(command, args = {}) {
  return call(null, 'invoke', command, args)
}

/**
 * Subscribes to a back-end event. The handler receives `{ event, payload }`.
 * Returns, synchronously, the function that ends the subscription.
 */
export function listen(event, handler) {
  return host().listen(event, handler)
}

const DEFAULT_API_BASE = 'https://api.modrinth.com/v2'

function trimSlash(text) {
  return String(text).replace(/\/+$/, '')
}

/**
 * Values the shell knows at start: the Modrinth API base, the project ID, the installer's
 * version and the community invite. Without a host, the build's VITE_ settings stand in.
 */
export function hostConfig() {
  const env = import.meta.env ?? {}
  const given = (typeof window !== 'undefined' && window.__TESSARINE__?.config) || {}
  return {
    apiBase: trimSlash(given.apiBase || env.VITE_MODRINTH_API_BASE || DEFAULT_API_BASE),
    projectId: given.projectId || env.VITE_MODPACK_ID || '',
    appVersion: given.appVersion || '',
    communityInvite: given.communityInvite || env.VITE_COMMUNITY_INVITE || '',
  }
}

export const getVersion = () => call('app', 'getVersion')
export const setWindowTitle = (title) => call('window', 'setTitle', title)
export const closeWindow = () => call('window', 'close')
export const joinPath = (...parts) => call('path', 'join', ...parts)
export const readDir = (path) => call('fs', 'readDir', path)
export const readTextFile = (path) => call('fs', 'readTextFile', path)
export const pathExists = (path) => call('fs', 'exists', path)
export const httpGet = (url) => call('http', 'get', url)
export const openDirectoryDialog = (options) => call('dialog', 'openDirectory', options)
export const openWithDefaultApp = (pathOrUrl) => call('shell', 'open', pathOrUrl)
export const relaunch = () => call('process', 'relaunch')
export const checkForUpdate = () => call('updater', 'check')
export const installUpdate = () => call('updater', 'install')
