import js from '@eslint/js';
import tseslint from 'typescript-eslint';
import reactHooks from 'eslint-plugin-react-hooks';
import { importX } from 'eslint-plugin-import-x';
import { createTypeScriptImportResolver } from 'eslint-import-resolver-typescript';
import globals from 'globals';

// The interface's folders form layers, and imports only go downwards:
// core ← state ← kit ← messaging / slates ← ui. Features meet in `ui/`, never in each other.
const layers = ['core', 'state', 'kit', 'messaging', 'slates', 'ui'];
const above = {
  core: ['state', 'kit', 'messaging', 'slates', 'ui'],
  state: ['kit', 'messaging', 'slates', 'ui'],
  kit: ['messaging', 'slates', 'ui'],
  messaging: ['slates', 'ui'],
  slates: ['messaging', 'ui'],
};
const zones = Object.entries(above).map(([target, from]) => ({
  target: `./${target}`,
  from: from.map((folder) => `./${folder}`),
  message: `${target}/ may not import from a layer above it or beside it`,
}));

export default tseslint.config(
  { ignores: ['node_modules', 'build', 'build-*', 'dist', 'test-results', 'assets/**/*.js'] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    files: ['**/*.{ts,tsx}'],
    plugins: { 'react-hooks': reactHooks },
    languageOptions: { globals: { ...globals.browser, ...globals.node } },
    rules: {
      ...reactHooks.configs.recommended.rules,
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_', varsIgnorePattern: '^_' }],
    },
  },
  {
    files: layers.map((folder) => `${folder}/**/*.{ts,tsx}`),
    plugins: { 'import-x': importX },
    settings: {
      ...importX.flatConfigs.typescript.settings,
      'import-x/resolver-next': [createTypeScriptImportResolver()],
    },
    rules: {
      'import-x/no-restricted-paths': ['error', { zones }],
      'import-x/no-cycle': ['error', { ignoreExternal: true }],
    },
  },
  {
    // Every cache tag is spelled in core/cacheTags.ts, so that a list, its patches and the realtime
    // handling cannot drift apart on a tag's name.
    files: layers.map((folder) => `${folder}/**/*.{ts,tsx}`),
    ignores: ['core/cacheTags.ts', '**/*.test.{ts,tsx}'],
    rules: {
      'no-restricted-syntax': [
        'error',
        ...[
          'Property[key.name=/^(providesTags|invalidatesTags)$/] Literal',
          'CallExpression[callee.property.name=/^(invalidateTags|selectInvalidatedBy)$/] Literal',
        ].map((selector) => ({ selector, message: 'Name cache tags through core/cacheTags.ts.' })),
      ],
    },
  },
  { files: ['**/*.{js,mjs,cjs}'], languageOptions: { globals: { ...globals.node } } },
);
