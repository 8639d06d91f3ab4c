'use strict';
// Hooks of the warm worker (see worker/worker.js) for the PostCSS adapter: its library loaded
// and the vendor prefixer readied when the worker warms up, as for the compilers.
module.exports = () => ({
    preload: ['postcss'],
    prefixes: true,
});
