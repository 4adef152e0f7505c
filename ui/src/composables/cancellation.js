import { invoke } from '../host.js'

// Cancellation of a running installation or download, shared by both runners: a flag that
// the progress listeners read, and the clean-up functions of the running run.
let installationCancelled = false
const cancellationCallbacks = []

export function isInstallationCancelled() {
  return installationCancelled
}

/** Called by a runner when it starts: clears the flag and forgets earlier clean-ups. */
export function resetCancellation() {
  installationCancelled = false
  cancellationCallbacks.length = 0
}

export function onCancellation(callback) {
  cancellationCallbacks.push(callback)
}

/**
 * Sets the flag, asks the back end to stop, then runs every registered clean-up in order
 * (one that throws does not stop the others) and forgets them.
 */
export async function cancelInstallation() {
  installationCancelled = true
  // The clean-ups of the run being cancelled: a run that starts meanwhile keeps its own.
  const callbacks = cancellationCallbacks.splice(0)
  try {
    await invoke('cancel_installation')
  } catch (e) {
    console.error('Error sending cancellation to backend:', e)
  }
  for (const callback of callbacks) {
    try {
      callback()
    } catch (e) {
      console.error('Error in cancellation callback:', e)
    }
  }
}
