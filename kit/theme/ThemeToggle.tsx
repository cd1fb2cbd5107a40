import { Moon, Sun } from 'lucide-react';
import { useEffect, useState } from 'react';
import { cn } from '../cn';
import { THEME_KEY, useThemeContext, type ResolvedTheme } from './ThemeProvider';

function storedEffectiveTheme(): ResolvedTheme {
  try {
    return localStorage.getItem(THEME_KEY) === 'light' ? 'light' : 'dark';
  } catch {
    return 'dark';
  }
}

const sizes = {
  sm: 'h-8 w-8 [&_svg]:h-4 [&_svg]:w-4',
  md: 'h-9 w-9 [&_svg]:h-[1.125rem] [&_svg]:w-[1.125rem]',
} as const;

/** Switches between the light and the dark look; never stores "system". */
export function ThemeToggle({ size = 'md', className }: { size?: keyof typeof sizes; className?: string }) {
  const context = useThemeContext();
  const [mounted, setMounted] = useState(false);
  // A one-time mount flag: the glyph depends on state only known once the page runs.
  // eslint-disable-next-line react-hooks/set-state-in-effect
  useEffect(() => setMounted(true), []);

  const base = cn(
    'inline-flex shrink-0 items-center justify-center rounded text-muted-foreground transition-colors hover:bg-accent hover:text-foreground focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring',
    sizes[size],
    className,
  );
  // An empty button of the same size until mounted, so the glyph never flickers.
  if (!mounted) return <button type="button" className={base} aria-hidden tabIndex={-1} />;

  const effective: ResolvedTheme = context?.resolvedTheme ?? storedEffectiveTheme();
  const next = effective === 'light' ? 'dark' : 'light';
  const toggle = () => {
    if (context) context.setTheme(next);
    else {
      try {
        localStorage.setItem(THEME_KEY, next);
      } catch {
        // Nothing to keep it in; the look stays as it is.
      }
    }
  };
  return (
    <button
      type="button"
      className={base}
      onClick={toggle}
      aria-label={effective === 'light' ? 'Switch to dark mode' : 'Switch to light mode'}
      title={effective === 'light' ? 'Switch to dark mode' : 'Switch to light mode'}
    >
      {effective === 'light' ? <Sun /> : <Moon />}
    </button>
  );
}
