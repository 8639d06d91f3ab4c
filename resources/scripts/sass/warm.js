'use strict';
// Hooks of the warm worker (see worker/worker.js) for the Sass adapter.
const path = require('path');

// Compilations one compiler takes at once: the VM runs each in an isolate of its own, so the
// targets of one save or build share one compiler instead of starting another.
const SLOTS = 4;

module.exports = ({scripts}) => ({
    prefixes: true,
    async load() {
        // The compiler's VM takes a fifth of a second to start: it starts now, while the
        // host's libraries load, and the host takes it over when it starts its compiler.
        const child_process = require('child_process');
        const spawn = child_process.spawn;
        let early = null;
        try {
            const from = {paths: [path.join(scripts, 'sass/lib')]};
            const vm = `sass-embedded-${process.platform}-${process.arch}/dart-sass/src`;
            const command = require.resolve(`${vm}/dart`, from);
            const args = [require.resolve(`${vm}/sass.snapshot`, from), '--embedded'];
            early = {command, args, child: spawn(command, args, {cwd: path.dirname(command), windowsHide: true})};
            early.child.on('error', () => {});
            child_process.spawn = function (command, args) {
                if (early && command === early.command && JSON.stringify(args) === JSON.stringify(early.args)) {
                    const child = early.child;
                    early = null;
                    return child;
                }
                return spawn.apply(this, arguments);
            };
        } catch (error) {
            early = null; // no VM build here
        }
        const release = () => {
            child_process.spawn = spawn;
            if (early)
                early.child.kill();
            early = null;
        };
        // Only where the adapter takes the VM build, that is where its platform package is.
        const adapter = require(path.join(scripts, 'sass/lib/adapter.js'));
        if (!adapter.usesVmBuild) {
            release();
            return;
        }
        const embeddedMain = require.resolve('sass-embedded', {paths: [path.join(scripts, 'sass/lib')]});
        const embedded = require(embeddedMain);
        // Each compilation's messages go to its own run: the compiler hands them to this
        // function with the options of the compilation they belong to.
        const utils = require(path.join(path.dirname(embeddedMain), 'src/compiler/utils.js'));
        const LOG = Symbol('log');
        const handleLogEvent = utils.handleLogEvent;
        utils.handleLogEvent = (options, event) =>
            (options && options[LOG] ? options[LOG](event.formatted) : handleLogEvent(options, event));

        let ready = embedded.initAsyncCompiler();
        release();
        const compileString = async (text, options, log) => {
            const pending = ready;
            const compiler = await pending;
            try {
                return await compiler.compileStringAsync(text, Object.assign({[LOG]: log}, options));
            } catch (error) {
                // A compiler that failed other than on the stylesheet is replaced, and the run
                // goes to a process of its own.
                if (error instanceof embedded.Exception)
                    throw error;
                if (ready === pending) {
                    ready = embedded.initAsyncCompiler();
                    compiler.dispose().catch(() => {});
                }
                throw Object.assign(new Error(String((error && error.stack) || error)), {compilerFailed: true});
            }
        };
        this.slots = SLOTS;
        this.serve = async (message) => {
            const tool = path.basename(message.script);
            try {
                return await adapter.runConcurrently(tool, message.args || [], message.cwd, compileString);
            } catch (error) {
                return {fallback: String((error && error.stack) || error)};
            }
        };
        // A first compile warms the compiler (its code, an isolate to compile in), so that
        // the first save after the start is as quick as the later ones. Runs need not wait
        // for it: a build's targets go beside it.
        compileString('$c: #369;\n@mixin m($w) { width: $w; }\n.a { .b { color: darken($c, 5%); @include m(1px); } }\n',
                            {syntax: 'scss', style: 'expanded', silenceDeprecations: ['import']}, () => {})
            .catch(() => {});
    },
});
