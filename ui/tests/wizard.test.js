import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import * as host from './fakeHost.js'
import { useModpackStore } from '../src/stores/modpack.js'
import Wrapper from '../src/components/Wrapper.vue'
import DirectorySelector from '../src/components/DirectorySelector.vue'
import Confirmation from '../src/components/Confirmation.vue'

vi.mock('../src/host.js', () => import('./fakeHost.js'))

const MC = 'C:/Users/a/AppData/Roaming/.minecraft'
const minecraftListing = [
  { name: 'launcher_profiles.json', path: `${MC}/launcher_profiles.json` },
  { name: 'versions', path: `${MC}/versions`, children: [] },
]

let pinia
let store
let wrapper

function setUpBackEnd({ installed = null, profile = true } = {}) {
  host.commands.get_minecraft_directory = () => MC
  host.commands.get_downloads_directory = () => 'C:/Users/a/Downloads/tessarine'
  host.commands.check_modpack_metadata = () =>
    installed
      ? { exists: true, meta_exists: true, meta_content: { version_number: installed } }
      : { exists: false, meta_exists: false }
  host.commands.fix_metadata_version = () => false
  host.commands.check_launcher_profile = () => profile
  host.modrinthAnswers([{ version_number: '1.3.0', changelog: '- Uno\n\n- Dos' }])
  host.files.dirs[MC] = minecraftListing
}

const primary = () => wrapper.find('.btn-primary')
const back = () => wrapper.findAll('button').find((b) => b.text() === 'Atrás')

async function settle() {
  await vi.advanceTimersByTimeAsync(1000)
  await flushPromises()
}

beforeEach(() => {
  vi.useFakeTimers()
  host.resetHost()
  pinia = createPinia()
  setActivePinia(pinia)
  store = useModpackStore()
})

afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
  vi.useRealTimers()
})

function mountWizard() {
  wrapper = mount(Wrapper, { global: { plugins: [pinia] }, attachTo: document.body })
  return wrapper
}

describe('wizard start-up', () => {
  it('shows the version and sets the window title', async () => {
    window.localStorage.setItem('selectedLauncher', 'minecraft')
    setUpBackEnd()
    mountWizard()
    await settle()
    expect(wrapper.text()).toContain('Versión 0.1.0')
    expect(host.setWindowTitle).toHaveBeenCalledWith('Instalador Modpack - Tessarine [v0.1.0]')
  })

  it('keeps "0.0.0" when the version cannot be read', async () => {
    window.localStorage.setItem('selectedLauncher', 'minecraft')
    setUpBackEnd()
    host.getVersion.mockRejectedValueOnce('no app')
    mountWizard()
    await settle()
    expect(wrapper.text()).toContain('Versión 0.0.0')
    expect(host.setWindowTitle).not.toHaveBeenCalled()
  })

  it('asks for the launcher on the first start, after the loading state', async () => {
    setUpBackEnd()
    mountWizard()
    expect(wrapper.text()).toContain('Cargando...')
    await settle()
    expect(store.step).toBe(-1)
    expect(wrapper.text()).toContain('¿Qué launcher estas usando?')
    expect(wrapper.text()).not.toContain('Atrás')
  })

  it('opens on the finish screen when the pack is installed and up to date', async () => {
    window.localStorage.setItem('selectedLauncher', 'minecraft')
    setUpBackEnd({ installed: '1.3.0' })
    mountWizard()
    await settle()
    expect(store.step).toBe(4)
    expect(wrapper.text()).toContain('Jugar Ahora')
  })

  it('shows the modpack with its badge and changelog, labelled "INSTALAR"', async () => {
    window.localStorage.setItem('selectedLauncher', 'minecraft')
    setUpBackEnd()
    mountWizard()
    await settle()
    expect(store.step).toBe(0)
    expect(wrapper.find('.badge').text()).toBe('v1.3.0')
    expect(wrapper.findAll('li').map((li) => li.text())).toEqual(['•- Uno', '•- Dos'])
    expect(primary().text()).toBe('INSTALAR')
  })

  it('turns the label to "REPARAR" when the modpack screen finds the profile lost', async () => {
    window.localStorage.setItem('selectedLauncher', 'minecraft')
    setUpBackEnd({ installed: '1.3.0', profile: false })
    mountWizard()
    await settle()
    expect(store.step).toBe(0)
    expect(primary().text()).toBe('REPARAR')
    expect(wrapper.text()).toContain('Reparación necesaria')
  })

  it('shows a Modrinth error status in the frame alert', async () => {
    window.localStorage.setItem('selectedLauncher', 'minecraft')
    setUpBackEnd()
    host.http[`${host.API}/project/${host.PROJECT}/version`] = { status: 404 }
    mountWizard()
    await settle()
    expect(wrapper.find('[role="alert"]').text()).toContain(
      'No se pudieron obtener las versiones: código de error 404',
    )
  })
})

