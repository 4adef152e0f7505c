import { beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import * as host from './fakeHost.js'
import { useModpackStore } from '../src/stores/modpack.js'
import {
  FULL_REPAIR_FAILED_TEXT,
  downloadMrpackFile,
  openMrpackFile,
  runInstallation,
} from '../src/composables/installRunners.js'
import { cancelInstallation, onCancellation } from '../src/composables/cancellation.js'

vi.mock('../src/host.js', () => import('./fakeHost.js'))

const MiB = 1024 * 1024
const EVENTS = ['total-filesize', 'install-progress', 'install-done']

function entry(overrides = {}) {
  return host.modpackEntry({ changelog: 'c', ...overrides })
}

/** An installation command that plays the given events, then answers. */
function installPlaying(events) {
  return () => {
    for (const [event, payload] of events) host.emit(event, payload)
    return null
  }
}

const status = ['install-progress', { progress: 5, message: 'Instalando modpack nuevo...', file: '' }]
const done = ['install-done', { finished: true, errors: false }]

let store
let progress

beforeEach(() => {
  host.resetHost()
  setActivePinia(createPinia())
  store = useModpackStore()
  progress = vi.fn()
})

const lastProgress = () => progress.mock.calls.at(-1)
const noSubscribers = () => EVENTS.every((event) => host.subscriberCount(event) === 0)

describe('installation progress', () => {
  it('turns byte increments into percentages and MB texts', async () => {
    host.commands.install_modpack = installPlaying([
      status,
      ['total-filesize', { total_bytes: 2 * MiB }],
      ['install-progress', { bytes: MiB }],
      ['install-progress', { bytes: MiB / 2 }],
      done,
    ])
    await runInstallation(entry(), 'C:/mc', progress)
    expect(progress.mock.calls).toEqual([
      [0, 'Preparando descarga 👀', ''],
      [50, 'Descargando archivos: 1MB / 2MB', ''],
      [75, 'Descargando archivos: 2MB / 2MB', ''],
      [100, 'Instalación completada', ''],
    ])
    expect(noSubscribers()).toBe(true)
  })

  it('stays at 0 % while no total has arrived, and goes past 100 % when the sum exceeds it', async () => {
    host.commands.install_modpack = installPlaying([
      ['install-progress', { bytes: MiB }],
      ['total-filesize', { total_bytes: MiB }],
      ['install-progress', { bytes: MiB }],
      done,
    ])
    await runInstallation(entry(), 'C:/mc', progress)
    expect(progress.mock.calls[0]).toEqual([0, 'Descargando archivos: 1MB / 0MB', ''])
    expect(progress.mock.calls[1]).toEqual([200, 'Descargando archivos: 2MB / 1MB', ''])
  })

  it('sends the record unchanged with the directory and the update flag', async () => {
    host.commands.install_modpack = installPlaying([done])
    store.isUpdateMode = true
    const pack = entry()
    await runInstallation(pack, 'D:/Games/mc', progress)
    expect(host.callsOf('install_modpack')).toEqual([
      { modpack: pack, gamepath: 'D:/Games/mc', isUpdateMode: true },
    ])
  })
})

describe('an installation whose install-done reports errors', () => {
  it.each([
    [{ finished: false, errors: true, error_message: 'Error installing loader: HTTP 503' },
      'Error en la instalación: Error installing loader: HTTP 503'],
    [{ finished: false, errors: true }, 'Error en la instalación'],
  ])('fails the run with the progress line: %j', async (payload, text) => {
    host.commands.install_modpack = installPlaying([['install-done', payload]])
    await expect(runInstallation(entry(), 'C:/mc', progress)).rejects.toThrow(text)
    expect(lastProgress()).toEqual([100, text, ''])
  })

  it('fails as soon as the event arrives, without waiting for the command', async () => {
    host.commands.install_modpack = () => {
      queueMicrotask(() =>
        host.emit('install-done', { finished: false, errors: true, error_message: 'boom' }),
      )
      return new Promise(() => {})
    }
    await expect(runInstallation(entry(), 'C:/mc', progress)).rejects.toThrow(
      'Error en la instalación: boom',
    )
  })

  it('fails when the event comes just after the command answered', async () => {
    host.commands.install_modpack = () => {
      setTimeout(() => host.emit('install-done', { finished: false, errors: true }), 5)
      return null
    }
    await expect(runInstallation(entry(), 'C:/mc', progress)).rejects.toThrow(
      'Error en la instalación',
    )
  })
})

describe('a failing installation command', () => {
  it('passes its plain text on and stops listening', async () => {
    host.commands.install_modpack = () => {
      throw 'Invalid modpack data: missing field `version`'
    }
    await expect(runInstallation(entry(), 'C:/mc', progress)).rejects.toBe(
      'Invalid modpack data: missing field `version`',
    )
    expect(noSubscribers()).toBe(true)
  })
})

describe('repair', () => {
  const installed = entry({ isInstalled: true, installedVersion: '1.3.0' })

  it('recreates a lost profile without reinstalling', async () => {
    let profile = false
    host.commands.check_launcher_profile = () => profile
    host.commands.repair_launcher_profile = () => {
      profile = true
      return null
    }
    await runInstallation(installed, 'C:/mc', progress)
    expect(store.isRepairMode).toBe(true)
    expect(progress.mock.calls).toEqual([
      [50, 'Verificando instalación existente...', ''],
      [100, 'Perfil recreado con éxito', ''],
    ])
    expect(host.callsOf('repair_launcher_profile')).toEqual([
      { modpack: installed, gamepath: 'C:/mc', launcherType: 'minecraft' },
    ])
    expect(host.callsOf('install_modpack')).toHaveLength(0)
    expect(noSubscribers()).toBe(true)
  })

  it('falls back to a full installation with the launcher type in the record', async () => {
    let profile = false
    host.commands.check_launcher_profile = () => profile
    host.commands.repair_launcher_profile = () => {
      throw 'Error repairing profile: instance missing'
    }
    host.commands.install_modpack = () => {
      host.emit('total-filesize', { total_bytes: 4 * MiB })
      host.emit('install-progress', { bytes: MiB })
      host.emit('install-done', { finished: true, errors: false })
      profile = true
      return null
    }
    await runInstallation(installed, 'C:/mc', progress)
    expect(host.callsOf('install_modpack')[0].modpack).toEqual({
      launcher_type: 'minecraft',
      id: host.PROJECT,
      name: 'Tessarine',
      description: 'D',
      version: '1.3.0',
      changelog: 'c',
      isInstalled: true,
      installedVersion: '1.3.0',
    })
    expect(progress).toHaveBeenCalledWith(25, 'Descargando archivos: 1MB / 4MB', '')
    expect(lastProgress()).toEqual([100, 'Perfil recreado con éxito', ''])
  })

  it('fails when neither the repair nor the full installation brings the profile back', async () => {
    host.commands.check_launcher_profile = () => false
    host.commands.repair_launcher_profile = () => null
    host.commands.install_modpack = installPlaying([done])
    await expect(runInstallation(installed, 'C:/mc', progress)).rejects.toThrow(
      FULL_REPAIR_FAILED_TEXT,
    )
  })

  it('checks and repairs the profile of the chosen Minecraft directory', async () => {
    const profiles = new Set(['C:/default-mc'])
    host.commands.check_launcher_profile = ({ gamepath }) =>
      profiles.has(gamepath ?? 'C:/default-mc')
    host.commands.repair_launcher_profile = ({ gamepath }) => {
      profiles.add(gamepath)
      return null
    }
    await runInstallation(installed, 'D:/Games/mc', progress)
    expect(host.callsOf('install_modpack')).toHaveLength(0)
    expect(lastProgress()).toEqual([100, 'Perfil recreado con éxito', ''])
    expect(new Set(host.callsOf('check_launcher_profile').map((a) => a.gamepath))).toEqual(
      new Set(['D:/Games/mc']),
    )
  })
})

describe('cancellation', () => {
  it('stops listening, ignores later events and fails the run as cancelled', async () => {
    let answer
    host.commands.cancel_installation = () => null
    host.commands.install_modpack = () =>
      new Promise((resolve) => {
        answer = resolve
      })
    host.commands.check_launcher_profile = () => true
    const run = runInstallation(entry(), 'C:/mc', progress)
    await vi.waitFor(() => expect(answer).toBeTypeOf('function'))
    host.emit('total-filesize', { total_bytes: MiB })
    host.emit('install-progress', { bytes: MiB / 2 })

    await cancelInstallation()
    expect(host.callsOf('cancel_installation')).toHaveLength(1)
    expect(noSubscribers()).toBe(true)
    host.emit('install-progress', { bytes: MiB / 2 })
    answer(null)

    await expect(run).rejects.toThrow('Instalación cancelada por el usuario')
    expect(progress.mock.calls).toEqual([[50, 'Descargando archivos: 1MB / 1MB', '']])
  })

  it('runs every clean-up in order even when the back end or one of them fails', async () => {
    host.commands.cancel_installation = () => {
      throw 'no bridge'
    }
    const order = []
    onCancellation(() => order.push('first'))
    onCancellation(() => {
      throw new Error('broken')
    })
    onCancellation(() => order.push('third'))
    await cancelInstallation()
    expect(order).toEqual(['first', 'third'])
    await cancelInstallation()
    expect(order).toEqual(['first', 'third'])
  })
})

describe('downloadMrpackFile', () => {
  it('reports its own texts and answers the saved path', async () => {
    host.commands.download_mrpack_file = () => {
      host.emit('install-progress', { bytes: 0 })
      host.emit('total-filesize', { total_bytes: 3 * MiB })
      host.emit('install-progress', { bytes: 1.5 * MiB })
      host.emit('install-done', { finished: true, errors: false })
      return 'C:/Downloads/tessarine/Tessarine-1.3.0.mrpack'
    }
    const pack = entry()
    const path = await downloadMrpackFile(pack, 'C:/Downloads/tessarine', progress)
    expect(path).toBe('C:/Downloads/tessarine/Tessarine-1.3.0.mrpack')
    expect(host.callsOf('download_mrpack_file')).toEqual([
      { modpack: pack, targetDir: 'C:/Downloads/tessarine' },
    ])
    expect(progress.mock.calls).toEqual([
      [0, 'Preparando descarga 👀', ''],
      [50, 'Descargando modpack: 2MB / 3MB', ''],
      [100, 'Descarga completada', ''],
    ])
  })

  it('passes a failure on unchanged', async () => {
    host.commands.download_mrpack_file = () => {
      throw 'Failed to fetch version info: HTTP 404 Not Found'
    }
    await expect(downloadMrpackFile(entry(), 'C:/d', progress)).rejects.toBe(
      'Failed to fetch version info: HTTP 404 Not Found',
    )
  })
})

describe('openMrpackFile', () => {
  it('opens the file even when the existence test fails', async () => {
    host.pathExists.mockRejectedValueOnce('path not allowed on the configured scope')
    expect(await openMrpackFile('C:/d/p.mrpack')).toBe(true)
    expect(host.openWithDefaultApp).toHaveBeenCalledWith('C:/d/p.mrpack')
  })

  it('passes a failure to open on', async () => {
    host.openWithDefaultApp.mockRejectedValueOnce('No application knows how to open it')
    await expect(openMrpackFile('C:/d/p.mrpack')).rejects.toBe(
      'No application knows how to open it',
    )
  })
})
