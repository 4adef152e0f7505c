import { hostConfig } from '../host.js'

const config = hostConfig()

/** Modrinth project ID of the pack, as the shell was built (or started) with it. */
export const MODPACK_ID = config.projectId
/** Modrinth API base address, without a trailing slash. */
export const MODRINTH_API_BASE = config.apiBase
/** The instance folder under `instances`, and the instance name of the profile commands. */
export const INSTANCE_FOLDER_NAME = 'tessarine'
/** Discord invite of the community. */
export const COMMUNITY_INVITE = config.communityInvite

export const projectUrl = () => `${MODRINTH_API_BASE}/project/${MODPACK_ID}`
export const versionsUrl = () => `${MODRINTH_API_BASE}/project/${MODPACK_ID}/version`

console.log('Modpack configuration:', {
  MODPACK_ID,
  MODPACK_VERSION: 'latest (not specified)',
  INSTANCE_FOLDER_NAME,
})
