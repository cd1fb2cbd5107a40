// Generated at build time by tools/emojiImages.ts: the image keys of every emoji with an image in the
// served set, separated by single spaces.
declare module 'virtual:emoji-keys' {
  const keys: string;
  export default keys;
}
