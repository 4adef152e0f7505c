// Failures reach the page in two forms: error objects raised by the front end itself, which
// carry a message, and plain texts, which is how every back-end command and every host
// function fails.

/** The message of an error object, or undefined for anything else (a plain text included). */
export function messageOf(failure) {
  if (failure && typeof failure === 'object' && typeof failure.message === 'string') {
    return failure.message
  }
  return undefined
}

/**
 * The text to show for a failure: its message, else the plain text it is, else the fallback
 * when the failure carries no text at all.
 */
export function failureText(failure, fallback) {
  const message = messageOf(failure)
  if (message) return message
  if (typeof failure === 'string' && failure.trim() !== '') return failure
  return fallback
}
