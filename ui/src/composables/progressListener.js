import { listen } from '../host.js'
import { isInstallationCancelled } from './cancellation.js'

export const PREPARING_TEXT = 'Preparando descarga 👀'

/** Texts of the installation runner and of the download runner. */
export const INSTALL_TEXTS = {
  progress: 'Descargando archivos: ',
  done: 'Instalación completada',
  failed: 'Error en la instalación',
}
export const DOWNLOAD_TEXTS = {
  progress: 'Descargando modpack: ',
  done: 'Descarga completada',
  failed: 'Error en la descarga',
}

/** Bytes as whole mebibytes, rounded to the nearest (1.5 MB shows as 2). */
export function toMegabytes(bytes) {
  return Math.round(bytes / 1024 / 1024)
}

/** The end text of a run for an `install-done` payload. */
export function doneText(texts, payload) {
  if (!payload?.errors) return texts.done
  return payload.error_message ? `${texts.failed}: ${payload.error_message}` : texts.failed
}

/**
 * Listens to the three installation events and turns them into `onProgress(percentage,
 * message, '')` calls. The byte increments of "install-progress" are added up and divided
 * by the total that "total-filesize" announced (0 % while no total is known; not clamped).
 *
 * Returns `{ unsubscribe, done }`: `done` resolves with the "install-done" payload, after
 * the listeners have been removed.
 */
export function listenToProgress(onProgress, texts) {
  let received = 0
  let total = 0
  const subscriptions = []
  let resolveDone
  const done = new Promise((resolve) => {
    resolveDone = resolve
  })

  const unsubscribe = () => {
    for (const stop of subscriptions.splice(0)) {
      try {
        stop()
      } catch (e) {
        console.error('Failed to stop listening to installation events:', e)
      }
    }
  }

  try {
    subscriptions.push(
      listen('total-filesize', (event) => {
        total = Number(event?.payload?.total_bytes ?? 0) || 0
      }),
    )
    subscriptions.push(
      listen('install-progress', (event) => {
        if (isInstallationCancelled()) return
        received += Number(event?.payload?.bytes ?? 0) || 0
        const percentage = total > 0 ? (received / total) * 100 : 0
        const message =
          received === 0
            ? PREPARING_TEXT
            : `${texts.progress}${toMegabytes(received)}MB / ${toMegabytes(total)}MB`
        onProgress(percentage, message, '')
      }),
    )
    subscriptions.push(
      listen('install-done', (event) => {
        const payload = event?.payload ?? {}
        onProgress(100, doneText(texts, payload), '')
        unsubscribe()
        resolveDone(payload)
      }),
    )
  } catch (e) {
    unsubscribe()
    throw e
  }

  return { unsubscribe, done }
}
