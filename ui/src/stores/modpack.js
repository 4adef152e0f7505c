import { defineStore } from 'pinia'
import { invoke } from '../host.js'
import { applyAppUpdate, queryAppUpdate } from '../composables/appUpdate.js'
import { messageOf } from '../composables/failures.js'
import {
  isLauncherChoiceMissing,
  readStoredLauncher,
  storeLauncher,
} from '../composables/launcherStorage.js'
import { INSTANCE_FOLDER_NAME } from '../composables/modpackConfig.js'
import { fetchModpackInfo } from '../composables/modpackInfo.js'
import { isUpToDate, needsUpdate } from '../composables/versions.js'

export const DOWNLOADS_FALLBACK = '/tmp/tessarine-downloads'

function initialLauncher() {
  const stored = readStoredLauncher()
  return stored && stored.trim() !== '' ? stored : 'minecraft'
}

/** The one store of the front end: the wizard's state, the run's progress and the updater. */
export const useModpackStore = defineStore('modpack', {
  state: () => ({
    modpacks: [],
    selectedModpackId: null,
    gamePath: '',
    step: 0,
    error: '',
    isUpdateMode: false,
    isRepairMode: false,
    launcherType: initialLauncher(),
    mrpackFilePath: null,
    progress: 0,
    progressMessage: 'Preparando...',
    currentFile: '',
    finished: false,
    cancelling: false,
    installationAborted: false,
    appUpdateAvailable: false,
    appUpdateVersion: '',
    isCheckingForUpdates: false,
    isInstallingUpdate: false,
  }),

  getters: {
    selectedModpack: (state) =>
      state.modpacks.find((entry) => entry.id === state.selectedModpackId) ?? null,
    isModrinthLauncher: (state) => state.launcherType === 'modrinth',
    // Decided once, when first read: browser storage is not reactive.
    needsLauncherSelection: () => isLauncherChoiceMissing(),
    /**
     * Arguments that name the launcher profile of the instance in the chosen Minecraft
     * directory (none chosen yet: the default one).
     */
    profileArgs: (state) => ({
      instanceName: INSTANCE_FOLDER_NAME,
      launcherType: state.launcherType,
      gamepath: state.gamePath || null,
    }),
  },

  actions: {
    async loadModpacks() {
      if (this.modpacks.length > 0) return
      try {
        const list = await fetchModpackInfo()
        if (list.length > 0) {
          this.modpacks = list
          this.selectedModpackId = list[0].id
        }
      } catch (e) {
        this.error = 'Error al cargar modpacks: ' + (messageOf(e) ?? e)
      }
    },

    checkForUpdates() {
      const entry = this.selectedModpack
      if (!entry) return
      this.isUpdateMode = needsUpdate(entry)
    },

    async checkRepairNeeded() {
      if (this.isModrinthLauncher) {
        this.isRepairMode = false
        return false
      }
      const entry = this.selectedModpack
      if (!entry) return false
      try {
        const exists = await invoke('check_launcher_profile', this.profileArgs)
        if (entry.isInstalled && !exists) {
          this.isRepairMode = true
          return true
        }
        this.isRepairMode = false
        return false
      } catch (e) {
        console.error('Error checking launcher profile:', e)
        this.isRepairMode = false
        return false
      }
    },

    /**
     * The modpack screen reads the installation of the default Minecraft directory only. When
     * the player chose another directory, what is installed there (and whether its launcher
     * profile is still there) decides the run: update, repair, a new installation, or play.
     */
    async adoptChosenDirectory() {
      const entry = this.selectedModpack
      if (!entry || this.isModrinthLauncher || !this.gamePath) return
      try {
        if (this.gamePath === (await invoke('get_minecraft_directory'))) return
        const found = await invoke('check_modpack_metadata', { minecraftPath: this.gamePath })
        const installed = Boolean(found?.meta_exists && found.meta_content)
        const installedVersion = installed ? (found.meta_content.version_number ?? null) : null
        this.modpacks = this.modpacks.map((item) =>
          item.id === entry.id ? { ...item, isInstalled: installed, installedVersion } : item,
        )
      } catch (e) {
        console.error('Error reading the installation in the chosen directory:', e)
        return
      }
      this.checkForUpdates()
      await this.checkRepairNeeded()
    },

    nextStep() {
      const entry = this.selectedModpack

      if (this.isModrinthLauncher) {
        this.step = this.step === 0 ? 2 : this.step + 1
        if (this.step === 2 && !this.gamePath) {
          invoke('get_downloads_directory')
            .then((path) => {
              this.gamePath = path
            })
            .catch((e) => {
              console.error('Failed to get downloads directory:', e)
              this.gamePath = DOWNLOADS_FALLBACK
            })
        }
        return
      }

      if (isUpToDate(entry) && !this.isRepairMode && this.step < 3) {
        this.step = 4
        return
      }
      if (this.isRepairMode && this.step === 2) {
        this.step = 3
        return
      }
      if (needsUpdate(entry)) this.isUpdateMode = true
      this.step += 1
    },

    previousStep() {
      if (this.isModrinthLauncher && this.step === 2) {
        this.step = 0
      } else if (this.step > 0) {
        this.step -= 1
      }
      if (this.step < 2) {
        this.isUpdateMode = false
        this.isRepairMode = false
      }
    },

    setLauncherType(launcher) {
      let value = launcher
      if (!value || String(value).trim() === '') {
        console.warn("Attempted to set launcher type to empty value, defaulting to 'minecraft'")
        value = 'minecraft'
      }
      this.launcherType = value
      storeLauncher(value)
    },

    setMrpackFilePath(path) {
      this.mrpackFilePath = path
    },

    async launchModpack() {
      if (!this.selectedModpack) {
        this.error = 'No modpack selected'
        return undefined
      }
      try {
        await invoke('launch_modpack', this.profileArgs)
        return true
      } catch (e) {
        // A command's failure is a plain text: the result screen words it itself.
        const message = messageOf(e)
        if (message) this.error = message
        throw e
      }
    },

    async checkForAppUpdates() {
      if (this.isCheckingForUpdates) return
      this.isCheckingForUpdates = true
      try {
        const answer = await queryAppUpdate()
        if (answer.shouldUpdate) {
          this.appUpdateAvailable = true
          this.appUpdateVersion = answer.version ?? ''
        } else {
          this.appUpdateAvailable = false
        }
      } finally {
        this.isCheckingForUpdates = false
      }
    },

    async installAppUpdate() {
      if (this.isInstallingUpdate) return
      this.isInstallingUpdate = true
      try {
        await applyAppUpdate()
      } catch (e) {
        this.isInstallingUpdate = false
        throw e
      }
    },
  },
})

export {
  fetchModpackInfo,
  checkInstalledModpack,
  runMetadataDiagnostic,
  fixCorruptedMetadata,
} from '../composables/modpackInfo.js'
export { cancelInstallation } from '../composables/cancellation.js'
export { queryAppUpdate, applyAppUpdate } from '../composables/appUpdate.js'
