import { httpGet, invoke, joinPath, readDir, readTextFile } from '../host.js'
import { INSTANCE_FOLDER_NAME, MODPACK_ID, projectUrl, versionsUrl } from './modpackConfig.js'
import { isVersionKnown } from './versions.js'

export const CHANGELOG_LIMIT = 300

/** Keeps a changelog of up to 300 characters whole; a longer one is cut to 300 plus "...". */
export function cutChangelog(changelog) {
  const text = typeof changelog === 'string' ? changelog : ''
  const characters = Array.from(text)
  if (characters.length <= CHANGELOG_LIMIT) return text
  return characters.slice(0, CHANGELOG_LIMIT).join('') + '...'
}

/** True for a metadata check that found the file with usable content. */
function metadataFound(check) {
  return Boolean(check && check.meta_exists && check.meta_content)
}

/** The newest version's number from a version-list answer, or undefined. */
function latestVersionOf(response) {
  if (!response?.ok || !Array.isArray(response.data) || response.data.length === 0) return undefined
  const latest = response.data[0]?.version_number
  return latest === undefined || latest === null ? undefined : String(latest)
}

/**
 * Asks the back end to replace a known corrupted version number in the instance metadata.
 * True when the file was changed; never fails.
 */
export async function fixCorruptedMetadata(minecraftPath, newVersion) {
  try {
    const fixed = await invoke('fix_metadata_version', { minecraftPath, newVersion })
    console.log(
      '===> METADATA FIX: Result: ' + (fixed ? 'Fixed corrupted metadata' : 'No fix needed'),
    )
    return fixed === true
  } catch (e) {
    console.error('===> METADATA FIX: Error:', e)
    return false
  }
}

/**
 * Looks for the instance folder through the shell's own file-system access (the fallback
 * when the back end finds no metadata). Never fails.
 */
export async function checkInstalledModpack(minecraftPath) {
  let isInstalled = false
  let version = null
  let instanceDir = null
  let entries = null
  try {
    instanceDir = await joinPath(minecraftPath, 'instances', INSTANCE_FOLDER_NAME)
    entries = await readDir(instanceDir)
  } catch {
    // Not listable (missing, or outside the shell's file-system scope): not installed.
  }
  if (entries) {
    isInstalled = true
    try {
      const metaPath = await joinPath(instanceDir, 'mrpack_meta.json')
      const meta = JSON.parse(await readTextFile(metaPath))
      version = isVersionKnown(meta?.version_number) ? meta.version_number : null
    } catch (e) {
      console.error('Error reading modpack metadata:', e)
      console.log(
        'Instance directory entries:',
        (Array.isArray(entries) ? entries : []).map((entry) => entry?.name),
      )
    }
  }
  console.log(`Modpack installation check result: installed=${isInstalled}, version=${version}`)
  return { isInstalled, version }
}

/**
 * The installed state as the back end's metadata check sees it, with the quiet fix of a
 * corrupted version number. Returns `{ isInstalled, installedVersion }`.
 */
async function checkMetadataDirectly(minecraftPath) {
  let isInstalled = false
  let installedVersion = null
  try {
    const check = await invoke('check_modpack_metadata', { minecraftPath })
    if (!metadataFound(check)) return { isInstalled, installedVersion }
    isInstalled = true
    installedVersion = check.meta_content.version_number
    try {
      const latest = latestVersionOf(await httpGet(versionsUrl()))
      if (latest !== undefined) {
        await fixCorruptedMetadata(minecraftPath, latest)
        try {
          const again = await invoke('check_modpack_metadata', { minecraftPath })
          if (metadataFound(again)) installedVersion = again.meta_content.version_number
        } catch (e) {
          console.warn('Failed to re-check modpack metadata after fix:', e)
        }
      }
    } catch (e) {
      console.error('Error fetching latest version for metadata fix:', e)
    }
  } catch (e) {
    console.error('Error checking metadata directly:', e)
  }
  return { isInstalled, installedVersion }
}

/**
 * The modpack as the wizard shows it: project data and newest version from Modrinth, and the
 * installed state and version from the Minecraft directory. Fails with a Spanish message
 * when Modrinth answers with an error status, or with the request's own failure.
 */
export async function fetchModpackInfo() {
  try {
    const minecraftPath = await invoke('get_minecraft_directory')

    let { isInstalled, installedVersion } = await checkMetadataDirectly(minecraftPath)
    if (!isInstalled) {
      const fallback = await checkInstalledModpack(minecraftPath)
      isInstalled = fallback.isInstalled
      installedVersion = fallback.version
    }

    const projectResponse = await httpGet(projectUrl())
    if (!projectResponse?.ok) {
      throw new Error(
        'No se pudo conectar con la API de Modrinth: código de error ' + projectResponse?.status,
      )
    }
    const versionsResponse = await httpGet(versionsUrl())
    if (!versionsResponse?.ok) {
      throw new Error(
        'No se pudieron obtener las versiones: código de error ' + versionsResponse?.status,
      )
    }
    const versions = versionsResponse.data
    console.log('Versions from API:', versions)
    if (!Array.isArray(versions) || versions.length === 0 || !versions[0]) {
      throw new Error('No se encontró ninguna versión del modpack en Modrinth')
    }
    const latest = versions[0]

    const versionKnown = isVersionKnown(installedVersion)
    if (versionKnown) isInstalled = true

    const project = projectResponse.data ?? {}
    return [
      {
        id: MODPACK_ID,
        name: project.title,
        description: project.description,
        version: String(latest.version_number),
        changelog: cutChangelog(latest.changelog),
        isInstalled,
        installedVersion: isInstalled && versionKnown ? String(installedVersion) : null,
      },
    ]
  } catch (e) {
    console.error('Error al obtener el modpack:', e)
    throw e
  }
}

/**
 * The back end's metadata check, with `_diagnosticInfo` (installed and latest version and
 * whether they differ) when metadata exists.
 */
export async function runMetadataDiagnostic() {
  try {
    const minecraftPath = await invoke('get_minecraft_directory')
    const check = await invoke('check_modpack_metadata', { minecraftPath })
    if (!metadataFound(check)) return check

    let latestVersion = ''
    try {
      latestVersion = latestVersionOf(await httpGet(versionsUrl())) ?? ''
    } catch (e) {
      console.warn('Could not fetch the latest version for the metadata diagnostic:', e)
    }
    const installedVersion = check.meta_content.version_number
    return {
      ...check,
      _diagnosticInfo: {
        installedVersion,
        latestVersion,
        needsUpdate: String(installedVersion) !== latestVersion,
      },
    }
  } catch (e) {
    console.error('Error checking metadata:', e)
    throw e
  }
}
