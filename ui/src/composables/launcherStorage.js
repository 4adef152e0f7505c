// The one choice the front end keeps across runs: the launcher, in browser storage.

export const LAUNCHER_STORAGE_KEY = 'selectedLauncher'

/** The stored launcher choice, or null when none is stored. */
export function readStoredLauncher() {
  try {
    return window.localStorage.getItem(LAUNCHER_STORAGE_KEY)
  } catch (e) {
    console.warn('Could not read the stored launcher choice:', e)
    return null
  }
}

export function storeLauncher(value) {
  try {
    window.localStorage.setItem(LAUNCHER_STORAGE_KEY, value)
  } catch (e) {
    console.warn('Could not store the launcher choice:', e)
  }
}

/** True when no launcher is stored, or only white space. */
export function isLauncherChoiceMissing() {
  const stored = readStoredLauncher()
  return stored === null || stored.trim() === ''
}
