'use strict';
// Hooks of the warm worker (see worker/worker.js) for the JSHint adapter.
const path = require('path');

module.exports = ({modules}) => ({
    preload: ['jshint'],
    fresh: [path.join(modules, 'jshint/src/cli.js')], // remembers its .jshintignore search
});
