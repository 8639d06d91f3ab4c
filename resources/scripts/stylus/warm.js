'use strict';
// Hooks of the warm worker (see worker/worker.js) for the Stylus adapter.
const path = require('path');

module.exports = (worker) => ({
    prefixes: true,
    preload: ['stylus'],
    refuse: (args) => (worker.namesPlugins(args) ? worker.PROJECT_PLUGINS : null),
    async load() {
        const {modules} = worker;
        const Parser = require(path.join(modules, 'stylus/lib/parser.js'));
        const cache = require(path.join(modules, 'stylus/lib/cache/index.js'));
        let shared; // made by the first compile that may use it
        let exact = false;
        this.reset = (args) => {
            // Cached parse trees carry the line numbers of their first compile.
            exact = args.some((arg) => ['--line-numbers', '-l', '--firebug', '-f'].includes(arg));
            Parser.cache = exact ? cache(false) : shared;
        };
        this.settle = () => {
            if (!exact)
                shared = Parser.cache;
        };
    },
});
