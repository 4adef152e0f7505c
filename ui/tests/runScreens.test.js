import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import * as host from './fakeHost.js'
import { useModpackStore } from '../src/stores/modpack.js'
import Installing from '../src/components/Installing.vue'
import Finished from '../src/components/Finished.vue'

vi.mock('../src/host.js', () => import('./fakeHost.js'))

const pack = host.modpackEntry()

let pinia
let store
let wrapper

function mountScreen(component, { step, launcher = 'minecraft', ...state } = {}) {
  store.launcherType = launcher
  store.modpacks = [pack]
  store.selectedModpackId = pack.id
  store.gamePath = 'D:/Games/mc'
  store.step = step
  Object.assign(store, state)
  wrapper = mount(component, { global: { plugins: [pinia] } })
  return wrapper
}

const buttons = () =>
  wrapper
    .findAll('button')
    .map((b) => b.text())
    .filter((text) => text !== '✕')
const button = (text) => wrapper.findAll('button').find((b) => b.text() === text)

beforeEach(() => {
  host.resetHost()
  pinia = createPinia()
  setActivePinia(pinia)
  store = useModpackStore()
  host.commands.check_launcher_profile = () => true
  host.commands.cancel_installation = () => null
})

afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
  vi.useRealTimers()
})

describe('progress screen', () => {
  it('a successful installation shows the success notice and "Continuar" to the result screen', async () => {
    host.commands.install_modpack = () => {
      host.emit('install-done', { finished: true, errors: false })
      return null
    }
    mountScreen(Installing, { step: 3 })
    await flushPromises()
    expect(wrapper.text()).toContain('¡Instalación completada con éxito!')
    expect(wrapper.text()).toContain('100%')
    await button('Continuar').trigger('click')
    expect(store.step).toBe(4)
  })

  it('an install-done with errors is a failed run: alert, "Reintentar", "Volver al inicio", no success', async () => {
    host.commands.install_modpack = () => {
      host.emit('total-filesize', { total_bytes: 100 })
      host.emit('install-progress', { bytes: 100 })
      host.emit('install-done', {
        finished: false,
        errors: true,
        error_message: 'Error installing loader: HTTP 503',
      })
      return null
    }
    mountScreen(Installing, { step: 3 })
    await flushPromises()
    const text = wrapper.text()
    expect(wrapper.find('[role="alert"]').text()).toContain(
      'Error en la instalación: Error installing loader: HTTP 503',
    )
    expect(text).not.toContain('con éxito')
    expect(buttons()).toEqual(expect.arrayContaining(['Volver al inicio', 'Reintentar']))
    expect(buttons()).not.toContain('Continuar')
    expect(buttons()).not.toContain('Cancelar')
    expect(store.finished).toBe(false)
  })

  it('a full bar before install-done does not yet count as finished', async () => {
    let answer
    host.commands.install_modpack = () => {
      host.emit('total-filesize', { total_bytes: 100 })
      host.emit('install-progress', { bytes: 100 })
      return new Promise((resolve) => {
        answer = resolve
      })
    }
    mountScreen(Installing, { step: 3 })
    await flushPromises()
    expect(wrapper.text()).toContain('100%')
    expect(buttons()).toEqual(['Cancelar'])
    host.emit('install-done', { finished: true, errors: false })
    answer(null)
    await flushPromises()
    expect(buttons()).toEqual(['Continuar'])
  })

  it.each([
    ['the back end text', 'Error downloading modpack: HTTP 500', 'Error downloading modpack: HTTP 500'],
    ['the generic text when there is none', '', 'Error desconocido'],
  ])('a failing command shows %s', async (_name, failure, shown) => {
    host.commands.install_modpack = () => {
      throw failure
    }
    mountScreen(Installing, { step: 3 })
    await flushPromises()
    expect(wrapper.find('[role="alert"]').text()).toContain(shown)
    expect(buttons()).toEqual(['Volver al inicio', 'Reintentar'])
  })

  it('"Reintentar" starts the same run again, "Volver al inicio" returns to step 0', async () => {
    let attempts = 0
    host.commands.install_modpack = () => {
      attempts += 1
      if (attempts === 1) throw 'Error downloading modpack: timeout'
      host.emit('install-done', { finished: true, errors: false })
      return null
    }
    mountScreen(Installing, { step: 3, isUpdateMode: true })
    await flushPromises()
    await button('Reintentar').trigger('click')
    await flushPromises()
    expect(attempts).toBe(2)
    expect(store.error).toBe('')
    expect(wrapper.text()).toContain('¡Actualización completada con éxito!')

    attempts = 0
    store.finished = false
    store.error = 'x'
    wrapper.unmount()
    mountScreen(Installing, { step: 3 })
    await flushPromises()
    await button('Volver al inicio').trigger('click')
    expect(store.step).toBe(0)
  })

  it('"Cancelar" cancels, returns to the confirmation 200 ms later and shows no error', async () => {
    vi.useFakeTimers()
    let answer
    host.commands.install_modpack = () =>
      new Promise((resolve) => {
        answer = resolve
      })
    mountScreen(Installing, { step: 3 })
    await vi.advanceTimersByTimeAsync(0)
    await button('Cancelar').trigger('click')
    expect(store.progressMessage).toBe('Cancelando instalación...')
    expect(button('Cancelando...').attributes('disabled')).toBeDefined()
    await vi.advanceTimersByTimeAsync(0)
    expect(host.callsOf('cancel_installation')).toHaveLength(1)
    expect(store.step).toBe(3)
    await vi.advanceTimersByTimeAsync(200)
    expect(store.step).toBe(2)
    answer(null)
    await vi.advanceTimersByTimeAsync(2000)
    expect(store.error).toBe('')
    expect(store.finished).toBe(false)
  })

  it('leaving the screen during a run cancels it', async () => {
    host.commands.install_modpack = () => new Promise(() => {})
    mountScreen(Installing, { step: 3 })
    await flushPromises()
    wrapper.unmount()
    wrapper = undefined
    await flushPromises()
    expect(host.callsOf('cancel_installation')).toHaveLength(1)
    expect(store.progressMessage).toBe('')
  })

  describe('with the Modrinth launcher', () => {
    it('stores the downloaded file path', async () => {
      host.commands.download_mrpack_file = () => {
        host.emit('install-done', { finished: true, errors: false })
        return 'C:/Downloads/tessarine/T.mrpack'
      }
      mountScreen(Installing, { step: 3, launcher: 'modrinth' })
      await flushPromises()
      expect(wrapper.text()).toContain('Descargando modpack')
      expect(wrapper.text()).toContain('¡Descarga completada con éxito!')
      expect(store.mrpackFilePath).toBe('C:/Downloads/tessarine/T.mrpack')
    })

    it('fails when the download gives no path', async () => {
      host.commands.download_mrpack_file = () => ''
      mountScreen(Installing, { step: 3, launcher: 'modrinth' })
      await flushPromises()
      expect(store.error).toBe('No se obtuvo una ruta de archivo válida para el modpack descargado')
    })
  })
})

