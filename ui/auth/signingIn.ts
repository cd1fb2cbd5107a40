// While a sign-in screen completes a sign-in, the store turns signed in before the screen has
// navigated to its own target. The guest guard leaves the screen alone during that moment instead
// of sending the user to the chat.

let running = 0;

export async function whileSigningIn<T>(work: () => Promise<T>): Promise<T> {
  running++;
  try {
    return await work();
  } finally {
    running--;
  }
}

export function isSigningIn(): boolean {
  return running > 0;
}
