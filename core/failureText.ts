// The one way a failed service call becomes the text a person reads.

function text(value: unknown): string | null {
  return typeof value === 'string' && value.trim() !== '' ? value : null;
}

/**
 * The text for a failed service call: the service's `message`, else its `detail`, else the caller's
 * fallback. A blank or non-text field (a validation list, say) counts as absent.
 */
export function failureText(error: unknown, fallback: string): string {
  const data = error && typeof error === 'object' ? (error as { data?: unknown }).data : undefined;
  if (!data || typeof data !== 'object') return fallback;
  const { message, detail } = data as { message?: unknown; detail?: unknown };
  return text(message) ?? text(detail) ?? fallback;
}
