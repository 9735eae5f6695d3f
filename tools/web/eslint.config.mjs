// The JS lint of the page's script (src/frontend/host/web/page/), the
// site's service worker and the web tools, tests and bench: ESLint's recommended rules, which find what
// is wrong (a name never defined, a value never used, unreachable code)
// rather than a style. make test runs it (the ctest JsLint), from the top
// of the tree:
//   tools/web/node_modules/.bin/eslint --config tools/web/eslint.config.mjs
import js from '@eslint/js';
import globals from 'globals';

export default [
  { ignores: ['**/node_modules/**', 'build*/**'] },
  js.configs.recommended,
  {
    languageOptions: { ecmaVersion: 2022, sourceType: 'module' },
    rules: { 'no-unused-vars': ['error', { args: 'none', caughtErrors: 'none' }] },
  },
  // The page's modules run in the browser; the worklet in its audio thread.
  { files: ['src/frontend/host/web/page/*.js'], languageOptions: { globals: globals.browser } },
  { files: ['src/frontend/host/web/page/sound-worklet.js'],
    languageOptions: { globals: globals.audioWorklet } },
  // The site's service worker (the template of sw.js), a classic script.
  { files: ['src/frontend/host/web/service_worker.js'],
    languageOptions: { sourceType: 'script', globals: globals.serviceworker } },
  // The tools run in node, and hand functions to the page (its DOM and the
  // program's Module there).
  {
    files: ['tools/web/**/*.mjs', 'tests/web/**/*.mjs', 'bench/web/**/*.mjs'],
    languageOptions: { globals: { ...globals.node, ...globals.browser, Module: 'readonly' } },
  },
];
