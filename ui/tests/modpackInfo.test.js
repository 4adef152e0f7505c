import { beforeEach, describe, expect, it, vi } from 'vitest'
import * as host from './fakeHost.js'
import {
  checkInstalledModpack,
  cutChangelog,
  fetchModpackInfo,
  runMetadataDiagnostic,
} from '../src/composables/modpackInfo.js'

vi.mock('../src/host.js', () => import('./fakeHost.js'))

const MC = 'C:/mc'
const INSTANCE = `${MC}/instances/tessarine`
const VERSIONS_URL = `${host.API}/project/${host.PROJECT}/version`

const noMetadata = { exists: false, meta_exists: false, message: 'Metadata file does not exist' }
const metadata = (content) => ({ exists: true, meta_exists: true, meta_content: content })

beforeEach(() => {
  host.resetHost()
  host.commands.get_minecraft_directory = () => MC
  host.commands.check_modpack_metadata = () => noMetadata
  host.commands.fix_metadata_version = () => false
  host.modrinthAnswers([
    { version_number: '1.3.0', changelog: 'Nuevo' },
    { version_number: '1.2.0', changelog: 'Viejo' },
  ])
})

describe('fetchModpackInfo', () => {
  it('describes a pack that is not installed from the project and its newest version', async () => {
    expect(await fetchModpackInfo()).toEqual([
      {
        id: host.PROJECT,
        name: 'Tessarine',
        description: 'D',
        version: '1.3.0',
        changelog: 'Nuevo',
        isInstalled: false,
        installedVersion: null,
      },
    ])
  })

  it('takes the installed version from the back end metadata', async () => {
    host.commands.check_modpack_metadata = () => metadata({ version_number: '1.2.0' })
    const [info] = await fetchModpackInfo()
    expect(info).toMatchObject({ isInstalled: true, installedVersion: '1.2.0', version: '1.3.0' })
    expect(host.callsOf('fix_metadata_version')).toEqual([
      { minecraftPath: MC, newVersion: '1.3.0' },
    ])
  })

  it('repairs the corrupted version 201.0.0 and reads the metadata again', async () => {
    let stored = '201.0.0'
    host.commands.check_modpack_metadata = () => metadata({ version_number: stored })
    host.commands.fix_metadata_version = ({ newVersion }) => {
      if (stored !== '201.0.0') return false
      stored = newVersion
      return true
    }
    const [info] = await fetchModpackInfo()
    expect(info).toMatchObject({ isInstalled: true, installedVersion: '1.3.0', version: '1.3.0' })
    expect(host.callsOf('check_modpack_metadata')).toHaveLength(2)
  })

  it('keeps the first reading when the second metadata check fails', async () => {
    let calls = 0
    host.commands.check_modpack_metadata = () => {
      calls += 1
      if (calls > 1) throw 'read failed'
      return metadata({ version_number: '1.2.0' })
    }
    const [info] = await fetchModpackInfo()
    expect(info.installedVersion).toBe('1.2.0')
  })

  it.each([
    ['an error status', { status: 500 }],
    ['a failed request', () => {
      throw 'timeout'
    }],
  ])('skips the metadata fix after %s from the version list and goes on', async (_name, answer) => {
    host.commands.check_modpack_metadata = () => metadata({ version_number: '1.2.0' })
    let first = true
    const good = host.http[VERSIONS_URL]
    host.http[VERSIONS_URL] = () => {
      if (!first) return good
      first = false
      if (typeof answer === 'function') return answer()
      return answer
    }
    const [info] = await fetchModpackInfo()
    expect(host.callsOf('fix_metadata_version')).toHaveLength(0)
    expect(info).toMatchObject({ isInstalled: true, installedVersion: '1.2.0' })
  })

  it('compares a numeric metadata version as its text', async () => {
    host.commands.check_modpack_metadata = () => metadata({ version_number: 3 })
    const [info] = await fetchModpackInfo()
    expect(info.installedVersion).toBe('3')
  })

  it.each([
    ['metadata without a version', metadata({}), true],
    ['metadata that is false', metadata(false), false],
    ['metadata check failing', 'throw', false],
  ])('%s', async (_name, answer, installed) => {
    host.commands.check_modpack_metadata = () => {
      if (answer === 'throw') throw 'command check_modpack_metadata not found'
      return answer
    }
    const [info] = await fetchModpackInfo()
    expect(info.isInstalled).toBe(installed)
    expect(info.installedVersion).toBe(null)
  })

  describe('falls back to listing the instance folder', () => {
    it('installed with the version of mrpack_meta.json', async () => {
      host.files.dirs[INSTANCE] = [{ name: 'mods', path: `${INSTANCE}/mods`, children: [] }]
      host.files.texts[`${INSTANCE}/mrpack_meta.json`] = '{"version_number":"1.2.0"}'
      const [info] = await fetchModpackInfo()
      expect(info).toMatchObject({ isInstalled: true, installedVersion: '1.2.0' })
    })

    it('installed without a version when the metadata cannot be read', async () => {
      host.files.dirs[INSTANCE] = []
      const [info] = await fetchModpackInfo()
      expect(info).toMatchObject({ isInstalled: true, installedVersion: null })
    })

    it('not installed when the folder cannot be listed', async () => {
      expect(await checkInstalledModpack(MC)).toEqual({ isInstalled: false, version: null })
    })

    it('not consulted when the back end found the metadata', async () => {
      host.commands.check_modpack_metadata = () => metadata({ version_number: '1.3.0' })
      await fetchModpackInfo()
      expect(host.readDir).not.toHaveBeenCalled()
    })
  })

  it.each([
    [
      'project',
      `${host.API}/project/${host.PROJECT}`,
      'No se pudo conectar con la API de Modrinth: código de error 500',
      500,
    ],
    ['version list', VERSIONS_URL, 'No se pudieron obtener las versiones: código de error 404', 404],
  ])('fails with a Spanish message when the %s request answers an error status', async (
    _name,
    url,
    text,
    status,
  ) => {
    host.http[url] = { status, data: 'Not Found' }
    await expect(fetchModpackInfo()).rejects.toThrow(text)
  })

  it('passes a failed request on as its plain text', async () => {
    host.http[`${host.API}/project/${host.PROJECT}`] = () => {
      throw 'error sending request for url'
    }
    await expect(fetchModpackInfo()).rejects.toBe('error sending request for url')
  })

  it('fails on an empty version list', async () => {
    host.modrinthAnswers([])
    await expect(fetchModpackInfo()).rejects.toThrow(/versión/)
  })

  it('cuts a long changelog', async () => {
    host.modrinthAnswers([{ version_number: '1.3.0', changelog: 'a'.repeat(301) }])
    const [info] = await fetchModpackInfo()
    expect(info.changelog).toBe('a'.repeat(300) + '...')
  })

  it('gives an empty changelog when the version has none', async () => {
    host.modrinthAnswers([{ version_number: '1.3.0' }])
    const [info] = await fetchModpackInfo()
    expect(info.changelog).toBe('')
  })
})

describe('cutChangelog', () => {
  it.each([
    ['exactly 300 characters', 'x'.repeat(300), 'x'.repeat(300)],
    ['301 characters', 'x'.repeat(301), 'x'.repeat(300) + '...'],
    ['an emoji at the edge stays whole', 'x'.repeat(299) + '😀😀', 'x'.repeat(299) + '😀...'],
    ['nothing', undefined, ''],
  ])('%s', (_name, text, expected) => {
    expect(cutChangelog(text)).toBe(expected)
  })
})

describe('runMetadataDiagnostic', () => {
  it('adds the installed and latest versions when metadata exists', async () => {
    host.commands.check_modpack_metadata = () => metadata({ version_number: '1.2.0' })
    const result = await runMetadataDiagnostic()
    expect(result._diagnosticInfo).toEqual({
      installedVersion: '1.2.0',
      latestVersion: '1.3.0',
      needsUpdate: true,
    })
  })

  it('returns the check unchanged without metadata', async () => {
    expect(await runMetadataDiagnostic()).toEqual(noMetadata)
  })
})
