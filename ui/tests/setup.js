import { beforeEach, vi } from 'vitest'

// The front end writes diagnostics to the console; keep test output to the results.
beforeEach(() => {
  for (const level of ['log', 'warn', 'error', 'info']) {
    vi.spyOn(console, level).mockImplementation(() => {})
  }
  window.localStorage.clear()
})
