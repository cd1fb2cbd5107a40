// The desktop engine (Chromium 102) has no oklch(): theme colours are written in OKLCH and
// converted to sRGB here, at build time.
export default {
  plugins: {
    tailwindcss: {},
    '@csstools/postcss-oklab-function': { preserve: false },
    autoprefixer: {},
  },
};
