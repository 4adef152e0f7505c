// Versions are compared as texts, exactly and case-sensitively; there is no ordering.

/** True when an installed version is known (neither missing nor empty). */
export function isVersionKnown(version) {
  return version !== null && version !== undefined && version !== ''
}

/** True when the entry is installed at a known version that differs from the latest one. */
export function needsUpdate(entry) {
  return Boolean(
    entry &&
      entry.isInstalled &&
      isVersionKnown(entry.installedVersion) &&
      String(entry.installedVersion) !== String(entry.version),
  )
}

/** True when the entry is installed at exactly the latest version. */
export function isUpToDate(entry) {
  return Boolean(
    entry &&
      entry.isInstalled &&
      isVersionKnown(entry.installedVersion) &&
      String(entry.installedVersion) === String(entry.version),
  )
}
