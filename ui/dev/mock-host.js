// Development stand-in for the window shell, for looking at the built page in a plain
// browser. Never part of the bundle: dev/preview.mjs injects it into a copy of index.html.
//
// The query string picks the situation, for example
//   ?launcher=minecraft&installed=1.2.0&latest=1.3.0&profile=0&install=fail
// launcher:  stored launcher choice ("" or absent: none stored)
// installed: installed version ("" : not installed)
// latest:    newest version on Modrinth (default 1.3.0)
// profile:   "0" when the launcher profile is missing
// install:   "ok" (default), "fail" (install-done reports an error), "reject" (command fails)
// launch:    "ok" (default) or "fail"
// update:    an installer version to offer
// modrinth:  HTTP status of the project request (default 200)
;(function () {
  const query = new URLSearchParams(location.search)
  const opt = (name, fallback) => (query.has(name) ? query.get(name) : fallback)

  if (query.has('launcher')) {
    const launcher = opt('launcher', '')
    if (launcher) localStorage.setItem('selectedLauncher', launcher)
    else localStorage.removeItem('selectedLauncher')
  }

  const installed = opt('installed', '')
  const latest = opt('latest', '1.3.0')
  const profileExists = opt('profile', '1') !== '0'
  const installMode = opt('install', 'ok')
  const launchMode = opt('launch', 'ok')
  const projectStatus = Number(opt('modrinth', '200'))

  const listeners = {}
  const emit = (event, payload) => {
    for (const handler of [...(listeners[event] || [])]) handler({ event, payload })
  }
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms))

  async function streamInstall(total, steps) {
    emit('install-progress', { progress: 5, message: 'Instalando modpack nuevo...', file: '' })
    await sleep(300)
    emit('total-filesize', { total_bytes: total })
    for (let i = 0; i < steps; i++) {
      await sleep(250)
      emit('install-progress', { bytes: Math.floor(total / (steps + 2)) })
    }
  }

  const commands = {
    get_minecraft_directory: () => 'C:\\Users\\Ana\\AppData\\Roaming\\.minecraft',
    get_downloads_directory: () => 'C:\\Users\\Ana\\Downloads\\tessarine',
    check_modpack_metadata: () =>
      installed
        ? { exists: true, meta_exists: true, meta_content: { version_number: installed } }
        : { exists: false, meta_exists: false, message: 'Metadata file does not exist' },
    fix_metadata_version: () => false,
    check_launcher_profile: () => profileExists,
    launch_modpack: async () => {
      await sleep(500)
      if (launchMode === 'fail') throw 'Minecraft Launcher not found'
      return null
    },
    cancel_installation: () => null,
    install_modpack: async () => {
      if (installMode === 'reject') {
        await sleep(600)
        throw 'Invalid modpack data: missing field `version`'
      }
      await streamInstall(52428800, installMode === 'hold' ? 1000 : 6)
      if (installMode === 'fail') {
        emit('install-done', {
          finished: false,
          errors: true,
          error_message: 'Error installing loader: HTTP 503',
        })
      } else {
        emit('install-done', { finished: true, errors: false })
      }
      return null
    },
    download_mrpack_file: async () => {
      emit('install-progress', { bytes: 0 })
      await streamInstall(31457280, 5)
      emit('install-done', { finished: true, errors: false })
      return 'C:\\Users\\Ana\\Downloads\\tessarine\\Tessarine-' + latest + '.mrpack'
    },
    repair_launcher_profile: () => null,
    get_log_file_path: () =>
      'C:\\Users\\Ana\\AppData\\Roaming\\logs\\tessarine_installer_2025-05-02_09-00-00.log',
    get_log_content: () =>
      [
        '09:00:00 [INFO] Tessarine Installer 0.1.0 starting',
        '09:00:00 [INFO] Log file: C:\\Users\\Ana\\AppData\\Roaming\\logs\\tessarine_installer_2025-05-02_09-00-00.log',
        '09:00:01 [INFO] Getting Minecraft directory',
        '09:00:01 [INFO] Minecraft directory: C:\\Users\\Ana\\AppData\\Roaming\\.minecraft',
        '09:00:02 [INFO] Checking modpack metadata at: C:\\Users\\Ana\\AppData\\Roaming\\.minecraft',
        '09:00:02 [WARN] ' + 'a very long line '.repeat(20),
      ].join('\n'),
  }

  const changelog = [
    '## Cambios',
    '- Actualizado Sodium a la última versión',
    '- Nuevos paquetes de recursos para el invierno',
    '',
    '- Corregido un fallo al cargar mundos grandes',
    '- Mejoras de rendimiento en servidores',
  ].join('\n')

  window.__TESSARINE__ = {
    config: {
      apiBase: 'https://api.modrinth.com/v2',
      projectId: 'tSsRn8pk',
      appVersion: '0.1.0',
      communityInvite: 'https://discord.gg/tessarine',
    },
    async invoke(command, args) {
      console.log('[mock] invoke', command, JSON.stringify(args))
      const fn = commands[command]
      if (!fn) throw 'command ' + command + ' not found'
      await sleep(40)
      return fn(args)
    },
    listen(event, handler) {
      ;(listeners[event] ||= []).push(handler)
      return () => {
        listeners[event] = (listeners[event] || []).filter((h) => h !== handler)
      }
    },
    app: { getVersion: async () => '0.1.0' },
    window: {
      setTitle: async (title) => {
        document.title = title
      },
      close: async () => console.log('[mock] window closed'),
    },
    path: { join: async (...parts) => parts.join('\\') },
    fs: {
      async readDir(path) {
        if (path.endsWith('.minecraft')) {
          return [
            { name: 'launcher_profiles.json', path: path + '\\launcher_profiles.json' },
            { name: 'versions', path: path + '\\versions', children: [] },
          ]
        }
        throw 'forbidden path: ' + path
      },
      readTextFile: async (path) => {
        throw 'forbidden path: ' + path
      },
      exists: async () => true,
    },
    http: {
      async get(url) {
        await sleep(80)
        if (url.endsWith('/version')) {
          return {
            status: 200,
            ok: true,
            data: [{ version_number: latest, changelog }, { version_number: '1.0.0' }],
          }
        }
        if (projectStatus !== 200) return { status: projectStatus, ok: false, data: 'error' }
        return {
          status: 200,
          ok: true,
          data: { title: 'Tessarine', description: 'Un modpack de exploración y técnica' },
        }
      },
    },
    dialog: { openDirectory: async () => 'D:\\Juegos\\.minecraft' },
    shell: { open: async (p) => console.log('[mock] open', p) },
    process: { relaunch: async () => location.reload() },
    updater: {
      check: async () =>
        query.has('update')
          ? { available: true, currentVersion: '0.1.0', version: query.get('update'), notes: '' }
          : { available: false, currentVersion: '0.1.0', version: '', notes: '' },
      install: async () => {
        await sleep(500)
        throw 'Signature verification failed'
      },
    },
  }
})()
