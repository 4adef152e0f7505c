import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import * as host from './fakeHost.js'
import App from '../src/App.vue'
import LogViewer from '../src/components/LogViewer.vue'
import UpdateNotification from '../src/components/UpdateNotification.vue'
import Toast from '../src/components/Toast.vue'

vi.mock('../src/host.js', () => import('./fakeHost.js'))

const LOG = 'C:/Users/a/AppData/Roaming/logs/tessarine_installer_2025-05-02_09-00-00.log'

let pinia
let wrapper

beforeEach(() => {
  host.resetHost()
  pinia = createPinia()
  setActivePinia(pinia)
  window.localStorage.setItem('selectedLauncher', 'minecraft')
  host.commands.get_log_file_path = () => LOG
  host.commands.get_log_content = () => '09:00:00 [INFO] first line'
})

afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
  vi.useRealTimers()
})

const press = (key, init = { ctrlKey: true }) =>
  window.dispatchEvent(new KeyboardEvent('keydown', { key, cancelable: true, ...init }))

const buttonNamed = (text) => wrapper.findAll('button').find((b) => b.text() === text)

describe('log viewer shortcut', () => {
  it('Control+l toggles the viewer and shows "View Logs" from then on', async () => {
    wrapper = mount(App, { global: { plugins: [pinia] } })
    await flushPromises()
    expect(wrapper.text()).not.toContain('View Logs')

    const event = new KeyboardEvent('keydown', { key: 'l', ctrlKey: true, cancelable: true })
    window.dispatchEvent(event)
    await flushPromises()
    expect(event.defaultPrevented).toBe(true)
    expect(wrapper.text()).toContain('Application Logs')
    expect(wrapper.text()).toContain(`Log file: ${LOG}`)

    press('l')
    await flushPromises()
    expect(wrapper.text()).not.toContain('Application Logs')
    await buttonNamed('View Logs').trigger('click')
    expect(wrapper.text()).toContain('Application Logs')
  })

  it.each([
    ['Control+L', 'L', { ctrlKey: true, shiftKey: true }],
    ['a plain l', 'l', {}],
  ])('%s does nothing', async (_name, key, init) => {
    wrapper = mount(App, { global: { plugins: [pinia] } })
    press(key, init)
    await flushPromises()
    expect(wrapper.text()).not.toContain('Application Logs')
    expect(wrapper.text()).not.toContain('View Logs')
  })
})

describe('LogViewer', () => {
  function mountViewer() {
    wrapper = mount(LogViewer, { props: { open: true } })
  }

  it('reads the log afresh on every opening and on "Refresh"', async () => {
    mountViewer()
    await flushPromises()
    expect(wrapper.find('pre').text()).toBe('09:00:00 [INFO] first line')
    host.commands.get_log_content = () => '09:00:00 [INFO] first line\n09:00:05 [INFO] second'
    await buttonNamed('Refresh').trigger('click')
    await flushPromises()
    expect(wrapper.find('pre').text()).toContain('second')
    await wrapper.setProps({ open: false })
    host.commands.get_log_content = () => 'third'
    await wrapper.setProps({ open: true })
    await flushPromises()
    expect(wrapper.find('pre').text()).toBe('third')
  })

  it('shows "Unknown path" when the path is unavailable, and refuses to open it', async () => {
    host.commands.get_log_file_path = () => {
      throw 'No log files found'
    }
    mountViewer()
    await flushPromises()
    expect(wrapper.text()).toContain('Log file: Unknown path')
    expect(wrapper.find('pre').text()).toBe('09:00:00 [INFO] first line')
    await buttonNamed('Open in Editor').trigger('click')
    expect(wrapper.text()).toContain('Cannot open log file: path unknown')
    expect(host.openWithDefaultApp).not.toHaveBeenCalled()
  })

  it.each([
    ['content', () => {
      host.commands.get_log_content = () => {
        throw 'Failed to read log file: invalid UTF-8'
      }
    }, null, 'Failed to load log content: Failed to read log file: invalid UTF-8'],
    ['opening', () => {
      host.openWithDefaultApp.mockRejectedValueOnce('no handler')
    }, 'Open in Editor', 'Failed to open log file: no handler'],
  ])('reports a failure of %s', async (_name, arrange, click, text) => {
    arrange()
    mountViewer()
    await flushPromises()
    if (click) await buttonNamed(click).trigger('click')
    await flushPromises()
    expect(wrapper.text()).toContain(text)
  })

  it('"Open in Editor" opens the log file; "Close" and Escape ask to close', async () => {
    mountViewer()
    await flushPromises()
    await buttonNamed('Open in Editor').trigger('click')
    expect(host.openWithDefaultApp).toHaveBeenCalledWith(LOG)
    await buttonNamed('Close').trigger('click')
    press('Escape', {})
    expect(wrapper.emitted('close')).toHaveLength(2)
  })
})

describe('UpdateNotification', () => {
  it('offers a newer installer; "Más tarde" hides the banner', async () => {
    host.checkForUpdate.mockResolvedValueOnce({ available: true, version: '0.2.0' })
    wrapper = mount(UpdateNotification, { global: { plugins: [pinia] } })
    await flushPromises()
    expect(wrapper.text()).toContain('Actualización Disponible')
    expect(wrapper.text()).toContain(
      'Una nueva versión (0.2.0) del Instalador Tessarine está disponible.',
    )
    await buttonNamed('Más tarde').trigger('click')
    expect(wrapper.text()).not.toContain('Actualización Disponible')
  })

  it('shows an empty version as empty parentheses', async () => {
    host.checkForUpdate.mockResolvedValueOnce({ available: true, version: '' })
    wrapper = mount(UpdateNotification, { global: { plugins: [pinia] } })
    await flushPromises()
    expect(wrapper.text()).toContain('Una nueva versión () del')
  })

  it('stays hidden when no update exists', async () => {
    wrapper = mount(UpdateNotification, { global: { plugins: [pinia] } })
    await flushPromises()
    expect(wrapper.text()).toBe('')
  })

  it('a failed installation shows the generic toast for 5 seconds', async () => {
    vi.useFakeTimers()
    host.checkForUpdate.mockResolvedValueOnce({ available: true, version: '0.2.0' })
    host.installUpdate.mockRejectedValueOnce('signature verification failed')
    wrapper = mount(UpdateNotification, { global: { plugins: [pinia] } })
    await flushPromises()
    await buttonNamed('Actualizar').trigger('click')
    await flushPromises()
    const toast = 'Error al instalar la actualización. Inténtalo de nuevo más tarde.'
    expect(wrapper.text()).toContain(toast)
    expect(buttonNamed('Actualizar').attributes('disabled')).toBeUndefined()
    await vi.advanceTimersByTimeAsync(4999)
    expect(wrapper.text()).toContain(toast)
    await vi.advanceTimersByTimeAsync(1)
    expect(wrapper.text()).not.toContain(toast)
  })
})

describe('Toast', () => {
  it('restarts its timer each time it is shown again', async () => {
    vi.useFakeTimers()
    wrapper = mount(Toast, { props: { message: 'Hola', type: 'success', duration: 1000, show: true } })
    expect(wrapper.find('.alert-success').exists()).toBe(true)
    await vi.advanceTimersByTimeAsync(1000)
    expect(wrapper.emitted('close')).toHaveLength(1)
    await wrapper.setProps({ show: false })
    await wrapper.setProps({ show: true })
    await vi.advanceTimersByTimeAsync(999)
    expect(wrapper.emitted('close')).toHaveLength(1)
    await vi.advanceTimersByTimeAsync(1)
    expect(wrapper.emitted('close')).toHaveLength(2)
  })
})
