import { beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import * as host from './fakeHost.js'
import { useModpackStore } from '../src/stores/modpack.js'

vi.mock('../src/host.js', () => import('./fakeHost.js'))

const entry = host.modpackEntry

function storeWith({ launcher = 'minecraft', pack = entry(), ...state } = {}) {
  const store = useModpackStore()
  store.launcherType = launcher
  if (pack) {
    store.modpacks = [pack]
    store.selectedModpackId = pack.id
  }
  Object.assign(store, state)
  return store
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0))

beforeEach(() => {
  host.resetHost()
  setActivePinia(createPinia())
})

describe('nextStep', () => {
  const upToDate = entry({ isInstalled: true, installedVersion: '1.3.0' })
  const outdated = entry({ isInstalled: true, installedVersion: '1.2.0' })
  const installedNoVersion = entry({ isInstalled: true, installedVersion: null })

  it.each([
    ['new pack, modpack screen', entry(), 0, false, 1, false],
    ['new pack, directory screen', entry(), 1, false, 2, false],
    ['new pack, confirmation', entry(), 2, false, 3, false],
    ['up to date skips to the finish screen', upToDate, 0, false, 4, false],
    ['up to date, from the launcher choice', upToDate, -1, false, 4, false],
    ['up to date, after the run', upToDate, 3, false, 4, false],
    ['repair at the confirmation starts the run', upToDate, 2, true, 3, false],
    ['repair does not skip the directory screen', upToDate, 0, true, 1, false],
    ['outdated turns update mode on', outdated, 0, false, 1, true],
    ['installed without a known version is no update', installedNoVersion, 0, false, 1, false],
    ['no entry at all', null, -1, false, 0, false],
  ])('%s', (_name, pack, from, repair, to, update) => {
    const store = storeWith({ pack, step: from, isRepairMode: repair })
    store.nextStep()
    expect(store.step).toBe(to)
    expect(store.isUpdateMode).toBe(update)
  })

  it('with the Modrinth launcher skips the directory screen and asks for the downloads folder', async () => {
    host.commands.get_downloads_directory = () => 'C:/Users/a/Downloads/tessarine'
    const store = storeWith({ launcher: 'modrinth', step: 0 })
    store.nextStep()
    expect(store.step).toBe(2)
    await flush()
    expect(store.gamePath).toBe('C:/Users/a/Downloads/tessarine')
  })

  it('with the Modrinth launcher falls back to /tmp/tessarine-downloads', async () => {
    host.commands.get_downloads_directory = () => {
      throw 'Unable to find user directories'
    }
    const store = storeWith({ launcher: 'modrinth', step: 0 })
    store.nextStep()
    await flush()
    expect(store.gamePath).toBe('/tmp/tessarine-downloads')
  })

  it.each([
    [-1, 0],
    [2, 3],
    [3, 4],
  ])('with the Modrinth launcher moves from %i to %i', (from, to) => {
    const store = storeWith({
      launcher: 'modrinth',
      pack: entry({ isInstalled: true, installedVersion: '1.3.0' }),
      step: from,
      gamePath: 'D:/chosen',
    })
    store.nextStep()
    expect(store.step).toBe(to)
    expect(host.callsOf('get_downloads_directory')).toHaveLength(0)
  })
})

describe('previousStep', () => {
  it.each([
    ['minecraft', 2, 1, false],
    ['minecraft', 1, 0, false],
    ['minecraft', 3, 2, true],
    ['minecraft', 0, 0, false],
    ['modrinth', 2, 0, false],
    ['modrinth', 4, 3, true],
  ])('%s launcher from step %i goes to %i', (launcher, from, to, modesKept) => {
    const store = storeWith({ launcher, step: from, isUpdateMode: true, isRepairMode: true })
    store.previousStep()
    expect(store.step).toBe(to)
    expect(store.isUpdateMode).toBe(modesKept)
    expect(store.isRepairMode).toBe(modesKept)
  })
})