describe('wizard navigation', () => {
  it('walks a new installation from the modpack screen to the run', async () => {
    window.localStorage.setItem('selectedLauncher', 'minecraft')
    setUpBackEnd()
    host.commands.install_modpack = () => new Promise(() => {})
    mountWizard()
    await settle()

    await primary().trigger('click')
    await settle()
    expect(store.step).toBe(1)
    expect(store.gamePath).toBe(MC)
    expect(primary().text()).toBe('CONTINUAR')

    await primary().trigger('click')
    await settle()
    expect(store.step).toBe(2)
    expect(wrapper.text()).toContain('Confirma la instalación')
    expect(primary().text()).toBe('INSTALAR')

    await primary().trigger('click')
    await settle()
    expect(store.step).toBe(3)
    expect(wrapper.text()).toContain('Instalando modpack')
    expect(host.callsOf('install_modpack')[0].gamepath).toBe(MC)
  })

  it('goes from the launcher choice to the modpack screen with its own label', async () => {
    setUpBackEnd()
    mountWizard()
    await settle()
    const confirm = wrapper.findAll('button').find((b) => b.text() === 'Confirmar selección')
    await confirm.trigger('click')
    await settle()
    expect(store.step).toBe(0)
    expect(window.localStorage.getItem('selectedLauncher')).toBe('minecraft')
    expect(primary().text()).toBe('INSTALAR')
  })

  it('with the Modrinth launcher skips the directory screen, and "Atrás" returns to step 0', async () => {
    window.localStorage.setItem('selectedLauncher', 'modrinth')
    setUpBackEnd()
    mountWizard()
    await settle()
    await primary().trigger('click')
    await settle()
    expect(store.step).toBe(2)
    expect(primary().text()).toBe('DESCARGAR')
    expect(wrapper.text()).toContain('Nota:')
    expect(wrapper.text()).not.toContain('Carpeta de instalación:')
    await back().trigger('click')
    await settle()
    expect(store.step).toBe(0)
  })

  it('"JUGAR" for a pack found without a version leads to the directory screen', async () => {
    window.localStorage.setItem('selectedLauncher', 'minecraft')
    setUpBackEnd()
    host.files.dirs[`${MC}/instances/tessarine`] = []
    mountWizard()
    await settle()
    expect(primary().text()).toBe('JUGAR')
    await primary().trigger('click')
    await settle()
    expect(store.step).toBe(1)
  })
})

describe('a Minecraft directory other than the default one', () => {
  const OTHER = 'D:/Games/mc'

  // The default directory as setUpBackEnd leaves it; in OTHER, the given installation.
  function setUpOther({ installed = null, profile = true } = {}) {
    host.files.dirs[OTHER] = minecraftListing
    const defaultMetadata = host.commands.check_modpack_metadata
    host.commands.check_modpack_metadata = (args) =>
      args.minecraftPath === OTHER
        ? installed
          ? { exists: true, meta_exists: true, meta_content: { version_number: installed } }
          : { exists: false, meta_exists: false }
        : defaultMetadata(args)
    const defaultProfile = host.commands.check_launcher_profile
    host.commands.check_launcher_profile = (args) =>
      args.gamepath === OTHER ? profile : defaultProfile(args)
  }

  async function chooseOther() {
    await primary().trigger('click')
    await settle()
    expect(store.step).toBe(1)
    store.gamePath = OTHER
    await primary().trigger('click')
    await settle()
  }

  it('offers the repair of an installation there whose profile was deleted', async () => {
    window.localStorage.setItem('selectedLauncher', 'minecraft')
    setUpBackEnd()
    setUpOther({ installed: '1.3.0', profile: false })
    mountWizard()
    await settle()
    expect(primary().text()).toBe('INSTALAR')
    await chooseOther()
    expect(store.step).toBe(2)
    expect(store.isRepairMode).toBe(true)
    expect(primary().text()).toBe('REPARAR')
    expect(wrapper.text()).toContain('Reparación necesaria:')
  })

  it('offers the update of an older installation there', async () => {
    window.localStorage.setItem('selectedLauncher', 'minecraft')
    setUpBackEnd()
    setUpOther({ installed: '1.2.0' })
    mountWizard()
    await settle()
    await chooseOther()
    expect(store.step).toBe(2)
    expect(primary().text()).toBe('ACTUALIZAR')
    expect(wrapper.text()).toContain('Actualización desde v1.2.0')
  })

  it('installs there when only the default directory has the pack', async () => {
    window.localStorage.setItem('selectedLauncher', 'minecraft')
    setUpBackEnd({ installed: '1.0.0' })
    setUpOther()
    mountWizard()
    await settle()
    expect(primary().text()).toBe('ACTUALIZAR')
    await chooseOther()
    expect(store.step).toBe(2)
    expect(store.isUpdateMode).toBe(false)
    expect(primary().text()).toBe('INSTALAR')
    expect(wrapper.text()).not.toContain('Precaución:')
  })
})

