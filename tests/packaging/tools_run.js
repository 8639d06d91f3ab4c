'use strict';
// Loads every bundled tool from an installed scripts folder, and runs the ones that load
// their parts lazily, so that a pruning rule that took a file that runs is caught.
const path = require('path');
const scripts = process.argv[2];
const load = (name) => require(path.join(scripts, 'node_modules', name));
const failures = [];
const checks = [];
const check = (what, fn) => checks.push(Promise.resolve().then(fn).catch((error) => {
    failures.push(`${what}: ${String(error && error.message).split('\n')[0]}`);
}));
const top = require(path.join(scripts, 'package.json'));
for (const name of Object.keys(top.dependencies)) {
    if (name === 'livereload-js' || name === 'sass')
        continue;
    check(`require ${name}`, () => load(name));
}
check('eslint rules', () => {
    const {Linter} = load('eslint');
    const rules = load('@eslint/js').configs.all.rules;
    new Linter().verify('var a = 1;\nconsole.log(a)\n', [{rules}]);
});
check('esbuild', () => load('esbuild').transformSync('let x: number = 1', {loader: 'ts'}));
check('terser', () => load('terser').minify('var a = 1;'));
check('autoprefixer', () => load('postcss')([load('autoprefixer')({overrideBrowserslist: ['> 1%']})]).process('a{display:flex}', {from: undefined}).css);
check('sass-embedded', () => load('sass-embedded').compileString('a{b:c}').css);
check('livereload-js', () => require('fs').statSync(path.join(scripts, 'node_modules/livereload-js/dist/livereload.js')));
Promise.all(checks).then(() => {
    if (failures.length > 0) {
        console.log('FAIL: ' + failures.join('\nFAIL: '));
        process.exit(1);
    }
    console.log('Every bundled tool loads and runs');
});
