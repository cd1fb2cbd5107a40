/** @type {import('tailwindcss').Config} */
export default {
  darkMode: 'class',
  content: ['./index.html', './{ui,messaging,slates}/**/*.{ts,tsx}'],
  theme: { extend: {} },
  plugins: [],
};
