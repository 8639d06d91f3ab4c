'use strict';
// Hooks of the warm worker (see worker/worker.js) for the Sass adapter.
const path = require('path');

module.exports = ({scripts}) => ({
    async load() {
        // Only where the adapter takes the VM build, that is where its platform package is.
        const embeddedMain = (() => {
            const paths = {paths: [path.join(scripts, 'sass/lib')]};
            try {
                require.resolve(`sass-embedded-${process.platform}-${process.arch}/dart-sass/src/dart`, paths);
                return require.resolve('sass-embedded', paths);
            } catch (error) {
                return null;
            }
        })();
        if (!embeddedMain)
            return;
        // The one-shot adapter starts a compiler per compile; here one stays running.
        // It is started here, before any request, so that its handles count as idle ones.
        const embedded = require(embeddedMain);
        let compiler = embedded.initCompiler();
        const withCompiler = (call) => {
            try {
                return call(compiler);
            } catch (error) {
                if (!(error instanceof embedded.Exception)) {
                    try { compiler.dispose(); } catch (ignored) {}
                    compiler = embedded.initCompiler();
                }
                throw error;
            }
        };
        const facade = Object.create(embedded, {
            compileString: {value: (source, options) => withCompiler((c) => c.compileString(source, options))},
            compile: {value: (file, options) => withCompiler((c) => c.compile(file, options))},
        });
        this.replace = (filename) => (filename === embeddedMain ? facade : null);
    },
});
