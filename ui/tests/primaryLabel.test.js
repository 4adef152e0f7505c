import { beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import * as host from './fakeHost.js'
import { useModpackStore } from '../src/stores/modpack.js'
import { computePrimaryLabel } from '../src/composables/primaryLabel.js'

vi.mock('../src/host.js', () => import('./fakeHost.js'))

const entry = host.modpackEntry

function storeAt(step, { launcher = 'minecraft', pack = entry(), profile = true, ...state } = {}) {
  host.commands.check_launcher_profile = () => profile
  const store = useModpackStore()
  store.launcherType = launcher
  if (pack) {
    store.modpacks = [pack]
    store.selectedModpackId = pack.id
  }
  store.step = step
  Object.assign(store, state)
  return store
}

beforeEach(() => {
  host.resetHost()
  setActivePinia(createPinia())
})

const fresh = entry()
const upToDate = entry({ isInstalled: true, installedVersion: '1.3.0' })
const outdated = entry({ isInstalled: true, installedVersion: '1.2.0' })
const downgrade = entry({ isInstalled: true, installedVersion: '1.4.0' })
const noVersion = entry({ isInstalled: true, installedVersion: null })

describe('primary-button label', () => {
  it.each([
    ['new pack', 0, { pack: fresh }, 'INSTALAR'],
    ['up to date', 0, { pack: upToDate }, 'JUGAR'],
    ['installed without a known version', 0, { pack: noVersion }, 'JUGAR'],
    ['outdated', 0, { pack: outdated }, 'ACTUALIZAR'],
    ['newer installed than offered', 0, { pack: downgrade }, 'ACTUALIZAR'],
    ['profile lost', 0, { pack: upToDate, profile: false }, 'REPARAR'],
    ['profile lost on an outdated pack', 0, { pack: outdated, profile: false }, 'REPARAR'],
    ['no entry', 0, { pack: null }, 'INSTALAR'],
    ['directory screen', 1, { pack: outdated }, 'CONTINUAR'],
    ['confirmation, new pack', 2, { pack: fresh }, 'INSTALAR'],
    ['confirmation, update', 2, { pack: outdated }, 'ACTUALIZAR'],
    ['confirmation, repair', 2, { pack: upToDate, profile: false }, 'REPARAR'],
    ['launcher choice', -1, { pack: fresh }, 'CONTINUAR'],
    ['Modrinth, modpack screen', 0, { launcher: 'modrinth', pack: outdated }, 'CONTINUAR'],
    ['Modrinth, confirmation', 2, { launcher: 'modrinth', pack: fresh }, 'DESCARGAR'],
    ['Modrinth ignores a lost profile', 2, { launcher: 'modrinth', pack: upToDate, profile: false }, 'DESCARGAR'],
  ])('%s (step %i)', async (_name, step, options, label) => {
    expect(await computePrimaryLabel(storeAt(step, options))).toBe(label)
  })

  it('marks an entry with a known version as installed and offers its update', async () => {
    const store = storeAt(0, { pack: entry({ isInstalled: false, installedVersion: '1.2.0' }) })
    expect(await computePrimaryLabel(store)).toBe('ACTUALIZAR')
    expect(store.selectedModpack.isInstalled).toBe(true)
    expect(store.isUpdateMode).toBe(true)
  })

  it('a failing profile check still gives a label', async () => {
    const store = storeAt(0, { pack: upToDate })
    host.commands.check_launcher_profile = () => {
      throw 'Error checking launcher profile: oops'
    }
    expect(await computePrimaryLabel(store)).toBe('JUGAR')
    expect(store.isRepairMode).toBe(false)
  })

  it('recomputes update mode, so going back and forth sets it again from the data', async () => {
    const store = storeAt(2, { pack: outdated })
    store.previousStep()
    expect(store.isUpdateMode).toBe(false)
    expect(await computePrimaryLabel(store)).toBe('CONTINUAR')
    expect(store.isUpdateMode).toBe(true)
  })
})
