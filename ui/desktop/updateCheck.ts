// Hook point for the update check the desktop frame starts once when it mounts. The updater's
// interface side replaces `runUpdateCheck` through `setUpdateCheck`; until then nothing is checked.

type UpdateCheck = () => Promise<void> | void;

let runUpdateCheck: UpdateCheck | null = null;

export function setUpdateCheck(check: UpdateCheck | null): void {
  runUpdateCheck = check;
}

export async function checkForUpdate(): Promise<void> {
  try {
    await runUpdateCheck?.();
  } catch {
    // An update check never disturbs the app.
  }
}
