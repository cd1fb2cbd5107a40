/** The slug of a new workspace: lower case, trimmed, runs of anything but a–z/0–9 as one "-", no edge hyphens. */
export function slugFor(name: string): string {
  return name
    .toLowerCase()
    .trim()
    .replace(/[^a-z0-9]+/g, '-')
    .replace(/^-+|-+$/g, '');
}