describe('result screen', () => {
  it('"Jugar Ahora" starts the launcher of the chosen directory and closes the window 2 s later', async () => {
    vi.useFakeTimers()
    host.commands.launch_modpack = () => null
    mountScreen(Finished, { step: 4 })
    await button('Jugar Ahora').trigger('click')
    await vi.advanceTimersByTimeAsync(0)
    expect(wrapper.text()).toContain('Iniciando el launcher de Minecraft...')
    expect(host.callsOf('launch_modpack')).toEqual([
      { instanceName: 'tessarine', launcherType: 'minecraft', gamepath: 'D:/Games/mc' },
    ])
    await vi.advanceTimersByTimeAsync(1999)
    expect(host.closeWindow).not.toHaveBeenCalled()
    await vi.advanceTimersByTimeAsync(1)
    expect(host.closeWindow).toHaveBeenCalledTimes(1)
  })

  it.each([
    ['the back end text', 'Minecraft Launcher not found', 'Minecraft Launcher not found'],
    ['the generic text when there is none', '', 'Error desconocido al iniciar el juego'],
  ])('a launch failure shows %s and keeps the window open', async (_name, failure, shown) => {
    host.commands.launch_modpack = () => {
      throw failure
    }
    mountScreen(Finished, { step: 4 })
    await button('Jugar Ahora').trigger('click')
    await flushPromises()
    const alert = wrapper.find('[role="alert"]').text()
    expect(alert).toContain('Error al iniciar el juego')
    expect(alert).toContain(shown)
    expect(host.closeWindow).not.toHaveBeenCalled()
  })

  it.each([
    [false, false, '¡Instalación Completada!'],
    [true, false, '¡Actualización Completada!'],
    [false, true, '¡Reparación Completada!'],
  ])('update %s, repair %s: heading %s', (isUpdateMode, isRepairMode, heading) => {
    mountScreen(Finished, { step: 4, isUpdateMode, isRepairMode })
    expect(wrapper.find('h2').text()).toBe(heading)
  })

  describe('with the Modrinth launcher', () => {
    it('"Abrir en Modrinth" opens the file and closes the window 1 s later', async () => {
      vi.useFakeTimers()
      mountScreen(Finished, { step: 4, launcher: 'modrinth', mrpackFilePath: 'C:/d/T.mrpack' })
      expect(wrapper.find('h2').text()).toBe('¡Descarga Completada!')
      await button('Abrir en Modrinth').trigger('click')
      await vi.advanceTimersByTimeAsync(1000)
      expect(host.openWithDefaultApp).toHaveBeenCalledWith('C:/d/T.mrpack')
      expect(host.closeWindow).toHaveBeenCalledTimes(1)
    })

    it('without a downloaded file says so', async () => {
      mountScreen(Finished, { step: 4, launcher: 'modrinth', mrpackFilePath: null })
      await button('Abrir en Modrinth').trigger('click')
      await flushPromises()
      expect(store.error).toBe('No se encontró el archivo mrpack para abrir')
    })

    it('a failure to open shows the shell text', async () => {
      host.openWithDefaultApp.mockRejectedValueOnce('No application is registered for .mrpack')
      mountScreen(Finished, { step: 4, launcher: 'modrinth', mrpackFilePath: 'C:/d/T.mrpack' })
      await button('Abrir en Modrinth').trigger('click')
      await flushPromises()
      expect(store.error).toBe('No application is registered for .mrpack')
    })
  })
})
