import { invoke, openWithDefaultApp, pathExists } from '../host.js'
import { useModpackStore } from '../stores/modpack.js'
import { isInstallationCancelled, onCancellation, resetCancellation } from './cancellation.js'
import { INSTANCE_FOLDER_NAME } from './modpackConfig.js'
import { DOWNLOAD_TEXTS, INSTALL_TEXTS, doneText, listenToProgress } from './progressListener.js'

export const CANCELLED_TEXT = 'Instalación cancelada por el usuario'
export const REPAIR_FAILED_TEXT =
  'No se pudo reparar el perfil en el launcher - el perfil aún no existe después de la reparación'
export const FULL_REPAIR_FAILED_TEXT =
  'No se pudo reparar el perfil en el launcher - el perfil aún no existe después de la reparación completa'

// How long a finished installation command waits for its "install-done" event, which the
// back end sends before it answers.
export const DONE_EVENT_GRACE_MS = 1500

function profileArgs(launcherType, gamePath) {
  return { instanceName: INSTANCE_FOLDER_NAME, launcherType, gamepath: gamePath || null }
}

/** A plain copy of the record, as the back end receives it. */
function plainModpack(modpack) {
  return { ...modpack }
}

/**
 * Sends `install_modpack` and settles with the run's outcome. The command answers with
 * success even when the installation failed after reading its argument; the failure comes
 * in the "install-done" event, which here makes the run fail with the progress line's text.
 */
async function installAndWatch(args, progress) {
  const command = invoke('install_modpack', args)
  command.catch(() => {}) // settled below; an "install-done" failure may come first

  const outcome = await Promise.race([
    command.then(() => ({ answered: true })),
    progress.done.then((payload) => ({ payload })),
  ])
  let payload = outcome.payload
  if (outcome.answered) {
    if (isInstallationCancelled()) throw new Error(CANCELLED_TEXT)
    let timer
    payload = await Promise.race([
      progress.done,
      new Promise((resolve) => {
        timer = setTimeout(() => resolve(null), DONE_EVENT_GRACE_MS)
      }),
    ])
    clearTimeout(timer)
  }
  if (payload?.errors) throw new Error(doneText(INSTALL_TEXTS, payload))
  if (!outcome.answered) await command
}

/**
 * Installs, updates or repairs the modpack in `gamePath`. `onProgress(percentage, message,
 * file)` receives the progress. Completes, or fails with an error of its own or a command's
 * failure text.
 */
export async function runInstallation(modpack, gamePath, onProgress) {
  resetCancellation()
  const store = useModpackStore()
  let repairMode = store.isRepairMode
  const launcherType = store.launcherType || 'minecraft'
  const profile = profileArgs(launcherType, gamePath)

  if (modpack.isInstalled) {
    try {
      const exists = await invoke('check_launcher_profile', profile)
      if (!exists && !repairMode) {
        repairMode = true
        store.isRepairMode = true
      }
    } catch (e) {
      console.error('Error checking repair status with backend:', e)
    }
  }

  const progress = listenToProgress(onProgress, INSTALL_TEXTS)
  onCancellation(progress.unsubscribe)

  try {
    if (isInstallationCancelled()) throw new Error(CANCELLED_TEXT)
    const installArgs = (record) => ({
      modpack: record,
      gamepath: gamePath,
      isUpdateMode: store.isUpdateMode,
    })

    if (!repairMode) {
      await installAndWatch(installArgs(plainModpack(modpack)), progress)
      return
    }

    try {
      onProgress(50, 'Verificando instalación existente...', '')
      if (await invoke('check_launcher_profile', profile)) {
        console.log('Launcher profile already exists; repairing it anyway')
      }
      await invoke('repair_launcher_profile', {
        modpack: plainModpack(modpack),
        gamepath: gamePath,
        launcherType,
      })
      if (!(await invoke('check_launcher_profile', profile))) {
        throw new Error(REPAIR_FAILED_TEXT)
      }
      onProgress(100, 'Perfil recreado con éxito', '')
    } catch (repairFailure) {
      if (isInstallationCancelled()) throw repairFailure
      console.warn('Profile repair failed, running a full installation:', repairFailure)
      const withLauncher = {
        launcher_type: launcherType,
        id: modpack.id,
        name: modpack.name,
        description: modpack.description || '',
        version: modpack.version,
        changelog: modpack.changelog || '',
        isInstalled: modpack.isInstalled,
        installedVersion: modpack.installedVersion,
      }
      await installAndWatch(installArgs(withLauncher), progress)
      if (!(await invoke('check_launcher_profile', profile))) {
        throw new Error(FULL_REPAIR_FAILED_TEXT, { cause: repairFailure })
      }
      onProgress(100, 'Perfil recreado con éxito', '')
    }
  } catch (e) {
    if (isInstallationCancelled()) throw new Error(CANCELLED_TEXT, { cause: e })
    throw e
  } finally {
    progress.unsubscribe()
  }
}

/**
 * Downloads only the `.mrpack` file into `targetDir` (Modrinth App users). Returns the saved
 * file's path; fails with the command's failure text.
 */
export async function downloadMrpackFile(modpack, targetDir, onProgress) {
  resetCancellation()
  const progress = listenToProgress(onProgress, DOWNLOAD_TEXTS)
  onCancellation(progress.unsubscribe)
  try {
    return await invoke('download_mrpack_file', { modpack: plainModpack(modpack), targetDir })
  } catch (e) {
    console.error('Error downloading .mrpack file:', e)
    progress.unsubscribe()
    throw e
  }
}

/** Opens a downloaded `.mrpack` with the system's default application. */
export async function openMrpackFile(path) {
  try {
    console.log('.mrpack file exists:', await pathExists(path))
  } catch (e) {
    console.warn('Could not check whether the .mrpack file exists:', e)
  }
  try {
    await openWithDefaultApp(path)
    return true
  } catch (e) {
    console.error('Error opening .mrpack file:', e)
    throw e
  }
}
