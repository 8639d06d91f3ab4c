'use strict';
// Hooks of the warm worker (see worker/worker.js) for the Less adapter.
const path = require('path');
const {pathToFileURL} = require('url');

module.exports = (worker) => ({
    prefixes: true,
    refuse: (args) => (worker.namesPlugins(args) ? worker.PROJECT_PLUGINS : null),
    async load() {
        const {modules} = worker;
        const less = (await import(pathToFileURL(path.join(modules, 'less/lib/less-node/index.js')).href)).default;
        const defaults = (await import(pathToFileURL(path.join(modules, 'less/lib/less/default-options.js')).href)).default;
        const loader = (await import(pathToFileURL(path.join(modules, 'less/lib/less/environment/abstract-plugin-loader.js')).href)).default;
        // An @plugin of a stylesheet runs the project's own script, whose text is evaluated
        // here rather than loaded as a module: only in a worker of that project's own.
        const evalPlugin = loader.prototype.evalPlugin;
        loader.prototype.evalPlugin = function (contents, context, imports, options, fileInfo) {
            const filename = typeof fileInfo === 'string' ? fileInfo : fileInfo && fileInfo.filename;
            if (worker.current() && !worker.runsProjectCode && !worker.isToolCode(filename))
                worker.refuseProjectCode(`@plugin ${filename}`);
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