describe('directory screen', () => {
  function mountDirectory(gamePath) {
    store.gamePath = gamePath
    store.step = 1
    wrapper = mount(DirectorySelector, { global: { plugins: [pinia] } })
  }

  async function validate() {
    const validated = vi.fn()
    document.addEventListener('directory-validated', validated)
    document.dispatchEvent(new CustomEvent('validate-and-continue'))
    await flushPromises()
    document.removeEventListener('directory-validated', validated)
    return validated
  }

  it('fills in the default Minecraft directory', async () => {
    setUpBackEnd()
    mountDirectory('')
    await flushPromises()
    expect(wrapper.find('input').element.value).toBe(MC)
  })

  it('accepts a Minecraft directory', async () => {
    setUpBackEnd()
    mountDirectory(MC)
    expect(await validate()).toHaveBeenCalledTimes(1)
    expect(store.error).toBe('')
  })

  it.each([
    ['a folder that cannot be listed', 'D:/elsewhere', null, 'No es un directorio válido'],
    [
      'a file named "versions"',
      'D:/mc',
      [{ name: 'launcher_profiles.json' }, { name: 'versions' }],
      'La carpeta seleccionada no es un directorio de Minecraft válido',
    ],
    [
      'no launcher_profiles.json',
      'D:/mc',
      [{ name: 'versions', children: [] }],
      'La carpeta seleccionada no es un directorio de Minecraft válido',
    ],
  ])('refuses %s', async (_name, path, listing, message) => {
    setUpBackEnd()
    if (listing) host.files.dirs[path] = listing
    mountDirectory(path)
    expect(await validate()).not.toHaveBeenCalled()
    expect(store.error).toBe(message)
    expect(wrapper.text()).toContain(message)
  })

  it('"Explorar" takes the chosen folder, and a cancelled dialog changes nothing', async () => {
    setUpBackEnd()
    mountDirectory(MC)
    host.openDirectoryDialog.mockResolvedValueOnce('D:/Games/mc').mockResolvedValueOnce(null)
    const explore = wrapper.find('button')
    await explore.trigger('click')
    await flushPromises()
    expect(store.gamePath).toBe('D:/Games/mc')
    await explore.trigger('click')
    await flushPromises()
    expect(store.gamePath).toBe('D:/Games/mc')
    expect(host.openDirectoryDialog).toHaveBeenCalledWith({
      title: 'Selecciona la carpeta de instalación',
    })
  })
})

describe('confirmation screen', () => {
  const pack = host.modpackEntry({ isInstalled: true, installedVersion: '1.2.0' })

  it.each([
    ['update', { isUpdateMode: true }, ['Precaución:', 'Actualización desde v1.2.0'], ['Reparación necesaria:']],
    ['repair', { isRepairMode: true }, ['Reparación necesaria:'], ['Precaución:']],
    ['new installation', {}, ['Carpeta de instalación:', 'D:/mc'], ['Precaución:', 'Nota:']],
  ])('%s', (_name, state, shown, hidden) => {
    Object.assign(store, { modpacks: [pack], selectedModpackId: pack.id, gamePath: 'D:/mc', step: 2 }, state)
    wrapper = mount(Confirmation, { global: { plugins: [pinia] } })
    for (const text of shown) expect(wrapper.text()).toContain(text)
    for (const text of hidden) expect(wrapper.text()).not.toContain(text)
  })
})