describe('checkForUpdates', () => {
  it.each([
    ['1.2.0', '1.10.0', true],
    ['1.3.0', '1.2.0', true],
    ['1.3.0', '1.3.0', false],
    [null, '1.3.0', false],
  ])('installed %s, latest %s: update %s', (installed, latest, expected) => {
    const store = storeWith({
      pack: entry({ isInstalled: true, installedVersion: installed, version: latest }),
    })
    store.checkForUpdates()
    expect(store.isUpdateMode).toBe(expected)
  })

  it('compares a numeric installed version as its text', () => {
    const store = storeWith({ pack: entry({ isInstalled: true, installedVersion: 3, version: '3' }) })
    store.isUpdateMode = true
    store.checkForUpdates()
    expect(store.isUpdateMode).toBe(false)
  })
})

describe('checkRepairNeeded', () => {
  it('never asks the back end with the Modrinth launcher and clears repair mode', async () => {
    const store = storeWith({ launcher: 'modrinth', isRepairMode: true })
    expect(await store.checkRepairNeeded()).toBe(false)
    expect(store.isRepairMode).toBe(false)
    expect(host.invoke).not.toHaveBeenCalled()
  })

  it.each([
    ['installed, profile missing', true, false, true],
    ['installed, profile present', true, true, false],
    ['not installed, profile missing', false, false, false],
  ])('%s', async (_name, installed, profileExists, repair) => {
    host.commands.check_launcher_profile = () => profileExists
    const store = storeWith({ pack: entry({ isInstalled: installed }), isRepairMode: !repair })
    expect(await store.checkRepairNeeded()).toBe(repair)
    expect(store.isRepairMode).toBe(repair)
  })

  it('a failing check clears repair mode', async () => {
    host.commands.check_launcher_profile = () => {
      throw 'Error checking launcher profile: bad JSON'
    }
    const store = storeWith({ pack: entry({ isInstalled: true }), isRepairMode: true })
    expect(await store.checkRepairNeeded()).toBe(false)
    expect(store.isRepairMode).toBe(false)
  })

  it('looks at the chosen Minecraft directory, or the default one while none is chosen', async () => {
    host.commands.check_launcher_profile = () => true
    const store = storeWith({ pack: entry({ isInstalled: true }) })
    await store.checkRepairNeeded()
    store.gamePath = 'D:/Games/mc'
    await store.checkRepairNeeded()
    expect(host.callsOf('check_launcher_profile')).toEqual([
      { instanceName: 'tessarine', launcherType: 'minecraft', gamepath: null },
      { instanceName: 'tessarine', launcherType: 'minecraft', gamepath: 'D:/Games/mc' },
    ])
  })
})

describe('launcher choice', () => {
  it.each([
    [null, true, 'minecraft'],
    ['  ', true, 'minecraft'],
    ['modrinth', false, 'modrinth'],
  ])('stored %j: selection needed %s, launcher %s', (stored, needed, launcher) => {
    if (stored !== null) window.localStorage.setItem('selectedLauncher', stored)
    const store = useModpackStore()
    expect(store.needsLauncherSelection).toBe(needed)
    expect(store.launcherType).toBe(launcher)
  })

  it('is decided once per run', () => {
    const store = useModpackStore()
    expect(store.needsLauncherSelection).toBe(true)
    window.localStorage.setItem('selectedLauncher', 'minecraft')
    expect(store.needsLauncherSelection).toBe(true)
  })

  it('setLauncherType persists the choice, and an empty one becomes minecraft', () => {
    const store = useModpackStore()
    store.setLauncherType('modrinth')
    expect(store.isModrinthLauncher).toBe(true)
    expect(window.localStorage.getItem('selectedLauncher')).toBe('modrinth')
    store.setLauncherType('')
    expect(store.launcherType).toBe('minecraft')
    expect(window.localStorage.getItem('selectedLauncher')).toBe('minecraft')
  })
})

