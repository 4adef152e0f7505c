import { isVersionKnown } from './versions.js'

/**
 * Works out the label of the wizard's primary button from the store, after refreshing the
 * store's update and repair modes. At step 0 it also marks an entry with a known installed
 * version as installed, and turns update mode on when that version is not the latest.
 */
export async function computePrimaryLabel(store) {
  store.checkForUpdates()
  try {
    await store.checkRepairNeeded()
  } catch (e) {
    console.error('Error checking whether a repair is needed:', e)
  }

  if (store.isModrinthLauncher) {
    return store.step === 2 ? 'DESCARGAR' : 'CONTINUAR'
  }

  if (store.step === 0) {
    let entry = store.selectedModpack
    if (!entry) return 'INSTALAR'
    const versionKnown = isVersionKnown(entry.installedVersion)
    if (versionKnown && !entry.isInstalled) {
      const marked = { ...entry, isInstalled: true }
      store.modpacks = store.modpacks.map((item) => (item.id === entry.id ? marked : item))
      entry = marked
    }
    const installed = entry.isInstalled || versionKnown
    const outdated = versionKnown && String(entry.installedVersion) !== String(entry.version)
    if (installed && outdated && !store.isUpdateMode) store.isUpdateMode = true

    if (store.isRepairMode) return 'REPARAR'
    if (store.isUpdateMode) return 'ACTUALIZAR'
    if (installed) return outdated ? 'ACTUALIZAR' : 'JUGAR'
    return 'INSTALAR'
  }

  if (store.step === 1) return 'CONTINUAR'
  if (store.step === 2) {
    if (store.isRepairMode) return 'REPARAR'
    if (store.isUpdateMode) return 'ACTUALIZAR'
    return 'INSTALAR'
  }
  return 'CONTINUAR'
}
