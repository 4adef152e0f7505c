import { checkForUpdate, getVersion, installUpdate, relaunch } from '../host.js'
import { messageOf } from './failures.js'
import { wait } from './timing.js'

/**
 * Asks the shell's updater whether a newer installer exists. Never fails: a failure answers
 * that no update exists, together with the failure's text.
 */
export async function queryAppUpdate() {
  try {
    const currentVersion = await getVersion()
    const update = await checkForUpdate()
    const shouldUpdate = Boolean(update?.available)
    return {
      shouldUpdate,
      currentVersion,
      version: shouldUpdate ? (update.version ?? '') : '',
    }
  } catch (e) {
    console.error('Error checking for updates:', e)
    return { shouldUpdate: false, currentVersion: '', version: '', error: messageOf(e) ?? e }
  }
}

/** Downloads and installs the update through the shell's updater, then relaunches. */
export async function applyAppUpdate() {
  try {
    console.log('Starting update installation...')
    await installUpdate()
    console.log('Update installed successfully')
    await wait(1000)
    console.log('Relaunching application...')
    await relaunch()
  } catch (e) {
    console.error('Error installing update:', messageOf(e) ?? e)
    throw e
  }
}