describe('loadModpacks', () => {
  beforeEach(() => {
    host.commands.get_minecraft_directory = () => 'C:/mc'
    host.commands.check_modpack_metadata = () => ({ exists: false, meta_exists: false })
  })

  it('stores the list and selects its entry', async () => {
    host.modrinthAnswers([{ version_number: '1.3.0', changelog: 'x' }])
    const store = useModpackStore()
    await store.loadModpacks()
    expect(store.selectedModpack).toMatchObject({ id: host.PROJECT, version: '1.3.0' })
  })

  it('does nothing once the list is filled', async () => {
    const store = storeWith()
    await store.loadModpacks()
    expect(host.invoke).not.toHaveBeenCalled()
  })

  it.each([
    ['a message', { status: 503 }, 'No se pudo conectar con la API de Modrinth: código de error 503'],
    ['a plain text', () => {
      throw 'error sending request'
    }, 'error sending request'],
  ])('shows a failure with %s after its prefix', async (_name, projectAnswer, text) => {
    host.modrinthAnswers([{ version_number: '1.3.0' }])
    host.http[`${host.API}/project/${host.PROJECT}`] = projectAnswer
    const store = useModpackStore()
    await store.loadModpacks()
    expect(store.error).toBe('Error al cargar modpacks: ' + text)
    expect(store.modpacks).toEqual([])
  })
})

describe('launchModpack', () => {
  it('starts the launcher for the chosen Minecraft directory', async () => {
    host.commands.launch_modpack = () => null
    const store = storeWith({ gamePath: 'D:/Games/mc' })
    expect(await store.launchModpack()).toBe(true)
    expect(host.callsOf('launch_modpack')).toEqual([
      { instanceName: 'tessarine', launcherType: 'minecraft', gamepath: 'D:/Games/mc' },
    ])
  })

  it('without a selected entry records "No modpack selected"', async () => {
    const store = storeWith({ pack: null })
    expect(await store.launchModpack()).toBeUndefined()
    expect(store.error).toBe('No modpack selected')
  })

  it('passes a command failure on without wording it', async () => {
    host.commands.launch_modpack = () => {
      throw 'Minecraft Launcher not found'
    }
    const store = storeWith()
    await expect(store.launchModpack()).rejects.toBe('Minecraft Launcher not found')
    expect(store.error).toBe('')
  })
})

describe('installer updates', () => {
  it('checkForAppUpdates records an offered version', async () => {
    host.checkForUpdate.mockResolvedValueOnce({ available: true, version: '0.2.0' })
    const store = useModpackStore()
    await store.checkForAppUpdates()
    expect(store.appUpdateAvailable).toBe(true)
    expect(store.appUpdateVersion).toBe('0.2.0')
    expect(store.isCheckingForUpdates).toBe(false)
  })

  it('a failing updater check offers nothing', async () => {
    host.checkForUpdate.mockRejectedValueOnce('Could not fetch a valid release JSON')
    const store = useModpackStore()
    await store.checkForAppUpdates()
    expect(store.appUpdateAvailable).toBe(false)
  })

  it('a second check while one runs returns at once', async () => {
    const store = useModpackStore()
    await Promise.all([store.checkForAppUpdates(), store.checkForAppUpdates()])
    expect(host.checkForUpdate).toHaveBeenCalledTimes(1)
  })

  it('installAppUpdate relaunches after installing, and clears its flag on failure', async () => {
    vi.useFakeTimers()
    try {
      host.installUpdate.mockResolvedValueOnce(undefined)
      const store = useModpackStore()
      const done = store.installAppUpdate()
      expect(store.isInstallingUpdate).toBe(true)
      await vi.advanceTimersByTimeAsync(1000)
      await done
      expect(host.relaunch).toHaveBeenCalledTimes(1)

      const again = useModpackStore()
      again.isInstallingUpdate = false
      await expect(again.installAppUpdate()).rejects.toBe('No update available')
      expect(again.isInstallingUpdate).toBe(false)
    } finally {
      vi.useRealTimers()
    }
  })
})
