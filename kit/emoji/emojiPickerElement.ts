// The picker itself, loaded on first use: emoji-mart's element with its data, every emoji drawn from the
// served image set (never from a network address), no preview pane and no skin tones.
import data from '@emoji-mart/data';
import { Picker } from 'emoji-mart';
import { emojiImageKey, emojiImageUrl } from './emoji';

interface Skin {
  unified: string;
  native: string;
  src?: string;
}
interface PickerData {
  categories: { id: string; emojis: string[] }[];
  emojis: Record<string, { skins: Skin[] }>;
}

let prepared: PickerData | null = null;

/**
 * A copy of the data in which every skin names its own image (`src`), so the picker draws single images
 * instead of a sprite sheet from a CDN; emoji without an image in the set are left out.
 */
function pickerData(): PickerData {
  if (prepared) return prepared;
  const copy = structuredClone(data) as unknown as PickerData;
  for (const [id, emoji] of Object.entries(copy.emojis)) {
    emoji.skins = emoji.skins.filter((skin) => {
      const key = emojiImageKey(skin.native);
      if (key) skin.src = emojiImageUrl(key);
      return !!key;
    });
    if (emoji.skins.length === 0) delete copy.emojis[id];
  }
  for (const category of copy.categories) category.emojis = category.emojis.filter((id) => copy.emojis[id]);
  return (prepared = copy);
}

/** "rgb(12, 34, 56)" → "12, 34, 56", the form the picker's colour variables take; null when not parseable. */
export function rgbTriplet(color: string): string | null {
  const match = /rgba?\(\s*([\d.]+)[ ,]+([\d.]+)[ ,]+([\d.]+)/.exec(color);
  return match ? `${match[1]}, ${match[2]}, ${match[3]}` : null;
}

function themeVariables(element: HTMLElement): void {
  const root = getComputedStyle(document.documentElement);
  const pairs: [string, string][] = [
    ['--rgb-accent', '--primary'],
    ['--rgb-background', '--popover'],
    ['--rgb-color', '--foreground'],
    ['--rgb-input', '--background'],
  ];
  for (const [target, source] of pairs) {
    const triplet = rgbTriplet(root.getPropertyValue(source));
    if (triplet) element.style.setProperty(target, triplet);
  }
  element.style.setProperty('--font-family', getComputedStyle(document.body).fontFamily);
  element.style.setProperty('--border-radius', '6px');
  element.style.setProperty('--shadow', 'none');
}

export function createEmojiPicker({
  theme,
  onPick,
}: {
  theme: 'light' | 'dark';
  onPick: (emoji: string) => void;
}): HTMLElement {
  const element = new Picker({
    data: pickerData(),
    // Any set but "native": for native emoji the picker probes the system fonts and hides what they lack.
    set: 'twitter',
    theme,
    autoFocus: true,
    dynamicWidth: true,
    previewPosition: 'none',
    skinTonePosition: 'none',
    maxFrequentRows: 2,
    emojiSize: 22,
    emojiButtonSize: 32,
    onEmojiSelect: (emoji: { native?: string }) => {
      if (emoji.native) onPick(emoji.native);
    },
  }) as unknown as HTMLElement;
  themeVariables(element);
  element.style.width = '100%';
  element.style.height = '100%';
  return element;
}
