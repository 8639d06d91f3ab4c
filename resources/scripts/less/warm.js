'use strict';
// Hooks of the warm worker (see worker/worker.js) for the Less adapter.
const path = require('path');
const {pathToFileURL} = require('url');

module.exports = (worker) => ({
    refuse: (args) => (worker.namesPlugins(args) ? worker.PROJECT_PLUGINS : null),
    async load() {
        const {modules} = worker;
        const less = (await import(pathToFileURL(path.join(modules, 'less/lib/less-node/index.js')).href)).default;
        const defaults = (await import(pathToFileURL(path.join(modules, 'less/lib/less/default-options.js')).href)).default;
        const loader = (await import(pathToFileURL(path.join(modules, 'less/lib/less/environment/abstract-plugin-loader.js')).href)).default;
        // An @plugin of a stylesheet runs the project's own script: only in a run of its own.
        const evalPlugin = loader.prototype.evalPlugin;
        loader.prototype.evalPlugin = function (contents, context, imports, options, fileInfo) {
            const filename = typeof fileInfo === 'string' ? fileInfo : fileInfo && fileInfo.filename;
            const current = worker.current();
            if (current && !worker.insideModules(filename)) {
                worker.failed(current, worker.PROJECT_PLUGINS);
                throw new Error(worker.PROJECT_PLUGINS);
            }
            return evalPlugin.apply(this, arguments);
        };
        this.reset = () => {
            // The command mutates the shared options, and asks for the process's one
            // plugin manager (a clean-css compile would leave later ones minified).
            const options = defaults();
            Object.defineProperty(options, 'reUsePluginManager', {
                get: () => false, set: () => {}, enumerable: true, configurable: true,
            });
            less.options = options;
        };
    },
});
