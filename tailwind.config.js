/** @type {import('tailwindcss').Config} */
const role = (name) => `var(--${name})`;

export default {
  darkMode: 'class',
  content: ['./index.html', './{kit,ui,messaging,slates}/**/*.{ts,tsx}'],
  theme: {
    extend: {
      colors: {
        background: role('background'),
        foreground: {
          DEFAULT: role('foreground'),
          70: role('foreground-70'),
          faint: role('foreground-faint'),
        },
        card: role('card'),
        popover: role('popover'),
        primary: {
          DEFAULT: role('primary'),
          foreground: role('primary-foreground'),
          soft: role('primary-soft'),
        },
        link: role('link'),
        muted: {
          DEFAULT: role('muted'),
          foreground: role('muted-foreground'),
          'foreground-70': role('muted-foreground-70'),
        },
        accent: role('accent'),
        destructive: {
          DEFAULT: role('destructive'),
          soft: role('destructive-soft'),
          fill: role('destructive-fill'),
        },
        success: role('success'),
        warning: role('warning'),
        info: role('info'),
        border: role('border'),
        input: role('input'),
        ring: role('ring'),
        sidebar: {
          DEFAULT: role('sidebar'),
          accent: role('sidebar-accent'),
          border: role('sidebar-border'),
        },
      },
      borderRadius: {
        DEFAULT: 'var(--radius)',
        md: 'var(--radius)',
      },
      fontFamily: {
        sans: ['Geist', 'ui-sans-serif', 'system-ui', 'sans-serif'],
        mono: ['"Geist Mono"', 'ui-monospace', 'monospace'],
      },
    },
  },
  plugins: [],
};
